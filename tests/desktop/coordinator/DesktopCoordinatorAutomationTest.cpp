/*
 * Runs a whole coordinator on the harness's virtual clock and checks two things that hang on its
 * periodic reads: when each computer's automation is read, and what the question alerts are told.
 * Attaching a window starts the reads, and settle() or advance() lets them run, so fakes have to
 * be set up before that. The fakes record reads in the journal and alert updates in a list, and
 * the tests compare those with the times and computers they expect. The automation tests count per
 * computer, with alpha and beta paired, so one round of reads adds 2.
 */
#include "client/models/UuidText.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

// Builds the text under which the alerts know a computer: its id in upper case, a bar, then its
// address. A question's key adds another bar and the question's id, as in key(alpha) + "|q1".
QString key(const Host& host)
{
    return upperUuidText(host.id) + u'|' + host.baseURL;
}

class CoordinatorAutomation : public CoordinatorHarness {
protected:
    // Set in the constructor so that it is in place before a test calls build().
    CoordinatorAutomation() { factory->makesAutomation = true; }

    // Hands out a coordinator whose routing clients are injected, so routing stores can be made
    // and probed without a saved token. The hook has to be set before the window is attached,
    // because the first read already probes routing.
    DesktopCoordinator& withRoutingStores()
    {
        auto& desk = build();
        desk.makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "t"); };
        return desk;
    }

    // Adds up the probes of all routing stores the factory has made, so the result is a running
    // total over computers and reads.
    int probes() const
    {
        int n = 0;
        for (const FakeRouting* routing : factory->routings)
            n += routing->probes;
        return n;
    }

    // Saving the changed computer drops its stores; the next full read makes new ones for it
    // and keeps the other computer's.
    void expectStoresReplacedAfterSaving(const Host& changed)
    {
        // The caller passes a changed copy of beta, since the last check expects alpha to be as it
        // was. A failed ASSERT leaves only this helper, so nothing that relies on its success
        // should follow the call in a test.
        auto& desk = build();
        desk.attachWindow(window);
        clock.settle();
        ASSERT_EQ(factory->drivers.size(), 2u);

        ASSERT_TRUE(started(desk.hosts().update(changed, std::nullopt))->done);
        clock.settle();
        EXPECT_TRUE(desk.drivers().empty());
        EXPECT_TRUE(desk.cloudRuns().empty());

        // The save leaves no automation store on the desk, and the driver route is due again at
        // the next periodic read instead of 60 s after the last. The factory goes on listing the
        // stores it made before, so 2 from the first read and 2 from this one make 4.
        clock.advance(10s);  // a full read again
        ASSERT_EQ(factory->drivers.size(), 4u);
        EXPECT_EQ(desk.drivers().at(changed.id)->host(), changed);
        EXPECT_EQ(desk.cloudRuns().at(changed.id)->host(), changed);
        EXPECT_EQ(desk.drivers().at(alpha.id)->host(), alpha);
    }

    const QUuid window = QUuid::createUuid();
};

TEST_F(CoordinatorAutomation, AFullReadWithTheDriverRouteReadsEveryComputersAutomation)
{
    auto& desk = withRoutingStores();
    // A recognisable count that the first read has to pass on to the driver store, where it shows
    // up below as statusReadAfters.
    factory->runtime->statusReads = 7;
    desk.attachWindow(window);
    clock.settle();

    ASSERT_EQ(desk.drivers().size(), 2u);
    ASSERT_EQ(desk.cloudRuns().size(), 2u);
    EXPECT_EQ(desk.drivers().at(alpha.id)->host(), alpha);
    // The automation store may skip its own status read after the one this read made.
    EXPECT_EQ(factory->drivers[0]->statusReadAfters, (std::vector<std::optional<std::uint64_t>>{7}));
    EXPECT_EQ(journal->count("driver"), 2);
    EXPECT_EQ(journal->count("cloudRuns"), 2);
    EXPECT_EQ(probes(), 2);

    // The reads in between lack the driver route: routing is still probed, automation is not read,
    // and the stores of unchanged computers are kept.
    clock.advance(55s);
    // The 55 s hold the periodic reads at 10, 20, 30, 40 and 50 s. Each probes both computers, so
    // the 2 probes of the first read grow by 5 * 2 to 12, while the driver count stays at 2. The
    // next 10 s reach the read at 60 s, where the driver route is due.
    EXPECT_EQ(journal->count("driver"), 2);
    EXPECT_EQ(probes(), 12);
    clock.advance(10s);
    EXPECT_EQ(journal->count("driver"), 4);
    EXPECT_EQ(factory->drivers.size(), 2u);
    EXPECT_EQ(factory->cloudRuns.size(), 2u);
}

// Id and address stay the same here, so a new name alone is enough to replace the stores. They
// carry the whole computer record, and one kept from before would still show the old name.
TEST_F(CoordinatorAutomation, ARenamedComputerDropsItsAutomationStores)
{
    Host renamed = beta;
    renamed.name = QStringLiteral("Beta two");
    expectStoresReplacedAfterSaving(renamed);
}

