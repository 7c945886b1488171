// The app's own stores against the gateway double: two computers, each on a listener of its own
// with its own pinned certificate, read by the runtime and feed stores and followed by the
// desk's live sockets, all through the coordinator.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/HostStore.h"
#include "client/store/RuntimeStore.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/automation/DeskLiveAutomation.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>

#include <gmock/gmock.h>

#include <algorithm>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Listener = GatewayDouble::Listener;
// "<listener> <path>" of each logged request, oldest first.
using Requests = std::vector<std::string>;

// The keyring as it is right after login: it answers nothing until a moment of virtual time has
// passed, then answers as usual.
class SlowSecrets : public SecretStore {
public:
    // The clock is held by reference and must outlive this object, including any get() still
    // asleep on it.
    SlowSecrets(std::shared_ptr<SecretStore> inner, ContinuousClock& clock) : inner_(std::move(inner)), clock_(clock) {}

    // No wait when unset.
    std::optional<ContinuousClock::time_point> wakesAt;
    int reads = 0;

    // Copies the wake moment before suspending, so a change to wakesAt during the sleep does not
    // move a read already waiting.
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        ++reads;
        if (wakesAt) {
            const auto at = *wakesAt;
            const Slept slept = co_await clock_.sleepUntil(at, {});
            // How the sleep ended makes no difference: the value is read from the inner store
            // either way.
            static_cast<void>(slept);
        }
        std::optional<QString> value = co_await inner_->get(std::move(account));
        co_return value;
    }
    // Only get() waits. This call and the ones below go straight to the inner store, so a test
    // that sets wakesAt delays plain token reads and nothing else.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> readForPairing(QString account) override
    {
        return inner_->readForPairing(std::move(account));
    }
    QCoro::Task<bool> set(QString value, QString account) override
    {
        return inner_->set(std::move(value), std::move(account));
    }
    QCoro::Task<bool> remove(QString account) override { return inner_->remove(std::move(account)); }
    QCoro::Task<> migrateAccessibilityIfNeeded(QString account) override
    {
        return inner_->migrateAccessibilityIfNeeded(std::move(account));
    }

private:
    std::shared_ptr<SecretStore> inner_;
    ContinuousClock& clock_;
};

// Answers the permission question at once with denied. Together with the null alerts made in
// build(), it keeps notifications out of these tests.
class NoAlerts : public QuestionAlertsPermissionReading {
public:
    QCoro::Task<NotificationPermission> currentPermission() override
    {
        co_return NotificationPermission{NotificationPermission::denied};
    }
};

class LiveHarness : public testing::Test {
protected:
    // Work the coordinator cancels as it goes ends on a later turn of the loop.
    ~LiveHarness() override
    {
        // Reset by hand instead of being left to member destruction, so that the settle below can
        // run the cancelled work while the clock, hub and stores still exist.
        coordinator.reset();
        clock.settle();
    }

    // Comes before the hub and the slow keyring, whose initializers both take a clock from it.
    // Members are destroyed in reverse, so it outlives them.
    VirtualClock clock;
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    // Kept apart from its slow wrapper so that SetUp can store tokens directly; the coordinator is
    // given the wrapper.
    std::shared_ptr<InMemorySecretStore> keyring = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<SlowSecrets> secrets = std::make_shared<SlowSecrets>(keyring, clock.continuous());
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    // Shared with the coordinator and kept here too, so a test can ask the factory for a socket of
    // its own.
    std::shared_ptr<DeskLiveStores> stores = std::make_shared<DeskLiveStores>();
    QTemporaryDir storageRoot;
    std::unique_ptr<DesktopCoordinator> coordinator;
};

