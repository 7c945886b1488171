/*
 * Runs DashboardActiveWork against a fake site that supplies the current reading and the time and
 * counts notifications. A board load looks at the site's reading when it starts and again when the
 * answer arrives, and a change looks at it before anything is sent; the tests swap that reading
 * between those moments. A scripted dashboard answers the calls and can hold one back, and the
 * virtual clock's settle runs a started task as far as it can go.
 */
#include "client/store/DashboardActiveWork.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/DashboardStoreFixture.h"
#include "tests/client/store/ScriptedDashboard.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::dashboard_active_work_test {

using test::DashboardCall;
using test::studio;
namespace s = test::dashboard_samples;

const QString binding = QStringLiteral("11111111-2222-4333-8444-555555555555:1");
const QString notOwner = QStringLiteral(
    "Only an owner connection can change a task. Finish this on the computer that set up this one.");

// The reading the board belongs to, as the test sets it, and what the board told it.
class FakeReadingSite final : public DashboardActiveWorkSite {
public:
    std::optional<Reading> boardReading() const override { return reading; }
    QDateTime boardNow() const override
    {
        // Counted so a test can show that one board load asks for the time once; the counter is
        // mutable because this method is const.
        ++nowAsked;
        return now;
    }
    void activeWorkChanged() override { ++told; }

    std::optional<Reading> reading = Reading{studio, binding, s::hostId, QStringLiteral("owner"), false};
    QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(1.7e12) + 60'000, Qt::UTC);
    mutable int nowAsked = 0;
    int told = 0;
};

class DashboardActiveWorkTest : public ::testing::Test {
protected:
    std::shared_ptr<test::Outcome<void>> startBoard()
    {
        // The caller's own check says yes throughout, so what ends or drops a board in these tests
        // is the site's reading.
        return test::started(work.loadBoard(studio, binding, api, [] { return true; }));
    }

    VirtualClock clock;
    FakeReadingSite site;
    // Declared after the site it is built on, so that it is constructed later and destroyed
    // earlier than the site.
    DashboardActiveWork work{site};
    std::shared_ptr<test::ScriptedDashboard> api = test::wellAnswering();
};

TEST_F(DashboardActiveWorkTest, ABoardIsKeptOnlyWhileTheReadingStillNamesWhoAnsweredAtItsStart)
{
    using Reading = DashboardActiveWorkSite::Reading;
    const Reading owner{studio, binding, s::hostId, QStringLiteral("owner"), false};
    struct Case {
        const char* name;
        std::optional<Reading> during;
        bool kept;
    };
    // Differs from the owner's reading in the host id alone; the two below differ in the access
    // and in the last flag, so each of them isolates one field.
    const Reading otherHost{studio, binding, QStringLiteral("9F4C1D2E-3A5B-4C6D-8E7F-9A0B1C2D3E4F"),
                            QStringLiteral("owner"), false};
    const Reading device{studio, binding, s::hostId, QStringLiteral("device"), false};
    const Reading keptOlder{studio, binding, s::hostId, QStringLiteral("owner"), true};
    const Case cases[] = {
        {"the same reading", owner, true},
        {"an older reading kept", keptOlder, true},
        {"another host id", otherHost, false},
        {"device access", device, false},
        {"no reading", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReadingSite caseSite;
        DashboardActiveWork caseWork{caseSite};
        // Held so that the reading can change after the load has begun and before the board answer
        // is looked at.
        api->hold(DashboardCall::board);
        const auto read = test::started(caseWork.loadBoard(studio, binding, api, [] { return true; }));
        clock.settle();
        caseSite.reading = c.during;
        api->release(DashboardCall::board);
        clock.settle();
        ASSERT_TRUE(read->done) << "the board read did not end";
        EXPECT_EQ(std::holds_alternative<ActiveWorkBoard>(caseWork.activeWork()), c.kept);
        // The answer about unfinished work is kept or discarded together with the board.
        EXPECT_EQ(caseWork.unfinishedSupported().has_value(), c.kept);
    }
}

TEST_F(DashboardActiveWorkTest, ABoardIsReadOnlyForTheReadingOnScreenAndTimedByTheSitesClock)
{
    site.reading.reset();
    const auto none = startBoard();
    clock.settle();
    ASSERT_TRUE(none->done);
    EXPECT_EQ(api->calls(DashboardCall::board), 0);
    EXPECT_EQ(site.told, 0);

    site.reading = FakeReadingSite::Reading{studio, binding, s::hostId, QStringLiteral("owner"), false};
    const WorkBoard board = s::board();
    api->boardAnswers.always(board);
    const auto read = startBoard();
    clock.settle();
    ASSERT_TRUE(read->done);
    ASSERT_TRUE(std::holds_alternative<ActiveWorkBoard>(work.activeWork()));
    // The expected board is built from the same answer and the site's time, so a load that used
    // another clock would not match.
    EXPECT_EQ(std::get<ActiveWorkBoard>(work.activeWork()), ActiveWorkBoard::make(board, site.now));
    EXPECT_EQ(site.nowAsked, 1);
    // Once for the new binding's reset, once for the answers.
    EXPECT_EQ(site.told, 2);
}

TEST_F(DashboardActiveWorkTest, ChangesAreOfferedOnlyOverACurrentOwnerReading)
{
    using Reading = DashboardActiveWorkSite::Reading;
    struct Case {
        const char* name;
        std::optional<Reading> reading;
        bool offered;
    };
    const Case cases[] = {
        {"the owner's current reading", Reading{studio, binding, s::hostId, QStringLiteral("owner"), false}, true},
        {"an older reading kept", Reading{studio, binding, s::hostId, QStringLiteral("owner"), true}, false},
        {"device access", Reading{studio, binding, s::hostId, QStringLiteral("device"), false}, false},
        {"no reading", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.reading = c.reading;
        EXPECT_EQ(work.canAct(), c.offered);
        // The scripted dashboard is shared by the cases and its list of sent changes grows, so
        // each case compares with the count at its own start.
        const std::size_t sentBefore = api->sent().size();
        const auto change = test::started(
            work.markDone(s::row(WorkBoardState::working), QStringLiteral("merged"), api, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(change->done) << "the change did not end";
        ASSERT_TRUE(change->value);
        // The outer optional says that the task returned; the inner one is empty for an accepted
        // change and otherwise holds the sentence to show.
        EXPECT_EQ(*change->value, c.offered ? std::nullopt : std::optional(notOwner));
        EXPECT_EQ(api->sent().size(), sentBefore + (c.offered ? 1 : 0));
    }
}

TEST_F(DashboardActiveWorkTest, AResetForgetsTheBoardAndTellsNobody)
{
    const auto read = startBoard();
    clock.settle();
    ASSERT_TRUE(read->done);
    ASSERT_TRUE(std::holds_alternative<ActiveWorkBoard>(work.activeWork()));
    // Taken after the load, which notifies by itself, so the last check sees only what the reset
    // adds.
    const int told = site.told;

    work.resetActiveWork(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<DashboardActiveWork::NotRead>(work.activeWork()));
    EXPECT_FALSE(work.unfinished());
    EXPECT_FALSE(work.unfinishedSupported());
    EXPECT_EQ(site.told, told);
}

} // namespace pelorin::dashboard_active_work_test
