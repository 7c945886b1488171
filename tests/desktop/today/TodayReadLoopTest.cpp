#include "desktop/today/views/TodayScreenModel.h"

#include "client/core/async/VirtualClock.h"

#include <QPointer>

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// A screen whose reads take a set time on the virtual clock and are logged with the second they
// began, and which answers the store's questions as the test sets them.
class RecordingReads : public QObject, public TodayScreenReads {
public:
    VirtualClock clock;
    QString binding = u"A:1"_s;
    bool loopsRun = true;
    bool wantsRead = true;
    bool showsBinding = false;
    std::chrono::seconds dashboardTakes = 1s;
    std::chrono::seconds boardTakes = 1s;
    std::vector<std::pair<QString, qint64>> log;
    int dashboardsRunning = 0;
    int mostDashboardsAtOnce = 0;

    QString bindingID() const override { return binding; }
    bool placeLoopsRun() const override { return loopsRun; }
    bool shouldRead(const QString&) const override { return wantsRead; }
    bool shows(const QString&) const override { return showsBinding; }

    QCoro::Task<> refresh(CancellationToken cancel) override
    {
        const QPointer self(this);
        note(u"dashboard"_s);
        ++dashboardsRunning;
        mostDashboardsAtOnce = std::max(mostDashboardsAtOnce, dashboardsRunning);
        co_await clock.continuous().sleepFor(dashboardTakes, cancel);
        if (self)
            --dashboardsRunning;
    }

    QCoro::Task<> refreshBoard(CancellationToken cancel) override
    {
        note(u"board"_s);
        co_await clock.continuous().sleepFor(boardTakes, cancel);
    }

    void note(const QString& what)
    {
        const auto since = clock.continuous().now().time_since_epoch() - start;
        log.emplace_back(what, std::chrono::duration_cast<std::chrono::seconds>(since).count());
    }

    std::vector<qint64> secondsOf(const QString& what) const
    {
        std::vector<qint64> seconds;
        for (const auto& [name, at] : log) {
            if (name == what)
                seconds.push_back(at);
        }
        return seconds;
    }

    std::chrono::nanoseconds start = clock.continuous().now().time_since_epoch();
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TodayReadLoop, ReadsTheBoardEveryPassAndTheDashboardOnEveryFourthFromTheFirst)
{
    RecordingReads reads;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    // Each pass: the dashboard when due (1 s), the board (1 s), then 15 s of sleep.
    reads.clock.advance(100s);
    EXPECT_THAT(reads.secondsOf(u"dashboard"_s), ElementsAre(0, 65));
    EXPECT_THAT(reads.secondsOf(u"board"_s), ElementsAre(1, 17, 33, 49, 66, 82, 98));
    loop.hide();
}

TEST(TodayReadLoop, TheStoreDecidesWhetherADueDashboardIsRead)
{
    RecordingReads reads;
    reads.wantsRead = false;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    reads.clock.advance(100s);
    EXPECT_THAT(reads.secondsOf(u"dashboard"_s), IsEmpty());
    EXPECT_EQ(reads.secondsOf(u"board"_s).size(), 7u);
}

TEST(TodayReadLoop, ABindingOnScreenIsReadInTheBackgroundAndNeverTwiceAtOnce)
{
    RecordingReads reads;
    reads.showsBinding = true;
    // Longer than four passes: the next due pass finds it still running.
    reads.dashboardTakes = 70s;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    EXPECT_TRUE(loop.backgroundReadRunning());
    reads.clock.advance(130s);
    // The board does not wait for the dashboard.
    EXPECT_THAT(reads.secondsOf(u"board"_s), ElementsAre(0, 16, 32, 48, 64, 80, 96, 112, 128));
    // Pass 4 (64 s) finds the first read running and starts none; pass 8 (128 s) starts one.
    EXPECT_THAT(reads.secondsOf(u"dashboard"_s), ElementsAre(0, 128));
    EXPECT_EQ(reads.mostDashboardsAtOnce, 1);
    loop.hide();
    EXPECT_FALSE(loop.backgroundReadRunning());
}

TEST(TodayReadLoop, AHiddenWindowReadsNothing)
{
    RecordingReads reads;
    reads.loopsRun = false;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    reads.clock.advance(120s);
    EXPECT_THAT(reads.log, IsEmpty());

    // The window shows again: the key changes and the loop starts at pass 0.
    reads.loopsRun = true;
    loop.keyMayHaveChanged();
    reads.clock.settle();
    EXPECT_THAT(reads.secondsOf(u"dashboard"_s), ElementsAre(120));
    loop.hide();
}

TEST(TodayReadLoop, ANewBindingStartsAgainAtPassZero)
{
    RecordingReads reads;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    reads.clock.advance(20s);  // the second pass is asleep
    reads.binding = u"B:2"_s;
    loop.keyMayHaveChanged();
    reads.clock.advance(20s);
    EXPECT_THAT(reads.secondsOf(u"dashboard"_s), ElementsAre(0, 20));
    EXPECT_THAT(reads.secondsOf(u"board"_s), ElementsAre(1, 17, 21, 37));

    // The same key again changes nothing.
    loop.keyMayHaveChanged();
    reads.clock.settle();
    EXPECT_EQ(reads.secondsOf(u"dashboard"_s).size(), 2u);
    loop.hide();
}

TEST(TodayReadLoop, HidingEndsTheLoop)
{
    RecordingReads reads;
    TodayReadLoop loop(reads, reads.clock.continuous());
    loop.show();
    reads.clock.advance(5s);
    loop.hide();
    reads.clock.advance(120s);
    EXPECT_EQ(reads.log.size(), 2u);
    EXPECT_EQ(reads.clock.sleepers(), 0u);
}

} // namespace
} // namespace pelorin
