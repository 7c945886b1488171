#include "client/core/async/EndCancelledWork.h"

#include "client/core/async/OnWorker.h"
#include "client/core/async/RealClock.h"
#include "client/core/async/TaskScope.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {
namespace {

enum class Wait { workerStillRuns, workerResultPosted, sleepOnTheRealClock };

// An owner that, when it is made, looks a value up on a worker or sleeps on the real clock, as a
// store does. Its work keeps `frame` for as long as it is not freed.
class Waiting : public QObject {
public:
    Waiting(Wait wait, std::shared_ptr<int> frame)
    {
        if (wait == Wait::sleepOnTheRealClock)
            scope_.spawn(&Waiting::sleep, std::move(frame));
        else
            scope_.spawn(&Waiting::lookUp, std::move(frame));
    }

private:
    QCoro::Task<> lookUp(std::shared_ptr<int> frame)
    {
        const std::optional<int> found = co_await onWorker<int>([] { return 7; }, scope_.token());
        if (found)
            *frame = *found;
    }
    QCoro::Task<> sleep(std::shared_ptr<int> frame)
    {
        const Slept slept = co_await clock_.sleepFor(std::chrono::hours(1), scope_.token());
        if (slept == Slept::elapsed)
            *frame = 1;
    }

    RealMonotonicClock clock_;
    TaskScope<Waiting> scope_{this};
};

struct OwnerGoneCase {
    std::string name;
    Wait wait;
};

class EndCancelledWorkTest : public testing::TestWithParam<OwnerGoneCase> {};

// The road of the last store before the program ends: it goes while its work waits, and no loop
// turns after it. Ending the cancelled work ends that work and frees it, whatever it waited on and
// however far its worker had come.
TEST_P(EndCancelledWorkTest, TheWorkOfAnOwnerGoneEndsAndIsFreed)
{
    const Wait wait = GetParam().wait;
    std::optional<test::HeldWorkers> held;
    if (wait == Wait::workerStillRuns)
        held.emplace();
    auto kept = std::make_shared<int>(0);
    const std::weak_ptr<int> frame = kept;
    auto owner = std::make_unique<Waiting>(wait, std::move(kept));
    if (wait == Wait::workerResultPosted)
        ASSERT_TRUE(workerThreads().waitForDone(60'000)) << "the lookup done on its worker within 60 s";
    owner.reset();
    ASSERT_FALSE(frame.expired()) << "the work waits for a turn of the loop";

    endCancelledWork(std::chrono::seconds(60));
    EXPECT_TRUE(frame.expired()) << "the work ended and its frame was freed";
}

INSTANTIATE_TEST_SUITE_P(Rows, EndCancelledWorkTest,
                         testing::Values(OwnerGoneCase{"workerStillRuns", Wait::workerStillRuns},
                                         OwnerGoneCase{"resultAlreadyPosted", Wait::workerResultPosted},
                                         OwnerGoneCase{"sleepOnTheRealClock", Wait::sleepOnTheRealClock}),
                         [](const testing::TestParamInfo<OwnerGoneCase>& row) { return row.param.name; });

} // namespace
} // namespace pelorin
