#pragma once

// A computer as the stores' tests record it: a real runtime store that talks to a recording
// runtime service (what was posted, the receipts it answers), on a virtual clock, with the calls
// that run a store's task until the clock has nothing left to do.

#include "client/core/async/VirtualClock.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingRuntime.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>

namespace pelorin::test {

class RecordedComputerFixture : public ::testing::Test {
protected:
    explicit RecordedComputerFixture(VirtualClock::Wall::time_point wallStart = VirtualClock::defaultWallStart())
        : clock(wallStart)
    {
    }

    // A runtime store saving through `on` (a restart makes another over the same files).
    std::shared_ptr<RuntimeStore> makeRuntime(std::shared_ptr<RuntimePersisting> on)
    {
        auto made = std::make_shared<RuntimeStore>(
            std::move(on), [remote = remote](const Host&) -> std::shared_ptr<RuntimeServing> { return remote; },
            clock.monotonic());
        made->setWallClock(clock.wall());
        return made;
    }

    // The task's value once the clock has settled; a task that did not end is a test failure.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        if (!outcome->done || !outcome->value)
            throw std::runtime_error("the call did not end: " + outcome->errorText());
        return std::move(*outcome->value);
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }

    RecordingRuntime::State& remote_() { return *remote->state; }

    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> remote = std::make_shared<RecordingRuntime>();
    std::shared_ptr<RuntimeStore> runtime;
};

} // namespace pelorin::test
