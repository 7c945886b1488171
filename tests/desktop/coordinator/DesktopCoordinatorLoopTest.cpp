/*
 * Runs the coordinator's refresh loop on a manual clock and checks which reads happen at which
 * second. Attaching, hiding and detaching windows sets the pace: a visible window gets a pass 10 s
 * after the last one ended, hidden windows get a light pass every 90 s, and without windows the
 * loop lives on only if alerts can be delivered. The fakes log each read in a shared journal,
 * which newReads() consumes piece by piece. Times in the tests count from the harness's start, and
 * the wall clock can be shifted separately from the one that paces the loop.
 */
#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

// The authorization statuses, by their names.
using Status = NotificationPermission;

// The reads of one full pass and of one light pass, as the fakes log them.
const QStringList fullPass{"sessions+agents", "runtime", "questions", "conversation"};
// The light pass asks for health in place of the session listing and leaves out runtime and
// conversation. In the full pass, "sessions+agents" is a single entry; a pass in which agents are
// not due logs "sessions" instead.
const QStringList lightPass{"health", "questions"};

class CoordinatorLoop : public CoordinatorHarness {
protected:
    // The reads logged since the last call.
    QStringList newReads()
    {
        const QStringList all = journal->kinds();
        const QStringList fresh = all.mid(seen_);
        seen_ = all.size();
        return fresh;
    }

    // The alerts factory in the options is what gives the coordinator alerts; plain build() leaves
    // the tests without them. The permission is set first, so it is in place whenever the
    // coordinator asks.
    DesktopCoordinator& buildWithAlerts(qint64 status)
    {
        permission->status = status;
        auto o = options();
        o.makeAlerts = [](std::function<bool()> frontmost) { return std::make_unique<FakeAlerts>(frontmost); };
        return build(o);
    }

    const QUuid window = QUuid::createUuid();

private:
    qsizetype seen_ = 0;
};

TEST_F(CoordinatorLoop, NoLoopBeforeAWindowAttaches)
{
    build();
    clock.advance(5min);
    EXPECT_TRUE(journal->reads.empty());
    EXPECT_FALSE(coordinator->isRefreshLoopRunning());
}

TEST_F(CoordinatorLoop, FirstAttachReadsEverythingAtOnceAndPublishes)
{
    auto& desk = build();
    desk.attachWindow(window);
    EXPECT_TRUE(desk.isRefreshLoopRunning());
    // No settling is needed: the fakes answer without delay, so the whole first pass is over when
    // attachWindow() returns.
    EXPECT_EQ(newReads(), fullPass);
    // The conversation read is left out, as it is not made for the list of computers.
    for (const auto& read : journal->reads) {
        if (read.kind == "conversation")
            continue;
        EXPECT_EQ(read.hosts, (std::vector<QUuid>{alpha.id, beta.id})) << read.kind.toStdString();
    }
    EXPECT_EQ(journal->events, QStringList{"synchronize"});
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
    EXPECT_TRUE(desk.hasHandoffSnapshot());
    EXPECT_FALSE(desk.refreshing());
    EXPECT_EQ(desk.routeReads().started.size(), 5u);
}

TEST_F(CoordinatorLoop, ConnectedIsJudgedAtTheInstantGivenNotTheWallClocksNow)
{
    auto& desk = build();
    // Alpha alone has a health reading. Beta is there to show that a recent pass does not make a
    // computer connected by itself.
    factory->inventory->healths[alpha.id] = GatewayHealth{};
    desk.attachWindow(window);
    ASSERT_TRUE(desk.lastUpdated());
    const auto published = *desk.lastUpdated();
    // The freshness comes as a number of seconds and is converted to the wall clock's own unit, so
    // the boundary can be hit exactly. With a visible window it is 30 s: connected at +30 s, no
    // longer at +30.001 s, and not before the reading either.
    const auto freshness = std::chrono::duration_cast<WallClock::duration>(
        std::chrono::duration<double>(desk.connectionFreshness()));
    const struct {
        const char* name;
        WallClock::time_point at;
        bool connected;
    } cases[] = {
        {"at the reading", published, true},
        {"at the end of the freshness window", published + freshness, true},
        {"just past it", published + freshness + 1ms, false},
        {"before the reading", published - 1ms, false},
    };
    // The wall clock stands at the reading: only the instant given counts.
    ASSERT_TRUE(desk.isConnected(alpha));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desk.isConnected(alpha, c.at), c.connected);
        EXPECT_FALSE(desk.isConnected(beta, c.at));
    }
}

