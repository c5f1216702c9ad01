// The search service: the one back-end object the page talks to. It starts,
// stops and follows searches, each on a task of its own that streams its
// matches and counters to the page as events, and offers the auxiliary
// operations About, Version, RevealInExplorer and PickRoot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "desktop/task_count.h"
#include "search/match.h"

namespace dh {

using SearchID = std::string;

// What the page sends to Start.
struct SearchRequest {
    std::string ID;         // "id": empty, the service makes one
    std::string Root;       // "root"
    std::string Name;       // "name"
    std::string Extension;  // "ext"
    std::string Glob;       // "glob"
    std::string Regex;      // "regex"
    std::string Type;       // "type"
    int64_t MaxResults = 0; // "maxResults": 0 or less, no limit
    int64_t Workers = 0;    // "workers": 0 or less, the default
    bool SkipHidden = false;  // "skipHidden"
    bool Follow = false;      // "follow"
    std::string Exclude;      // "exclude": comma list
};

struct AboutInfo {
    std::string Name;
    std::string Version;
    std::string Copyright;
    std::string URL;
};

class SearchService {
public:
    SearchService() = default;
    // Cancels the searches still registered and waits for their tasks. The
    // desktop keeps its service for the whole process and never gets here.
    ~SearchService();
    SearchService(const SearchService&) = delete;
    SearchService& operator=(const SearchService&) = delete;

    // Starts a search on a task of its own and returns its identifier. When
    // the task cannot be started, nothing stays registered.
    Expected<SearchID> Start(SearchRequest req);
    // Asks a registered search to stop; does not wait for it.
    Status Cancel(const SearchID& id);
    // True while the search is registered.
    bool IsRunning(const SearchID& id);

    // The search tasks that have not ended yet, registered or not; other
    // tasks of the desktop (its calls) may count here too.
    TaskCount& tasks() { return tasks_; }

    AboutInfo About() const;
    std::string Version() const;
    Status RevealInExplorer(const std::string& path) const;
    Expected<std::string> PickRoot(const std::string& current) const;

private:
    void run(SearchID id, std::shared_ptr<const Matcher> matcher, std::stop_token stop,
             SearchRequest req);
    void unregister(const SearchID& id);

    std::mutex mu;
    // The registered searches, each with its cancel function.
    std::map<SearchID, std::function<void()>> cancel;
    int64_t next = 0;

    TaskCount tasks_;
};

}  // namespace dh