TEST_F(CoordinatorAutomation, AComputerAtAnotherAddressDropsItsAutomationStores)
{
    Host moved = beta;
    moved.baseURL = QStringLiteral("https://beta-two.example:7443");
    expectStoresReplacedAfterSaving(moved);
}

TEST_F(CoordinatorAutomation, AnOpenAutomationScreenReadsAtOnceAndEveryTenSeconds)
{
    auto& desk = build();
    desk.attachWindow(window);
    clock.settle();
    // Puts the screen's opening halfway between two periodic reads, so its own read at 5 s can be
    // told from the loop's at 0 and 10 s. Clearing the journal then leaves only reads made from
    // here on.
    clock.advance(5s);
    journal->clear();

    const QUuid screen = QUuid::createUuid();
    auto opened = started(desk.driverScreenAppeared(screen));
    clock.settle();
    ASSERT_TRUE(opened->done);
    EXPECT_EQ(journal->count("driver"), 2);  // every paired computer, at once
    // The screen's read passes no earlier status read to the store, unlike a full read, which
    // passes its count.
    EXPECT_EQ(factory->drivers[0]->statusReadAfters.back(), std::nullopt);
    EXPECT_EQ(desk.routeReads().started.at(DeskRefreshRoute::driver), clock.wall().now());

    // The periodic reads take the driver route every 10 s, counted from the screen's own read at
    // 5 s: the loop's read at 10 s leaves it, those at 20 and 30 s take it.
    clock.advance(30s);
    // The bounds lie between the 10 s marks, so no read falls on an edge. The lower bound of 6 s
    // leaves out the screen's own read at 5 s.
    EXPECT_EQ(countBetween("driver", 6s, 15s), 0);
    EXPECT_EQ(countBetween("driver", 15s, 35s), 2 * 2);
    desk.driverScreenDisappeared(screen);
    EXPECT_TRUE(desk.driverScreens().empty());
    clock.advance(60s);
    // Back to every 60 s: none from 40 to 80 s, then at 90 s.
    EXPECT_EQ(countBetween("driver", 35s, 85s), 0);
    // The last driver read with the screen open was at 30 s, and 60 s later is 90 s. One read of
    // two computers gives 2.
    EXPECT_EQ(countBetween("driver", 85s, 95s), 2);
}

TEST_F(CoordinatorAutomation, WithoutPairedComputersAnAutomationScreenIsOnlyRecorded)
{
    // The sample computer is saved but does not count as paired, so the desk has nothing to read.
    // The call then finishes at once, without the clock being settled.
    saveHosts({Host::demo()});
    auto& desk = build();
    const QUuid screen = QUuid::createUuid();
    EXPECT_TRUE(started(desk.driverScreenAppeared(screen))->done);
    EXPECT_EQ(desk.driverScreens(), std::set<QUuid>{screen});
    EXPECT_TRUE(journal->reads.empty());
    EXPECT_TRUE(desk.routeReads().started.empty());
}

// ---- question alerts --------------------------------------------------------------------------

DeskQuestion question(const Host& host, const char* id, std::optional<QString> project = std::nullopt)
{
    DeskQuestion q;
    q.host = host;
    q.item.id = QString::fromLatin1(id);
    q.item.revision = QStringLiteral("r1");
    q.item.project = std::move(project);
    q.provider = QStringLiteral("Claude");
    return q;
}

class CoordinatorAlerts : public CoordinatorHarness {
protected:
    DesktopCoordinator& withAlerts()
    {
        auto o = options();
        // The coordinator owns the alerts, and the fixture keeps a plain pointer to look into
        // them. That pointer is good only while this coordinator lives, and the next build
        // replaces it.
        o.makeAlerts = [this](std::function<bool()> frontmost) {
            auto made = std::make_unique<FakeAlerts>(std::move(frontmost));
            alerts = made.get();
            return made;
        };
        return build(o);
    }

    // Needs a coordinator with fake alerts, as alerts is null before one is built. The reference
    // points into the list of updates, so call this again after a step that may send another.
    const FakeAlerts::Update& lastUpdate() const
    {
        EXPECT_FALSE(alerts->updates.empty());
        return alerts->updates.back();
    }

    FakeAlerts* alerts = nullptr;
    const QUuid window = QUuid::createUuid();
};

