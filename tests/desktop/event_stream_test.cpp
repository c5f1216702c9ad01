// The event queue between the back end and the page: batching, one batch in
// flight, acknowledgements, coalesced progress, and no result ever lost or
// reordered, with emitters on several threads.
#include "desktop/event_stream.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dh {
namespace {

using nlohmann::json;

// A window thread in miniature: posted tasks wait until the test runs them;
// delivered batches are kept for the test to read and acknowledge.
class FakePort : public shell::EventPort {
public:
    // Only a weak reference is kept, so the port never keeps the stream alive; the fixture's
    // shared_ptr does.
    void connect(std::weak_ptr<shell::EventSink> s) override { sink = std::move(s); }
    // Emitter threads call this at the same time as the test thread, hence the lock. The task is
    // only stored, so nothing is delivered on the emitter's own thread.
    void post(std::function<void()> task) override {
        std::lock_guard lock(mu);
        tasks.push_back(std::move(task));
    }
    // The batches list has no lock. The tests read it on the thread that runs the tasks and
    // acknowledges, so delivery has to happen on that thread and not inside Emit.
    void deliver(uint64_t seq, std::string batch) override {
        auto parsed = json::parse(batch);  // throws, failing the test, on text that is not JSON
        // The number passed beside the text and the one inside it must agree, because the tests
        // acknowledge with the number read from the text.
        EXPECT_EQ(parsed.at("seq").get<uint64_t>(), seq);
        batches.push_back(std::move(parsed));
    }

    // Runs the tasks posted so far; returns how many ran.
    size_t runTasks() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mu);
            // The list is swapped out under the lock and run after it is released. A task that
            // posts again would otherwise block on the same mutex. Whatever it posts waits for the
            // next call and is not counted in this one.
            now.swap(tasks);
        }
        for (auto& t : now) t();
        return now.size();
    }

    std::weak_ptr<shell::EventSink> sink;
    std::mutex mu;
    std::vector<std::function<void()>> tasks;
    std::vector<json> batches;
};

struct Fixture {
    // The default of 512 KiB lets even the thousand small events of the stalled page test travel
    // in one batch; tests about splitting pass a small limit.
    explicit Fixture(size_t batchBytes = 512 * 1024) {
        EventStream::Options o;
        // Only this name is merged while it waits; results and done events are each kept.
        o.coalesced = {"search-progress"};
        o.batchBytes = batchBytes;
        stream = EventStream::create(port, o);
    }
    // The event of the search its payload names.
    bool emit(const std::string& name, const std::string& payload) {
        // The payload must be a JSON object, since value() throws on anything else. Tests with an
        // empty or array payload call Emit on the stream directly. An object without an id is
        // emitted for the empty search.
        return stream->Emit(name, json::parse(payload).value("id", ""), payload);
    }
    // The events of every batch delivered so far, as "name:payload-tag".
    std::vector<std::string> delivered() const {
        // Each event is a pair of name and data. The data must be an object here too, so tests
        // that send null or an array compare the batch itself instead.
        std::vector<std::string> out;
        for (const json& b : port->batches)
            for (const json& e : b.at("events")) out.push_back(e[0].get<std::string>() + ":" + e[1].value("tag", ""));
        return out;
    }
    // Needs at least one delivered batch. When events are waiting and the page is ready, the next
    // batch is delivered inside this call, so the last batch can be a different one afterwards.
    void ackLast() { stream->acknowledged(port->batches.back().at("seq").get<uint64_t>()); }

    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    std::shared_ptr<EventStream> stream;
};

std::string payload(const std::string& id, const std::string& tag) {
    return json{{"id", id}, {"tag", tag}}.dump();
}

