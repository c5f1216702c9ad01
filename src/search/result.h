// What a search yields: one Result per match, and the walk's counters.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/time.h"

namespace dh {

// The path of a match, kept as the walk finds it: the directory part,
// separator included, which all entries of one directory share, and the
// entry's name, which holds no separator. A million matches thus store a
// hundred thousand directory texts and a million short names instead of a
// million whole paths. Both parts view text owned elsewhere (by the
// WalkOutput for the walk's results).
class ResultPath {
public:
    ResultPath() = default;
    // Views a whole path, split after its last separator; the text must
    // outlive the ResultPath. Explicit, and never from a temporary string,
    // so a view cannot be left dangling by accident.
    explicit ResultPath(std::string_view path);
    explicit ResultPath(const std::string& path) : ResultPath(std::string_view(path)) {}
    explicit ResultPath(const char* path) : ResultPath(std::string_view(path)) {}
    explicit ResultPath(std::string&&) = delete;
    // `dir` ends with a separator (or is empty); `name` has none.
    static ResultPath fromParts(std::string_view dir, std::string_view name) {
        ResultPath p;
        p.dir_ = dir.data();
        p.name_ = name.data();
        p.dirLen_ = static_cast<uint32_t>(dir.size());
        p.nameLen_ = static_cast<uint32_t>(name.size());
        return p;
    }

    std::string_view dir() const { return {dir_, dirLen_}; }
    std::string_view name() const { return {name_, nameLen_}; }
    size_t size() const { return size_t{dirLen_} + nameLen_; }
    bool empty() const { return size() == 0; }

    void appendTo(std::string& out) const {
        out.append(dir_, dirLen_);
        out.append(name_, nameLen_);
    }
    std::string str() const {
        std::string s;
        s.reserve(size());
        appendTo(s);
        return s;
    }
    explicit operator std::string() const { return str(); }

    friend bool operator==(const ResultPath& a, std::string_view b) {
        return a.size() == b.size() && b.substr(0, a.dirLen_) == a.dir() && b.substr(a.dirLen_) == a.name();
    }
    friend std::ostream& operator<<(std::ostream& os, const ResultPath& p);

private:
    const char* dir_ = "";
    const char* name_ = "";
    uint32_t dirLen_ = 0;
    uint32_t nameLen_ = 0;
};

struct Result {
    ResultPath Path;   // absolute path; below a followed link it runs through the link
    int64_t Size = 0;  // bytes (of a followed link's target); 0 unless asked for
    // Last-write time; the zero time unless asked for. IsDir goes into its
    // padding: a million matches are 8 MB less memory to fault in.
    [[no_unique_address]] FileTime ModTime;
    bool IsDir = false;  // a directory once a followed link is resolved
};
static_assert(sizeof(void*) != 8 || sizeof(Result) == 48, "IsDir lies in the padding of ModTime");

// The path of a list's item, whole result or path alone: code that takes
// either (the report's sort and writer) reads it through these.
inline const ResultPath& pathOf(const Result& r) { return r.Path; }
inline const ResultPath& pathOf(const ResultPath& p) { return p; }

struct Stats {
    int64_t Dirs = 0;     // directories whose listing was read, the root included
    int64_t Files = 0;    // non-directories tested against the criteria
    int64_t Matches = 0;  // matches recorded
    int64_t Errors = 0;   // unreadable directories and unresolvable followed links
    int64_t Skipped = 0;  // hidden, links not followed, excluded, seen twice
};

}  // namespace dh
