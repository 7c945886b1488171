/*
 * Runs the store that gathers many computers' feeds against scripted computers, then against a
 * gateway double over TLS. Each fake answers after a set delay on a shared virtual clock: a test
 * sets the answers, starts a refresh, moves the clock and compares rows, connection states, issues
 * and change signals. An answer is copied when it is asked for, so it has to be set before the
 * refresh starts and may be replaced while that one is on its way. The tests of unified sessions
 * hold the list the store keeps against one merged anew from the same readings, so that every
 * shortcut in keeping it must give the same sessions, order and dates.
 */
#include "client/store/MultiHostStore.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/UnifiedSessionProjection.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinFeedsClient.h"
#include "client/store/RuntimeStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;
using ::testing::ElementsAre;
using Feed = MultiHostStore::Feed;
using Feeds = MultiHostStore::Feeds;
using Kind = HostInventoryConnection::Kind;

// The store runs on the main loop (cancellation and the virtual clock post to it); these tests
// share one application for the whole executable.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        // Objects left to deleteLater are normally freed by a running event loop. None runs any
        // more at this point, so they are flushed while the application still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app_.reset();
    }

private:
    // QCoreApplication keeps a reference to argc and the argv pointer for as long as it lives, so
    // these are members and not locals. They stand before app_, which is therefore destroyed
    // first.
    int argc_ = 1;
    char name_[16] = "store-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// Registers the environment during static initialisation, before the tests run. googletest takes
// ownership and deletes it, and the pointer exists only to give the call a place.
[[maybe_unused]] const auto* const application = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

using InventoryRead = Expected<InventorySnapshot, GatewayFailure>;
using HealthRead = Expected<GatewayHealth, GatewayFailure>;
using AgentsRead = Expected<std::vector<AgentRow>, GatewayFailure>;

GatewayHealth healthOf(bool ok)
{
    GatewayHealth health;
    health.ok = ok;
    return health;
}

GatewayFailure failure(const char* text)
{
    return GatewayFailure{std::nullopt, {}, QString::fromUtf8(text)};
}

// One answer and how long it takes on the virtual clock.
template <class Read>
struct Reply {
    Read value;
    std::chrono::milliseconds delay = 0ms;
};

// All parameters are taken by value and so live in the coroutine's own frame: a test may set the
// computer's next answer while this one still sleeps. The cancel count is shared for the same
// reason and outlives the computer if need be.
template <class Read>
QCoro::Task<Read> answerAfter(MonotonicClock* clock, Reply<Read> reply, std::shared_ptr<int> cancelled,
                              CancellationToken cancel)
{
    const Slept slept = co_await clock->sleepFor(reply.delay, cancel);
    // A cancelled read still answers, with a failure. The store therefore has to tell a cancelled
    // read from a computer that is down, and the tests check that it does not show such a computer
    // offline.
    if (slept == Slept::cancelled) {
        ++*cancelled;
        co_return Unexpected{failure("cancelled")};
    }
    co_return reply.value;
}

// A computer whose answers the test sets before each read: what it says and how late.
class FakeComputer : public InventoryServing, public AgentsServing {
public:
    // Unless a test says otherwise, a computer answers every read at once, is healthy, and has
    // neither sessions nor agents.
    explicit FakeComputer(VirtualClock& clock) : clock_(&clock.monotonic()) {}

    QCoro::Task<InventoryRead> sessionInventory(CancellationToken cancel) override
    {
        // This is no coroutine itself: the read is counted and the answer copied at the moment of
        // the call, and only the waiting happens in the task.
        ++inventoryReads;
        return answerAfter(clock_, inventory, cancelled, std::move(cancel));
    }
    QCoro::Task<HealthRead> gatewayHealth(CancellationToken cancel) override
    {
        ++healthReads;
        return answerAfter(clock_, health, cancelled, std::move(cancel));
    }
    QCoro::Task<AgentsRead> agents(CancellationToken cancel) override
    {
        ++agentsReads;
        return answerAfter(clock_, agentRows, cancelled, std::move(cancel));
    }

    Reply<InventoryRead> inventory{InventorySnapshot{}};
    Reply<HealthRead> health{healthOf(true)};
    Reply<AgentsRead> agentRows{std::vector<AgentRow>{}};
    int inventoryReads = 0;
    int healthReads = 0;
    int agentsReads = 0;
    std::shared_ptr<int> cancelled = std::make_shared<int>(0);

private:
    MonotonicClock* clock_;
};

InventorySession sessionNamed(const QString& id)
{
    InventorySession session;
    session.id = id;
    session.title = id;
    return session;
}

AgentRow agentNamed(const QString& id)
{
    AgentRow agent;
    agent.id = id;
    return agent;
}

// Coverage left out means an inventory that reports none, which is not the same as one that
// reports everything complete.
InventorySnapshot snapshotOf(std::initializer_list<const char*> ids, std::vector<InventoryCoverage> coverage = {})
{
    InventorySnapshot snapshot;
    for (const char* id : ids)
        snapshot.sessions.push_back(sessionNamed(QString::fromLatin1(id)));
    snapshot.coverage = std::move(coverage);
    return snapshot;
}

// Three computers named in alphabetical order, so that rows in saved order are easy to tell from
// rows in order of arrival. The factories look computers up by id with at(), so a test can only
// read hosts that stand in this map.
class MultiHostStoreTest : public ::testing::Test {
protected:
    MultiHostStoreTest()
    {
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            Host host{QUuid::createUuid(), QString::fromLatin1(name), QStringLiteral("https://%1.example").arg(name)};
            hosts.push_back(host);
            computers.emplace(host.id, std::make_shared<FakeComputer>(clock));
        }
        // Notes the loading flag at every change signal, which shows both how often the store
        // spoke and whether it spoke during a refresh or at its end.
        QObject::connect(&store, &MultiHostStore::changed, [this] { loadingSeen.push_back(store.isLoading()); });
    }

    FakeComputer& computer(int index) { return *computers.at(hosts[static_cast<std::size_t>(index)].id); }
    const Host& host(int index) const { return hosts[static_cast<std::size_t>(index)]; }

    // The same computer object is handed out each time, so its read counts add up over all
    // refreshes of a test.
    MultiHostStore::InventoryFactory inventoryFactory()
    {
        return [this](const Host& host) -> std::shared_ptr<InventoryServing> { return computers.at(host.id); };
    }
    MultiHostStore::AgentsFactory agentsFactory()
    {
        return [this](const Host& host) -> std::shared_ptr<AgentsServing> { return computers.at(host.id); };
    }

    // Runs a refresh to its end, moving virtual time as far as `span`.
    void refreshed(std::vector<Host> list, Feeds feeds, std::chrono::milliseconds span = 10s)
    {
        refreshedIn(store, std::move(list), feeds, span);
    }
    // The computers read into `other` with the inventories {i1, i2}, {i3} and none; when they were.
    QDateTime readInventoriesInto(MultiHostStore& other)
    {
        computer(0).inventory = {snapshotOf({"i1", "i2"})};
        computer(1).inventory = {snapshotOf({"i3"})};
        computer(2).inventory = {snapshotOf({})};
        refreshedIn(other, hosts, Feed::inventory | Feed::agents);
        // The answers have no delay and are merged before the clock moves its 10 s, while this
        // time is taken after the move. A record dated 5 s before it therefore lies after the
        // inventories' reading, and one dated 60 s before it lies ahead of that reading.
        return wallNow();
    }
    // The same of another store over these computers.
    void refreshedIn(MultiHostStore& other, std::vector<Host> list, Feeds feeds, std::chrono::milliseconds span = 10s)
    {
        const auto done = started(other.refresh(std::move(list), feeds));
        clock.advance(span);
        // A fatal check leaves only this helper, not the test that called it. Callers that cannot
        // go on without the readings ask HasFatalFailure afterwards.
        ASSERT_TRUE(done->done);
    }

    std::vector<std::string> sessionIDs() const
    {
        std::vector<std::string> ids;
        for (const auto& row : store.sessions())
            ids.push_back(row.host.name.toStdString() + ":" + row.session->id.toStdString());
        return ids;
    }

    std::vector<std::string> agentIDs() const
    {
        std::vector<std::string> ids;
        for (const auto& row : store.agents())
            ids.push_back(row.host.name.toStdString() + ":" + row.agent->id.toStdString());
        return ids;
    }

    std::vector<std::string> issueFeeds() const
    {
        std::vector<std::string> feeds;
        for (const auto& issue : store.issues())
            feeds.push_back(issue.host.name.toStdString() + ":" + issue.feed.toStdString());
        return feeds;
    }

    // Nothing means that the store holds no state for the computer at all, which the tests keep
    // apart from one that is still connecting.
    std::optional<HostInventoryConnection> stateOf(int index) const
    {
        const auto found = store.connectionStates().find(host(index).id);
        if (found == store.connectionStates().end())
            return std::nullopt;
        return found->second;
    }

    // Points into the store's own issues, so use it before the store changes again.
    const HostFeedIssue* issue(int index, const QString& feed) const
    {
        for (const auto& each : store.issues())
            if (each.host.id == host(index).id && each.feed == feed)
                return &each;
        return nullptr;
    }

    QDateTime wallNow() const
    {
        // Cut to whole milliseconds, the precision of QDateTime, so that it can be compared for
        // equality with the times the store keeps.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }

    // The clock is declared first because the store and the computers refer to it: it is built
    // before them and destroyed after them. The computers are added in the constructor's body,
    // after the store exists, which works because the factories are first called by a refresh.
    VirtualClock clock;
    std::vector<Host> hosts;
    std::map<QUuid, std::shared_ptr<FakeComputer>> computers;
    MultiHostStore store{agentsFactory(), nullptr, inventoryFactory(), clock.wall()};
    std::vector<bool> loadingSeen;
};

TEST_F(MultiHostStoreTest, RowsComeInSavedOrderWhateverOrderTheAnswersArrive)
{
    computer(0).inventory = {snapshotOf({"a1", "a2"}), 3s};
    computer(1).inventory = {snapshotOf({"b1", "b2"}), 1s};
    computer(2).inventory = {snapshotOf({"c1"}), 2s};
    computer(0).agentRows = {std::vector<AgentRow>{agentNamed("x")}, 1s};
    computer(1).agentRows = {std::vector<AgentRow>{agentNamed("y"), agentNamed("z")}, 3s};
    computer(2).agentRows = {std::vector<AgentRow>{agentNamed("w")}, 2s};

    // With these delays Bravo's sessions and Alpha's agents come at 1 s, both of Charlie's feeds
    // at 2 s, and Alpha's sessions and Bravo's agents at 3 s. Neither feed arrives in saved order.
    const auto done = started(store.refresh(hosts, Feed::inventory | Feed::agents));
    clock.advance(1s);
    EXPECT_THAT(sessionIDs(), ElementsAre("Bravo:b1", "Bravo:b2"));
    EXPECT_THAT(agentIDs(), ElementsAre("Alpha:x"));
    clock.advance(1s);
    // Charlie's row goes behind Bravo's although Alpha's are still missing: a later answer is put
    // into its place and does not wait for the computers before it.
    EXPECT_THAT(sessionIDs(), ElementsAre("Bravo:b1", "Bravo:b2", "Charlie:c1"));
    EXPECT_TRUE(store.isLoading());
    clock.advance(1s);
    ASSERT_TRUE(done->done);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1", "Alpha:a2", "Bravo:b1", "Bravo:b2", "Charlie:c1"));
    EXPECT_THAT(agentIDs(), ElementsAre("Alpha:x", "Bravo:y", "Bravo:z", "Charlie:w"));
    EXPECT_FALSE(store.isLoading());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stateOf(i), HostInventoryConnection::connected());
        EXPECT_EQ(computer(i).inventoryReads, 1);
        // Health was not among the feeds asked for, yet it is read once for each computer along
        // with the inventory.
        EXPECT_EQ(computer(i).healthReads, 1);
        EXPECT_EQ(computer(i).agentsReads, 1);
    }
    // A row's id joins the computer's id in upper case with the session's own, so equal session
    // ids on two computers stay apart.
    EXPECT_EQ(store.sessions().front().id(), upperUuidText(host(0).id) + "/a1");
    EXPECT_EQ(store.health().size(), 3u);
}