TEST_F(CoordinatorLoop, VisibleCadenceReadsOnlyStaleRoutes)
{
    auto& desk = build();
    desk.attachWindow(window);
    newReads();
    // The instant of the first pass, against which the driver route is measured below.
    const auto started = clock.wall().now();

    // Stops just short of the 10 s wait, so the next step of 100 ms pins the moment of the pass.
    clock.advance(9900ms);
    EXPECT_TRUE(newReads().isEmpty());
    clock.advance(100ms);  // 10 s
    EXPECT_EQ(newReads(), (QStringList{"sessions", "runtime", "questions", "conversation"}));
    clock.advance(10s);  // 20 s
    EXPECT_EQ(newReads(), (QStringList{"sessions", "runtime", "questions", "conversation"}));
    clock.advance(10s);  // 30 s: agents are due again
    EXPECT_EQ(newReads(), fullPass);
    clock.advance(20s);  // 40 s and 50 s
    newReads();
    // The logged names don't show the driver route, so its start time is checked instead. After
    // the pass at 50 s it still carries the time of the first pass; at 60 s it is renewed.
    EXPECT_EQ(desk.routeReads().started.at(DeskRefreshRoute::driver), started);
    clock.advance(10s);  // 60 s: the driver route too
    EXPECT_EQ(desk.routeReads().started.at(DeskRefreshRoute::driver), started + 60s);
    EXPECT_EQ(desk.connectionFreshness(), 30);
}

TEST_F(CoordinatorLoop, PeriodRunsFromTheEndOfOneReadToTheStartOfTheNext)
{
    // The conversation read follows the others, so the pass lasts 2 s + 1 s and ends at 3 s. The
    // next one starts at 3 s + 10 s = 13 s; a period counted from the start would have given 10 s.
    journal->durations = {{"runtime", 2s}, {"conversation", 1s}};
    build().attachWindow(window);
    clock.advance(3s);  // the first pass ends at 3 s
    ASSERT_EQ(journal->of("conversation").size(), 1u);
    clock.advance(9900ms);
    EXPECT_EQ(journal->count("runtime"), 1);
    clock.advance(100ms);
    EXPECT_EQ(journal->count("runtime"), 2);
    EXPECT_EQ(journal->of("runtime").back().startedAt - start, 13s);
}

TEST_F(CoordinatorLoop, HiddenWindowsGetTheLightReadEveryNinetySeconds)
{
    auto& desk = build();
    desk.attachWindow(window);
    newReads();
    desk.setWindowVisible(window, false);
    EXPECT_FALSE(desk.placeLoopsRun());
    // The window for calling a computer connected grows from 30 s to 120 s. With reads 90 s apart,
    // 30 s would make it look disconnected between two of them.
    EXPECT_EQ(desk.connectionFreshness(), 120);

    clock.advance(89s);
    EXPECT_TRUE(newReads().isEmpty());
    clock.advance(1s);
    EXPECT_EQ(newReads(), lightPass);
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
    EXPECT_EQ(desk.connectionFreshness(), 120);
    clock.advance(90s);
    EXPECT_EQ(newReads(), lightPass);
    EXPECT_EQ(desk.routeReads().started.at(DeskRefreshRoute::health), clock.wall().now());
}

TEST_F(CoordinatorLoop, BecomingVisibleAfterLightReadsReadsEverythingAtOnce)
{
    auto& desk = build();
    desk.attachWindow(window);
    desk.setWindowVisible(window, false);
    clock.advance(90s);
    newReads();
    // The next light pass would come 70 s later, so the reads below happen because the window
    // became visible and not because a wait ran out.
    clock.advance(20s);
    desk.setWindowVisible(window, true);
    EXPECT_TRUE(desk.placeLoopsRun());
    clock.settle();
    EXPECT_EQ(newReads(), fullPass);
    EXPECT_EQ(desk.connectionFreshness(), 30);
    clock.advance(10s);
    EXPECT_EQ(newReads(), (QStringList{"sessions", "runtime", "questions", "conversation"}));
}

