#include "base/FaultPoints.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelorin {
namespace {

class FaultPointsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FaultPoints::compiledIn)
            GTEST_SKIP() << "this build has no fault points (PELORIN_FAULT_POINTS is off)";
    }
    FaultPoints::Scope scope_;
};

TEST_F(FaultPointsTest, UnarmedPointsOnlyRecord)
{
    faultPoint("a");
    faultPoint("b");
    faultPoint("a");
    EXPECT_EQ(FaultPoints::reached(), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(FaultPoints::crashedAt(), "");
}

TEST_F(FaultPointsTest, TheArmedOccurrenceCrashes)
{
    FaultPoints::arm("b", 2);
    faultPoint("b");
    faultPoint("a");
    try {
        faultPoint("b");
        FAIL() << "the second reach of b should have crashed";
    } catch (const SimulatedCrash& crash) {
        EXPECT_EQ(crash.point, "b");
    }
    EXPECT_EQ(FaultPoints::crashedAt(), "b");
}

TEST_F(FaultPointsTest, AfterACrashEveryPointCrashesUntilReset)
{
    FaultPoints::arm("first");
    EXPECT_THROW(faultPoint("first"), SimulatedCrash);
    // Someone caught the crash and went on: the "dead" process still takes no step.
    EXPECT_THROW(faultPoint("unrelated"), SimulatedCrash);
    FaultPoints::reset();
    EXPECT_NO_THROW(faultPoint("unrelated"));
    EXPECT_NO_THROW(faultPoint("first"));
}

TEST_F(FaultPointsTest, ASimulatedCrashIsNotAStandardException)
{
    FaultPoints::arm("p");
    bool swallowed = false;
    try {
        try {
            faultPoint("p");
        } catch (const std::exception&) {
            swallowed = true;
        }
    } catch (const SimulatedCrash&) {
    }
    EXPECT_FALSE(swallowed);
}

TEST_F(FaultPointsTest, PointsOnAnotherThreadCrashThere)
{
    FaultPoints::arm("worker.step");
    bool crashed = false;
    std::thread worker([&] {
        try {
            faultPoint("worker.step");
        } catch (const SimulatedCrash&) {
            crashed = true;
        }
    });
    worker.join();
    EXPECT_TRUE(crashed);
}

TEST(FaultPointsOutsideAScope, NothingIsRecordedOrThrown)
{
    faultPoint("quiet");
    EXPECT_TRUE(FaultPoints::reached().empty());
}

} // namespace
} // namespace pelorin