// A computer read again takes its place among the others' rows; saved in another order, every
// computer's rows follow the new order from the first answer on.
TEST_F(MultiHostStoreTest, RowsReadAgainTakeTheirComputersPlaceAndANewOrderIsFollowed)
{
    computer(0).inventory = {snapshotOf({"a1"})};
    computer(1).inventory = {snapshotOf({"b1", "b2"})};
    computer(2).inventory = {snapshotOf({"c1"})};
    refreshed(hosts, Feed::inventory);
    ASSERT_THAT(sessionIDs(), ElementsAre("Alpha:a1", "Bravo:b1", "Bravo:b2", "Charlie:c1"));

    // Bravo alone answers at 1 s. Until the others do, their rows from the first refresh have to
    // stay, with Bravo's new row between them.
    computer(0).inventory = {snapshotOf({"a1"}), 2s};
    computer(1).inventory = {snapshotOf({"b3"}), 1s};
    computer(2).inventory = {snapshotOf({"c1"}), 2s};
    const auto again = started(store.refresh(hosts, Feed::inventory));
    clock.advance(1s);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1", "Bravo:b3", "Charlie:c1"));
    clock.advance(5s);
    ASSERT_TRUE(again->done);

    // Only Alpha has answered at 1 s, yet Charlie's and Bravo's earlier rows have already moved to
    // their new places: the order comes from the list given to the refresh, not from the answers.
    const std::vector<Host> reordered{host(2), host(0), host(1)};
    computer(0).inventory = {snapshotOf({"a2"}), 1s};
    computer(1).inventory = {snapshotOf({"b3"}), 2s};
    computer(2).inventory = {snapshotOf({"c1"}), 3s};
    const auto moved = started(store.refresh(reordered, Feed::inventory));
    clock.advance(1s);
    EXPECT_THAT(sessionIDs(), ElementsAre("Charlie:c1", "Alpha:a2", "Bravo:b3"));
    clock.advance(5s);
    ASSERT_TRUE(moved->done);
    EXPECT_THAT(sessionIDs(), ElementsAre("Charlie:c1", "Alpha:a2", "Bravo:b3"));
}

TEST_F(MultiHostStoreTest, ARefreshWithoutFeedsSettlesTheListAndReadsNothing)
{
    refreshed({host(0), host(1)}, Feed::inventory | Feed::agents);
    ASSERT_EQ(store.sessions().size(), 0u);
    computer(0).inventory = {snapshotOf({"a1"})};
    // Leaving Bravo out of this list makes the store forget it, which is why it has no state
    // further down.
    refreshed({host(0)}, Feed::inventory);
    loadingSeen.clear();

    // Charlie is new to the store and starts as connecting, while Alpha was read before and keeps
    // its state and its rows. No feed is named, so not even a health read may go out.
    refreshed({host(2), host(0)}, Feeds());
    EXPECT_EQ(stateOf(2), HostInventoryConnection::connecting());
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
    EXPECT_EQ(stateOf(1), std::nullopt);
    EXPECT_EQ(computer(2).inventoryReads + computer(2).healthReads + computer(2).agentsReads, 0);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1"));
    // Two signals in all: one as the refresh starts and one as it ends.
    EXPECT_THAT(loadingSeen, ElementsAre(true, false));
}

TEST_F(MultiHostStoreTest, AnEmptyHostListForgetsEverything)
{
    // These answers put something into every collection checked below: a failed inventory and a
    // partial one for issues, a session with coverage, an agent, and the healthy answers that come
    // by default. Otherwise an empty result would prove nothing.
    computer(0).inventory = {InventoryRead{Unexpected{failure("down")}}};
    computer(1).inventory = {snapshotOf({"b1"}, {InventoryCoverage{"workers", InventoryCoverageStatus::partial, {}}})};
    computer(1).agentRows = {std::vector<AgentRow>{agentNamed("y")}};
    refreshed(hosts, Feed::inventory | Feed::agents);
    ASSERT_FALSE(store.issues().empty());

    refreshed({}, Feed::inventory | Feed::agents);
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_TRUE(store.agents().empty());
    EXPECT_TRUE(store.issues().empty());
    EXPECT_TRUE(store.connectionStates().empty());
    EXPECT_TRUE(store.health().empty());
    EXPECT_TRUE(store.inventoryUpdated().empty());
    EXPECT_TRUE(store.inventoryCoverage().empty());
    EXPECT_TRUE(store.agentsUpdated().empty());
    EXPECT_FALSE(store.isLoading());
}

TEST_F(MultiHostStoreTest, WithoutAnAgentsFactoryNoAgentsAreRead)
{
    // The agents factory is an empty function. The refresh that asks for agents must still come to
    // an end instead of calling it.
    MultiHostStore withoutAgents{{}, nullptr, inventoryFactory(), clock.wall()};
    const auto done = started(withoutAgents.refresh(hosts, Feed::agents));
    clock.settle();
    ASSERT_TRUE(done->done);
    EXPECT_EQ(computer(0).agentsReads, 0);
    EXPECT_TRUE(withoutAgents.agents().empty());
}

TEST_F(MultiHostStoreTest, AFailedReadKeepsTheLastGoodRowsAndShowsTheComputerOffline)
{
    const std::vector<InventoryCoverage> coverage{{"workers", InventoryCoverageStatus::complete, {}}};
    computer(0).inventory = {snapshotOf({"a1"}, coverage)};
    computer(0).agentRows = {std::vector<AgentRow>{agentNamed("x")}};
    // Answers without delay are merged at once, before the refresh lets time run on.
    const QDateTime firstRead = wallNow();
    refreshed({host(0)}, Feed::inventory | Feed::agents);
    ASSERT_EQ(store.inventoryUpdated().at(host(0).id), firstRead);

    // A minute passes so that the time of the failed read differs from that of the good one;
    // otherwise the checks on the kept times could not tell the two apart.
    clock.advance(1min);
    computer(0).inventory = {InventoryRead{Unexpected{failure("The computer didn't answer.")}}};
    computer(0).agentRows = {AgentsRead{Unexpected{failure("Agents unavailable.")}}};
    refreshed({host(0)}, Feed::inventory | Feed::agents);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1"));
    EXPECT_THAT(agentIDs(), ElementsAre("Alpha:x"));
    // The times, like the rows and the coverage, belong to the last good reading. The issues give
    // the same time, so a view can say how old the rows are that it still shows.
    EXPECT_EQ(store.inventoryUpdated().at(host(0).id), firstRead);
    EXPECT_EQ(store.agentsUpdated().at(host(0).id), firstRead);
    EXPECT_EQ(store.inventoryCoverage().at(host(0).id), coverage);
    EXPECT_EQ(stateOf(0), HostInventoryConnection::offline("The computer didn't answer."));
    ASSERT_NE(issue(0, "Sessions"), nullptr);
    EXPECT_EQ(issue(0, "Sessions")->message, "The computer didn't answer.");
    EXPECT_EQ(issue(0, "Sessions")->lastUpdated, firstRead);
    ASSERT_NE(issue(0, "Agents"), nullptr);
    EXPECT_EQ(issue(0, "Agents")->lastUpdated, firstRead);
    EXPECT_TRUE(store.isStale(host(0).id, "Sessions"));
    EXPECT_TRUE(store.isStale(host(0).id, "Agents"));

    computer(0).inventory = {snapshotOf({"a2"})};
    computer(0).agentRows = {std::vector<AgentRow>{}};
    // Taken before the refresh, because the answer has no delay and is merged at this very
    // instant; the helper then moves the clock 10 s on.
    const QDateTime thirdRead = wallNow();
    refreshed({host(0)}, Feed::inventory | Feed::agents);
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a2"));
    // A good answer without agents empties the list, whereas the failed one before it left the old
    // row in place.
    EXPECT_TRUE(store.agents().empty());
    EXPECT_TRUE(store.issues().empty());
    EXPECT_EQ(store.inventoryUpdated().at(host(0).id), thirdRead);
}

TEST_F(MultiHostStoreTest, AComputerNeverReadHasNoLastUpdateInItsIssue)
{
    computer(0).inventory = {InventoryRead{Unexpected{failure("down")}}};
    refreshed({host(0)}, Feed::inventory);
    ASSERT_NE(issue(0, "Sessions"), nullptr);
    // There is no earlier good reading to date, so the time is absent rather than that of the
    // failed attempt.
    EXPECT_EQ(issue(0, "Sessions")->lastUpdated, std::nullopt);
    EXPECT_FALSE(store.inventoryUpdated().contains(host(0).id));
}

TEST_F(MultiHostStoreTest, AnEmptyInventoryStillConnectsAndKeepsItsCoverage)
{
    const std::vector<InventoryCoverage> coverage{{"resources", InventoryCoverageStatus::complete, {}}};
    computer(0).inventory = {snapshotOf({}, coverage)};
    const QDateTime readAt = wallNow();
    refreshed({host(0)}, Feed::inventory);
    // An empty answer is a full reading: it connects the computer, dates it and keeps its
    // coverage, although there is no row to show for it.
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
    EXPECT_EQ(store.inventoryUpdated().at(host(0).id), readAt);
    EXPECT_EQ(store.inventoryCoverage().at(host(0).id), coverage);
}

