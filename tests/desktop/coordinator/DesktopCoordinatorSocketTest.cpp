#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

SocketEvent runtimeEvents()
{
    return SocketEvent{SocketEvent::Unknown{QStringLiteral("runtime.events")}};
}
SocketEvent decisionsDelta()
{
    return SocketEvent{SocketEvent::DecisionsDelta{}};
}
SocketEvent hello()
{
    return SocketEvent{SocketEvent::Hello{}};
}
SocketEvent gap()
{
    return SocketEvent{SocketEvent::TransportGap{QStringLiteral("queue-stalled")}};
}
SocketEvent state(SocketConnectionState value)
{
    return SocketEvent{SocketEvent::ConnectionState{value}};
}

// The coordinator with scripted sockets: every socket it makes is kept, so a test can speak for
// any computer, and for a socket the coordinator has already replaced.
class CoordinatorSockets : public CoordinatorHarness {
protected:
    DesktopCoordinator& buildWithSockets()
    {
        auto o = options();
        o.makeSocket = [this](const Host& host) -> std::shared_ptr<RavlinSocketProtocol> {
            auto socket = std::make_shared<ScriptedSocket>(clock.continuous(), host);
            made.push_back(socket);
            return socket;
        };
        return build(o);
    }

    // The newest socket made for a computer.
    ScriptedSocket& socketOf(const Host& host)
    {
        return newestSocketOf(made, host);
    }

    void push(const Host& host, SocketEvent event)
    {
        ASSERT_TRUE(socketOf(host).push(std::move(event)));
        clock.settle();
    }

    // Attaches a window, lets its first full read end, and forgets what it read.
    DesktopCoordinator& attached()
    {
        auto& desk = buildWithSockets();
        desk.attachWindow(window);
        clock.settle();
        journal->clear();
        return desk;
    }

    // Virtual time since the test began.
    std::chrono::milliseconds now() const { return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()); }
    void advanceTo(std::chrono::milliseconds at) { clock.advance(at - elapsed()); }

    // Reads of a kind that asked exactly these computers through the whole-list entry, which
    // makes them the only ones the store follows.
    std::vector<Journal::Read> readsOf(const QString& kind, const std::vector<QUuid>& hosts) const
    {
        std::vector<Journal::Read> found;
        for (const auto& read : journal->of(kind)) {
            if (read.hosts == hosts && !read.single)
                found.push_back(read);
        }
        return found;
    }

    // Reads of a kind that asked this one computer through the one-computer entry, which leaves
    // the others' rows alone.
    std::vector<Journal::Read> singleReadsOf(const QString& kind, const Host& host) const
    {
        std::vector<Journal::Read> found;
        for (const auto& read : journal->of(kind)) {
            if (read.hosts == std::vector<QUuid>{host.id} && read.single)
                found.push_back(read);
        }
        return found;
    }

    std::chrono::milliseconds since(std::chrono::nanoseconds at) const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - start);
    }

    void changeToken(const Host& host)
    {
        const qint64 before = coordinator->hosts().connectionRevision();
        ASSERT_TRUE(started(coordinator->hosts().update(host, QStringLiteral("new-token")))->done);
        clock.settle();
        ASSERT_NE(coordinator->hosts().connectionRevision(), before);
    }

    const QUuid window = QUuid::createUuid();
    std::vector<std::shared_ptr<ScriptedSocket>> made;
};

TEST_F(CoordinatorSockets, TheFirstReadOpensOneSocketPerPairedComputer)
{
    auto& desk = buildWithSockets();
    clock.advance(1min);
    EXPECT_TRUE(made.empty());  // no window, no socket

    desk.attachWindow(window);
    clock.settle();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->host, alpha);
    EXPECT_EQ(made[1]->host, beta);
    EXPECT_EQ(made[0]->connects, 1);
    EXPECT_EQ(desk.openSocketCount(), 2u);

    // Later reads keep the sockets of unchanged computers.
    clock.advance(35s);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->disconnects, 0);
}

TEST_F(CoordinatorSockets, ABatchIsDrainedAfterAQuietSecondAndAtMostTwoSecondsAfterItsFirstRequest)
{
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> events;
        std::chrono::milliseconds drained;
    };
    const Case cases[] = {
        {"one event", {0ms}, 1000ms},
        {"a second event within the quiet second", {0ms, 700ms}, 1700ms},
        {"events every half second", {0ms, 500ms, 1000ms, 1500ms, 1900ms}, 2000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        made.clear();
        coordinator.reset();
        auto& desk = attached();
        const auto base = now();
        for (const auto at : c.events) {
            advanceTo(base + at);
            push(alpha, runtimeEvents());
        }
        advanceTo(base + 3s);
        const auto scoped = singleReadsOf("runtime", alpha);
        ASSERT_EQ(scoped.size(), 1u);
        EXPECT_EQ(since(scoped[0].startedAt) - base, c.drained);
        EXPECT_TRUE(singleReadsOf("runtime", beta).empty());
        EXPECT_TRUE(journal->of("questions").empty());  // runtime events ask for the runtime alone
        EXPECT_TRUE(desk.socketRefreshQueue().isEmpty());
    }
}

