// Test helpers for the desktop back end: an event emitter that records what
// the service sends (and can hold a search's events back, which keeps that
// search registered), and temporary directory trees.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/appref.h"
#include "platform/shell.h"

namespace dh::testing {

struct Event {
    std::string name;
    nlohmann::ordered_json data;
    std::string raw;  // the payload text as sent
};

// The record that the page's handlers receive for a "search-results"
// payload as it travels ({"id", "dirs", "entries"}, five values a result):
// {"id", "results":[{"path","is_dir","size","mod_time"}, ...]}, as the page's
// bridge makes it.
inline nlohmann::ordered_json resultsRecord(const nlohmann::ordered_json& wire) {
    nlohmann::ordered_json out;
    out["id"] = wire.at("id");
    out["results"] = nlohmann::ordered_json::array();
    const auto& dirs = wire.at("dirs");
    const auto& e = wire.at("entries");
    EXPECT_EQ(e.size() % 5, 0u) << "five values a result";
    for (size_t i = 0; i + 5 <= e.size(); i += 5) {
        nlohmann::ordered_json r;
        r["path"] = dirs.at(e[i].get<size_t>()).get<std::string>() + e[i + 1].get<std::string>();
        r["is_dir"] = e[i + 2].get<int>() == 1;
        r["size"] = e[i + 3];
        r["mod_time"] = e[i + 4];
        out["results"].push_back(std::move(r));
    }
    return out;
}

class Recorder : public shell::EventEmitter {
public:
    bool Emit(std::string_view name, std::string_view search, std::string raw) override {
        auto parsed = nlohmann::ordered_json::parse(raw, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "payload is not JSON: " << raw;
        if (name == "search-results" && !parsed.is_discarded()) parsed = resultsRecord(parsed);
        const std::string id(search);
        EXPECT_TRUE(parsed.is_object() && parsed.value("id", "") == id)
            << "the event of search " << id << " carries another: " << raw;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !held.contains(id); });
        events.push_back({std::string(name), std::move(parsed), std::move(raw)});
        cv.notify_all();
        return false;
    }

    // Events of `id` wait in Emit until release(id).
    void hold(const std::string& id) {
        std::lock_guard lock(mu);
        held.insert(id);
    }
    void release(const std::string& id) {
        std::lock_guard lock(mu);
        held.erase(id);
        cv.notify_all();
    }

    std::vector<Event> of(const std::string& id) {
        std::lock_guard lock(mu);
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.data.is_object() && e.data.value("id", "") == id) out.push_back(e);
        return out;
    }

    void clear() {
        std::lock_guard lock(mu);
        events.clear();
    }

    size_t total() {
        std::lock_guard lock(mu);
        return events.size();
    }

    // Waits for the "search-done" of `id`; returns every event of it.
    std::vector<Event> waitDone(const std::string& id, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mu);
        bool done = cv.wait_for(lock, limit, [&] {
            for (const Event& e : events)
                if (e.name == "search-done" && e.data.value("id", "") == id) return true;
            return false;
        });
        EXPECT_TRUE(done) << "no search-done for " << id;
        lock.unlock();
        return of(id);
    }

private:
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Event> events;
    std::set<std::string> held;
};

// The one recorder of the test binary, stored in the registry once.
inline Recorder& recorder() {
    static auto* r = [] {
        auto shared = std::make_shared<Recorder>();
        setShellEmitter(shared);
        return new std::shared_ptr<Recorder>(shared);
    }();
    return **r;
}

// A fresh directory, removed with everything below it at the end.
class TempTree {
public:
    // In memory (/dev/shm) when there is one: trees of thousands of entries
    // are made and removed in milliseconds there.
    TempTree() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "dirhound-desktop-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
        EXPECT_FALSE(root_.empty());
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

    std::string file(const std::string& rel, const std::string& content = "") const {
        std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string dir(const std::string& rel) const {
        std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p);
        return p.string();
    }

private:
    std::string root_;
};

// Polls until `f` holds or `limit` passes.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

}  // namespace dh::testing
