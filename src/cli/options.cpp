// Parsing and checking the command line.
#include <span>

#include "cli/cli.h"
#include "search/walk.h"

namespace dh {

// Defaults go in before the options are bound, so a value left out keeps its default. The set
// holds pointers into `o`, which must stay where it is until parsing ends.
flags::FlagSet newFlagSet(options& o) {
    o = options{};
    o.workers = defaultWorkers();
    flags::FlagSet fs;
    fs.text("name", &o.name);
    fs.text("ext", &o.ext);
    fs.text("glob", &o.glob);
    fs.text("regex", &o.regex);
    fs.text("type", &o.kind);
    fs.boolean("size", &o.size);
    fs.boolean("json", &o.jsonOut);
    fs.integer("max-results", &o.maxResults);
    fs.integer("workers", &o.workers);
    fs.boolean("follow", &o.follow);
    fs.boolean("skip-hidden", &o.skipHidden);
    fs.text("exclude", &o.exclude);
    fs.boolean("quiet", &o.quiet);
    fs.boolean("version", &o.showVersion);
    return fs;
}

// Each parse stops at a positional argument, which is taken off before the next parse: `src -json
// foo` consumes 0, then 1, and yields src and foo.
Expected<std::vector<std::string>> parseInterspersed(flags::FlagSet& fs, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::span<const std::string> rest(args);
    for (;;) {
        auto consumed = fs.parse(rest);
        if (!consumed) return std::unexpected(consumed.error());
        std::span<const std::string> unparsed = rest.subspan(*consumed);
        if (unparsed.empty()) return positional;
        // After a bare "--" the rest is positional even with leading dashes; the zero check keeps
        // the index from wrapping.
        if (*consumed > 0 && rest[*consumed - 1] == "--") {
            positional.insert(positional.end(), unparsed.begin(), unparsed.end());
            return positional;
        }
        positional.push_back(unparsed.front());
        rest = unparsed.subspan(1);
    }
}

Expected<options> parseOptions(const std::vector<std::string>& args) {
    options o;
    flags::FlagSet fs = newFlagSet(o);
    auto positional = parseInterspersed(fs, args);
    if (!positional) return std::unexpected(positional.error());
    // Returned before the positional checks, so -version needs no root.
    if (o.showVersion) return o;
    if (positional->size() == 1) {
        o.root = (*positional)[0];
    } else if (positional->size() == 2) {
        o.root = (*positional)[0];
        // An empty -name value counts as not given.
        if (!o.name.empty()) return fail("give the name pattern as an argument or with -name, not both");
        o.name = (*positional)[1];
    } else {
        return fail("expected a search root and an optional name pattern");
    }
    // Zero is refused here, while a zero -max-results passes and means no limit.
    if (o.workers <= 0) return fail("-workers must be at least 1, got " + std::to_string(o.workers));
    if (o.maxResults < 0) return fail("-max-results must be 0 or greater, got " + std::to_string(o.maxResults));
    return o;
}

}  // namespace dh