TEST_F(MultiHostStoreTest, CoverageIssuesMirrorTheLastGoodInventory)
{
    using S = InventoryCoverageStatus;
    // Five parts are reported and three issues come of them. The complete part gives none, and gpu
    // and disks, which have no sentence of their own, share the one called other. That one stands
    // last although gpu was reported before codex-processes.
    computer(0).inventory = {snapshotOf({"a1"}, {{"workers", S::partial, {}},
                                                 {"zorevu", S::complete, {}},
                                                 {"gpu", S::unavailable, {}},
                                                 {"codex-processes", S::unknown, QStringLiteral("identity-incomplete")},
                                                 {"disks", S::partial, {}}})};
    refreshed({host(0)}, Feed::inventory);
    EXPECT_THAT(issueFeeds(), ElementsAre("Alpha:Inventory coverage: workers",
                                          "Alpha:Inventory coverage: codex-processes",
                                          "Alpha:Inventory coverage: other"));
    EXPECT_EQ(issue(0, "Inventory coverage: workers")->message, "Some worker observations are unavailable.");
    EXPECT_EQ(issue(0, "Inventory coverage: codex-processes")->message,
              "Some Codex processes could not be identified. This list may be incomplete.");
    EXPECT_EQ(issue(0, "Inventory coverage: other")->title(), "Inventory");
    // Partial coverage is a notice about a good reading, so it does not make the sessions stale as
    // a failed read does.
    EXPECT_FALSE(store.isStale(host(0).id, "Sessions"));

    // A failed read leaves them; the next good one replaces them with its own.
    computer(0).inventory = {InventoryRead{Unexpected{failure("down")}}};
    refreshed({host(0)}, Feed::inventory);
    // Three coverage issues kept from the good reading and one for the sessions that could not be
    // read.
    EXPECT_EQ(store.issues().size(), 4u);
    computer(0).inventory = {snapshotOf({"a1"}, {{"resources", S::partial, {}}})};
    refreshed({host(0)}, Feed::inventory);
    EXPECT_THAT(issueFeeds(), ElementsAre("Alpha:Inventory coverage: resources"));
}

TEST_F(MultiHostStoreTest, ANewerRefreshDropsWhatAnEarlierOneStillBrings)
{
    // The first refresh would bring Alpha at 5 s, Bravo at 0.5 s and Charlie at 8 s. The second
    // starts at 0.5 s and brings Charlie at 0.6 s, Alpha at 1.5 s and Bravo at 3.5 s.
    computer(0).inventory = {snapshotOf({"a-old"}), 5s};
    computer(1).inventory = {snapshotOf({"b-old"}), 500ms};
    computer(2).inventory = {snapshotOf({"c-old"}), 8s};
    const auto first = started(store.refresh(hosts, Feed::inventory));
    clock.advance(500ms);
    EXPECT_THAT(sessionIDs(), ElementsAre("Bravo:b-old"));

    computer(0).inventory = {snapshotOf({"a-new"}), 1s};
    computer(1).inventory = {snapshotOf({"b-new"}), 3s};
    computer(2).inventory = {snapshotOf({"c-new"}), 100ms};
    const auto second = started(store.refresh(hosts, Feed::inventory));
    clock.advance(1500ms);
    // At 2 s Bravo still shows what the first refresh brought before it was overtaken. Rows
    // already merged stay until the newer answer replaces them.
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a-new", "Bravo:b-old", "Charlie:c-new"));
    EXPECT_TRUE(store.isLoading());
    clock.advance(3s);
    // At 5 s the first refresh's answer came, was dropped, and its last read was cancelled.
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(second->done);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a-new", "Bravo:b-new", "Charlie:c-new"));
    EXPECT_FALSE(store.isLoading());
    // Charlie's first read was due at 8 s and is cut short at 5 s. Alpha's had already come to its
    // end by then, so it was dropped but not cancelled.
    EXPECT_EQ(*computer(2).cancelled, 1);
    EXPECT_EQ(*computer(0).cancelled, 0);
}

TEST_F(MultiHostStoreTest, ACancelledCallerChangesNothingOrDropsTheRest)
{
    // A token cancelled beforehand stops the refresh before it touches anything: no computer is
    // listed as connecting and no change is signalled.
    CancellationSource before;
    before.cancel();
    const auto untouched = started(store.refresh(hosts, Feed::inventory, before.token()));
    clock.settle();
    EXPECT_TRUE(untouched->done);
    EXPECT_TRUE(store.connectionStates().empty());
    EXPECT_TRUE(loadingSeen.empty());

    // Charlie answers at once and Alpha at 1 s, so when the caller gives up at 2 s only Bravo's
    // read is still open.
    computer(0).inventory = {snapshotOf({"a1"}), 1s};
    computer(1).inventory = {snapshotOf({"b1"}), 5s};
    CancellationSource during;
    const auto cut = started(store.refresh(hosts, Feed::inventory, during.token()));
    clock.advance(2s);
    during.cancel();
    clock.advance(10s);
    ASSERT_TRUE(cut->done);
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1"));
    // The cancelled read comes back as a failure but is not merged as one, so Bravo stays as it
    // was and is not shown offline. The loading flag is cleared all the same.
    EXPECT_EQ(stateOf(1), HostInventoryConnection::connecting());
    EXPECT_FALSE(store.isLoading());
}

TEST_F(MultiHostStoreTest, AHealthyAnswerBringsAnOfflineComputerBack)
{
    computer(0).inventory = {InventoryRead{Unexpected{failure("down")}}};
    refreshed({host(0), host(1)}, Feed::inventory);
    ASSERT_EQ(stateOf(0), HostInventoryConnection::offline("down"));
    ASSERT_EQ(stateOf(1), HostInventoryConnection::connected());

    // One healthy answer is enough to bring Alpha back. The read count at the end shows that no
    // second inventory read was needed for it.
    const auto done = started(store.refreshHealth({host(0), host(1), host(2)}));
    clock.settle();
    ASSERT_TRUE(done->done);
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
    EXPECT_EQ(stateOf(1), HostInventoryConnection::connected());
    // Never given to a refresh: its health is kept, but it gets no state of its own.
    EXPECT_EQ(stateOf(2), std::nullopt);
    EXPECT_TRUE(store.health().contains(host(2).id));
    EXPECT_EQ(computer(0).inventoryReads, 1);
}