class LiveStoresOverTLS : public GatewayDoubleSuite<LiveHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
        first = Host{QUuid::createUuid(), QStringLiteral("First"), gateway->origin(Listener::gateway)};
        second = Host{QUuid::createUuid(), QStringLiteral("Second"), gateway->origin(Listener::otherLeaf)};
        // The computers are saved in the preferences before build() passes those preferences to
        // the coordinator, so it starts with both already known.
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{first, second}));
        // The pairs must match the origins above: first on the gateway listener with the pinned
        // certificate, second on otherLeaf with the certificate of that name. Both computers use
        // the same token, so tests tell them apart by listener.
        const std::pair<Host, GatewayDouble::Certificate> pins[] = {
            {first, GatewayDouble::Certificate::pinned}, {second, GatewayDouble::Certificate::otherLeaf}};
        for (const auto& [host, certificate] : pins) {
            ASSERT_TRUE(transports->selectVerifiedLocal(host, gateway->certificate(certificate), QUuid::createUuid()));
            ASSERT_TRUE(finish(keyring->set(gateway->token(), HostStore::tokenAccount(host.id))));
        }
    }

    // Takes the coordinator down while this fixture is still whole. The base destructor repeats
    // the two steps and then finds no coordinator left.
    void TearDown() override
    {
        coordinator.reset();
        clock.settle();
    }

    // Attaches no window; tests that want the desk's live sockets do that themselves. The
    // runtimeStore() helper and the session helper dereference the coordinator, so they are valid
    // only after this call.
    DesktopCoordinator& build()
    {
        DesktopCoordinator::Options o;
        o.defaults = defaults;
        o.secrets = secrets;
        o.storageDirectory = storageRoot.filePath(QStringLiteral("state"));
        o.environment = QProcessEnvironment();
        o.alertsPermission = std::make_shared<NoAlerts>();
        o.makeAlerts = [](std::function<bool()>) { return std::unique_ptr<DeskQuestionAlerts>(); };
        // The transports passed here are the hub that SetUp pinned. Assignment would build the new
        // coordinator before destroying an old one, which is why a test that builds repeatedly
        // resets it first.
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(o), virtualPlatform(clock, stores, transports, &clock.monotonic()));
        return *coordinator;
    }

    RuntimeStore& runtimeStore() const { return *coordinator->runtime().runtimeStore(); }

    // Attaches a window and waits until both sockets are connected and the full read their
    // greetings asked for has been drained.
    DesktopCoordinator& connected()
    {
        auto& desk = build();
        desk.attachWindow(QUuid::createUuid());
        clock.settle();
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        // The connections come up in real time, so this spins instead of moving the virtual clock.
        EXPECT_TRUE(spinUntil([&] { return desk.connectedSocketCount() == 2; }));
        // The queued reads wait on virtual time. Without this advance, the reads asked for by the
        // greetings would still be queued and would mix with the ones a test means to count.
        clock.advance(2s);
        EXPECT_TRUE(desk.socketRefreshQueue().isEmpty());
        return desk;
    }

    // An empty path leaves the trailing space in place, which the upgrade test uses to put the
    // authorization value after the listener's name.
    static std::string at(Listener listener, const char* path)
    {
        return GatewayDouble::nameOf(listener).toStdString() + " " + path;
    }

    // Every logged request but the socket upgrades.
    static Requests requests()
    {
        Requests out;
        for (const auto& entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("upgrade").toBool())
                continue;
            // Only the path is kept, so a request counts the same whatever query it carries.
            out.push_back(request.value("listener").toString().toStdString() + " " +
                          QUrl(request.value("url").toString()).path().toStdString());
        }
        return out;
    }

    static Requests since(const Requests& before)
    {
        const Requests all = requests();
        // The log only grows during a test, so the new requests are its tail: with 5 before and 8
        // now, the last 3 are returned. The minimum keeps the start within the log, so a shorter
        // log gives an empty list and not an invalid range.
        return Requests(all.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), all.size())), all.end());
    }

    static long count(const Requests& requests, const std::string& request)
    {
        return std::ranges::count(requests, request);
    }

    // The socket upgrades the double saw: "<listener> <authorization header>".
    static std::vector<std::string> upgrades()
    {
        std::vector<std::string> out;
        for (const auto& entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("upgrade").toBool())
                out.push_back(request.value("listener").toString().toStdString() + " " +
                              loggedHeader(request, QStringLiteral("Authorization")).toStdString());
        }
        return out;
    }

    // The open socket connections of one listener, as the double numbers them.
    static std::vector<int> openConnections(Listener listener)
    {
        const QJsonObject log = gateway->control("GET", "/ws/log");
        std::vector<int> ids;
        for (const auto& entry : log.value("connections").toArray()) {
            const QJsonObject connection = entry.toObject();
            // Open means upgraded, status 101, and not closed. Qt's isNull() is false for a key
            // that is absent, so a connection counts only if the log gives closedAt an explicit
            // null.
            if (connection.value("listener").toString() == GatewayDouble::nameOf(listener) &&
                connection.value("status").toInt() == 101 && connection.value("closedAt").isNull())
                ids.push_back(connection.value("id").toInt());
        }
        return ids;
    }

    static int sendTo(Listener listener, const char* type)
    {
        const auto open = openConnections(listener);
        // More than one open connection fails the test but still sends to the first; with none,
        // the function returns 0 and posts nothing. Otherwise the result is the number of frames
        // the double says it sent, 1 for this single frame.
        EXPECT_EQ(open.size(), 1u);
        if (open.empty())
            return 0;
        const QJsonObject body{{"connection", open.front()},
                               {"frames", QJsonArray{QJsonObject{{"json", QJsonObject{{"t", type}}}}}}};
        return gateway->control("POST", "/ws/send", body).value("sent").toInt();
    }

    std::vector<UnifiedSession> sessionsOf(const Host& host) const
    {
        std::vector<UnifiedSession> out;
        for (const UnifiedSession& session : coordinator->inventory().unifiedSessions()) {
            if (session.host.id == host.id)
                out.push_back(session);
        }
        return out;
    }

    Host first;
    Host second;
};

