// Runs one walk in a process of its own, so a test can run it as another
// user (setpriv), and prints what it found:
//
//   walk_probe ROOT KIND [follow]
//
// Line 1: "dirs files matches errors skipped"; then one matched path a line.
#include <cstdio>
#include <string>

#include "search/match.h"
#include "search/walk.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: walk_probe ROOT KIND [follow]\n");
        return 2;
    }
    auto m = dh::NewMatcher("", "", "", "", argv[2]);
    if (!m) {
        std::fprintf(stderr, "%s\n", m.error().text().c_str());
        return 2;
    }
    dh::WalkOptions o;
    o.Root = argv[1];
    o.Matcher = std::make_shared<const dh::Matcher>(std::move(*m));
    o.FollowLinks = argc > 3 && std::string(argv[3]) == "follow";
    auto out = dh::Walk({}, o);
    if (!out) {
        std::fprintf(stderr, "%s\n", out.error().text().c_str());
        return 1;
    }
    const dh::Stats& s = out->Stats;
    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(s.Dirs), static_cast<long long>(s.Files),
                static_cast<long long>(s.Matches), static_cast<long long>(s.Errors),
                static_cast<long long>(s.Skipped));
    for (const dh::Result& r : out->Results) std::printf("%s\n", r.Path.str().c_str());
    return 0;
}