TEST_F(MultiHostStoreTest, HealthReadsSettleTheStateAndTheHealthIssue)
{
    // The state a computer starts from decides what a healthy answer does: it lifts offline to
    // connected but leaves connecting to the inventory that is still on its way. A bad answer sets
    // offline even for a computer that had no state before.
    struct Case {
        const char* name;
        HealthRead answer;
        std::optional<HostInventoryConnection> stateBefore;
        std::optional<HostInventoryConnection> stateAfter;
        std::optional<QString> issueMessage;
    };
    GatewayHealth healthy = healthOf(true);
    healthy.version = QStringLiteral("1.2");
    const Case cases[] = {
        {"failed", Unexpected{failure("No route.")}, HostInventoryConnection::connected(),
         HostInventoryConnection::offline("No route."), QStringLiteral("No route.")},
        {"unhealthy", healthOf(false), std::nullopt,
         HostInventoryConnection::offline("Couldn't check this computer."),
         QStringLiteral("Couldn't check this computer.")},
        {"healthy while connecting", healthy, HostInventoryConnection::connecting(),
         HostInventoryConnection::connecting(), std::nullopt},
        {"healthy while offline", healthy, HostInventoryConnection::offline("x"), HostInventoryConnection::connected(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store of its own for each case, so that no state or issue is carried over from the
        // case before.
        MultiHostStore fresh{{}, nullptr, inventoryFactory(), clock.wall()};
        // A refresh is the way into each state: a failing inventory gives offline, a good one
        // connected, and one that takes an hour is still connecting after the second the clock
        // moves.
        if (c.stateBefore) {
            // Put the computer in the state the case starts from.
            computer(0).inventory = {c.stateBefore->kind() == Kind::offline
                                         ? InventoryRead{Unexpected{failure("x")}}
                                         : InventoryRead{InventorySnapshot{}},
                                     c.stateBefore->kind() == Kind::connecting ? 1h : 0ms};
            // Healthy during the preparation, so that a Health issue found later can only come
            // from the answer under test.
            computer(0).health = {healthy};
            (void)started(fresh.refresh({host(0)}, Feed::inventory));
            clock.advance(1s);
        }
        computer(0).health = {c.answer};
        const auto done = started(fresh.refreshHealth({host(0)}));
        clock.settle();
        ASSERT_TRUE(done->done);
        const auto state = fresh.connectionStates().find(host(0).id);
        EXPECT_EQ(state == fresh.connectionStates().end() ? std::nullopt : std::optional(state->second), c.stateAfter);
        // An entry is kept exactly when there is no Health issue. In the failed case the healthy
        // entry from the preparation is therefore removed again.
        EXPECT_EQ(fresh.health().contains(host(0).id), !c.issueMessage.has_value());
        EXPECT_EQ(fresh.isStale(host(0).id, "Health"), c.issueMessage.has_value());
        // Feed names are matched with their case, so a name in lower case finds nothing.
        EXPECT_FALSE(fresh.isStale(host(0).id, "health"));
        for (const auto& each : fresh.issues()) {
            if (each.feed == "Health") {
                EXPECT_EQ(each.message, c.issueMessage.value_or(QString()));
            }
        }
        // Lets the inventory that takes an hour come to its end while this case's store still
        // exists.
        clock.advance(2h);
    }
}

// Each check of many computers that found one as it was would draw every view again: a health
// read says the store changed only when it changed that computer's health, state or issues.
TEST_F(MultiHostStoreTest, AHealthReadSaysTheStoreChangedOnlyWhenItChangedSomething)
{
    // Differs from the plain healthy answer in its version alone, so the store has to compare the
    // whole answer and not just whether it is healthy.
    GatewayHealth newer = healthOf(true);
    newer.version = QStringLiteral("1.3");
    struct Case {
        const char* name;
        HealthRead answer;
        int changes;
    };
    // The cases build on one another: each count is measured against what the answer before it
    // left. The last one changes the entry, the state and the issue together and still gives a
    // single signal.
    const Case cases[] = {
        {"healthy as before", healthOf(true), 0},
        {"a newer version", newer, 1},
        {"the same newer version", newer, 0},
        {"failed", Unexpected{failure("No route.")}, 1},
        {"failed the same way", Unexpected{failure("No route.")}, 0},
        {"failed another way", Unexpected{failure("Timed out.")}, 1},
        {"healthy again", healthOf(true), 1},
    };
    computer(0).inventory = {snapshotOf({"a1"})};
    refreshed({host(0)}, Feed::inventory);
    ASSERT_EQ(stateOf(0), HostInventoryConnection::connected());
    int changes = 0;
    // Connected after the first refresh, so the signals of the preparation are not counted.
    QObject::connect(&store, &MultiHostStore::changed, [&] { ++changes; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes = 0;
        computer(0).health = {c.answer};
        const auto done = started(store.refreshHealth({host(0)}));
        clock.settle();
        ASSERT_TRUE(done->done);
        EXPECT_EQ(changes, c.changes);
    }
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
    EXPECT_TRUE(store.health().contains(host(0).id));
}

// With many computers, a read of each that found it as it was drew every view again: a result
// says the store changed only when it changed more than the time of the read, and the times read
// are told with the end of the refresh.
TEST_F(MultiHostStoreTest, AReadSaysTheStoreChangedOnlyWhenItChangedMoreThanItsTime)
{
    using S = InventoryCoverageStatus;
    // Keeps its id and changes its task, so a comparison of agent ids alone would miss it.
    AgentRow renamed = agentNamed("x");
    renamed.task = QStringLiteral("renamed");
    struct Case {
        const char* name;
        InventoryRead inventory;
        AgentsRead agents;
        HealthRead health;
        int merges;  // results of the computer that say the store changed
    };
    // Each case is measured against the one before it. Inventory, agents and health are merged
    // apart from each other, so a case in which both the inventory and the agents fail counts two,
    // and so does the recovery from it.
    const Case cases[] = {
        {"as before", snapshotOf({"a1"}), std::vector{agentNamed("x")}, healthOf(true), 0},
        {"a session more", snapshotOf({"a1", "a2"}), std::vector{agentNamed("x")}, healthOf(true), 1},
        {"the same sessions again", snapshotOf({"a1", "a2"}), std::vector{agentNamed("x")}, healthOf(true), 0},
        {"an agent renamed", snapshotOf({"a1", "a2"}), std::vector{renamed}, healthOf(true), 1},
        {"inventory partial", snapshotOf({"a1", "a2"}, {{"workers", S::partial, {}}}), std::vector{renamed},
         healthOf(true), 1},
        {"the same partial inventory", snapshotOf({"a1", "a2"}, {{"workers", S::partial, {}}}), std::vector{renamed},
         healthOf(true), 0},
        {"inventory and agents failed", Unexpected{failure("down")}, Unexpected{failure("down")}, healthOf(true), 2},
        {"failed the same way", Unexpected{failure("down")}, Unexpected{failure("down")}, healthOf(true), 0},
        {"back as it was", snapshotOf({"a1", "a2"}, {{"workers", S::partial, {}}}), std::vector{renamed},
         healthOf(true), 2},
        {"unhealthy", snapshotOf({"a1", "a2"}, {{"workers", S::partial, {}}}), std::vector{renamed}, healthOf(false),
         1},
        {"unhealthy as before", snapshotOf({"a1", "a2"}, {{"workers", S::partial, {}}}), std::vector{renamed},
         healthOf(false), 0},
    };
    computer(0).inventory = {snapshotOf({"a1"})};
    computer(0).agentRows = {std::vector{agentNamed("x")}};
    computer(1).inventory = {snapshotOf({"b1"})};
    refreshed(hosts, Feed::inventory | Feed::agents);
    int merges = 0;
    int ends = 0;
    // Tells the signals apart by the loading flag, which is already cleared when the refresh
    // reports its end.
    QObject::connect(&store, &MultiHostStore::changed, [&] { ++(store.isLoading() ? merges : ends); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        computer(0).inventory = {c.inventory};
        computer(0).agentRows = {c.agents};
        computer(0).health = {c.health};
        merges = ends = 0;
        const QDateTime readAt = wallNow();
        refreshed(hosts, Feed::inventory | Feed::agents);
        // The extra one is the signal at the start, sent when loading begins. A case with one
        // session more therefore gives 2 in all, and a case in which nothing changed gives 1.
        EXPECT_EQ(merges, 1 + c.merges) << "besides the refresh's start";
        EXPECT_EQ(ends, 1);
        // The end of the refresh tells the times of the reads that changed nothing else.
        EXPECT_EQ(store.inventoryUpdated().at(host(1).id), readAt);
        // The unified sessions have to carry the new time too, although none of Bravo's answers
        // gave a signal of its own.
        for (const UnifiedSession& session : store.unifiedSessions()) {
            if (session.host.id == host(1).id)
                EXPECT_EQ(session.lastUpdated, readAt);
        }
    }
    EXPECT_THAT(sessionIDs(), ElementsAre("Alpha:a1", "Alpha:a2", "Bravo:b1"));
    EXPECT_THAT(agentIDs(), ElementsAre("Alpha:x"));
    EXPECT_EQ(store.agents().front().agent->task, QStringLiteral("renamed"));

    // Saved in another order, computers that answer as before still follow it.
    const std::vector<Host> reordered{host(2), host(1), host(0)};
    // Nothing but the order differs here, so a store that skips unchanged answers altogether would
    // leave the rows as they stood. Charlie is first now but has no sessions to show.
    refreshed(reordered, Feed::inventory | Feed::agents);
    EXPECT_THAT(sessionIDs(), ElementsAre("Bravo:b1", "Alpha:a1", "Alpha:a2"));
}

TEST_F(MultiHostStoreTest, AHealthyAnswerAfterAnUnhealthyOneRestoresTheEntry)
{
    computer(0).health = {healthOf(false)};
    (void)started(store.refreshHealth({host(0)}));
    clock.settle();
    ASSERT_TRUE(store.isStale(host(0).id, "Health"));
    computer(0).health = {healthOf(true)};
    (void)started(store.refreshHealth({host(0)}));
    clock.settle();
    EXPECT_FALSE(store.isStale(host(0).id, "Health"));
    EXPECT_TRUE(store.health().contains(host(0).id));
    // This computer was never given to a refresh. The unhealthy answer gave it the offline state,
    // and the healthy one then lifts it to connected.
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
}

TEST_F(MultiHostStoreTest, OnlyTheNewestHealthReadIsMerged)
{
    // The first read would answer unhealthy at 2 s. The second starts at 0.5 s and answers healthy
    // at 3.5 s.
    computer(0).health = {healthOf(false), 2s};
    const auto first = started(store.refreshHealth({host(0)}));
    clock.advance(500ms);
    computer(0).health = {healthOf(true), 3s};
    const auto second = started(store.refreshHealth({host(0)}));
    clock.advance(2s);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(store.isStale(host(0).id, "Health"));
    // At 2.5 s the first answer has come and was dropped, so there is neither an issue nor an
    // entry; at 4.5 s the second one is in.
    EXPECT_FALSE(store.health().contains(host(0).id));
    clock.advance(2s);
    ASSERT_TRUE(second->done);
    EXPECT_TRUE(store.health().contains(host(0).id));
}

TEST_F(MultiHostStoreTest, AnInventoryRefreshSupersedesARunningHealthRead)
{
    // The health read would answer unhealthy at 3 s. The refresh starts at 1 s and has its own
    // healthy answer at 2 s, so without the rule the older read would overwrite the newer one a
    // second later.
    computer(0).health = {healthOf(false), 3s};
    const auto healthRead = started(store.refreshHealth({host(0)}));
    clock.advance(1s);
    computer(0).health = {healthOf(true), 1s};
    computer(0).inventory = {snapshotOf({"a1"}), 1s};
    const auto refresh = started(store.refresh({host(0)}, Feed::inventory));
    clock.advance(1s);
    EXPECT_TRUE(store.health().contains(host(0).id));
    clock.advance(5s);
    ASSERT_TRUE(healthRead->done);
    ASSERT_TRUE(refresh->done);
    // The health read's unhealthy answer came after the refresh began: dropped.
    EXPECT_TRUE(store.health().contains(host(0).id));
    EXPECT_FALSE(store.isStale(host(0).id, "Health"));
    EXPECT_EQ(stateOf(0), HostInventoryConnection::connected());
}

TEST_F(MultiHostStoreTest, InsideARefreshHealthLeavesTheStateToTheInventory)
{
    // The healthy answer comes a second before the inventory fails. The health entry is kept, but
    // the state follows the inventory, unlike after a health read on its own, where a healthy
    // answer ends offline.
    computer(0).inventory = {InventoryRead{Unexpected{failure("down")}}, 2s};
    computer(0).health = {healthOf(true), 1s};
    refreshed({host(0)}, Feed::inventory);
    EXPECT_EQ(stateOf(0), HostInventoryConnection::offline("down"));
    EXPECT_TRUE(store.health().contains(host(0).id));
}

class FakeRuntime : public RuntimeRefreshing {
public:
    // Stands in for the runtime store where a test needs to set the records directly. A refresh
    // only notes how many computers it was given and takes 4 s; it neither alters the records nor
    // signals, so a test changes held and emits changed itself.
    explicit FakeRuntime(VirtualClock& clock) : clock_(&clock.monotonic()) {}

    QCoro::Task<> refresh(std::vector<Host> hosts) override
    {
        refreshed.push_back(hosts.size());
        // Nobody cancels this token, so the wait always lasts its full 4 s. It is a named local
        // and so lives in the coroutine's frame across the wait.
        const CancellationToken never;
        co_await clock_->sleepFor(4s, never);
    }

    // Returns the records themselves and not a copy, which lets expectRowsShared compare addresses
    // with them.
    const std::vector<HostedRuntimeSession>& rows() const override { return held; }

    std::vector<std::size_t> refreshed;
    std::vector<HostedRuntimeSession> held;

private:
    MonotonicClock* clock_;
};

TEST_F(MultiHostStoreTest, TheRuntimeIsReadOnlyWhenAskedAndItsChangesArePassedOn)
{
    const auto runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    int changes = 0;
    QObject::connect(&withRuntime, &MultiHostStore::changed, [&] { ++changes; });
    // A signal of the runtime alone is passed on, without any refresh of the feeds.
    emit runtime->changed();
    EXPECT_EQ(changes, 1);

    const auto without = started(withRuntime.refresh(hosts, Feed::inventory));
    clock.advance(1s);
    EXPECT_TRUE(without->done);
    EXPECT_TRUE(runtime->refreshed.empty());

    const auto with = started(withRuntime.refresh(hosts, Feed::runtime));
    // The runtime takes 4 s, so after 3 s the refresh must still be open and loading: it waits for
    // the runtime as it does for the feeds.
    clock.advance(3s);
    EXPECT_FALSE(with->done);
    EXPECT_TRUE(withRuntime.isLoading());
    clock.advance(1s);
    EXPECT_TRUE(with->done);
    EXPECT_THAT(runtime->refreshed, ElementsAre(3u));
    EXPECT_FALSE(withRuntime.isLoading());
    EXPECT_EQ(withRuntime.runtime(), runtime);
}

RuntimeSession runtimeSessionNamed(const char* nativeId, std::initializer_list<const char*> aliases,
                                   const char* provider = "acp", double updatedAt = 1775000000000)
{
    RuntimeSession session;
    session.identity = {QStringLiteral("h"), QString::fromLatin1(provider), QString::fromLatin1(nativeId),
                        QStringLiteral("g1")};
    JSONValue::Array list;
    // The aliases go into the metadata as a JSON list, which is where the merge finds the ids that
    // tie a record to inventory and agent rows.
    for (const char* alias : aliases)
        list.emplace_back(alias);
    session.metadata = JSONValue::objectOf({{QStringLiteral("aliases"), JSONValue(list)}});
    session.createdAt = 1775000000000;
    session.updatedAt = updatedAt;
    session.active = true;
    return session;
}

// The unified sessions merged anew from everything the store holds, to hold its kept list against.
std::vector<UnifiedSession> mergedFromScratch(const MultiHostStore& store, const FakeRuntime& runtime)
{
    // Takes rows, times and staleness from the store under test, so this checks how the readings
    // are joined and kept, not whether they were read correctly.
    const auto stale = [&](const QUuid& id, const QString& feed) { return store.isStale(id, feed); };
    return UnifiedSessionProjection::merged(UnifiedSessionProjection::groups(
        store.sessions(), store.agents(), &runtime.rows(), stale, store.inventoryUpdated(), store.agentsUpdated()));
}

// Each session as its computer's name, its records' ids, and a letter for each stale feed.
std::vector<std::string> summaryLines(const std::vector<UnifiedSession>& sessions)
{
    std::vector<std::string> out;
    for (const UnifiedSession& session : sessions) {
        // Gives, for example, "Alpha:i1,a1,r1,A": an inventory row, an agent and a runtime record
        // joined into one session whose agents are stale. The order of the lines is that of the
        // list, so comparing them also checks the order.
        std::string line = session.host.name.toStdString() + ":";
        for (const auto& row : session.inventory)
            line += row.id.toStdString() + ",";
        for (const auto& row : session.agents)
            line += row.id.toStdString() + ",";
        for (const auto& record : session.runtimeRecords)
            line += record.identity.nativeId.toStdString() + ",";
        line += session.inventoryStale ? "S" : "";
        line += session.agentsStale ? "A" : "";
        line += session.runtimeStale ? "R" : "";
        out.push_back(line);
    }
    return out;
}

// Each session's summary line and the time it is dated.
std::vector<std::string> datedLines(const std::vector<UnifiedSession>& sessions)
{
    std::vector<std::string> lines = summaryLines(sessions);
    for (std::size_t at = 0; at < sessions.size(); ++at)
        lines[at] += " " + (sessions[at].lastUpdated ? sessions[at].lastUpdated->toString(Qt::ISODateWithMs)
                                                     : QStringLiteral("undated"))
                               .toStdString();
    return lines;
}

// Every row and record the list's sessions hold is the one the stores hold, never a copy of it: at
// fifty computers the copies came to more memory than the rows.
void expectRowsShared(const MultiHostStore& store, const FakeRuntime& runtime)
{
    // Gathers the addresses of the rows the stores hold. A session whose row is merely equal to
    // one of them, but lies elsewhere, is a copy and fails below.
    std::set<const void*> held;
    for (const HostedSession& row : store.sessions())
        held.insert(&*row.session);
    for (const HostedAgent& row : store.agents())
        held.insert(&*row.agent);
    for (const HostedRuntimeSession& row : runtime.rows())
        held.insert(&*row.session);
    for (const UnifiedSession& session : store.unifiedSessions()) {
        for (const InventorySession& row : session.inventory)
            EXPECT_TRUE(held.contains(&row)) << "inventory row " << row.id.toStdString();
        for (const AgentRow& row : session.agents)
            EXPECT_TRUE(held.contains(&row)) << "agent row " << row.id.toStdString();
        for (const RuntimeSession& record : session.runtimeRecords)
            EXPECT_TRUE(held.contains(&record)) << "runtime record " << record.identity.nativeId.toStdString();
    }
}

// After a change, the store's list is the one a merge from scratch gives, dates included, and a new
// revision exactly when `revised`.
void expectFullMerge(const MultiHostStore& store, const FakeRuntime& runtime, quint64& revision, bool revised)
{
    // The lines are compared before the whole sessions because a difference in them can be read at
    // once; the comparison after it also covers the fields that the lines leave out.
    EXPECT_EQ(datedLines(store.unifiedSessions()), datedLines(mergedFromScratch(store, runtime)));
    EXPECT_EQ(store.unifiedSessions(), mergedFromScratch(store, runtime));
    expectRowsShared(store, runtime);
    // Checked both ways: a change of more than the times must give a new revision, and a change of
    // the times alone must not. The caller's revision is then moved on, ready for the next change.
    EXPECT_EQ(store.sessionsRevision() != revision, revised);
    revision = store.sessionsRevision();
}

// A change of the runtime records, and whether the list it leaves is a new revision.
struct RecordsChange {
    const char* name;
    std::function<void(std::vector<HostedRuntimeSession>&)> change;
    bool revised = true;  // false: only the times of the reads moved
};

// Each change in turn, made to the records and told: each time the list is the full merge's.
void expectEachAsTheFullMerge(const MultiHostStore& store, FakeRuntime& runtime,
                              const std::vector<RecordsChange>& changes)
{
    quint64 revision = store.sessionsRevision();
    for (const RecordsChange& c : changes) {
        SCOPED_TRACE(c.name);
        // The records are changed in place, so the store hears of it only through the signal on
        // the next line. The changes add up, each starting from what the one before it left.
        c.change(runtime.held);
        emit runtime.changed();
        expectFullMerge(store, runtime, revision, c.revised);
    }
}

// The runtime store shared with the feed store: its records join the feeds' rows of the same
// computer, and a failed feed marks what it brought.
TEST_F(MultiHostStoreTest, UnifiedSessionsJoinTheFeedsWithTheRuntimeStoresRecords)
{
    std::map<QUuid, test::RecordingRuntime> services;
    // The subscript creates a service for each host, so that the factory's at() finds one even for
    // a computer whose sessions a test never sets.
    for (const Host& each : hosts)
        services[each.id];
    services[host(0).id].state->sessions = {runtimeSessionNamed("r1", {"a1"}),
                                            runtimeSessionNamed("launch", {"i1"}, "acp-launcher")};
    services[host(1).id].state->sessions = {runtimeSessionNamed("r2", {"i1"}, "acp", 1774000000000)};
    const auto runtime = std::make_shared<RuntimeStore>(
        std::make_shared<test::RecordingPersistence>(),
        [&services](const Host& each) -> std::shared_ptr<RuntimeServing> {
            return std::make_shared<test::RecordingRuntime>(services.at(each.id));
        },
        clock.monotonic());
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    EXPECT_TRUE(withRuntime.unifiedSessions().empty());

    computer(0).inventory = {snapshotOf({"i1", "i2"})};
    // The agent names i1 as an alias and the record r1 names a1, so r1 reaches the inventory row
    // only through the agent. Bravo's r2 also names i1, but that row belongs to another computer.
    AgentRow agent = agentNamed(QStringLiteral("a1"));
    agent.aliases = std::vector<QString>{QStringLiteral("i1")};
    computer(0).agentRows = {AgentsRead{std::vector<AgentRow>{agent}}};
    const auto summaries = [&] { return summaryLines(withRuntime.unifiedSessions()); };

    const auto read = started(withRuntime.refresh({host(0), host(1)}, Feed::inventory | Feed::agents | Feed::runtime));
    clock.advance(10s);
    ASSERT_TRUE(read->done);
    // The runtime record joins through the agent; the other computer's record, naming an alias of
    // this one, stays on its own; the launcher is no session.
    EXPECT_THAT(summaries(), ElementsAre("Alpha:i1,a1,r1,", "Bravo:r2,", "Alpha:i2,"));

    computer(0).agentRows = {AgentsRead{Unexpected{failure("down")}}};
    // Only the agents are read, and they fail. The agent's row stays in its session, which is
    // marked with an A, and sessions without an agent are not marked.
    const auto failed = started(withRuntime.refresh({host(0), host(1)}, Feed::agents));
    clock.advance(10s);
    ASSERT_TRUE(failed->done);
    EXPECT_THAT(summaries(), ElementsAre("Alpha:i1,a1,r1,A", "Bravo:r2,", "Alpha:i2,"));

    // The runtime store read on its own: the list follows without any read of the feeds.
    services[host(1).id].state->sessions = {runtimeSessionNamed("r2", {"i1"}, "acp", 1774000000000),
                                            runtimeSessionNamed("r3", {}, "acp", 1776000000000)};
    int changes = 0;
    QObject::connect(&withRuntime, &MultiHostStore::changed, [&] { ++changes; });
    // The runtime store is refreshed directly and not through the feed store, so the new list can
    // only come from its signal. The record r3 has the latest activity and goes to the head.
    const auto runtimeRead = started(runtime->refresh({host(0), host(1)}));
    clock.advance(10s);
    ASSERT_TRUE(runtimeRead->done);
    EXPECT_GT(changes, 0);
    EXPECT_THAT(summaries(), ElementsAre("Bravo:r3,", "Alpha:i1,a1,r1,A", "Bravo:r2,", "Alpha:i2,"));
}

// Each computer's list is merged again only when its own readings changed: after every step,
// whichever computer it touched, the list is the one a merge of all readings at once gives.
// The list read while one computer's rows are still on their way takes them in when they come.
TEST_F(MultiHostStoreTest, RowsThatArriveAfterTheListWasReadJoinIt)
{
    computer(0).inventory = {snapshotOf({"i1"})};
    computer(1).inventory = {snapshotOf({"i2", "i3"}), 1000ms};
    const auto read = started(store.refresh(hosts, Feed::inventory));
    clock.advance(500ms);
    // Asking here makes the store keep a list while Bravo's rows are still missing. What follows
    // checks that this list is brought up to date and not handed out again as it was.
    EXPECT_EQ(store.unifiedSessions().size(), 1u);
    clock.advance(1s);
    ASSERT_TRUE(read->done);
    EXPECT_EQ(store.unifiedSessions().size(), 3u);
}

// The feed store with a runtime beside it, and three computers' readings: the first computer's
// row joins its agent, which a runtime record joins; the second holds a row of the same id and a
// record of its own.
class MultiHostStoreWithRuntimeTest : public MultiHostStoreTest {
protected:
    // Gives five sessions: on Alpha i1 with its agent and r1, and i2 alone; on Bravo its own i1,
    // and i3 with r2; on Charlie i4.
    MultiHostStoreWithRuntimeTest()
    {
        AgentRow agent = agentNamed(QStringLiteral("a1"));
        agent.aliases = std::vector<QString>{QStringLiteral("i1")};
        computer(0).inventory = {snapshotOf({"i1", "i2"})};
        computer(0).agentRows = {AgentsRead{std::vector<AgentRow>{agent}}};
        computer(1).inventory = {snapshotOf({"i1", "i3"})};
        computer(2).inventory = {snapshotOf({"i4"})};
        runtime->held = {runtimeRecord(0, "r1", {"a1"}), runtimeRecord(1, "r2", {"i3"})};
    }

    void readAll(std::vector<Host> from, Feeds feeds)
    {
        const auto read = started(withRuntime.refresh(std::move(from), feeds));
        clock.advance(10s);
        ASSERT_TRUE(read->done);
    }

    // The first steps of the tables below.
    void readEveryComputer() { readAll(hosts, Feed::inventory | Feed::agents); }
    void readOneAgainWithARowMore()
    {
        computer(1).inventory = {snapshotOf({"i1", "i3", "i5"})};
        readAll(hosts, Feed::inventory);
    }

    // New, valid and dated at a fixed time, so records made in different steps differ only in what
    // the step gives them.
    HostedRuntimeSession runtimeRecord(int computer, const char* nativeId, std::initializer_list<const char*> aliases)
    {
        return HostedRuntimeSession{host(computer), runtimeSessionNamed(nativeId, aliases),
                                    QDateTime::fromMSecsSinceEpoch(1775000000000, Qt::UTC), false};
    }

    // Declared before the store that receives it. Its records are filled in by the constructor, so
    // the first reading already finds them.
    std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
};

TEST_F(MultiHostStoreWithRuntimeTest, TheKeptListIsTheFullMergeAfterEveryChangeOfOneComputer)
{
    const auto fromScratch = [&] { return mergedFromScratch(withRuntime, *runtime); };

    // The number of sessions is written out beside the comparison with the full merge, since both
    // sides could be wrong in the same way. After Bravo is forgotten, for example, Alpha has 2 and
    // Charlie 1, and Bravo's record r2, still held, makes 4.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t sessions;
        // The list held before is handed out again: nothing in it changed.
        bool sameList = false;
    };
    const Step steps[] = {
        {"every computer read", [&] { readEveryComputer(); }, 5},
        {"a word from the runtime with nothing changed", [&] { emit runtime->changed(); }, 5, true},
        {"one computer's inventory read again, a row more", [&] { readOneAgainWithARowMore(); },
         6},
        {"one computer's agents failing",
         [&] {
             computer(0).agentRows = {AgentsRead{Unexpected{failure("down")}}};
             readAll(hosts, Feed::agents);
         },
         6},
        {"a runtime record of one computer joining a row",
         [&] {
             runtime->held.push_back(runtimeRecord(2, "r3", {"i4"}));
             emit runtime->changed();
         },
         6},
        {"a runtime record of one computer gone stale",
         [&] {
             runtime->held[0].stale = true;
             emit runtime->changed();
         },
         6},
        {"a computer forgotten, its runtime record still held", [&] { readAll({host(0), host(2)}, Feed::inventory); },
         4},
        {"its runtime records gone too",
         [&] {
             std::erase_if(runtime->held, [&](const HostedRuntimeSession& row) { return row.host.id == host(1).id; });
             emit runtime->changed();
         },
         3},
        {"the forgotten computer read again", [&] { readAll(hosts, Feed::inventory); }, 6},
        {"one computer's inventory read empty",
         [&] {
             computer(1).inventory = {snapshotOf({})};
             readAll(hosts, Feed::inventory);
         },
         3},
        {"every computer's inventory read again at once, each changed",
         [&] {
             computer(0).inventory = {snapshotOf({"i1", "i2", "i6"})};
             computer(1).inventory = {snapshotOf({"i3"})};
             computer(2).inventory = {snapshotOf({"i4", "i7"})};
             readAll(hosts, Feed::inventory);
         },
         6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A reader keeps the list across the change: it stays as it was, the new one made apart.
        const std::shared_ptr<const std::vector<UnifiedSession>> held = withRuntime.sharedSessions();
        // A copy of the contents, not a second pointer: comparing the held list with itself would
        // pass even if the change had been written into it.
        const std::vector<UnifiedSession> heldAsItWas = *held;
        step.change();
        EXPECT_EQ(summaryLines(withRuntime.unifiedSessions()), summaryLines(fromScratch()));
        EXPECT_EQ(withRuntime.unifiedSessions().size(), step.sessions);
        expectRowsShared(withRuntime, *runtime);
        EXPECT_EQ(*held, heldAsItWas);
        // Compares the pointers and not the contents. When nothing changed, the very same list is
        // handed out, so a reader can tell by the pointer that there is nothing to draw again.
        EXPECT_EQ(withRuntime.sharedSessions() == held, step.sameList);
        EXPECT_EQ(&withRuntime.unifiedSessions(), withRuntime.sharedSessions().get());
    }
}

// What the list of every computer's holds of one computer.
std::vector<UnifiedSession> ofComputer(const std::vector<UnifiedSession>& sessions, const Host& host)
{
    // Keeps the order the sessions have in the full list, which the comparisons below rely on.
    std::vector<UnifiedSession> out;
    std::ranges::copy_if(sessions, std::back_inserter(out),
                         [&host](const UnifiedSession& session) { return session.host.id == host.id; });
    return out;
}

// One computer's sessions, asked for before the list of every computer's is made (which then takes
// them) and after it, are what that list holds of it, dates included; a change made between the
// asking and the list is never lost. A computer's revision grows with what its own sessions are
// merged from, and with nothing of another computer's or the times of its reads.
TEST_F(MultiHostStoreWithRuntimeTest, OneComputersSessionsAreWhatTheListOfEveryComputersHoldsOfIt)
{
    // A word from the runtime with nothing changed: the list of every computer's is made anew.
    const auto tellRuntime = [&] { emit runtime->changed(); };
    // Moves every record's time on by 30 s and changes nothing else, so only the dates of the
    // sessions may follow.
    const auto retimeRecords = [&] {
        for (HostedRuntimeSession& row : runtime->held)
            row.updated = row.updated.addSecs(30);
        emit runtime->changed();
    };

    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<int> revised;  // the computers whose revision grows
        // Runs after each computer's sessions were asked for and before the full list is, the gap
        // in which a kept result could go out of date unnoticed.
        std::function<void()> beforeTheList = {};
    };
    // The revision looks at what a computer's sessions are made from. Reading every computer again
    // with the same answers raises none, a row more on Bravo raises Bravo's alone, and a bare word
    // from this runtime raises all three, as nothing says whose records moved.
    const Step steps[] = {
        {"every computer read", [&] { readEveryComputer(); }, {0, 1, 2}},
        {"one computer's inventory read again, a row more", [&] { readOneAgainWithARowMore(); },
         {1}},
        {"every computer read again as it was", [&] { readAll(hosts, Feed::inventory | Feed::agents); }, {}},
        {"one computer's agents failing",
         [&] {
             computer(0).agentRows = {AgentsRead{Unexpected{failure("down")}}};
             readAll(hosts, Feed::agents);
         },
         {0}},
        // The runtime double tells no computer apart: a change of its records is one of every computer's.
        {"a runtime record of one computer joining a row",
         [&] {
             runtime->held.push_back(runtimeRecord(2, "r3", {"i4"}));
             emit runtime->changed();
         },
         {0, 1, 2}},
        {"the inventories read again as they were after the sessions were asked for",
         tellRuntime,
         {0, 1, 2},
         [&] { readAll(hosts, Feed::inventory); }},
        {"the runtime records read again after the sessions were asked for", tellRuntime, {0, 1, 2}, retimeRecords},
        {"one computer's inventory changed after the sessions were asked for",
         tellRuntime,
         {0, 1, 2},
         [&] {
             computer(2).inventory = {snapshotOf({"i4", "i6"})};
             readAll(hosts, Feed::inventory);
         }},
        {"a computer forgotten", [&] { readAll({host(0), host(2)}, Feed::inventory); }, {1}},
        {"the forgotten computer read again", [&] { readAll(hosts, Feed::inventory); }, {1}},
    };
    // Taken before anything was read, so the first step has to raise all three.
    std::map<int, quint64> revisions;
    for (int i = 0; i < 3; ++i)
        revisions[i] = withRuntime.sessionsRevision(host(i).id);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        std::map<int, std::vector<UnifiedSession>> asked;
        for (int i = 0; i < 3; ++i) {
            // The revision and the sessions are asked for before the full list is made in this
            // step, so they have to be brought up to date on their own.
            const quint64 revision = withRuntime.sessionsRevision(host(i).id);
            EXPECT_EQ(revision != revisions[i], step.revised.contains(i)) << "computer " << i;
            revisions[i] = revision;
            asked[i] = withRuntime.sessionsOf(host(i).id);
        }
        if (step.beforeTheList) {
            step.beforeTheList();
            // The change in between may raise revisions of its own. They are taken anew, so that
            // they are not counted against the next step.
            for (int i = 0; i < 3; ++i)
                revisions[i] = withRuntime.sessionsRevision(host(i).id);
        }
        const std::vector<UnifiedSession> all = mergedFromScratch(withRuntime, *runtime);
        EXPECT_EQ(datedLines(withRuntime.unifiedSessions()), datedLines(all));
        EXPECT_EQ(withRuntime.unifiedSessions(), all);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(host(i).name.toStdString());
            // With a change in between, the sessions asked for earlier are rightly out of date and
            // are not compared. Those asked for now, after the list, have to match in either case.
            if (!step.beforeTheList)
                EXPECT_EQ(datedLines(asked[i]), datedLines(ofComputer(all, host(i))));
            EXPECT_EQ(datedLines(withRuntime.sessionsOf(host(i).id)), datedLines(ofComputer(all, host(i))));
            EXPECT_EQ(withRuntime.sessionsOf(host(i).id), ofComputer(all, host(i)));
        }
    }
}

// A computer read for the first time is merged ahead of the list of every computer's, which then
// holds what a merge of every reading at once gives, whatever changed after the merge; a computer
// the list held before, or any once the list is made, is left for the list's own merge.
TEST_F(MultiHostStoreWithRuntimeTest, ComputersReadForTheFirstTimeAreMergedAheadOfTheList)
{
    const auto forget = [&] {
        // The runtime records go as well; a record left behind would keep the forgotten computer
        // in the list with a session of its own.
        std::erase_if(runtime->held, [&](const HostedRuntimeSession& row) { return row.host.id == host(1).id; });
        readAll({host(0), host(2)}, Feed::inventory);
    };
    const auto readAgain = [&] {
        runtime->held.push_back(runtimeRecord(1, "r2", {"i3"}));
        readAll(hosts, Feed::inventory);
    };
    // The computer forgotten is read again once the list has forgotten it, and merged ahead.
    const auto readAgainMergedAhead = [&] {
        (void)withRuntime.unifiedSessions();
        // The list asked for just before no longer holds the computer, and that is what makes this
        // reading count as a first one again.
        readAgain();
        EXPECT_TRUE(withRuntime.mergeAhead(host(1).id));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<int> mergedAhead;
        std::function<void()> afterMerging = {};
    };
    // In the first step no list exists yet, so all three are merged ahead. From then on the list
    // knows them, and only Bravo gets its turn again, once a list was made without it and it has
    // been read anew. A word from the runtime is no such reading.
    const Step steps[] = {
        {"every computer read", [&] { readEveryComputer(); }, {0, 1, 2}},
        {"one computer's inventory read again, a row more", [&] { readOneAgainWithARowMore(); }, {}},
        {"a computer forgotten, its runtime records too", forget, {}},
        {"a word from the runtime, the forgotten computer still unread", [&] { emit runtime->changed(); }, {}},
        {"the forgotten computer read again", readAgain, {1}},
        {"a computer read again, and again after it was merged ahead", forget, {},
         [&] {
             readAgainMergedAhead();
             // The inventory changes after the computer was merged ahead, so that result is
             // already out of date when the list is made and must not be taken into it as it is.
             computer(1).inventory = {snapshotOf({"i3"})};
             readAll(hosts, Feed::inventory);
         }},
        {"a computer read again, its runtime records changed after it was merged ahead", forget, {},
         [&] {
             readAgainMergedAhead();
             // Names i1, which Bravo's inventory no longer holds while Alpha's does. The record
             // has to become a session of its own on Bravo and not join the other computer's row.
             runtime->held.push_back(runtimeRecord(1, "r4", {"i1"}));
             emit runtime->changed();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(withRuntime.mergeAhead(host(i).id), step.mergedAhead.contains(i)) << "computer " << i;
        // Changes the readings between the merging ahead and the list, which must then hold the
        // changed readings.
        if (step.afterMerging)
            step.afterMerging();
        const std::vector<UnifiedSession> all = mergedFromScratch(withRuntime, *runtime);
        EXPECT_EQ(datedLines(withRuntime.unifiedSessions()), datedLines(all));
        EXPECT_EQ(withRuntime.unifiedSessions(), all);
        expectRowsShared(withRuntime, *runtime);
        // Asking for the list took in every computer, so nothing is left to be merged ahead.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(withRuntime.mergeAhead(host(i).id)) << "computer " << i << ", the list made";
    }
}

TEST_F(MultiHostStoreTest, ComputersReadAgainAsTheyWereAreDatedAsTheFullMergeDatesThem)
{
    const auto runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    const auto fromScratch = [&] { return mergedFromScratch(withRuntime, *runtime); };
    const auto readAll = [&](Feeds feeds) {
        const auto read = started(withRuntime.refresh(hosts, feeds));
        clock.advance(10s);
        ASSERT_TRUE(read->done);
    };
    // Takes the time as a parameter, since this test is about which date wins when a session joins
    // rows and records read at different times.
    const auto record = [&](int computer, const char* nativeId, const char* alias, QDateTime updated) {
        return HostedRuntimeSession{host(computer), runtimeSessionNamed(nativeId, {alias}), std::move(updated), false};
    };
    AgentRow agent = agentNamed(QStringLiteral("a1"));
    agent.aliases = std::vector<QString>{QStringLiteral("i1")};
    computer(0).inventory = {snapshotOf({"i1", "i2"})};
    computer(0).agentRows = {AgentsRead{std::vector<AgentRow>{agent, agentNamed("a2")}}};
    computer(1).inventory = {snapshotOf({"i3", "i4"})};
    computer(2).inventory = {snapshotOf({})};
    // Equal to the time of the first reading, since that has no delay. The next one comes 10 s
    // later, so a record dated 5 s after this is newer than the first reading and older than the
    // second.
    const QDateTime firstRead = wallNow();
    // Between the first read and the next, long after every read, and undated.
    runtime->held = {record(0, "r1", "i2", firstRead.addSecs(5)), record(1, "r2", "i3", firstRead.addYears(5)),
                     record(1, "r3", "i4", QDateTime()), record(2, "r4", "r4", firstRead.addSecs(5))};

    struct Step {
        const char* name;
        Feeds feeds;
    };
    const Step steps[] = {
        {"every computer read again as it was", Feed::inventory | Feed::agents},
        {"only the inventories read again", Feed::inventory},
        {"only the agents read again", Feed::agents},
    };
    readAll(Feed::inventory | Feed::agents);
    // Taken after the first reading. Every repeat in the table has to leave it as it is, although
    // the dates of the sessions move.
    const quint64 revision = withRuntime.sessionsRevision();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The feeds are read apart as well, because inventory and agents have their own times: a2
        // has no inventory row, and r4 belongs to a computer without any rows.
        readAll(step.feeds);
        EXPECT_EQ(datedLines(withRuntime.unifiedSessions()), datedLines(fromScratch()));
        EXPECT_EQ(withRuntime.unifiedSessions(), fromScratch());
        EXPECT_EQ(withRuntime.sessionsRevision(), revision) << "only the times of the reads moved";
    }

    // Anything more than the times is a new revision.
    computer(1).inventory = {snapshotOf({"i3"})};
    readAll(Feed::inventory);
    EXPECT_GT(withRuntime.sessionsRevision(), revision);
    EXPECT_EQ(datedLines(withRuntime.unifiedSessions()), datedLines(fromScratch()));
    const quint64 afterRow = withRuntime.sessionsRevision();
    runtime->held[0].stale = true;
    emit runtime->changed();
    EXPECT_GT(withRuntime.sessionsRevision(), afterRow);
}

// Runtime records read again as they were move only their times: the computers' sessions are kept
// and dated anew, as a merge from scratch dates them.
TEST_F(MultiHostStoreTest, RuntimeRecordsReadAgainAsTheyWereAreDatedAsTheFullMergeDatesThem)
{
    const auto runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    const auto record = [&](int computer, const char* nativeId, const char* alias, QDateTime updated) {
        return HostedRuntimeSession{host(computer), runtimeSessionNamed(nativeId, {alias}), std::move(updated), false};
    };
    const QDateTime readAt = readInventoriesInto(withRuntime);
    // The helper's fatal check does not end this test, and without the readings the steps below
    // would mean nothing.
    if (HasFatalFailure())
        return;
    runtime->held = {record(0, "r1", "i2", readAt.addSecs(-5)), record(0, "r5", "r5", readAt.addSecs(-5)),
                     record(1, "r2", "i3", QDateTime()), record(2, "r4", "r4", readAt.addSecs(-5))};
    // Tells the store of the records before the revision is first noted, so that their arrival is
    // not taken for the first step's change.
    emit runtime->changed();
    using Rows = std::vector<HostedRuntimeSession>;
    // Revised: more than the times moved.
    expectEachAsTheFullMerge(withRuntime, *runtime, {
        {"every record read again later",
         [&](Rows& rows) {
             // The undated record r2 is passed over, because a later step dates it for the first
             // time.
             for (HostedRuntimeSession& row : rows)
                 if (row.updated.isValid())
                     row.updated = readAt.addSecs(30);
         },
         false},
        {"one computer's records read again",
         [&](Rows& rows) { rows[0].updated = rows[1].updated = readAt.addSecs(60); }, false},
        {"a record dated before the inventory's read", [&](Rows& rows) { rows[3].updated = readAt.addSecs(-60); },
         false},
        {"a record dated for the first time", [&](Rows& rows) { rows[2].updated = readAt.addSecs(90); }, false},
        {"a record no longer dated", [&](Rows& rows) { rows[0].updated = QDateTime(); }, false},
        {"a record gone stale", [](Rows& rows) { rows[3].stale = true; }, true},
        {"a record changed", [](Rows& rows) { rows[1].session.edit().active = false; }, true},
    });
}

// Runtime records that say more than before but join as before (a session that put out text, one
// now waiting on its owner) keep their sessions, which take the new records: the list is the one a
// merge from scratch gives, in its order, after every change of what the records say and of what
// joins them.
TEST_F(MultiHostStoreTest, RuntimeRecordsThatSayMoreAreListedAsTheFullMergeListsThem)
{
    const auto runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    const QDateTime readAt = readInventoriesInto(withRuntime);
    if (HasFatalFailure())
        return;
    // Takes the activity as a parameter: it sets the order of the sessions, which is what most
    // steps below move.
    const auto record = [&](int computer, const char* nativeId, std::initializer_list<const char*> aliases,
                            double updatedAt) {
        return HostedRuntimeSession{host(computer), runtimeSessionNamed(nativeId, aliases, "acp", updatedAt),
                                    readAt.addSecs(-5), false};
    };
    // r6 and r7 share an alias that joins nothing: once their activity is the same, only the order
    // of their records tells them apart.
    runtime->held = {record(0, "r1", {"i2"}, 1775000001000), record(0, "r5", {"r5"}, 1775000002000),
                     record(0, "r6", {"process:codex:7"}, 1775000003000),
                     record(0, "r7", {"process:codex:7"}, 1775000004000), record(1, "r2", {"i3"}, 1775000005000),
                     record(2, "r4", {"r4"}, 1775000006000)};
    emit runtime->changed();
    // The list has to be right, and already made, before the first change. The steps then test how
    // the kept sessions are carried on and not how they are first merged.
    ASSERT_EQ(summaryLines(withRuntime.unifiedSessions()), summaryLines(mergedFromScratch(withRuntime, *runtime)));
    using Rows = std::vector<HostedRuntimeSession>;
    const auto withMember = [](RuntimeSession& session, const char* name, JSONValue value) {
        // Copies the members, puts one in or replaces it, and sets the whole back, so that the
        // others, above all the aliases, stay as they were. The metadata must already be an
        // object.
        JSONValue::Object members = *session.metadata.object();
        members.insert_or_assign(QString::fromLatin1(name), std::move(value));
        session.metadata = JSONValue(std::move(members));
    };
    expectEachAsTheFullMerge(withRuntime, *runtime, {
        {"a session's activity, which takes it to the head",
         [](Rows& rows) { rows[0].session.edit().updatedAt = 1775000009000; }},
        {"a session waiting on its owner",
         [&](Rows& rows) {
             withMember(rows[1].session.edit(), "state", JSONValue(QStringLiteral("waiting-on-user")));
         }},
        {"no longer waiting",
         [&](Rows& rows) { withMember(rows[1].session.edit(), "state", JSONValue(QStringLiteral("running"))); }},
        {"a record ended and read later",
         [&](Rows& rows) {
             // Changes what the record says and its time together, so the store may not treat it
             // as a mere rereading.
             rows[4].session.edit().active = false;
             rows[4].updated = readAt.addSecs(30);
         }},
        {"records of every computer at once",
         [](Rows& rows) {
             // The same minute added to each keeps their order. It leaves r6 at 1775000063000 and
             // r7 at 1775000064000, and the next step raises r6 to r7's value to make the tie.
             for (HostedRuntimeSession& row : rows)
                 row.session.edit().updatedAt += 60000;
         }},
        {"two sessions whose activity now ties",
         [](Rows& rows) { rows[2].session.edit().updatedAt = rows[3].session->updatedAt; }},
        {"the tie broken again", [](Rows& rows) { rows[3].session.edit().updatedAt += 1000; }},
        {"a record that now joins an inventory row",
         [&](Rows& rows) {
             // Until now r5 named only itself. With this alias it joins the inventory row i1, so
             // two sessions become one and the kept sessions can no longer simply take the new
             // record.
             withMember(rows[1].session.edit(), "aliases",
                        JSONValue(JSONValue::Array{JSONValue(QStringLiteral("i1"))}));
         }},
        {"a record now a launcher, left out",
         [&](Rows& rows) { withMember(rows[5].session.edit(), "kind", JSONValue(QStringLiteral("launcher"))); }},
        {"and a session again",
         [&](Rows& rows) { withMember(rows[5].session.edit(), "kind", JSONValue(QStringLiteral("run"))); }},
        {"a second record of one session",
         [](Rows& rows) {
             // Copied out before the insertion, which may move the vector's elements. It goes in
             // right behind the record it repeats, so in the steps after this index 2 is the copy
             // and the later records have moved up by one.
             HostedRuntimeSession again = rows[1];
             again.session.edit().updatedAt += 500;
             rows.insert(rows.begin() + 2, std::move(again));
         }},
        {"that record restated", [](Rows& rows) { rows[2].session.edit().updatedAt += 500; }},
        {"that record read later", [&](Rows& rows) { rows[2].updated = readAt.addSecs(45); }, false},
        {"then every record read again at one time",
         [&](Rows& rows) {
             // Ends with one common time for every record, the undated case having been left to
             // the test before this one.
             for (HostedRuntimeSession& row : rows)
                 row.updated = readAt.addSecs(75);
         },
         false},
    });
}

// Inventory and agent rows read again saying more (a session's activity, its state) but joining as
// before keep their computer's sessions, which take the new rows: after every change of what the
// rows say and of what joins them, the list is the one a merge from scratch gives, in its order.
TEST_F(MultiHostStoreTest, RowsThatSayMoreAreListedAsTheFullMergeListsThem)
{
    const auto runtime = std::make_shared<FakeRuntime>(clock);
    MultiHostStore withRuntime{agentsFactory(), runtime, inventoryFactory(), clock.wall()};
    const auto fromScratch = [&] { return mergedFromScratch(withRuntime, *runtime); };
    const auto activeAt = [](InventorySession row, double at) {
        row.lastActivityTs = at;
        return row;
    };
    // x1 and x2 share an alias that joins nothing: once their activity is the same, only the order
    // of their rows tells them apart.
    InventorySession x1 = activeAt(sessionNamed(QStringLiteral("x1")), 1775000001);
    InventorySession x2 = activeAt(sessionNamed(QStringLiteral("x2")), 1775000002);
    x1.aliases = x2.aliases = std::vector<QString>{QStringLiteral("process:codex:9")};
    // The answers are kept here and not in the computers, so the changes add up from case to case,
    // and readAll hands out a fresh copy of the whole each time.
    std::vector<InventorySnapshot> inventories(3);
    inventories[0].sessions = {activeAt(sessionNamed(QStringLiteral("i1")), 1775000003),
                               activeAt(sessionNamed(QStringLiteral("i2")), 1775000004), x1, x2};
    inventories[1].sessions = {activeAt(sessionNamed(QStringLiteral("i3")), 1775000005)};
    std::vector<std::vector<AgentRow>> agents(3);
    agents[0] = {agentNamed(QStringLiteral("a1")), agentNamed(QStringLiteral("a2"))};
    // Ties the agent a1 to the row i1, while a2 and a3 stand alone, so both kinds of agent row are
    // changed below.
    agents[0][0].aliases = std::vector<QString>{QStringLiteral("i1")};
    agents[2] = {agentNamed(QStringLiteral("a3"))};
    runtime->held = {HostedRuntimeSession{host(1), runtimeSessionNamed("r1", {"i3"}), wallNow(), false}};
    const auto readAll = [&] {
        for (int i = 0; i < 3; ++i) {
            computer(i).inventory = {inventories[std::size_t(i)]};
            computer(i).agentRows = {AgentsRead{agents[std::size_t(i)]}};
        }
        // Every computer is read again for each change, so the ones that did not change have to
        // keep their sessions while the changed one takes its new rows.
        refreshedIn(withRuntime, hosts, Feed::inventory | Feed::agents);
    };
    readAll();
    ASSERT_EQ(summaryLines(withRuntime.unifiedSessions()), summaryLines(fromScratch()));
    quint64 revision = withRuntime.sessionsRevision();

    // In this order: i1, i2, x1 and x2. The cases use these indices, and two of them matter for
    // what follows: rows[0] and rows[1] are swapped in one case, so the one after it turns i1 and
    // not i2 into a bare process.
    std::vector<InventorySession>& rows = inventories[0].sessions;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a row's activity, which takes it to the head", [&] { rows[1].lastActivityTs = 1775000009; }},
        {"a row waiting on its owner", [&] { rows[0].state = InventoryState::waitingOnUser; }},
        {"an agent row joined to it says more", [&] { agents[0][0].lastActivityAt = 1775000010; }},
        {"an agent row alone says more", [&] { agents[2][0].state = AgentState::waitingOnUser; }},
        {"rows of every computer at once",
         [&] {
             // Sixty seconds for every row of every computer. A row without an activity counts
             // from 0 here.
             for (InventorySnapshot& inventory : inventories)
                 for (InventorySession& row : inventory.sessions)
                     row.lastActivityTs = row.lastActivityTs.value_or(0) + 60;
         }},
        {"a row and a runtime record joined to it at once",
         [&] {
             inventories[1].sessions[0].title = QStringLiteral("renamed");
             // No signal is sent for this record. The list made after the refresh has to hold both
             // the renamed row and the changed record.
             runtime->held[0].session.edit().updatedAt += 1000;
         }},
        {"two rows whose activity now ties", [&] { rows[2].lastActivityTs = rows[3].lastActivityTs; }},
        {"the tie broken again", [&] { rows[3].lastActivityTs = *rows[3].lastActivityTs + 1; }},
        {"a row that now joins another", [&] { rows[1].aliases = std::vector<QString>{QStringLiteral("i1")}; }},
        {"rows read in another order", [&] { std::swap(rows[0], rows[1]); }},
        {"a row now a bare process", [&] { rows[1].kind = InventoryKind::detectedProcess; }},
        {"a row gone and another new", [&] { rows[3] = sessionNamed(QStringLiteral("i9")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        readAll();
        if (HasFatalFailure())
            return;
        // Each case changes more than times, the mere change of order included, so each has to
        // give a new revision.
        expectFullMerge(withRuntime, *runtime, revision, true);
    }
}

// The sample computer and a real gateway over TLS, through the gateway client.
class MultiHostStoreOnGatewayTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        if (HasFatalFailure())
            return;
        // The gateway's own certificate is given as the verified one before any request is made,
        // so the TLS connections to it can be accepted.
        ASSERT_TRUE(hub.selectVerifiedLocal(local, gateway->certificate(test::GatewayDouble::Certificate::pinned),
                                            QUuid::createUuid()));
        // The token is stored under the computer's id in upper case, the key the client's requests
        // will look for. Storing is asynchronous, so the set-up waits for it; otherwise the first
        // read could go out without a token.
        const auto stored = started(secrets->set(gateway->token(), upperUuidText(local.id)));
        ASSERT_TRUE(test::spinUntil([&] { return stored->done; }));
    }

    // A new client for each request of the store, all over the same secrets and the same transport
    // hub.
    std::shared_ptr<RavlinFeedsClient> clientFor(const Host& host)
    {
        return std::make_shared<RavlinFeedsClient>(RavlinAPI(host, secrets, hub.dataTransport(host)), clock.wall());
    }

    VirtualClock clock{VirtualClock::defaultWallStart(), 2000ms};
    MacGatewayTransportHub hub{clock.monotonic()};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    // The address is asked for while the members are being built, so the gateway has to exist by
    // the end of the base class's constructor, before any SetUp runs.
    Host local{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(test::GatewayDouble::Listener::gateway)};
    MultiHostStore store{[this](const Host& host) -> std::shared_ptr<AgentsServing> { return clientFor(host); },
                         nullptr,
                         [this](const Host& host) -> std::shared_ptr<InventoryServing> { return clientFor(host); },
                         clock.wall()};
};

TEST_F(MultiHostStoreOnGatewayTest, ReadsTheSampleComputerAndALiveGateway)
{
    const auto done = started(store.refresh({Host::demo(), local}, Feed::inventory | Feed::agents));
    // The replies come over real sockets and not by the virtual clock, so this runs the event loop
    // until the refresh ends, for 20 s at most.
    ASSERT_TRUE(test::spinUntil([&] { return done->done; }, 20s));
    EXPECT_EQ(store.connectionStates().at(Host::demo().id), HostInventoryConnection::connected());
    EXPECT_EQ(store.connectionStates().at(local.id), HostInventoryConnection::connected());
    EXPECT_TRUE(store.health().contains(Host::demo().id));
    EXPECT_TRUE(store.health().contains(local.id));
    ASSERT_FALSE(store.sessions().empty());
    EXPECT_EQ(store.sessions().front().host, Host::demo());
    EXPECT_FALSE(store.agents().empty());
    // The double reports its workers as partly observed.
    ASSERT_EQ(store.issues().size(), 1u);
    EXPECT_EQ(store.issues()[0].feed, "Inventory coverage: workers");

    // The two feeds are made to fail in different ways: the inventory by its status, and the
    // agents by a reply that is proper JSON but has null where the list belongs. Both have to end
    // as a stale feed.
    gateway->script(QJsonObject{{"path", "/v1/sessions/inventory"}, {"reply", QJsonObject{{"status", 503}}}});
    gateway->script(QJsonObject{{"path", "/v1/agents"},
                                {"reply", QJsonObject{{"json", QJsonObject{{"agents", QJsonValue::Null}}}}}});
    const auto failed = started(store.refresh({Host::demo(), local}, Feed::inventory | Feed::agents));
    ASSERT_TRUE(test::spinUntil([&] { return failed->done; }, 20s));
    const auto state = store.connectionStates().at(local.id);
    EXPECT_EQ(state.kind(), Kind::offline);
    // Only that there is a reason is checked, since its wording comes from the client and not from
    // the store.
    EXPECT_FALSE(state.reason().isEmpty());
    EXPECT_TRUE(store.isStale(local.id, "Sessions"));
    EXPECT_TRUE(store.isStale(local.id, "Agents"));
    // The sample computer was read in the same refresh and is not touched by the gateway's
    // failure.
    EXPECT_FALSE(store.isStale(Host::demo().id, "Sessions"));
}

// The inventory of `count` sessions, named "<prefix>-<n>".
QJsonObject inventoryOf(int count, const QString& prefix)
{
    QJsonArray sessions;
    for (int i = 0; i < count; ++i) {
        sessions.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(prefix).arg(i)},
                                    {"kind", "worker"},
                                    {"engine", QJsonObject{{"id", "codex"}, {"label", "Codex"}}},
                                    {"title", "Refactor the billing module"},
                                    {"status", "working"}});
    }
    // The outer json member tells the double to send what is inside it as the reply's body, as
    // opposed to a bare status.
    return QJsonObject{{"json", QJsonObject{{"sessions", sessions}}}};
}