TEST_F(LiveStoresOverTLS, EachPassReadsEveryComputersRuntimeStatusOnce)
{
    gateway->serveMixedSessions();
    auto& desk = build();
    // No window is attached and no pass has been asked for. The exact counts below therefore also
    // show that starting up reads none of these three routes.
    clock.settle();

    for (long pass = 1; pass <= 2; ++pass) {
        auto read = started(desk.refresh());
        ASSERT_TRUE(spinUntil([&] { return read->done; }));
        // The log is not cut between passes, so the expected count equals the pass number: 1 after
        // the first, 2 after the second.
        const Requests all = requests();
        for (const Listener listener : {Listener::gateway, Listener::otherLeaf}) {
            SCOPED_TRACE(GatewayDouble::nameOf(listener).toStdString());
            // The feed store reads inventory and agents only; the runtime is read beside it, once.
            EXPECT_EQ(count(all, at(listener, "/v1/runtime/status")), pass);
            EXPECT_EQ(count(all, at(listener, "/v1/sessions/inventory")), pass);
            EXPECT_EQ(count(all, at(listener, "/v1/agents")), pass);
        }
    }

    // Both computers' feeds, runtime records included, are merged into the unified sessions.
    for (const Host& host : {first, second}) {
        const auto sessions = sessionsOf(host);
        EXPECT_FALSE(sessions.empty());
        EXPECT_TRUE(std::ranges::any_of(sessions, [](const UnifiedSession& s) { return !s.runtimeRecords.empty(); }));
    }
    EXPECT_TRUE(desk.isConnected(first));
    EXPECT_TRUE(desk.isConnected(second));
    EXPECT_TRUE(desk.inventory().health(first.id).has_value());
    EXPECT_FALSE(desk.inventory().reportsOffline(second.id));
    // The runtime's own id for a computer comes from its status answer and is looked up by the
    // paired host, so the feed and the store must agree on it.
    EXPECT_EQ(desk.runtime().statusHostID(first), runtimeStore().statuses().at(first.id).hostId);
}

