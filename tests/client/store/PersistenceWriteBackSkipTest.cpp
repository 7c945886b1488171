#include "client/store/PersistenceWriteBack.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// Stands for the disk: every attempt to write, and a failure to give instead of writing.
struct AttemptedDisk {
    std::mutex mutex;
    int attempts = 0;
    std::vector<int> written;
    std::optional<FileError> failure;

    PersistenceWriter::Job job(int snapshot)
    {
        return [this, snapshot]() -> std::optional<FileError> {
            const std::lock_guard lock(mutex);
            ++attempts;
            if (failure)
                return failure;
            written.push_back(snapshot);
            return std::nullopt;
        };
    }
    int attemptCount()
    {
        const std::lock_guard lock(mutex);
        return attempts;
    }
    void fail(bool fails)
    {
        const std::lock_guard lock(mutex);
        failure = fails ? std::optional(FileError::fromErrno(ENOSPC, FileError::Action::writing, "write",
                                                             "/state/runtime.json"))
                        : std::nullopt;
    }
};

// One unforced attempt, each a moment past the interval, so only the change test can hold it back.
struct Step {
    bool changed;
    bool diskFails;
    bool attempted;
    bool reportsError;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(PersistenceWriteBackSkipTest, AnUnchangedAttemptIsSkippedOnlyWhileTheLastSuccessfulWriteHoldsEveryChange)
{
    const Case cases[] = {
        {"nothing changed since loading", {{false, false, false, false}}},
        {"quiet after a write that worked", {{true, false, true, false}, {false, false, false, false}}},
        {"a change is written whatever came before",
         {{true, false, true, false}, {false, false, false, false}, {true, false, true, false}}},
        {"quiet after a failed write retries and reports until the disk works",
         {{true, true, true, true},
          {false, true, true, true},
          {false, false, true, false},
          {false, false, false, false}}},
        {"a failed change then a working quiet attempt writes the change",
         {{true, true, true, true}, {false, false, true, false}, {false, true, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        AttemptedDisk disk;
        int state = 0;
        PersistenceWriteBack writeBack{[&] { return disk.job(state); }, clock.monotonic()};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            clock.advance(2s);
            if (step.changed)
                ++state;
            disk.fail(step.diskFails);
            const int before = disk.attemptCount();
            const auto outcome = test::started(writeBack.persist(false, step.changed));
            clock.settle();
            ASSERT_TRUE(outcome->done);
            EXPECT_EQ(disk.attemptCount() > before, step.attempted);
            EXPECT_EQ(outcome->value->has_value(), step.reportsError);
        }
        // What ends on disk is the latest state whenever the last attempt worked.
        if (!c.steps.back().diskFails && !disk.written.empty()) {
            EXPECT_EQ(disk.written.back(), state);
        }
        EXPECT_FALSE(writeBack.deferredWritePending());
    }
}

} // namespace
} // namespace pelorin
