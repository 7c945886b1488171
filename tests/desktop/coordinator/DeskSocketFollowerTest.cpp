/*
 * Feeds scripted socket events to a DeskSocketFollower and checks its connected state, the reads
 * it asks its site for, and when it opens and closes sockets. A test hands synchronize the wanted
 * computers with their keys; the follower makes sockets through the fixture's factory, which keeps
 * them in `made`. Pushing an event and settling the clock lets the follower take it up and call
 * the site.
 */
#include "desktop/coordinator/DeskSocketFollower.h"

#include "tests/desktop/coordinator/RecordingStores.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using Request = DeskSocketRefreshQueue::Request;

class RecordingSite final : public DeskSocketFollowerSite {
public:
    bool reads = true;
    std::vector<Request> asked;
    // The answer matters to the follower: false ends its following of that socket. A refused
    // request is not logged.
    bool socketAsksForRead(Request request) override
    {
        if (reads)
            asked.push_back(request);
        return reads;
    }
};

// A follower over scripted sockets on the virtual clock; every socket made is kept, so a test
// speaks for any computer, and for a socket already replaced.
class SocketFollower : public ::testing::Test {
protected:
    // The id is new on each call, even for the same number, so a test must keep the Host it got to
    // find its socket or key again.
    static Host computer(int n)
    {
        return Host{QUuid::createUuid(), QStringLiteral("Computer %1").arg(n),
                    QStringLiteral("https://computer-%1.test").arg(n)};
    }
    static QString keyOf(const Host& host) { return host.id.toString(); }
    static std::vector<std::pair<Host, QString>> keyed(const std::vector<Host>& hosts)
    {
        std::vector<std::pair<Host, QString>> wanted;
        for (const Host& host : hosts)
            wanted.emplace_back(host, keyOf(host));
        return wanted;
    }

    // The reference stays valid when `made` grows, because the vector holds shared pointers to the
    // sockets.
    ScriptedSocket& socketOf(const Host& host)
    {
        return newestSocketOf(made, host);
    }
    // A failed ASSERT returns only from this helper, not from the test that called it. Settling is
    // part of the push, so the event has been handled when it returns.
    void push(const Host& host, SocketEvent event)
    {
        ASSERT_TRUE(socketOf(host).push(std::move(event)));
        clock.settle();
    }

    VirtualClock clock;
    RecordingSite site;
    std::vector<std::shared_ptr<ScriptedSocket>> made;
    // Declared last, so it is destroyed first: its factory writes to `made`, and it uses the site
    // and the clock.
    DeskSocketFollower follower{site, clock.continuous(), [this](const Host& host) {
                                    auto socket = std::make_shared<ScriptedSocket>(clock.continuous(), host);
                                    made.push_back(socket);
                                    return socket;
                                }};
};

SocketEvent state(SocketConnectionState value)
{
    return SocketEvent{SocketEvent::ConnectionState{value}};
}

TEST_F(SocketFollower, EachEventSaysWhetherTheComputerIsConnectedAndWhatToRead)
{
    const Host alpha = computer(1);
    struct Case {
        const char* name;
        bool before;  // connected before the event
        SocketEvent event;
        bool connected;
        std::optional<Request> asked;
    };
    // Hello and a transport gap both ask for everything but leave opposite connected states.
    // Questions and runtime events ask for their own computer only and leave the state as it was;
    // an unknown kind other than runtime.events asks for nothing.
    const std::vector<Case> cases{
        {"connecting", true, state(SocketConnectionState::connecting()), false, std::nullopt},
        {"connected", false, state(SocketConnectionState::connected()), true, std::nullopt},
        {"retrying", true, state(SocketConnectionState::retrying(4)), false, std::nullopt},
        {"hello", false, SocketEvent{SocketEvent::Hello{}}, true, Request::everything()},
        {"gap", true, SocketEvent{SocketEvent::TransportGap{QStringLiteral("queue-stalled")}}, false,
         Request::everything()},
        {"questions, connected", true, SocketEvent{SocketEvent::DecisionsDelta{}}, true, Request::questions(alpha.id)},
        {"questions, not connected", false, SocketEvent{SocketEvent::DecisionsDelta{}}, false,
         Request::questions(alpha.id)},
        {"runtime", false, SocketEvent{SocketEvent::Unknown{QStringLiteral("runtime.events")}}, false,
         Request::runtime(alpha.id)},
        {"another kind", true, SocketEvent{SocketEvent::Unknown{QStringLiteral("usage.events")}}, true, std::nullopt},
    };
    follower.synchronize(keyed({alpha}));
    ASSERT_EQ(follower.openCount(), 1u);
    for (const Case& c : cases) {
        // From a known state, so each row shows what its own event changed.
        push(alpha, state(c.before ? SocketConnectionState::connected() : SocketConnectionState::disconnected()));
        ASSERT_EQ(follower.connected(keyOf(alpha)), c.before) << c.name;
        // Drops whatever the push that set the starting state may have asked for, so only the
        // row's own event is compared.
        site.asked.clear();
        push(alpha, c.event);
        EXPECT_EQ(follower.connected(keyOf(alpha)), c.connected) << c.name;
        EXPECT_EQ(follower.connectedCount(), c.connected ? 1u : 0u) << c.name;
        EXPECT_EQ(site.asked, c.asked ? std::vector<Request>{*c.asked} : std::vector<Request>{}) << c.name;
    }
}