// An issue that names a source concerns only that source, and one without a source but with the
// code "partial" still counts as read. An issue without a source and with another code, or none,
// means the computer was not read.
TEST_F(CoordinatorAlerts, OnlyAWholeComputerFailureKeepsItsQuestionsFromBeingRead)
{
    struct Case {
        const char* name;
        std::vector<DeskQuestionIssue> alphaIssues;
        bool alphaRead;
    };
    const std::vector<Case> cases{
        {"no issue", {}, true},
        {"a partial read", {{std::nullopt, QStringLiteral("partial")}}, true},
        {"one source failing", {{QStringLiteral("workers"), QStringLiteral("timeout")}}, true},
        {"the whole computer failing", {{std::nullopt, QStringLiteral("unreachable")}}, false},
        {"the whole computer failing without a code", {{std::nullopt, std::nullopt}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous coordinator goes first, so two never share the harness. The inbox is then
        // set up after the build that makes it and before the window starts the reads.
        coordinator.reset();
        auto& desk = withAlerts();
        factory->inbox->covered = {{alpha, c.alphaIssues}, {beta, {}}};
        desk.attachWindow(window);
        clock.settle();
        std::set<QString> read{key(beta)};
        if (c.alphaRead)
            read.insert(key(alpha));
        EXPECT_EQ(desk.questionsRead(), read);
        EXPECT_EQ(lastUpdate().read, read);
    }
}

TEST_F(CoordinatorAlerts, AComputerReadOnceStaysReadThroughLaterFailures)
{
    auto& desk = withAlerts();
    desk.attachWindow(window);
    clock.settle();
    ASSERT_EQ(desk.questionsRead(), (std::set<QString>{key(alpha), key(beta)}));

    // This read covers only alpha, and that with a failure, yet neither computer leaves the set. A
    // full read adds to what was read and takes nothing away.
    factory->inbox->covered = {{alpha, {{std::nullopt, QStringLiteral("unreachable")}}}};
    clock.advance(10s);
    EXPECT_EQ(desk.questionsRead(), (std::set<QString>{key(alpha), key(beta)}));
}

TEST_F(CoordinatorAlerts, WaitingQuestionsReachTheAlertsWithTheirKeys)
{
    auto& desk = withAlerts();
    factory->inbox->refreshed = true;
    // Waiting questions come from confirmed, known ones from held. So q3, which is only held, is
    // known but not waiting, and q1 keeps the project "web" although its held copy has none.
    factory->inbox->confirmed = {question(alpha, "q1", QStringLiteral("web")), question(beta, "q2")};
    factory->inbox->held = {question(alpha, "q1"), question(beta, "q2"), question(beta, "q3")};
    desk.attachWindow(window);
    clock.settle();

    const auto& update = lastUpdate();
    EXPECT_EQ(update.waiting,
              (std::vector<DeskQuestionAlerts::Waiting>{{key(alpha), key(alpha) + "|q1", "Claude", "web"},
                                                        {key(beta), key(beta) + "|q2", "Claude", std::nullopt}}));
    EXPECT_EQ(update.known, (QSet<QString>{key(alpha) + "|q1", key(beta) + "|q2", key(beta) + "|q3"}));
    EXPECT_TRUE(update.settled);

    // With an issue in any feed the alerts get no list of known questions.
    factory->inbox->issues = true;
    factory->inbox->announce();
    clock.settle();
    EXPECT_EQ(lastUpdate().known, std::nullopt);
}

TEST_F(CoordinatorAlerts, InboxChangesWaitWhileEveryComputersQuestionsAreRead)
{
    auto& desk = withAlerts();
    desk.attachWindow(window);
    clock.settle();
    // Updates are compared with this count, because the first read has already sent some. The
    // announcement made during the read sends nothing, and the one after it sends exactly one
    // update.
    const std::size_t before = alerts->updates.size();

    factory->inbox->readingAll = true;
    factory->inbox->announce();
    clock.settle();
    EXPECT_EQ(alerts->updates.size(), before);

    factory->inbox->readingAll = false;
    factory->inbox->announce();
    clock.settle();
    EXPECT_EQ(alerts->updates.size(), before + 1);
}

TEST_F(CoordinatorAlerts, AScopedReadKeepsOnlyItsTargetsRead)
{
    auto o = options();
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    o.makeSocket = [&](const Host& host) -> std::shared_ptr<RavlinSocketProtocol> {
        sockets.push_back(std::make_shared<ScriptedSocket>(clock.continuous(), host));
        return sockets.back();
    };
    o.makeAlerts = [this](std::function<bool()> frontmost) {
        auto made = std::make_unique<FakeAlerts>(std::move(frontmost));
        alerts = made.get();
        return made;
    };
    auto& desk = build(o);
    desk.attachWindow(window);
    clock.settle();
    ASSERT_EQ(desk.questionsRead(), (std::set<QString>{key(alpha), key(beta)}));

    // Sockets are made in the order of the paired computers, so index 1 is beta's. The 1.5 s that
    // follow end well before the next periodic read at 10 s, so the changed set can only come from
    // this event. Unlike a full read, the scoped read drops alpha from the set.
    ASSERT_TRUE(sockets[1]->push(SocketEvent{SocketEvent::DecisionsDelta{}}));
    clock.settle();
    clock.advance(1500ms);
    EXPECT_EQ(desk.questionsRead(), std::set<QString>{key(beta)});
    EXPECT_EQ(lastUpdate().read, std::set<QString>{key(beta)});
}

} // namespace
} // namespace pelorin::test