TEST_F(CoordinatorSockets, OneBatchReadsEveryRuntimeTogetherThenTheQuestionsInSavedOrder)
{
    auto& desk = attached();
    journal->durations = {{"runtime", 300ms}, {"questions", 100ms}};
    factory->conversation->resolved = beta;
    const auto base = now();
    push(beta, decisionsDelta());
    advanceTo(base + 400ms);
    push(alpha, runtimeEvents());
    advanceTo(base + 3s);

    // The runtimes side by side at 1.4 s; then each computer's questions, one after the other and
    // in saved order, even though only Beta asked for them; then the conversation of Beta.
    const auto alphaRuntime = singleReadsOf("runtime", alpha);
    const auto betaRuntime = singleReadsOf("runtime", beta);
    ASSERT_EQ(alphaRuntime.size(), 1u);
    ASSERT_EQ(betaRuntime.size(), 1u);
    EXPECT_EQ(since(alphaRuntime[0].startedAt) - base, 1400ms);
    EXPECT_EQ(since(betaRuntime[0].startedAt) - base, 1400ms);
    const auto questions = journal->of("questions");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[0].single && questions[1].single);
    EXPECT_EQ(questions[0].hosts, std::vector<QUuid>{alpha.id});
    EXPECT_EQ(since(questions[0].startedAt) - base, 1700ms);
    EXPECT_EQ(questions[1].hosts, std::vector<QUuid>{beta.id});
    EXPECT_EQ(since(questions[1].startedAt) - base, 1800ms);
    EXPECT_EQ(journal->events, QStringList{"synchronize"});
    ASSERT_EQ(journal->count("conversation"), 1);
    EXPECT_EQ(since(journal->of("conversation")[0].startedAt) - base, 1900ms);
    EXPECT_FALSE(desk.refreshing());  // a scoped read is not a read of the loop
}

TEST_F(CoordinatorSockets, AConversationBoundElsewhereIsOnlySynchronized)
{
    attached();
    factory->conversation->resolved = beta;
    push(alpha, decisionsDelta());
    clock.advance(2s);
    EXPECT_EQ(journal->events, QStringList{"synchronize"});
    EXPECT_EQ(journal->count("conversation"), 0);
}

TEST_F(CoordinatorSockets, AHelloOrATransportGapTurnsTheBatchIntoOneFullRead)
{
    for (const auto& [name, event] : {std::pair{"hello", hello()}, std::pair{"gap", gap()}}) {
        SCOPED_TRACE(name);
        made.clear();
        coordinator.reset();
        auto& desk = attached();
        const auto before = desk.lastUpdated();
        push(alpha, runtimeEvents());
        push(beta, decisionsDelta());
        push(beta, event);
        clock.advance(1500ms);

        // Everything of every computer, once; nothing of the batch on its own.
        const std::vector<QUuid> both{alpha.id, beta.id};
        EXPECT_EQ(readsOf("runtime", both).size(), 1u);
        EXPECT_EQ(readsOf("questions", both).size(), 1u);
        EXPECT_EQ(journal->reads.size(), 4u);  // inventory, runtime, questions, conversation
        for (const auto& read : journal->reads)
            EXPECT_FALSE(read.single) << read.kind.toStdString();
        EXPECT_NE(desk.lastUpdated(), before);
    }
}

TEST_F(CoordinatorSockets, EventsDuringAReadOfTheLoopWaitForItsEnd)
{
    journal->durations = {{"runtime", 3s}};
    auto& desk = buildWithSockets();
    desk.attachWindow(window);  // the first full read runs from 0 to 3 s
    clock.advance(500ms);
    ASSERT_TRUE(desk.refreshing());
    push(alpha, decisionsDelta());
    clock.advance(2s);  // the batch is long due, but the read still runs
    EXPECT_TRUE(journal->of("questions").size() == 1u);
    EXPECT_FALSE(desk.socketRefreshQueue().isEmpty());

    clock.advance(1s);
    const auto scoped = singleReadsOf("runtime", alpha);
    ASSERT_EQ(scoped.size(), 1u);
    EXPECT_EQ(since(scoped[0].startedAt), 3s);  // drained as soon as the read ended
    clock.advance(3s);
    EXPECT_EQ(singleReadsOf("questions", alpha).size(), 1u);
}