// With six computers, synchronize opens one before it returns and settling brings the count to
// four. A hello from the first frees a place for the fifth, and after 250ms without answers the
// sixth opens.
TEST_F(SocketFollower, OpensOneNowTheOthersATurnApartAndOnlyAFewUnansweredAtOnce)
{
    std::vector<Host> hosts;
    for (int n = 1; n <= 6; ++n)
        hosts.push_back(computer(n));
    follower.synchronize(keyed(hosts));
    EXPECT_EQ(follower.openCount(), 1u);
    clock.settle();
    // Four computers that have not answered hold the others back.
    EXPECT_EQ(follower.openCount(), 4u);
    push(hosts[0], SocketEvent{SocketEvent::Hello{}});
    EXPECT_EQ(follower.openCount(), 5u);
    // One that does not answer holds its place only a quarter of a second.
    clock.advance(std::chrono::milliseconds(250));
    clock.settle();
    EXPECT_EQ(follower.openCount(), 6u);
    // One connect for each computer shows that a freed place went to one still waiting and that no
    // socket was opened twice.
    for (const Host& host : hosts)
        EXPECT_EQ(socketOf(host).connects, 1) << host.name.toStdString();
}

TEST_F(SocketFollower, AComputerNoLongerWantedIsClosedAndItsLateEventsChangeNothing)
{
    const Host alpha = computer(1);
    const Host beta = computer(2);
    follower.synchronize(keyed({alpha, beta}));
    clock.settle();
    push(alpha, state(SocketConnectionState::connected()));
    // Taken before alpha is dropped and wanted again, since socketOf would later return its
    // replacement.
    ScriptedSocket& old = socketOf(alpha);
    // Lets the old socket go on accepting events after disconnect. The push below returns true, so
    // the event was taken and it is the follower that leaves it without effect.
    old.ignoresDisconnect = true;

    follower.synchronize(keyed({beta}));
    EXPECT_EQ(old.disconnects, 1);
    EXPECT_EQ(follower.openCount(), 1u);
    EXPECT_FALSE(follower.connected(keyOf(alpha)));
    site.asked.clear();
    EXPECT_TRUE(old.push(SocketEvent{SocketEvent::Hello{}}));
    clock.settle();
    EXPECT_FALSE(follower.connected(keyOf(alpha)));
    EXPECT_TRUE(site.asked.empty());

    // Wanted again: a new socket, not the old one.
    follower.synchronize(keyed({alpha, beta}));
    clock.settle();
    // Alpha, beta and alpha again: beta stayed wanted throughout and kept its socket.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_NE(&socketOf(alpha), &old);
}

// The refusal is final for that socket. Although the site accepts reads again, a later question is
// not asked for and a later connected state is not recorded.
TEST_F(SocketFollower, ARefusedReadEndsThatSocketsFollower)
{
    const Host alpha = computer(1);
    follower.synchronize(keyed({alpha}));
    site.reads = false;
    push(alpha, SocketEvent{SocketEvent::DecisionsDelta{}});
    site.reads = true;
    push(alpha, SocketEvent{SocketEvent::DecisionsDelta{}});
    push(alpha, state(SocketConnectionState::connected()));
    EXPECT_TRUE(site.asked.empty());
    EXPECT_FALSE(follower.connected(keyOf(alpha)));
}

TEST_F(SocketFollower, CloseEndsEverySocketAndEveryOpenerStillWaiting)
{
    std::vector<Host> hosts;
    for (int n = 1; n <= 3; ++n)
        hosts.push_back(computer(n));
    follower.synchronize(keyed(hosts));
    push(hosts[0], state(SocketConnectionState::connected()));
    // The push has settled the clock, so the two waiting openers have had their turns; three
    // sockets stay below the limit of four unanswered.
    ASSERT_EQ(follower.openCount(), 3u);
    follower.close();
    EXPECT_EQ(follower.openCount(), 0u);
    EXPECT_EQ(follower.connectedCount(), 0u);
    for (const auto& socket : made)
        EXPECT_EQ(socket->disconnects, 1) << socket->host.name.toStdString();

    // Openers cut short before their turn open nothing.
    follower.synchronize(keyed(hosts));
    // The clock has not been settled since synchronize, so two openers are still waiting when
    // close comes. Settling afterwards must not wake them: `made` ends at the first three sockets
    // plus this one.
    EXPECT_EQ(follower.openCount(), 1u);
    follower.close();
    clock.settle();
    EXPECT_EQ(follower.openCount(), 0u);
    EXPECT_EQ(made.size(), 4u);
}

} // namespace
} // namespace pelorin::test
