#include "client/core/async/SideBySide.h"

#include "base/ThreadNiceness.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

// Each part runs exactly once, and every one has run, its writes seen, when the call returns.
TEST(SideBySideTest, EveryPartRunsOnceBeforeTheCallReturns)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::chrono::microseconds each;
    };
    for (const Case& c : {Case{"none", 0, {}}, Case{"one", 1, {}}, Case{"two", 2, {}},
                          Case{"more parts than threads, quick", 1000, {}},
                          Case{"more parts than threads, each a while", 50, std::chrono::microseconds(200)}}) {
        SCOPED_TRACE(c.name);
        const auto runs = std::make_unique<std::atomic<int>[]>(c.count);
        std::vector<int> written(c.count, 0);
        sideBySide(c.count, [&](std::size_t at) {
            if (c.each.count() > 0)
                std::this_thread::sleep_for(c.each);
            written[at] = int(at) + 1;
            runs[at].fetch_add(1);
        });
        for (std::size_t at = 0; at < c.count; ++at) {
            EXPECT_EQ(runs[at].load(), 1) << "part " << at;
            EXPECT_EQ(written[at], int(at) + 1) << "part " << at;
        }
    }
}

// A caller behind the main loop (Work's builder) has its parts run as nicely as itself, on each
// helper too; the niceness of the thread that asked is its own alone.
TEST(SideBySideTest, ThePartsRunAtTheirCallersNiceness)
{
    const int loops = threadNiceness();
    // 19 is the nicest there is: a suite run that nicely asks for less.
    const int behind = std::min(loops + 5, 19);
    std::thread caller([behind] {
        setThreadNiceness(behind);
        ASSERT_EQ(threadNiceness(), behind);
        constexpr std::size_t parts = 64;
        std::vector<int> seen(parts, -100);
        sideBySide(parts, [&](std::size_t at) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            seen[at] = threadNiceness();
        });
        for (std::size_t at = 0; at < parts; ++at)
            EXPECT_EQ(seen[at], behind) << "part " << at;
    });
    caller.join();
    EXPECT_EQ(threadNiceness(), loops) << "the caller's niceness changed another thread's";
}

// Two callers at once, as two builders would be: each returns with its own parts done, neither
// waiting for threads the other holds.
TEST(SideBySideTest, CallersAtOnceEachFinishTheirOwnParts)
{
    constexpr std::size_t parts = 400;
    const auto call = [] {
        std::vector<int> done(parts, 0);
        sideBySide(parts, [&](std::size_t at) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            done[at] = 1;
        });
        std::size_t total = 0;
        for (int each : done)
            total += std::size_t(each);
        return total;
    };
    std::vector<std::future<std::size_t>> callers;
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, call));
    for (std::future<std::size_t>& caller : callers) {
        ASSERT_EQ(caller.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "a caller still waiting after 30 s";
        EXPECT_EQ(caller.get(), parts);
    }
}

} // namespace
} // namespace pelorin