TEST_F(CoordinatorSockets, ConnectedSocketsSlowThePeriodicReadsUntilOneStopsReporting)
{
    auto& desk = attached();
    EXPECT_FALSE(desk.socketsPaceReads());
    push(alpha, state(SocketConnectionState::connected()));
    EXPECT_FALSE(desk.socketsPaceReads());  // Beta is not followed yet
    push(beta, state(SocketConnectionState::connected()));
    EXPECT_TRUE(desk.socketsPaceReads());
    EXPECT_EQ(desk.connectedSocketCount(), 2u);

    // Loop reads every 10 s; inventory and runtime only every 30 s while paced.
    clock.advance(65s);
    EXPECT_EQ(countBetween("runtime", 1s, 65s), 2);  // 30 s and 60 s
    EXPECT_EQ(countBetween("questions", 1s, 65s), 6);

    push(beta, state(SocketConnectionState::retrying(4)));
    EXPECT_FALSE(desk.socketsPaceReads());
    clock.advance(30s);
    EXPECT_EQ(countBetween("runtime", 65s, 95s), 3);  // 70, 80 and 90 s

    push(beta, hello());  // connected again (and a full read)
    EXPECT_TRUE(desk.socketsPaceReads());
    factory->inventory->offline.insert(beta.id);
    EXPECT_FALSE(desk.socketsPaceReads());  // offline beats a connected socket
}

TEST_F(CoordinatorSockets, ChangedConnectionsReplaceEverySocketAndTheOldOnesFeedNothing)
{
    auto& desk = attached();
    auto oldAlpha = made[0];
    auto oldBeta = made[1];
    oldAlpha->ignoresDisconnect = true;
    push(alpha, state(SocketConnectionState::connected()));
    push(beta, state(SocketConnectionState::connected()));
    ASSERT_EQ(desk.connectedSocketCount(), 2u);

    changeToken(beta);
    EXPECT_EQ(oldAlpha->disconnects, 1);
    EXPECT_EQ(oldBeta->disconnects, 1);
    EXPECT_EQ(desk.openSocketCount(), 0u);
    EXPECT_EQ(desk.connectedSocketCount(), 0u);

    clock.advance(10s);  // the next read of the loop opens new sockets under new keys
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2]->host, alpha);
    EXPECT_EQ(desk.openSocketCount(), 2u);
    journal->clear();

    // The replaced socket goes on talking; nothing of it is heard.
    oldAlpha->push(state(SocketConnectionState::connected()));
    oldAlpha->push(decisionsDelta());
    oldAlpha->push(hello());
    clock.settle();
    EXPECT_EQ(desk.connectedSocketCount(), 0u);
    EXPECT_TRUE(desk.socketRefreshQueue().isEmpty());
    clock.advance(3s);
    EXPECT_TRUE(journal->reads.empty());

    push(alpha, decisionsDelta());
    clock.advance(2s);
    EXPECT_EQ(singleReadsOf("questions", alpha).size(), 1u);
}

// Making a socket makes its computer's transport: the first read opens the first socket at once
// and each other one on a later turn, and a socket whose turn comes after the last window closed
// is never opened.
TEST_F(CoordinatorSockets, TheFirstReadOpensTheSocketsOneATurn)
{
    const Host gamma = makeHost("cccccccc-0000-4000-8000-000000000003", "Gamma", "https://gamma.example");
    saveHosts({alpha, beta, gamma});
    struct Row {
        const char* name;
        bool windowCloses;  // before the first turn after the read
        std::size_t made;  // once every turn was taken
    };
    const Row rows[] = {
        {"the window stays", false, 3},
        {"the window closes", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        made.clear();
        auto& desk = buildWithSockets();
        desk.attachWindow(window);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->host, alpha);
        if (row.windowCloses) {
            desk.detachWindow(window);
        } else {
            QCoreApplication::processEvents();
            EXPECT_LE(made.size(), 2u) << "more than one socket opened in one turn";
        }
        clock.settle();
        ASSERT_EQ(made.size(), row.made);
        if (row.made == 3) {
            EXPECT_EQ(made[1]->host, beta);
            EXPECT_EQ(made[2]->host, gamma);
        }
        EXPECT_EQ(desk.openSocketCount(), row.windowCloses ? 0u : 3u);
        coordinator.reset();
    }
}

