// The command-line driver: options, then one search and its report.
#include "cli/cli.h"

#include <chrono>
#include <new>
#include <optional>
#include <stop_token>

#include "base/product.h"
#include "base/text.h"
#include "cli/manual.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "platform/platform.h"
#include "search/match.h"
#include "search/walk.h"

namespace dh {

namespace {

using platform::Stream;

// The version line followed by `tail`.
std::string versionThen(std::string_view tail) {
    std::string s = product::versionLine();
    s.append(tail);
    return s;
}

// Walk, with a progress line on standard error while it runs when that is
// a terminal the user watches; the line is gone again when this returns,
// and the console is as it was.
Expected<WalkOutput> walkShowingProgress(std::stop_token cancel, WalkOptions& wo, const options& o,
                                         std::chrono::steady_clock::time_point start) {
    if (o.quiet) return Walk(std::move(cancel), wo);
    platform::StatusLine line;
    if (!line.usable()) return Walk(std::move(cancel), wo);
    ProgressLine progress(line, start);
    wo.OnProgress = [&progress](const Stats& s) { progress.update(s); };
    auto walked = Walk(std::move(cancel), wo);
    wo.OnProgress = nullptr;
    progress.finish();
    return walked;
}

Status search(const options& o) {
    if (!o.quiet) (void)platform::writeStream(Stream::Err, versionThen("\n"));

    auto matcher = NewMatcher(o.name, o.ext, o.glob, o.regex, o.kind);
    if (!matcher) return std::unexpected(matcher.error());

    std::stop_source cancel;
    platform::InterruptWatch watch([&cancel] { cancel.request_stop(); });

    auto start = std::chrono::steady_clock::now();
    WalkOptions wo;
    wo.Root = o.root;
    wo.Matcher = std::make_shared<const Matcher>(std::move(*matcher));
    wo.Workers = o.workers;
    wo.FollowLinks = o.follow;
    wo.SkipHidden = o.skipHidden;
    wo.Excludes = text::splitComma(o.exclude);
    wo.MaxResults = o.maxResults;
    wo.NeedInfo = o.size || o.jsonOut;
    wo.Unordered = true;  // written sorted by path
    const bool plain = !o.size && !o.jsonOut;
    wo.PathsOnly = plain;  // plain lines want nothing else of a match

    auto walked = walkShowingProgress(cancel.get_token(), wo, o, start);
    if (!walked) return std::unexpected(walked.error());
    auto elapsed = std::chrono::steady_clock::now() - start;

    Status written;
    try {
        written = plain ? writeSortedPaths(Stream::Out, walked->MatchPaths, o)
                        : writeSortedResults(Stream::Out, walked->Results, o);
    } catch (const std::bad_alloc&) {
        written = fail(Error("report: out of memory", ErrorKind::OutOfMemory));
    }
    if (!written) return written;
    if (!o.quiet) writeSummary(Stream::Err, walked->Stats, elapsed, o.workers);
    watch.stop();
    return {};
}

}  // namespace

Status run(const std::vector<std::string>& args) {
    auto parsed = parseOptions(args);
    if (!parsed) {
        const Error& e = parsed.error();
        if (e.is(ErrorKind::HelpRequested))
            return platform::writeStream(Stream::Out, versionThen("\n\n").append(kManual));
        (void)platform::writeStream(Stream::Err, versionThen("\n"));
        std::string text = e.text();
        text.append("\n").append(kUsageHint);
        return std::unexpected(Error::wrap(std::move(text), e));
    }
    if (parsed->showVersion) return platform::writeStream(Stream::Out, versionThen("\n"));
    return search(*parsed);
}

}  // namespace dh
