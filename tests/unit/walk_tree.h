// Real directory trees for the walk's tests: a fresh temporary root that is
// removed again, with helpers to add files, directories, links and chains
// of directories deeper than the system's path limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace dh::test {

// Changes the current directory for the lifetime of the object.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& to) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CurrentDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path saved_;
};

class TempTree {
public:
    TempTree() : TempTree(std::filesystem::temp_directory_path().lexically_normal().string()) {}
    // A tree in the directory `base` instead of the temporary directory.
    explicit TempTree(std::string base) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::mt19937_64 rng(std::random_device{}() ^
                            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (;;) {
            root_ = base + "/dh-walk-" + std::to_string(rng() % 1000000000);
            if (std::filesystem::create_directory(root_)) break;
        }
    }
    ~TempTree() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& [name, depth] : chains_) removeChain(name, depth);
        // Give back any permissions a test took away, so everything can go.
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink(ec) && it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root's absolute, clean path.
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
    void file(const std::string& rel, const std::string& content = "") const {
        std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // rel -> target (target as given: relative to rel's directory or absolute).
    void symlink(const std::string& target, const std::string& rel) const {
        std::filesystem::create_symlink(target, path(rel));
    }

    // root/name/name/... `depth` times, with `file` at the bottom; built and
    // removed through relative steps, since the full path is too long.
    void deepChain(const std::string& name, int depth, const std::string& file) {
        CurrentDir cd(root_);
        for (int i = 0; i < depth; ++i) {
            std::filesystem::create_directory(name);
            std::filesystem::current_path(name);
        }
        std::ofstream(file) << "deep";
        chains_.emplace_back(name, depth);
    }

private:
    void removeChain(const std::string& name, int depth) {
        std::error_code ec;
        CurrentDir cd(root_);
        int down = 0;
        while (down < depth && (std::filesystem::current_path(name, ec), !ec)) ++down;
        for (auto& e : std::filesystem::directory_iterator(".", ec)) std::filesystem::remove(e.path(), ec);
        for (; down > 0; --down) {
            std::filesystem::current_path("..", ec);
            std::filesystem::remove(name, ec);
        }
    }

    std::string root_;
    std::vector<std::pair<std::string, int>> chains_;
};

}  // namespace dh::test