// A socket's handshake is answered in one read on the main thread, and the answers that came in
// meanwhile are all read in one turn: at most four sockets wait for their computer at once. A
// place frees when its computer answers or says it will not, or after a quarter of a second.
TEST_F(CoordinatorSockets, AtMostFourSocketsWaitForTheirComputerAtOnce)
{
    std::vector<Host> hosts;
    for (int i = 1; i <= 6; ++i) {
        const std::string id = "cccccccc-0000-4000-8000-00000000000" + std::to_string(i);
        const std::string name = "Computer " + std::to_string(i);
        const std::string url = "https://c" + std::to_string(i) + ".example";
        hosts.push_back(makeHost(id.c_str(), name.c_str(), url.c_str()));
    }
    saveHosts(hosts);
    enum class Then { answers, refuses, staysConnecting, windowCloses, windowClosesAndReturns };
    struct Row {
        const char* name;
        Then then;
        std::size_t madeAtOnce;  // after the first computer's word
        std::size_t madeAfterAQuarter;
    };
    const Row rows[] = {
        {"the first computer answers", Then::answers, 5, 6},
        {"the first says it will try again", Then::refuses, 5, 6},
        {"it says only that it is connecting", Then::staysConnecting, 4, 6},
        {"the window closes while they wait", Then::windowCloses, 4, 4},
        // The places of the sockets closed are free again: four new ones wait at once.
        {"the window closes and is shown again", Then::windowClosesAndReturns, 8, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        made.clear();
        auto& desk = buildWithSockets();
        desk.attachWindow(window);
        clock.settle();
        ASSERT_EQ(made.size(), 4u) << "four sockets wait for their computers";
        switch (row.then) {
        case Then::answers:
            push(hosts[0], state(SocketConnectionState::connected()));
            break;
        case Then::refuses:
            push(hosts[0], state(SocketConnectionState::retrying(5)));
            break;
        case Then::staysConnecting:
            push(hosts[0], state(SocketConnectionState::connecting()));
            break;
        case Then::windowCloses:
            desk.detachWindow(window);
            clock.settle();
            break;
        case Then::windowClosesAndReturns:
            desk.detachWindow(window);
            clock.settle();
            desk.attachWindow(window);
            clock.settle();
            break;
        }
        EXPECT_EQ(made.size(), row.madeAtOnce);
        clock.advance(249ms);
        EXPECT_EQ(made.size(), row.madeAtOnce) << "a place is held for a quarter of a second";
        clock.advance(1ms);
        ASSERT_EQ(made.size(), row.madeAfterAQuarter);
        // In saved order, each time the window comes.
        const bool returned = row.then == Then::windowClosesAndReturns;
        for (std::size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->host, hosts[returned && i >= 4 ? i - 4 : i]);
        EXPECT_EQ(desk.openSocketCount(), row.then == Then::windowCloses ? 0u : 6u);
        coordinator.reset();
    }
}

TEST_F(CoordinatorSockets, TheLastWindowClosesEverySocketAndForgetsWaitingWork)
{
    auto& desk = attached();
    push(alpha, decisionsDelta());
    ASSERT_FALSE(desk.socketRefreshQueue().isEmpty());
    const QUuid generation = desk.refreshGeneration();

    desk.detachWindow(window);
    EXPECT_TRUE(desk.socketRefreshQueue().isEmpty());
    EXPECT_NE(desk.refreshGeneration(), generation);
    EXPECT_EQ(desk.openSocketCount(), 0u);
    EXPECT_EQ(made[0]->disconnects, 1);
    EXPECT_EQ(made[1]->disconnects, 1);
    clock.advance(5s);
    EXPECT_TRUE(journal->reads.empty());
}

TEST_F(CoordinatorSockets, ChangedComputersDuringTheRuntimeReadsSkipTheRestOfTheBatch)
{
    attached();
    journal->durations = {{"runtime", 500ms}};
    push(alpha, decisionsDelta());
    clock.advance(1200ms);  // the batch's runtime read runs
    ASSERT_EQ(singleReadsOf("runtime", alpha).size(), 1u);
    changeToken(beta);
    clock.advance(1s);
    EXPECT_TRUE(journal->of("questions").empty());
    EXPECT_TRUE(journal->events.isEmpty());
}

TEST_F(CoordinatorSockets, FixtureModeOpensNoSocket)
{
    auto o = options();
    o.fixture = true;
    auto& desk = build(o);
    EXPECT_FALSE(desk.connectsSockets());
    desk.attachWindow(window);
    clock.settle();
    EXPECT_EQ(desk.openSocketCount(), 0u);
    EXPECT_FALSE(desk.socketsPaceReads());
}

} // namespace
} // namespace pelorin::test