TEST_F(CoordinatorLoop, ASecondVisibleWindowNeitherWakesTheLoopNorForcesAFullRead)
{
    auto& desk = build();
    desk.attachWindow(window);
    newReads();
    clock.advance(5s);
    desk.attachWindow(QUuid::createUuid());
    clock.settle();
    EXPECT_TRUE(newReads().isEmpty());
    // Completes the original 10 s. Had the second window restarted the wait, nothing would be read
    // before 15 s.
    clock.advance(5s);
    EXPECT_EQ(newReads(), (QStringList{"sessions", "runtime", "questions", "conversation"}));
}

TEST_F(CoordinatorLoop, VisibilityReportsThatChangeNothingAreIgnored)
{
    auto& desk = build();
    desk.attachWindow(window);
    newReads();
    const int before = announcements;
    // The first report is about a window that was never attached, the second repeats a state
    // already known. Neither may announce a change or touch the pace.
    desk.setWindowVisible(QUuid::createUuid(), false);
    desk.setWindowVisible(window, true);
    clock.settle();
    EXPECT_EQ(announcements, before);
    EXPECT_EQ(desk.connectionFreshness(), 30);
    EXPECT_TRUE(newReads().isEmpty());
}

TEST_F(CoordinatorLoop, OneHiddenWindowOfTwoKeepsTheVisibleCadence)
{
    auto& desk = build();
    const QUuid second = QUuid::createUuid();
    desk.attachWindow(window);
    desk.attachWindow(second);
    newReads();
    desk.setWindowVisible(second, false);
    EXPECT_TRUE(desk.placeLoopsRun());
    EXPECT_EQ(desk.connectionFreshness(), 30);
    clock.advance(10s);
    // The four reads of an ordinary visible pass; a light pass would have logged two.
    EXPECT_EQ(newReads().size(), 4);
}

TEST_F(CoordinatorLoop, ACycleWithoutDueRoutesStillReadsQuestionsAndConversationAndPublishes)
{
    auto& desk = build();
    desk.attachWindow(window);
    clock.advance(5s);
    ASSERT_TRUE(started(desk.refresh())->done);  // notes every route at 5 s
    newReads();
    // The loop wakes at 10 s, as the refresh at 5 s did not restart its wait. Sessions and runtime
    // are then 5 s old and not due, while questions and conversation are read in every visible
    // pass.
    clock.advance(5s);
    EXPECT_EQ(newReads(), (QStringList{"questions", "conversation"}));
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
}

TEST_F(CoordinatorLoop, LastWindowDetachingWithoutAlertsEndsTheLoop)
{
    auto& desk = build();
    desk.attachWindow(window);
    journal->events.clear();
    desk.detachWindow(window);
    EXPECT_FALSE(desk.isRefreshLoopRunning());
    // Having no window is not the same as having a hidden one: setWindowVisible(window, false)
    // makes this false, detaching does not.
    EXPECT_TRUE(desk.placeLoopsRun());
    EXPECT_EQ(journal->events, QStringList{"teardown"});
    newReads();
    clock.advance(10min);
    EXPECT_TRUE(newReads().isEmpty());
    // No wait may be left on the clock, or the ended loop would wake up again later.
    EXPECT_EQ(clock.sleepers(), 0u);

    clock.advance(3s);
    desk.attachWindow(window);
    EXPECT_EQ(newReads(), fullPass);  // at once
}

TEST_F(CoordinatorLoop, DetachingOneOfTwoWindowsKeepsEverything)
{
    auto& desk = build();
    const QUuid second = QUuid::createUuid();
    desk.attachWindow(window);
    desk.attachWindow(second);
    journal->events.clear();
    desk.detachWindow(second);
    EXPECT_TRUE(desk.isRefreshLoopRunning());
    EXPECT_TRUE(journal->events.isEmpty());
}