// The conversation binds to the chosen computer's lead and reads its newest page after every pass.
TEST_F(LiveStoresOverTLS, EachPassBindsTheConversationAndReadsItsNewestPage)
{
    // Set before the first pass so that both listeners report a lead, which is what makes the
    // choice of computer ambiguous.
    gateway->control("POST", "/lead/sessions", QJsonObject{{"kinds", QJsonArray{"ravlin-lead"}}});
    gateway->control("POST", "/lead/conversation",
                     QJsonObject{{"route", "lead"}, {"threadId", "lead-thread"}, {"account", "lead-account"},
                                 {"source", "lead"}, {"count", 3}});
    auto& desk = build();
    clock.settle();
    auto* conversation = dynamic_cast<LeadConversationStore*>(&desk.conversation());
    ASSERT_TRUE(conversation);

    for (long pass = 1; pass <= 2; ++pass) {
        auto read = started(desk.refresh());
        ASSERT_TRUE(spinUntil([&] { return read->done; }));
        if (pass == 1) {
            // Both computers report a lead: the owner picks one.
            EXPECT_EQ(conversation->hostChoice().need, LeadHostChoice::Need::chooseAmongComputers);
            EXPECT_EQ(count(requests(), at(Listener::gateway, "/v1/lead/history")), 0);
            // Chosen after the first pass has ended without a history read. The total of 1 checked
            // after the second pass therefore covers the choice and that pass together: one page,
            // not two.
            conversation->setHostSelection(first.id);
            continue;
        }
        EXPECT_EQ(count(requests(), at(Listener::gateway, "/v1/lead/history")), 1);
        EXPECT_EQ(count(requests(), at(Listener::otherLeaf, "/v1/lead/history")), 0);
        ASSERT_TRUE(conversation->key());
        EXPECT_EQ(conversation->resolvedHost()->id, first.id);
        // The 3 matches the count scripted for the lead conversation above.
        EXPECT_EQ(conversation->transcript().messages.size(), 3u);
        // The message after the stream operator is evaluated only on failure, when the optional
        // does hold a value, so the dereference is valid.
        EXPECT_FALSE(conversation->historyMessage()) << conversation->historyMessage()->toStdString();
    }
}

// Recovery after restarts is changed through the chosen computer's own gateway.
TEST_F(LiveStoresOverTLS, TheConversationChangesRecoveryOnTheChosenComputer)
{
    gateway->control("POST", "/lead/sessions", QJsonObject{{"kinds", QJsonArray{"ravlin-lead"}}});
    auto& desk = build();
    clock.settle();
    auto* conversation = dynamic_cast<LeadConversationStore*>(&desk.conversation());
    ASSERT_TRUE(conversation);
    auto read = started(desk.refresh());
    ASSERT_TRUE(spinUntil([&] { return read->done; }));
    // The second computer is picked on purpose: a store that fell back to the first would show up
    // as a config request on the gateway listener. No further pass is needed before recovery can
    // be changed.
    conversation->setHostSelection(second.id);
    ASSERT_TRUE(conversation->canAllowRecovery());

    auto allowed = started(conversation->allowRecoveryAfterRestarts());
    ASSERT_TRUE(spinUntil([&] { return allowed->done; }));
    EXPECT_EQ(count(requests(), at(Listener::otherLeaf, "/v1/driver/config")), 1);
    EXPECT_EQ(count(requests(), at(Listener::gateway, "/v1/driver/config")), 0);
    EXPECT_EQ(conversation->sender().status(),
              "Recovery after restarts is on. Desk tries held requests again when it next checks them.");
}

// Opening an automation screen reads each computer's driver and cloud runs through that
// computer's own gateway, into stores the coordinator keeps.
TEST_F(LiveStoresOverTLS, AnAutomationScreenReadsEachComputersDriverThroughItsOwnGateway)
{
    auto& desk = build();
    clock.settle();
    // Taken before the screen opens, so that requests made while starting up do not count as reads
    // of the screen.
    const Requests before = requests();
    auto opened = started(desk.driverScreenAppeared(QUuid::createUuid()));
    ASSERT_TRUE(spinUntil([&] { return opened->done; }));

    const Requests read = since(before);
    for (const Host& host : {first, second}) {
        SCOPED_TRACE(host.name.toStdString());
        const Listener listener = host.id == first.id ? Listener::gateway : Listener::otherLeaf;
        // Six routes, one request each per computer: a missing read and a repeated one both fail.
        for (const char* path : {"/v1/driver", "/v1/driver/runtime/options", "/v1/driver/runtime/runs",
                                 "/v1/driver/runtime/watchdog", "/v1/driver/capacity", "/v1/driver/cloud-runs"})
            EXPECT_EQ(count(read, at(listener, path)), 1) << path;
        DriverRuntimeStore* driver = DeskLiveDriver::storeIn(desk.drivers().at(host.id));
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->host(), host);
        EXPECT_TRUE(driver->fresh()) << driver->error().value_or(QString()).toStdString();
        // Addresses are compared, not contents: both drivers must use the coordinator's one
        // runtime store, or they could show a different state from the rest of the desk.
        EXPECT_EQ(&driver->runtime(), &runtimeStore());
        CloudRunsStore* cloud = DeskLiveCloudRuns::storeIn(desk.cloudRuns().at(host.id));
        ASSERT_TRUE(cloud);
        EXPECT_TRUE(cloud->report());
    }
}

