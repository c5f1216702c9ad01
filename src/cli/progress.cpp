#include "cli/progress.h"

#include "base/text.h"
#include "base/time.h"

namespace dh {

namespace {

std::string counted(int64_t n, const char* one, const char* many) {
    return text::formatCount(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string progressText(const Stats& s, std::chrono::nanoseconds elapsed) {
    std::string line = "Scanned " + counted(s.Files, "file", "files") + " in " + counted(s.Dirs, "dir", "dirs") +
                       " \u00b7 " + counted(s.Matches, "match", "matches");
    if (s.Errors > 0) line += " \u00b7 " + text::formatCount(s.Errors) + " unreadable";
    line += " \u00b7 " + elapsedText(elapsed);
    return line;
}

std::string_view fitCells(std::string_view text, int cells) {
    size_t i = 0;
    for (int used = 0; i < text.size() && used < cells; ++used) {
        size_t len = 1;
        text::decodeUtf8(text, i, len);
        i += len;
    }
    return text.substr(0, i);
}

void ProgressLine::update(const Stats& s) {
    const auto elapsed = Clock::now() - start_;
    if (elapsed < kProgressDelay) return;
    const int64_t period = elapsed / kProgressPeriod;
    std::lock_guard lock(mu_);
    if (finished_ || period == lastPeriod_) return;
    if (!line_.foreground()) {
        // The job was put in the background: whatever we drew is history
        // now, above the shell's own lines, and no longer ours to erase.
        shown_ = false;
        return;
    }
    lastPeriod_ = period;
    // The last column stays free: some terminals wrap as soon as it fills.
    const std::string text = progressText(s, elapsed);
    if (line_.show(fitCells(text, line_.columns() - 1))) shown_ = true;
}

void ProgressLine::finish() {
    std::lock_guard lock(mu_);
    finished_ = true;
    if (shown_ && line_.foreground()) (void)line_.clear();
    shown_ = false;
}

}  // namespace dh