// A refresh overtaken while its inventory reply is still being decoded (on a worker the test
// holds) applies nothing of it: only the newer refresh's rows are ever shown.
TEST_F(MultiHostStoreOnGatewayTest, AReadOvertakenWhileItsReplyDecodesAppliesNothing)
{
    constexpr int longInventory = 2500;  // well past the length decoded off the main thread
    std::vector<std::size_t> shown;
    // Notes the number of rows at every signal, so that even a brief showing of the overtaken rows
    // would be found afterwards.
    QObject::connect(&store, &MultiHostStore::changed, [&] { shown.push_back(store.sessions().size()); });
    // Two replies are scripted for one path, and the first request takes the long one. The second
    // refresh must therefore not start before that request was answered, which is what the wait
    // below makes sure of.
    gateway->script(QJsonObject{{"path", "/v1/sessions/inventory"}, {"reply", inventoryOf(longInventory, "old")}});
    gateway->script(QJsonObject{{"path", "/v1/sessions/inventory"}, {"reply", inventoryOf(1, "new")}});

    // Held from before the first refresh, so the long reply cannot be decoded before the second
    // refresh has begun.
    test::HeldWorkers held;
    const auto first = started(store.refresh({local}, Feed::inventory));
    // The short health reply holds a place in line too, until its own turn, and the inventory
    // request may not even be answered by then. The inventory reply is in line, on a worker, once
    // a place is held beside the health's or after the health is in; the next request can then
    // only get the new reply.
    ASSERT_TRUE(test::spinUntil([&] {
        const std::size_t inLine = ArrivalLine::replies().waiting();
        return inLine >= 2 || (inLine == 1 && store.health().contains(local.id));
    }));
    // Started while the first reply is still undecoded. The workers are let go only after this, so
    // the old rows are finished when a newer refresh already stands.
    const auto second = started(store.refresh({local}, Feed::inventory));
    held.release();
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }));

    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions()[0].session->id, "new-0");
    // The final row alone would not show that the 2,500 old ones were never listed in between, so
    // every count noted on the way is checked.
    EXPECT_THAT(shown, ::testing::Not(::testing::Contains(std::size_t(longInventory))));
    EXPECT_EQ(store.connectionStates().at(local.id), HostInventoryConnection::connected());
}

} // namespace
} // namespace pelorin
