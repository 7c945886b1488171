#include "client/core/async/EndCancelledWork.h"

#include "client/core/async/OnWorker.h"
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

// An owner that looks a value up on a worker when it is made, as a store does. The lookup keeps
// `frame` for as long as it is not freed.
class LookingUp : public QObject {
public:
    explicit LookingUp(std::shared_ptr<int> frame) { scope_.spawn(&LookingUp::lookUp, std::move(frame)); }

private:
    QCoro::Task<> lookUp(std::shared_ptr<int> frame)
    {
        const std::optional<int> found = co_await onWorker<int>([] { return 7; }, scope_.token());
        if (found)
            *frame = *found;
    }

    TaskScope<LookingUp> scope_{this};
};

struct OwnerGoneCase {
    std::string name;
    bool workerHeld;  // else its result is already posted when the owner goes
};

class EndCancelledWorkTest : public testing::TestWithParam<OwnerGoneCase> {};

// The road of the last store before the program ends: it goes while its lookup is out, and no loop
// turns after it. Ending the cancelled work ends the lookup and frees it, however far its worker had
// come.
TEST_P(EndCancelledWorkTest, TheLookupOfAnOwnerGoneEndsAndIsFreed)
{
    std::optional<test::HeldWorkers> held;
    if (GetParam().workerHeld)
        held.emplace();
    auto kept = std::make_shared<int>(0);
    const std::weak_ptr<int> frame = kept;
    auto owner = std::make_unique<LookingUp>(std::move(kept));
    if (!GetParam().workerHeld)
        ASSERT_TRUE(workerThreads().waitForDone(60'000)) << "the lookup done on its worker within 60 s";
    owner.reset();
    ASSERT_FALSE(frame.expired()) << "the lookup waits for a turn of the loop";

    endCancelledWork(std::chrono::seconds(60));
    EXPECT_TRUE(frame.expired()) << "the lookup ended and its frame was freed";
}

INSTANTIATE_TEST_SUITE_P(Rows, EndCancelledWorkTest,
                         testing::Values(OwnerGoneCase{"workerStillRuns", true},
                                         OwnerGoneCase{"resultAlreadyPosted", false}),
                         [](const testing::TestParamInfo<OwnerGoneCase>& row) { return row.param.name; });

} // namespace
} // namespace pelorin