TEST(EventStream, WaitsForThePageThenDeliversOneBatchAtATime) {
    Fixture f;
    // Emit answers false as long as the window has not gone; it turns true only after closed().
    EXPECT_FALSE(f.emit("search-results", payload("s1", "r1")));
    EXPECT_FALSE(f.emit("search-results", payload("s1", "r2")));
    f.port->runTasks();
    EXPECT_TRUE(f.port->batches.empty()) << "nothing goes out before the page is ready";

    // Becoming ready delivers what has gathered within the call itself; no posted task has to run
    // first.
    f.stream->pageReady(true);
    ASSERT_EQ(f.port->batches.size(), 1u);
    EXPECT_EQ(f.port->batches[0].at("seq"), 1);
    EXPECT_EQ(f.delivered(), (std::vector<std::string>{"search-results:r1", "search-results:r2"}));

    // While batch 1 is in flight, new events wait, and no drain is posted.
    f.emit("search-results", payload("s1", "r3"));
    f.emit("search-done", payload("s1", "d"));
    EXPECT_EQ(f.port->runTasks(), 0u);
    EXPECT_EQ(f.port->batches.size(), 1u);
    // Only events still waiting are counted: r3 and the done event, not the two inside batch 1.
    EXPECT_EQ(f.stream->pendingEvents(), 2u);

    f.stream->acknowledged(7);  // not the batch in flight: changes nothing
    f.stream->acknowledged(0);
    EXPECT_EQ(f.port->batches.size(), 1u);

    f.ackLast();
    ASSERT_EQ(f.port->batches.size(), 2u);
    EXPECT_EQ(f.port->batches[1].at("seq"), 2);
    EXPECT_EQ(f.delivered(), (std::vector<std::string>{"search-results:r1", "search-results:r2", "search-results:r3",
                                                        "search-done:d"}));
    EXPECT_EQ(f.stream->pendingEvents(), 0u);

    // Idle and acknowledged: the next event is posted to the window thread.
    f.ackLast();
    // Delivery stays at two batches until the posted task runs, which shows that Emit itself never
    // delivers.
    f.emit("search-progress", payload("s2", "p"));
    EXPECT_EQ(f.port->batches.size(), 2u);
    EXPECT_EQ(f.port->runTasks(), 1u);
    EXPECT_EQ(f.port->batches.size(), 3u);
}

TEST(EventStream, EncodesNameAndDataAsAPair) {
    Fixture f;
    f.stream->pageReady(true);
    // An empty payload travels as null. The quotes in the name have to be escaped, or the parse in
    // deliver would throw.
    f.stream->Emit("odd \"name\"", "", "");
    f.port->runTasks();
    // Without this acknowledgement the second event would stay queued behind the batch in flight.
    f.ackLast();
    f.stream->Emit("two", "s1", R"([1,{"a":2}])");
    f.port->runTasks();
    ASSERT_EQ(f.port->batches.size(), 2u);
    EXPECT_EQ(f.port->batches[0].at("events"), json::parse(R"([["odd \"name\"",null]])"));
    EXPECT_EQ(f.port->batches[1].at("events"), json::parse(R"([["two",[1,{"a":2}]]])"));
}

TEST(EventStream, CoalescesByTheSearchGivenNotByThePayload) {
    // Progress payloads that name no search, or another one, than the one
    // they are emitted for: only the search given counts.
    Fixture f;
    f.stream->Emit("search-progress", "s1", R"({"tag":"a"})");
    f.stream->Emit("search-progress", "s2", R"({"tag":"b"})");
    f.stream->Emit("search-progress", "s1", R"({"id":"s2","tag":"c"})");
    f.stream->Emit("search-progress", "", R"({"tag":"x"})");  // no search: never coalesced
    f.stream->Emit("search-progress", "", R"({"tag":"y"})");
    f.stream->pageReady(true);
    // c replaces a, because both were emitted for s1, and moves to the end of the queue. b stays,
    // although the payload of c names s2.
    EXPECT_EQ(f.delivered(), (std::vector<std::string>{"search-progress:b", "search-progress:c", "search-progress:x",
                                                        "search-progress:y"}));
}

TEST(EventStream, BatchesKeepToTheirSizeAndOrder) {
    // A small event takes about 42 bytes as a pair, so the forty numbered ones need roughly 1700
    // and cannot fit in one batch of 1000. With a and the big event in batches of their own, that
    // makes at least four.
    Fixture f(1000);
    const std::string big(3000, 'x');
    f.emit("search-results", payload("s1", "a"));
    f.emit("search-results", json{{"id", "s1"}, {"tag", "big"}, {"fill", big}}.dump());  // larger than a batch
    for (int i = 0; i < 40; ++i) f.emit("search-results", payload("s1", "n" + std::to_string(i)));
    f.stream->pageReady(true);
    while (f.stream->pendingEvents() > 0) f.ackLast();

    std::vector<std::string> want{"search-results:a", "search-results:big"};
    for (int i = 0; i < 40; ++i) want.push_back("search-results:n" + std::to_string(i));
    EXPECT_EQ(f.delivered(), want);
    ASSERT_GE(f.port->batches.size(), 4u);
    for (size_t i = 0; i < f.port->batches.size(); ++i) {
        const json& b = f.port->batches[i];
        EXPECT_EQ(b.at("seq"), i + 1);
        // A batch with a single event may exceed the limit, as the big one does with over 3000
        // bytes; it could never be sent otherwise. The measured text includes the sequence number
        // and the outer brackets, so a little more than the limit is allowed.
        if (b.at("events").size() > 1) {
            EXPECT_LE(b.dump().size(), 1000u + 64) << "batch " << i;
        }
    }
    EXPECT_EQ(f.port->batches[0].at("events").size(), 1u) << "the big event does not join a batch";
    EXPECT_EQ(f.port->batches[1].at("events").size(), 1u) << "the big event goes alone";
}