TEST_F(CoordinatorLoop, LastWindowDetachingWithAlertsButNoPermissionEndsTheLoop)
{
    auto& desk = buildWithAlerts(Status::denied);
    desk.attachWindow(window);
    desk.detachWindow(window);
    // The answer about the permission comes asynchronously, so detaching can't end the loop
    // itself. It ends once the denial is known.
    EXPECT_TRUE(desk.isRefreshLoopRunning());  // it wakes to decide
    EXPECT_EQ(desk.connectionFreshness(), 120);
    clock.settle();
    EXPECT_EQ(permission->asked, 1);
    EXPECT_FALSE(desk.isRefreshLoopRunning());
    newReads();
    clock.advance(10min);
    EXPECT_TRUE(newReads().isEmpty());
}

TEST_F(CoordinatorLoop, WithAlertsDeliverableTheLoopReadsEverythingEveryNinetySecondsWithoutWindows)
{
    auto& desk = buildWithAlerts(Status::provisional);
    desk.attachWindow(window);
    desk.detachWindow(window);
    clock.settle();
    EXPECT_TRUE(desk.isRefreshLoopRunning());
    newReads();
    // Provisional permission is enough to keep the loop. The pace is that of hidden windows, but
    // the pass is the full one.
    clock.advance(89s);
    EXPECT_TRUE(newReads().isEmpty());
    clock.advance(1s);
    EXPECT_EQ(newReads(), fullPass);
    EXPECT_EQ(desk.connectionFreshness(), 30);
    clock.advance(90s);
    EXPECT_EQ(newReads(), fullPass);

    // Notices turned off: the next wake-up ends the loop.
    permission->status = Status::denied;
    // The permission is asked for again at each wake-up and before reading, so the loop ends at
    // this one without logging a read.
    clock.advance(90s);
    EXPECT_FALSE(desk.isRefreshLoopRunning());
    EXPECT_TRUE(newReads().isEmpty());
}

TEST_F(CoordinatorLoop, AWindowArrivingDuringAWindowlessReadIsReadForAtOnce)
{
    auto& desk = buildWithAlerts(Status::authorized);
    desk.attachWindow(window);
    desk.detachWindow(window);
    clock.settle();
    // Set after the first pass, which therefore took no time; the windowless pass that follows
    // runs from 90 s to 92 s.
    journal->durations = {{"runtime", 2s}};
    clock.advance(91s);  // the windowless read started at 90 s and runs until 92 s
    ASSERT_EQ(journal->of("runtime").back().startedAt - start, 90s);
    desk.attachWindow(window);
    newReads();
    clock.advance(1s);  // it ends at 92 s, and the next cycle reads at once
    const auto runtime = journal->of("runtime");
    // Three runtime reads: at 0 s, at 90 s and at 92 s. The window that came at 91 s does not
    // break into the running pass, but the wait after it is skipped.
    ASSERT_EQ(runtime.size(), 3u);
    EXPECT_EQ(runtime.back().startedAt - start, 92s);
    EXPECT_EQ(journal->of("sessions+agents").back().startedAt - start, 92s);
}

TEST_F(CoordinatorLoop, AWindowAttachingWhileThePermissionIsAskedKeepsTheOneLoop)
{
    auto& desk = buildWithAlerts(Status::denied);
    // Opens a gap between question and answer, 0 s to 1 s, into which the window attaches at 0.5
    // s.
    permission->delay = 1s;
    desk.attachWindow(window);
    desk.detachWindow(window);
    clock.advance(500ms);
    EXPECT_EQ(permission->asked, 1);
    newReads();
    desk.attachWindow(window);
    EXPECT_TRUE(desk.isRefreshLoopRunning());
    clock.advance(500ms);  // the answer comes: denied, but a window is there now
    EXPECT_TRUE(desk.isRefreshLoopRunning());
    EXPECT_EQ(newReads(), fullPass);
    clock.advance(10s);
    EXPECT_EQ(newReads().size(), 4);
    // One for the first pass, one for the window's return and one for the pass after it. A second
    // loop beside the first would have added more.
    EXPECT_EQ(journal->count("questions"), 3);  // one loop, not two
}

