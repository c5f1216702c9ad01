#include "cli/output.h"

#include <cstdio>
#include <cstring>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "cli/cli.h"

namespace dh {

std::string humanSize(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double f = static_cast<double>(bytes);
    int u = -1;
    while (f >= 1024 && u + 1 < 5) {
        f /= 1024;
        ++u;
    }
    char buf[64];
    // printf rounds the exact binary value, an exact half to even.
    std::snprintf(buf, sizeof buf, "%.1f %s", f, units[u]);
    return buf;
}

namespace {

// One 64 KiB buffer in front of a stream.
class OutBuffer {
public:
    static constexpr size_t kSize = 65536;
    explicit OutBuffer(platform::Stream s) : stream_(s) { buf_.reserve(kSize + 4096); }
    std::string& buf() { return buf_; }
    Status maybeFlush() {
        if (buf_.size() < kSize) return {};
        return flush();
    }
    Status flush() {
        if (buf_.empty()) return {};
        auto st = platform::writeStream(stream_, buf_);
        buf_.clear();
        return st;
    }

private:
    platform::Stream stream_;
    std::string buf_;
};

void appendSizeLine(std::string& out, const Result& r) {
    std::string size = humanSize(r.Size);
    if (size.size() < 10) out.append(10 - size.size(), ' ');
    out += size;
    out += "  ";
    appendDateMinute(out, r.ModTime);
    out += "  ";
    r.Path.appendTo(out);
    out.push_back('\n');
}

void appendJsonLine(std::string& out, const Result& r) {
    out += "{\"path\":";
    json::appendJoined(out, r.Path.dir(), r.Path.name());
    out += r.IsDir ? ",\"is_dir\":true,\"size\":" : ",\"is_dir\":false,\"size\":";
    char num[24];
    int len = std::snprintf(num, sizeof num, "%lld", static_cast<long long>(r.Size));
    out.append(num, static_cast<size_t>(len));
    out += ",\"mod_time\":\"";
    appendRfc3339(out, r.ModTime);
    out += "\"}\n";
}

}  // namespace

Status writeResults(platform::Stream out, const std::vector<Result>& results, const options& o) {
    OutBuffer w(out);
    std::string& b = w.buf();
    for (const Result& r : results) {
        if (o.jsonOut) {
            appendJsonLine(b, r);
        } else if (o.size) {
            appendSizeLine(b, r);
        } else {
            r.Path.appendTo(b);
            b.push_back('\n');
        }
        if (auto st = w.maybeFlush(); !st) return st;
    }
    return w.flush();
}

std::string summaryLine(const Stats& s, std::chrono::nanoseconds elapsed, int64_t workers) {
    auto counted = [](int64_t n, const char* one, const char* many) {
        return text::formatCount(n) + " " + (n == 1 ? one : many);
    };
    std::string line = counted(s.Matches, "match", "matches") + " in " + elapsedText(elapsed) + " (" +
                       counted(s.Files, "file", "files") + ", " + counted(s.Dirs, "dir", "dirs") + " scanned";
    if (s.Skipped > 0) line += ", " + text::formatCount(s.Skipped) + " skipped";
    if (s.Errors > 0) line += ", " + text::formatCount(s.Errors) + " unreadable";
    line += ", " + counted(workers, "worker", "workers") + ")\n";
    return line;
}

void writeSummary(platform::Stream out, const Stats& stats, std::chrono::nanoseconds elapsed, int64_t workers) {
    (void)platform::writeStream(out, summaryLine(stats, elapsed, workers));
}

}  // namespace dh