TEST(EventStream, ProgressGivesWayToANewerOneWithoutPassingAnything) {
    Fixture f;
    f.emit("search-progress", payload("s1", "p1"));
    f.emit("search-results", payload("s1", "r1"));
    f.emit("search-progress", payload("s2", "q1"));
    f.emit("search-progress", payload("s1", "p2"));  // replaces p1, after r1
    f.emit("search-results", payload("s1", "r2"));
    f.emit("search-progress", payload("s1", "p3"));  // replaces p2, after r2
    f.emit("search-done", payload("s1", "d1"));
    f.emit("search-done", payload("s1", "d2"));      // never merged
    f.stream->pageReady(true);
    // A newer progress goes to the end instead of taking the old one's place. Had p3 used the slot
    // of p1, the page would see it ahead of r1 and r2, which were emitted before it. q1 keeps its
    // position because only its own search can replace it.
    EXPECT_EQ(f.delivered(), (std::vector<std::string>{"search-results:r1", "search-progress:q1", "search-results:r2",
                                                        "search-progress:p3", "search-done:d1", "search-done:d2"}));

    // A progress already on its way is not taken back: the next one follows it.
    f.emit("search-progress", payload("s2", "q2"));
    // This answers the first batch and sends q2 at once. q3 then waits behind it and is replaced
    // by q4, so q3 never reaches the page.
    f.ackLast();
    f.emit("search-progress", payload("s2", "q3"));
    f.emit("search-progress", payload("s2", "q4"));
    f.ackLast();
    const auto all = f.delivered();
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
              (std::vector<std::string>{"search-progress:q2", "search-progress:q4"}));
}

TEST(EventStream, AStalledPageHoldsOneProgressPerSearchAndEveryResult) {
    Fixture f;
    f.stream->pageReady(true);
    f.emit("search-progress", payload("s1", "first"));  // goes out and is not acknowledged
    f.port->runTasks();
    ASSERT_EQ(f.port->batches.size(), 1u);
    for (int i = 0; i < 100000; ++i) {
        f.emit("search-progress", payload("s1", std::to_string(i)));
        f.emit("search-progress", payload("s2", std::to_string(i)));
        if (i % 100 == 0) f.emit("search-results", payload("s1", "r" + std::to_string(i)));
    }
    // The 200000 progress events shrink to the newest one of each search, while the result emitted
    // at every hundredth step is kept, which gives 1000. The event named first is in flight and
    // not counted.
    EXPECT_EQ(f.stream->pendingEvents(), 1000u + 2);
    f.ackLast();
    const auto all = f.delivered();
    ASSERT_EQ(all.size(), 1u + 1000 + 2);
    // Index 0 is the progress sent before the stall, so the results start at 1. The last of them
    // was emitted at step 99900, before the final progress events, which therefore come after all
    // results.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(all[1 + i], "search-results:r" + std::to_string(i * 100));
    EXPECT_EQ(all[1001], "search-progress:99999");
}

