// The walk's result list: contents survive every way it grows (room made
// ahead by another thread included), and copies and moves own what they
// should.
#include "search/result_list.h"
#include "search/walk_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace dh {
namespace {

// A path views text owned elsewhere: it is never made from a temporary
// string, and never made implicitly.
static_assert(!std::is_constructible_v<ResultPath, std::string&&>);
static_assert(!std::is_constructible_v<ResultPath, std::string>);
static_assert(!std::is_convertible_v<std::string_view, ResultPath>);
static_assert(!std::is_convertible_v<const char*, ResultPath>);
static_assert(!std::is_convertible_v<const std::string&, ResultPath>);
static_assert(std::is_constructible_v<ResultPath, const std::string&>);

Result numbered(size_t i) {
    static const std::string dir = "/d/";
    static const std::string name = "name";
    Result r;
    r.Path = ResultPath::fromParts(dir, std::string_view(name).substr(0, i % 5));
    r.Size = static_cast<int64_t>(i);
    r.ModTime = FileTime{static_cast<int64_t>(i) * 3, static_cast<int32_t>(i % 1000), true};
    r.IsDir = i % 2 == 1;
    return r;
}

void expectNumbered(const ResultList& list, size_t n) {
    ASSERT_EQ(list.size(), n);
    for (size_t i = 0; i < n; ++i) {
        const Result& r = list[i];
        ASSERT_EQ(r.Size, static_cast<int64_t>(i));
        ASSERT_EQ(r.ModTime.sec, static_cast<int64_t>(i) * 3);
        ASSERT_EQ(r.IsDir, i % 2 == 1);
        ASSERT_EQ(r.Path.name().size(), i % 5);
    }
}

TEST(ResultList, KeepsEveryResultWhileGrowingByPiecesOfAnySize) {
    // Pieces smaller than, equal to and far beyond the room left.
    const size_t pieces[] = {1, 255, 1, 256, 3000, 7, 70000, 1, 150000};
    ResultList list;
    size_t n = 0;
    for (size_t piece : pieces) {
        std::vector<Result> batch;
        for (size_t i = 0; i < piece; ++i) batch.push_back(numbered(n + i));
        list.append(batch.data(), batch.data() + batch.size());
        n += piece;
        expectNumbered(list, n);
    }
    EXPECT_GE(list.capacity(), n);
}

TEST(ResultList, CopiesAreDeepAndMovesEmptyTheSource) {
    ResultList list;
    for (size_t i = 0; i < 1000; ++i) list.push_back(numbered(i));
    ResultList copy = list;
    copy[0].Size = 99;
    copy.push_back(numbered(1000));
    expectNumbered(list, 1000);
    EXPECT_EQ(copy.size(), 1001u);

    ResultList moved = std::move(list);
    expectNumbered(moved, 1000);
    EXPECT_TRUE(list.empty());  // NOLINT: a moved-from list is empty and usable
    list.push_back(numbered(0));
    EXPECT_EQ(list.size(), 1u);

    moved = copy;
    EXPECT_EQ(moved.size(), 1001u);
    EXPECT_EQ(moved[0].Size, 99);
    moved = ResultList{numbered(0), numbered(1)};
    expectNumbered(moved, 2);
}

// Room made ahead for the walk's matches by another thread, while workers
// add matches and the list grows and moves, loses, moves or changes none
// of them; a list still small is left alone. The same where only the paths
// are kept.
TEST(WalkResults, RoomMadeAheadWhileMatchesAreAddedLosesNothing) {
    const int64_t total = 300000;
    // Each match's name views its own byte of this text.
    const std::string text(static_cast<size_t>(total), 'n');
    for (bool pathsOnly : {false, true}) {
        SCOPED_TRACE(pathsOnly ? "paths only" : "whole results");
        walk::SharedResults shared;
        if (pathsOnly) shared.keepPathsOnly();
        EXPECT_FALSE(shared.prepareRoom(50000)) << "room made for a list still empty";

        std::atomic<bool> done{false};
        std::atomic<int> made{0};
        std::thread spare([&] {
            while (!done.load())
                if (shared.prepareRoom(50000)) made.fetch_add(1);
        });
        std::vector<Result> batch;
        for (int64_t i = 0; i < total; i += 100) {
            batch.clear();
            for (int64_t k = 0; k < 100; ++k) {
                Result r;
                r.Path = ResultPath::fromParts({}, std::string_view(text).substr(static_cast<size_t>(i + k), 1));
                r.Size = i + k;
                batch.push_back(r);
            }
            shared.add(batch);
            // Once the list is large enough for it, room is made at least
            // once before most matches come, so that the list grows and
            // moves while that room is in use.
            if (i == 20000) {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (made.load() == 0 && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (made.load() == 0) {
                    done.store(true);
                    spare.join();
                    FAIL() << "no room made ahead within 10 s";
                }
            }
        }
        done.store(true);
        spare.join();

        ResultList list;
        PathList pathList;
        PathStore paths;
        shared.moveTo(list, pathList, paths);
        EXPECT_EQ(shared.count(), total);
        ASSERT_EQ(list.size(), pathsOnly ? 0u : static_cast<size_t>(total));
        ASSERT_EQ(pathList.size(), pathsOnly ? static_cast<size_t>(total) : 0u);
        for (int64_t i = 0; i < total; ++i) {
            const ResultPath& p = pathsOnly ? pathList[static_cast<size_t>(i)] : list[static_cast<size_t>(i)].Path;
            ASSERT_EQ(p.name().data(), text.data() + i) << "at " << i;
            if (!pathsOnly) {
                ASSERT_EQ(list[static_cast<size_t>(i)].Size, i) << "at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace dh