TEST_F(LiveStoresOverTLS, ARuntimeEventsFrameReadsThatComputersRuntimeAlone)
{
    auto& desk = connected();
    EXPECT_EQ(openConnections(Listener::gateway).size(), 1u);
    EXPECT_EQ(openConnections(Listener::otherLeaf).size(), 1u);

    const Requests before = requests();
    ASSERT_EQ(sendTo(Listener::otherLeaf, "runtime.events"), 1);
    // The frame crosses a real socket, so the test waits for it to be queued before moving virtual
    // time. Advancing earlier would use up the 1500 ms on an empty queue.
    ASSERT_TRUE(spinUntil([&] { return !desk.socketRefreshQueue().isEmpty(); }));
    clock.advance(1500ms);
    ASSERT_TRUE(spinUntil([&] { return !desk.refreshing(); }));

    const Requests read = since(before);
    EXPECT_EQ(count(read, at(Listener::otherLeaf, "/v1/runtime/status")), 1);
    // Checks the remainder as well as the count above: a request to the first computer, or an
    // inventory or agents read on the second, does not start with this prefix.
    for (const std::string& request : read)
        EXPECT_THAT(request, testing::StartsWith(at(Listener::otherLeaf, "/v1/runtime/")));
}

TEST_F(LiveStoresOverTLS, AComputerDroppedDuringAHeldReadNeverShowsItsRows)
{
    // The rows are taken from the double and put into the delayed reply. With an empty reply the
    // second computer would have nothing to show, and the test would pass without proving
    // anything.
    const QJsonArray served = gateway->serveMixedSessions().value("runtimeSessions").toArray();
    ASSERT_FALSE(served.isEmpty());
    build();
    // Second's sessions answer late, in real time, so the pass still waits when it is dropped.
    gateway->script({{"path", "/v1/runtime/sessions"},
                     {"listener", "otherLeaf"},
                     {"times", 0},
                     {"reply", QJsonObject{{"json", QJsonObject{{"sessions", served}, {"hasMore", false}}},
                                           {"delayMs", 400}}}});
    DeskRuntimeFeed& feed = coordinator->runtime();
    bool secondShown = false;
    // Looks at the rows on each change signal instead of once at the end, so rows that appear
    // briefly and are then removed are caught too.
    QObject::connect(&feed, &DeskStore::changed, [&] {
        for (const HostedRuntimeSession& row : runtimeStore().rows())
            secondShown = secondShown || row.host.id == second.id;
    });

    auto both = started(feed.refresh({first, second}, {}));
    // Waits until the second computer's request is in the double's log. Dropping the computer
    // before that could mean there is no held read to discard.
    ASSERT_TRUE(spinUntil([&] { return count(requests(), at(Listener::otherLeaf, "/v1/runtime/sessions")) == 1; }));
    // A pass with a shorter list is how a computer is dropped. Both passes must still finish, the
    // overtaken one included.
    auto firstOnly = started(feed.refresh({first}, {}));
    ASSERT_TRUE(spinUntil([&] { return both->done && firstOnly->done; }));

    EXPECT_FALSE(secondShown);
    EXPECT_FALSE(runtimeStore().statuses().contains(second.id));
    // The first computer's rows are present, so the absence of the second's is not just an empty
    // store.
    EXPECT_TRUE(std::ranges::any_of(runtimeStore().rows(),
                                    [&](const HostedRuntimeSession& row) { return row.host.id == first.id; }));
}