TEST_F(CoordinatorLoop, ComputerEditedDuringAPassPublishesNothingAndForcesAFullRead)
{
    auto& desk = build();
    desk.attachWindow(window);
    clock.advance(10s);
    const auto published = desk.lastUpdated();
    journal->durations = {{"runtime", 3s}};
    clock.advance(10s);  // a pass starts at 20 s
    // The generation marks which set of computers a pass belongs to. It changes with the edit, so
    // the pass begun at 20 s can be told apart as outdated.
    const QUuid generation = desk.refreshGeneration();
    ASSERT_TRUE(desk.refreshing());
    Host renamed = alpha;
    renamed.name = QStringLiteral("Alpha Studio");
    ASSERT_TRUE(started(desk.hosts().update(renamed, std::nullopt))->done);
    EXPECT_NE(desk.refreshGeneration(), generation);
    // The earlier publication is withdrawn as well, since it was read for the computer as it was
    // before the edit.
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    clock.settle();
    EXPECT_TRUE(journal->of("runtime").back().cancelled);
    EXPECT_FALSE(desk.refreshing());
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);  // the edited pass published nothing
    EXPECT_NE(published, std::nullopt);

    newReads();
    clock.advance(10s);  // 30 s: everything, with the edited record
    // The runtime read still takes 3 s, so this pass is under way and its log incomplete; that is
    // why just the first entry is compared.
    const QStringList next = newReads();
    EXPECT_EQ(next.first(), "sessions+agents");
    EXPECT_EQ(journal->of("runtime").back().hosts, (std::vector<QUuid>{alpha.id, beta.id}));
    clock.advance(3s);
    EXPECT_TRUE(desk.lastUpdated().has_value());
}

TEST_F(CoordinatorLoop, WallClockGoingBackMakesEveryRouteDueWithoutChangingThePeriod)
{
    auto& desk = build();
    desk.attachWindow(window);
    clock.advance(20s);
    newReads();
    clock.advance(5s);
    // The recorded starts now lie in the future: at 30 s a route read at 20 s has an age of -3590
    // s. Such a route counts as due, or nothing would be read for about an hour.
    clock.setWall(clock.wall().now() - 1h);
    clock.advance(4900ms);
    EXPECT_TRUE(newReads().isEmpty());  // the loop's period is not on the wall clock
    clock.advance(100ms);               // 30 s since start
    EXPECT_EQ(newReads(), fullPass);
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
    // The pass at 30 s noted its starts in the new wall time, so ages are right again and agents
    // are no longer due.
    clock.advance(10s);
    EXPECT_EQ(newReads(), (QStringList{"sessions", "runtime", "questions", "conversation"}));
}

TEST_F(CoordinatorLoop, LightReadsStillPublishAfterTheWallClockWentBack)
{
    auto& desk = build();
    desk.attachWindow(window);
    desk.setWindowVisible(window, false);
    clock.advance(90s);
    const auto before = *desk.lastUpdated();
    clock.setWall(clock.wall().now() - 1h);
    clock.advance(90s);
    ASSERT_EQ(journal->count("health"), 2);
    // The published time follows the wall clock down. Keeping the later of the two times would
    // hold it an hour ahead.
    EXPECT_EQ(desk.lastUpdated(), clock.wall().now());
    EXPECT_LT(*desk.lastUpdated(), before);
}

TEST_F(CoordinatorLoop, ContinuousClockCountsThroughSuspend)
{
    auto& desk = build();
    desk.attachWindow(window);
    desk.setWindowVisible(window, false);
    clock.advance(30s);
    newReads();
    // 30 s awake and 60 s asleep add up to the 90 s of a hidden window, so the light pass is due
    // on waking.
    clock.suspend(60s);  // the computer sleeps; the wait keeps counting
    clock.settle();
    EXPECT_EQ(newReads(), lightPass);
    static_cast<void>(desk);
}

TEST_F(CoordinatorLoop, CoordinatorGoingAwayMidReadEndsEverythingQuietly)
{
    journal->durations = {{"runtime", 5s}};
    auto& desk = build();
    desk.attachWindow(window);
    clock.advance(1s);
    // The runtime read has 4 s to go. Destroying the coordinator must end it, leave nothing
    // waiting on the clock, and keep the pass from going on to the conversation.
    coordinator.reset();
    clock.advance(10s);
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(journal->count("conversation"), 0);
}

} // namespace
} // namespace pelorin::test