TEST(EventStream, AReloadForgetsTheBatchInFlightAndGoesOn) {
    Fixture f;
    f.stream->pageReady(true);
    f.emit("search-results", payload("s1", "r1"));
    f.port->runTasks();
    ASSERT_EQ(f.port->batches.size(), 1u);
    const uint64_t old = f.port->batches[0].at("seq");

    // The batch in flight is dropped and not sent again: r1 appears only once in the final list,
    // although it was never acknowledged.
    f.stream->pageReady(false);  // the page reloads
    f.emit("search-results", payload("s1", "r2"));
    f.port->runTasks();
    f.stream->acknowledged(old);  // the old page's answer arrives late
    EXPECT_EQ(f.port->batches.size(), 1u) << "nothing goes to a page that is loading";

    f.stream->pageReady(true);
    ASSERT_EQ(f.port->batches.size(), 2u);
    // Numbering goes on across a reload. If it started again at 1, a late answer from the old page
    // could be taken for an answer to the new page's first batch.
    EXPECT_GT(f.port->batches[1].at("seq").get<uint64_t>(), old);
    EXPECT_EQ(f.delivered(), (std::vector<std::string>{"search-results:r1", "search-results:r2"}));
}

TEST(EventStream, AfterTheWindowHasGoneEventsAreCancelled) {
    Fixture f;
    f.stream->pageReady(true);
    EXPECT_FALSE(f.emit("search-results", payload("s1", "r1")));
    f.emit("search-results", payload("s1", "r2"));
    // Both events are still queued here, because the posted drain has not run. Closing discards
    // them.
    f.stream->closed();
    EXPECT_EQ(f.stream->pendingEvents(), 0u);
    EXPECT_TRUE(f.emit("search-done", payload("s1", "d")));
    // The drain posted before the close still runs, and must find nothing to deliver.
    f.port->runTasks();
    EXPECT_TRUE(f.port->batches.empty());
}

TEST(EventStream, EmittersOnSeveralThreadsLoseNothingAndKeepTheirOrder) {
    // The small batch limit forces many batches, so acknowledging and emitting overlap often.
    Fixture f(4096);
    f.stream->pageReady(true);
    constexpr int kThreads = 4, kEach = 3000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run;
        // the rest is shared by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            const std::string id = "s" + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                EXPECT_FALSE(f.emit("search-results", payload(id, std::to_string(i))));
                f.emit("search-progress", payload(id, "p" + std::to_string(i)));
            }
            f.emit("search-done", payload(id, "done"));
            // Counted down only after the last emit, so the window loop cannot end while an event
            // may still arrive.
            --running;
        });
    }
    // The window thread: run posted drains and acknowledge each batch.
    size_t acked = 0;
    // The order of the checks matters. Once running is seen as zero nobody emits any more, so the
    // two values read after it can no longer grow behind the loop's back.
    while (running > 0 || f.stream->pendingEvents() > 0 || acked < f.port->batches.size()) {
        f.port->runTasks();
        if (acked < f.port->batches.size()) {
            f.stream->acknowledged(f.port->batches[acked].at("seq").get<uint64_t>());
            // At most one batch is unanswered at a time, so one acknowledgement per pass keeps up,
            // even when it delivers the next batch immediately.
            ++acked;
        }
        std::this_thread::yield();
    }
    for (auto& th : threads) th.join();

    // The number of the next result expected from each thread, which is also the count received so
    // far.
    std::vector<int> next(kThreads, 0);
    std::vector<int> lastProgress(kThreads, -1);
    std::vector<bool> done(kThreads, false);
    for (const json& b : f.port->batches) {
        for (const json& e : b.at("events")) {
            const int t = std::stoi(e[1].at("id").get<std::string>().substr(1));
            const std::string name = e[0], tag = e[1].at("tag");
            ASSERT_FALSE(done[t]) << "event after search-done of s" << t;
            if (name == "search-results") {
                // Requiring consecutive numbers catches a lost, doubled or reordered result alike.
                EXPECT_EQ(tag, std::to_string(next[t])) << "s" << t;
                ++next[t];
            } else if (name == "search-progress") {
                const int p = std::stoi(tag.substr(1));
                EXPECT_GT(p, lastProgress[t]);
                // Progress i is emitted between results i and i + 1. When p5 arrives, results 0 to
                // 5 have been counted and next is 6. Merging may drop p4, but must not move p5
                // past result 6.
                EXPECT_EQ(p, next[t] - 1) << "a progress comes after the results emitted before it";
                lastProgress[t] = p;
            } else {
                done[t] = true;
            }
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kEach) << "every result of s" << t;
        EXPECT_TRUE(done[t]);
        // Nothing newer can replace p2999, the last progress of each thread, so merging has to
        // leave it in place.
        EXPECT_EQ(lastProgress[t], kEach - 1) << "the last progress of s" << t << " arrives";
    }
}

}  // namespace
}  // namespace dh