TEST_F(LiveStoresOverTLS, ACallerThatGivesUpStopsWaitingWhileTheStoreReadsOn)
{
    // Second's status is held far longer than the test waits for anything.
    gateway->script({{"path", "/v1/runtime/status"},
                     {"listener", "otherLeaf"},
                     {"times", 0},
                     {"reply", QJsonObject{{"json", QJsonObject{{"ready", true}}}, {"delayMs", 120000}}}});
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(DeskRuntimeFeed&, CancellationToken)> read;
    };
    // The same promise is checked through both ways in: a pass over the whole list, and a read of
    // one computer.
    const Case cases[] = {
        {"every computer",
         [&](DeskRuntimeFeed& feed, CancellationToken token) { return feed.refresh({first, second}, std::move(token)); }},
        {"one computer",
         [&](DeskRuntimeFeed& feed, CancellationToken token) { return feed.refreshHost(second, std::move(token)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new coordinator. The previous case leaves a status read running in its
        // store, and a new call could otherwise meet that one.
        coordinator.reset();
        build();
        // The log carries over from case to case, so the first case's held request has to be
        // excluded before waiting for this one's.
        const Requests before = requests();
        CancellationSource caller;
        auto read = started(c.read(coordinator->runtime(), caller.token()));
        ASSERT_TRUE(spinUntil([&] { return count(since(before), at(Listener::otherLeaf, "/v1/runtime/status")) > 0; }));
        // The request is out and the caller still waits, so it is the cancel below that ends the
        // wait, not an early return.
        EXPECT_FALSE(read->done);
        caller.cancel();
        ASSERT_TRUE(spinUntil([&] { return read->done; }));
        // The held read goes on without a waiter.
        EXPECT_TRUE(runtimeStore().refreshRunning(RuntimeStore::scopeOf(second)));
    }
}

TEST_F(LiveStoresOverTLS, WithASlowKeyringTheFirstUpgradeCarriesTheToken)
{
    // Set before the coordinator exists, so that its very first token read already waits. The
    // moment is on the continuous clock, the one SlowSecrets sleeps on.
    secrets->wakesAt = clock.continuous().now() + 5s;
    auto& desk = build();
    desk.attachWindow(QUuid::createUuid());
    clock.settle();
    // The sockets wait for the keyring: an upgrade without the token would be refused for good.
    EXPECT_EQ(desk.openSocketCount(), 2u);
    // The sockets exist and count as open, yet nothing was sent: open here does not mean
    // connected.
    EXPECT_TRUE(upgrades().empty());

    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return desk.connectedSocketCount() == 2; }));
    const std::string bearer = "Bearer " + gateway->token().toStdString();
    // The two connect independently, so their order is left free. Exactly two entries also means
    // that neither computer was first tried without a token.
    EXPECT_THAT(upgrades(), testing::UnorderedElementsAre(at(Listener::gateway, "") + bearer,
                                                          at(Listener::otherLeaf, "") + bearer));
}

TEST_F(LiveStoresOverTLS, ASocketLetGoBeforeTheKeyringAnsweredNeverConnects)
{
    secrets->wakesAt = clock.continuous().now() + 5s;
    build();
    // Taken straight from the factory with no window attached, so an upgrade in the log could come
    // only from this socket.
    const auto socket = stores->makeLiveSocket(first);
    socket->connect();
    auto next = started(socket->events()->next());
    clock.settle();
    EXPECT_FALSE(next->done);

    socket->disconnect();
    ASSERT_TRUE(spinUntil([&] { return next->done; }));
    ASSERT_TRUE(next->value.has_value());
    // The outer optional says the call returned; the empty inner one says the event stream ended
    // without delivering an event.
    EXPECT_FALSE(next->value->has_value());

    // Moves past the keyring's moment so that the waiting token read resumes. Without this step
    // the test would not show that a late token leaves a disconnected socket alone.
    clock.advance(5s);
    clock.settle();
    EXPECT_TRUE(upgrades().empty());
}

} // namespace
} // namespace pelorin::test
