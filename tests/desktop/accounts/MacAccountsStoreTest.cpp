// The accounts store over a scripted computer on a virtual clock: the identity rule, the second
// pair of reads, the checks of each feed and the usage acceptance at their limits, and what a
// failed, overtaken or cancelled load leaves on screen.

#include "desktop/accounts/MacAccountsStore.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeMacAccounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace pelorin::accounts_store_test {

namespace {

using accounts_feed_test::FakeMacAccounts;
using accounts_feed_test::feedFailure;
using namespace std::chrono_literals;

// Written in upper case on purpose: host ids are compared exactly, and the cases that turn one of
// them into lower case expect the reading to be refused.
const QString gatewayHost = QStringLiteral("5B0E7C1A-3D2F-4A6B-9C8D-1E2F3A4B5C6D");
// For the device id the form matters and not the case. The same id in upper case is accepted,
// while a text that is no UUID is refused.
const QString deviceID = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// The sentence that goes with a stale reading. The store's wording is compared in full, so a
// change of text there has to be made here too.
const QString unreachable = QStringLiteral(
    "This computer could not be reached. The last account reading is shown as stale. Current allowance was not "
    "assumed.");
// The sentence for a load that ends with nothing to show, whether a check was breached or a read
// failed with no earlier reading to fall back on.
const QString unverified = QStringLiteral(
    "Accounts could not be verified for this connection. Check access and the computer address, then refresh.");
// The usage read itself failed. The next sentence is for an answer that did arrive but broke a
// limit; both leave the reading without usage.
const QString usageUnread = QStringLiteral("Usage data could not be read. Allowance was not assumed from a missing reading.");
const QString usageRefused =
    QStringLiteral("Usage data was returned in a shape this Desk will not display. Allowance was not assumed.");
// A valid usage answer with no lanes is kept in the reading and gets this note, so an empty answer
// is told apart from a missing one.
const QString noUsageSources = QStringLiteral("No usage sources on this computer yet");

// A failed read as opposed to a breached check: with a reading of the same computer on screen it
// leads to stale, not to unverified.
const MacAccountsFailure offline{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}};

DeviceAccessReceipt ownerReceipt()
{
    return DeviceAccessReceipt{gatewayHost, QStringLiteral("owner"), std::nullopt};
}

DeviceAccessReceipt deviceReceipt()
{
    return DeviceAccessReceipt{gatewayHost, QStringLiteral("device"),
                               PairedDevice{deviceID, QStringLiteral("Travel laptop"),
                                            QStringLiteral("2026-11-02T09:00:00.000Z"), std::nullopt}};
}

// Ready, protocol version 1, the gateway's host id and both capabilities are what the identity
// rule asks of the status. The rule's cases spoil one of them at a time.
RuntimeStatus readyStatus()
{
    return RuntimeStatus{true, 1, gatewayHost, RuntimeStatus::Capabilities{true, true}};
}

ProviderCatalogEntry catalogEntry(const QString& id)
{
    return ProviderCatalogEntry{id, id, id, QStringLiteral("existing"), QString(), QString()};
}

// The provider has to be the id of a catalogue entry, or the whole reading is refused. The
// remaining values are ordinary ones that none of the cases here change.
ProviderAccount providerAccount(const QString& id, const QString& provider)
{
    ProviderAccount account;
    account.id = id;
    account.provider = provider;
    account.label = id;
    account.installation.status = QStringLiteral("installed");
    account.login.status = QStringLiteral("ready");
    account.funding = QStringLiteral("subscription");
    account.execution.status = QStringLiteral("available");
    account.quota.status = QStringLiteral("unknown");
    return account;
}

// The first entry is codex and the others are numbered from 1, so catalogue(64, 128) holds codex,
// provider-1 to provider-63 and account-0 to account-127. The accounts all belong to codex, which
// lets either count be moved over its limit without touching the other.
ProviderCatalogResponse catalogue(int entries = 2, int accounts = 1)
{
    ProviderCatalogResponse reply;
    reply.protocolVersion = 1;
    reply.hostId = gatewayHost;
    reply.launcher = RuntimeIdentity{gatewayHost, QStringLiteral("acp-launcher"), QStringLiteral("acp"),
                                     QStringLiteral("boot-1")};
    reply.catalog.push_back(catalogEntry(QStringLiteral("codex")));
    for (int i = 1; i < entries; ++i)
        reply.catalog.push_back(catalogEntry(QStringLiteral("provider-%1").arg(i)));
    for (int i = 0; i < accounts; ++i)
        reply.accounts.push_back(providerAccount(QStringLiteral("account-%1").arg(i), QStringLiteral("codex")));
    return reply;
}

CodexAccount codexAccount(const QString& id)
{
    CodexAccount account;
    account.accountId = id;
    account.label = id;
    account.state = QStringLiteral("connected");
    account.connected = true;
    // The launcher repeats the account's id as its native id and the gateway's id as its host. The
    // store checks provider, native id, host and generation, and each has a case below that breaks
    // it alone.
    account.launcher = RuntimeIdentity{gatewayHost, QStringLiteral("codex-account"), id, QStringLiteral("session-1")};
    return account;
}

// Ids run from codex-0 upwards and do not repeat, so a reply of 129 accounts is refused for its
// size and not for a duplicate.
CodexAccountsResponse codexReply(int accounts = 1)
{
    CodexAccountsResponse reply{1, gatewayHost, {}};
    for (int i = 0; i < accounts; ++i)
        reply.accounts.push_back(codexAccount(QStringLiteral("codex-%1").arg(i)));
    return reply;
}

// The names are distinct as well, since two managed accounts of one name are refused.
ManagedLaunchOptions managedReply(int accounts = 2)
{
    ManagedLaunchOptions options;
    for (int i = 0; i < accounts; ++i)
        options.accounts.push_back({QStringLiteral("zorevu-%1").arg(i), std::nullopt});
    options.modelSelection = QStringLiteral("account");
    return options;
}

// A lane inside every limit the usage cases probe: short id and label, no windows and a finite
// reading time.
FuelLane fuelLane(const QString& id)
{
    FuelLane lane;
    lane.id = id;
    lane.label = QStringLiteral("Lane ") + id;
    lane.kind = FuelLaneKind::subscription;
    lane.status = FuelLaneStatus::ok;
    lane.fetchedAt = 1.79e12;
    return lane;
}

// Lanes are named lane-0, lane-1 and so on. With a count of 0 the answer is still valid, and the
// store adds its note about missing sources.
FuelSnapshot usageReply(int lanes = 1)
{
    FuelSnapshot snapshot;
    for (int i = 0; i < lanes; ++i)
        snapshot.lanes.push_back(fuelLane(QStringLiteral("lane-%1").arg(i)));
    snapshot.generatedAt = 1.79e12;
    return snapshot;
}

// How a finished load left the store.
enum class State { fresh, stale, unverified };

const char* nameOf(State state)
{
    // Indexed by the value of State, so the names must stay in the order of the enumerators, and a
    // new state needs a name here or the lookup runs past the end. EXPECT_EQ compares two const
    // char* as pointers, which is why both sides of a check take their text from this table and
    // not from literals of their own.
    constexpr const char* names[] = {"fresh", "stale", "unverified"};
    return names[static_cast<int>(state)];
}

// One store lives through a whole test, so a case in a loop begins with whatever the previous case
// left on screen. Most loops therefore refresh to a good reading first and then apply their
// change.
class MacAccountsStoreTest : public ::testing::Test {
protected:
    MacAccountsStoreTest()
    {
        healthy(*fake);
        // Counts the store's notifications, which shows that an overtaken load stays silent even
        // where the snapshot would look the same afterwards.
        QObject::connect(&store, &MacAccountsStore::changed, [this] { ++changes; });
    }

    // Whatever still waits on the clock is run here, while the store and the fake that it uses
    // exist.
    ~MacAccountsStoreTest() override { clock.settle(); }

    // Every feed answers a reading that passes every check.
    static void healthy(FakeMacAccounts& feeds)
    {
        // standing is the answer for calls that have nothing scripted. answer() queues a result
        // for one call and hold() keeps one call open until it is released, so a test can steer
        // single requests of a load and leave the rest to these values.
        feeds.receipts->standing = ownerReceipt();
        feeds.statuses->standing = readyStatus();
        feeds.catalogues->standing = catalogue();
        feeds.codex->standing = codexReply();
        feeds.managed->standing = managedReply();
        feeds.usage->standing = usageReply();
    }

    // In whole milliseconds and UTC. The tests compare it for equality with observedAt and
    // disconnectedAt, so it has to be taken before the clock is moved on.
    QDateTime wallNow() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }

    MacAccountsStore::IsCurrent currentCheck()
    {
        // Reads the flag when the store asks and not when the check is made, so a test can
        // withdraw its interest while a load is waiting.
        return [this] { return current; };
    }

    // A load with a fresh admission, run until it has nothing left to wait for.
    std::shared_ptr<test::Outcome<void>> start(const Host& computer, CancellationToken cancel = {})
    {
        // beginRefresh() gives the admission and load() spends it. Settling runs the load as far
        // as it can go; with a held request it comes back unfinished, which the tests use to look
        // at the store halfway.
        auto outcome = test::started(store.load(store.beginRefresh(), computer, fake, currentCheck(), cancel));
        clock.settle();
        return outcome;
    }

    void refresh(const Host& computer)
    {
        const auto outcome = start(computer);
        // A failure here ends this helper and not the test that called it. With a held request use
        // start() instead, as this check would fail.
        ASSERT_TRUE(outcome->done) << "the load still waits";
    }
    void refresh() { refresh(host); }

    // Derives the state from the snapshot and checks the sentence that belongs to it, so each use
    // also verifies that the two agree. It is meant for after a load: following a bare
    // beginRefresh() the sentence is already cleared while a stale snapshot remains, and the check
    // would fail.
    State state() const
    {
        EXPECT_FALSE(store.loading());
        if (store.snapshot() && !store.snapshot()->disconnectedAt) {
            EXPECT_EQ(store.message(), std::nullopt);
            return State::fresh;
        }
        if (store.snapshot()) {
            EXPECT_EQ(store.message(), unreachable);
            return State::stale;
        }
        EXPECT_EQ(store.message(), unverified);
        return State::unverified;
    }

    // Declared before the store, which is built from its wall time and is destroyed before it.
    VirtualClock clock;
    MacAccountsStore store{clock.wall()};
    std::shared_ptr<FakeMacAccounts> fake = std::make_shared<FakeMacAccounts>();
    // The store compares a Host by id, name and address. The tests for another computer change one
    // of these and keep the others.
    Host host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://studio.example.ts.net")};
    bool current = true;
    int changes = 0;
};

// ---- a good reading ------------------------------------------------------------------------------

TEST_F(MacAccountsStoreTest, PublishesOneReadingAfterBothPairsOfIdentityReads)
{
    // The four feeds start together: none has answered when the last of them is asked.
    const auto catalogueHeld = fake->catalogues->hold();
    // The first and the last of the four feeds are held. If the feeds were read one after the
    // other, the log below would stop at the catalogue and not reach the usage request.
    const auto usageHeld = fake->usage->hold();
    const auto outcome = start(host);
    EXPECT_TRUE(store.loading());
    EXPECT_EQ(store.snapshot(), std::nullopt);
    EXPECT_EQ(*fake->log, (std::vector<QString>{"devices/self", "runtime/status", "providers", "codex/accounts",
                                                "runtime/managed/options", "usage/snapshot"}));
    catalogueHeld->release(catalogue());
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(fake->log->size(), 6u);  // the second pair waits for every feed
    // No lanes, so that the finished reading also shows the note for a computer without usage
    // sources.
    usageHeld->release(usageReply(0));
    clock.settle();
    ASSERT_TRUE(outcome->done);

    // The identity is read again after the feeds, the status first and the receipt last. Tests
    // that stop a load at its very end rely on this order and hold the second receipt.
    EXPECT_EQ(*fake->log, (std::vector<QString>{"devices/self", "runtime/status", "providers", "codex/accounts",
                                                "runtime/managed/options", "usage/snapshot", "runtime/status",
                                                "devices/self"}));
    ASSERT_EQ(state(), State::fresh);
    const MacAccountsSnapshot& reading = *store.snapshot();
    EXPECT_EQ(reading.host, host);
    EXPECT_EQ(reading.runtimeHostID, gatewayHost);
    EXPECT_EQ(reading.access, "owner");
    EXPECT_EQ(reading.providers, catalogue());
    EXPECT_EQ(reading.codex, codexReply().accounts);
    EXPECT_EQ(reading.zorevu, managedReply().accounts);
    EXPECT_EQ(reading.fuel, usageReply(0));
    EXPECT_EQ(reading.fuelNote, noUsageSources);
    EXPECT_EQ(reading.observedAt, wallNow());
    EXPECT_EQ(reading.disconnectedAt, std::nullopt);
}

// ---- the identity rule ---------------------------------------------------------------------------

TEST_F(MacAccountsStoreTest, TheIdentityRuleDecidesWhetherAReadingIsShownAtAll)
{
    // A case may change the receipt, the status or both. Both host ids are replaced by the same
    // text in the case without a UUID, so the two still agree and the form of the id is what
    // fails.
    struct Case {
        const char* name;
        std::function<void(DeviceAccessReceipt&, RuntimeStatus&)> change;
        State expected;
    };
    const Case cases[] = {
        {"owner without a device", [](DeviceAccessReceipt&, RuntimeStatus&) {}, State::fresh},
        {"a paired device", [](DeviceAccessReceipt& r, RuntimeStatus&) { r = deviceReceipt(); }, State::fresh},
        {"a device id in upper case",
         [](DeviceAccessReceipt& r, RuntimeStatus&) {
             r = deviceReceipt();
             r.device->id = r.device->id.toUpper();
         },
         State::fresh},
        {"owner with a device",
         [](DeviceAccessReceipt& r, RuntimeStatus&) { r.device = deviceReceipt().device; }, State::unverified},
        {"device without a device",
         [](DeviceAccessReceipt& r, RuntimeStatus&) { r.access = QStringLiteral("device"); }, State::unverified},
        {"a revoked device",
         [](DeviceAccessReceipt& r, RuntimeStatus&) {
             r = deviceReceipt();
             r.device->revokedAt = QStringLiteral("2026-12-01T00:00:00.000Z");
         },
         State::unverified},
        {"a device id that is no UUID",
         [](DeviceAccessReceipt& r, RuntimeStatus&) {
             r = deviceReceipt();
             r.device->id = QStringLiteral("device-7");
         },
         State::unverified},
        {"another access level",
         [](DeviceAccessReceipt& r, RuntimeStatus&) { r.access = QStringLiteral("Owner"); }, State::unverified},
        {"a host id that is no UUID",
         [](DeviceAccessReceipt& r, RuntimeStatus& s) { r.hostId = s.hostId = QStringLiteral("gw-double"); },
         State::unverified},
        {"the receipt's host id in lower case",
         [](DeviceAccessReceipt& r, RuntimeStatus&) { r.hostId = r.hostId.toLower(); }, State::unverified},
        {"another host in the receipt",
         [](DeviceAccessReceipt& r, RuntimeStatus&) { r.hostId = QUuid::createUuid().toString(QUuid::WithoutBraces); },
         State::unverified},
        {"protocol version 2", [](DeviceAccessReceipt&, RuntimeStatus& s) { s.protocolVersion = 2; },
         State::unverified},
        {"a runtime not ready", [](DeviceAccessReceipt&, RuntimeStatus& s) { s.ready = false; }, State::unverified},
        {"no durable operations",
         [](DeviceAccessReceipt&, RuntimeStatus& s) { s.capabilities.durableOperations = false; },
         State::unverified},
        {"no event replay", [](DeviceAccessReceipt&, RuntimeStatus& s) { s.capabilities.eventReplay = false; },
         State::unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good reading is on screen first: a breach withdraws it rather than marking it stale.
        MacAccountsStore fresh(clock.wall());
        // Each case has its own store and its own feeds, so the call count starts at zero: the
        // good load reads the catalogue once, and the second load raises it to 2 if the first pair
        // passes and leaves it at 1 if not.
        auto feeds = std::make_shared<FakeMacAccounts>();
        healthy(*feeds);
        test::started(fresh.load(fresh.beginRefresh(), host, feeds, currentCheck()));
        ASSERT_TRUE(fresh.snapshot());

        // Starts from a pair that passes, so the case's change is the sole reason for a refusal.
        DeviceAccessReceipt receipt = ownerReceipt();
        RuntimeStatus status = readyStatus();
        c.change(receipt, status);
        feeds->receipts->standing = receipt;
        feeds->statuses->standing = status;
        test::started(fresh.load(fresh.beginRefresh(), host, feeds, currentCheck()));
        clock.settle();

        // The same rule as the fixture's state(), written out because that one looks at the
        // fixture's store. Telling stale from unverified matters: a breach that merely marked the
        // old reading stale would leave unconfirmed accounts on screen.
        const State found = !fresh.snapshot() ? State::unverified
                            : fresh.snapshot()->disconnectedAt ? State::stale
                                                               : State::fresh;
        EXPECT_EQ(nameOf(found), nameOf(c.expected));
        EXPECT_EQ(fresh.message(), c.expected == State::fresh ? std::nullopt : std::optional(unverified));
        if (found == State::fresh) {
            EXPECT_EQ(fresh.snapshot()->access, receipt.access);
        }
        // A breach in the first pair reads none of the feeds.
        EXPECT_EQ(feeds->catalogues->calls, c.expected == State::fresh ? 2 : 1);
    }
}

TEST_F(MacAccountsStoreTest, ASecondPairThatDiffersFromTheFirstWithdrawsTheReading)
{
    // A well-formed id in upper case like the gateway's own, so a receipt and a status that both
    // carry it pass the rule by themselves. What refuses them is the comparison with the first
    // pair.
    const QString otherHost = QStringLiteral("9C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F");
    struct Case {
        const char* name;
        DeviceAccessReceipt first;
        DeviceAccessReceipt second;
        RuntimeStatus secondStatus;
        State expected;
    };
    DeviceAccessReceipt renamed = deviceReceipt();
    renamed.device->name = QStringLiteral("Travel laptop 2");
    // The same name as one code point, U+00E9, and as e followed by U+0301. The two are
    // canonically equivalent, so the device counts as unchanged although the stored code units
    // differ.
    DeviceAccessReceipt composed = deviceReceipt();
    composed.device->name = QStringLiteral("Caf\u00e9");
    DeviceAccessReceipt decomposed = deviceReceipt();
    decomposed.device->name = QStringLiteral("Cafe\u0301");
    RuntimeStatus moved = readyStatus();
    moved.hostId = otherHost;
    DeviceAccessReceipt movedReceipt = ownerReceipt();
    movedReceipt.hostId = otherHost;
    // This status would fail the identity rule even alone, and so would the revoked device. They
    // show that the second pair is not accepted on weaker terms than the first.
    RuntimeStatus upgraded = readyStatus();
    upgraded.protocolVersion = 2;
    DeviceAccessReceipt revoked = deviceReceipt();
    revoked.device->revokedAt = QStringLiteral("2026-12-01T00:00:00.000Z");

    const Case cases[] = {
        {"the same pair", deviceReceipt(), deviceReceipt(), readyStatus(), State::fresh},
        {"one name written two ways", composed, decomposed, readyStatus(), State::fresh},
        {"the device renamed", deviceReceipt(), renamed, readyStatus(), State::unverified},
        {"the device revoked", deviceReceipt(), revoked, readyStatus(), State::unverified},
        {"owner became a device", ownerReceipt(), deviceReceipt(), readyStatus(), State::unverified},
        {"another host, consistent with itself", ownerReceipt(), movedReceipt, moved, State::unverified},
        {"another runtime host only", ownerReceipt(), ownerReceipt(), moved, State::unverified},
        {"the runtime upgraded", ownerReceipt(), ownerReceipt(), upgraded, State::unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeMacAccounts>();
        healthy(*fake);
        // The standing receipt lets the first load succeed with the case's own starting identity,
        // so there is a reading on screen to withdraw.
        fake->receipts->standing = c.first;
        refresh();
        ASSERT_EQ(state(), State::fresh);

        // Queued answers are used in order: the first receipt and status serve the pair before the
        // feeds, the second ones the pair after them. The feeds in between are healthy, which
        // leaves the difference between the pairs as the only thing that can fail.
        fake->receipts->answer(c.first);
        fake->receipts->answer(c.second);
        fake->statuses->answer(readyStatus());
        fake->statuses->answer(c.secondStatus);
        refresh();
        EXPECT_EQ(nameOf(state()), nameOf(c.expected));
        // Two receipts for the good load and two for the one under test. A count of 3 would mean
        // that the load ended before it read its second pair.
        EXPECT_EQ(fake->receipts->calls, 4);
        EXPECT_EQ(fake->statuses->calls, 4);
    }
}

// ---- fresh, stale, unverified --------------------------------------------------------------------

TEST_F(MacAccountsStoreTest, AnUnreachableComputerKeepsItsReadingFromTheFirstFailureOn)
{
    // Without a reading, a failure leaves nothing to show.
    fake->receipts->answer(feedFailure<DeviceAccessReceipt>(offline));
    refresh();
    EXPECT_EQ(nameOf(state()), nameOf(State::unverified));

    // The queued failure was used up by the load above, so this one gets the standing answers and
    // succeeds.
    refresh();
    ASSERT_EQ(state(), State::fresh);
    const QDateTime observed = wallNow();
    // Kept as a copy to compare whole snapshots with later: a failed read may set disconnectedAt
    // and must leave every other field alone.
    const MacAccountsSnapshot good = *store.snapshot();

    // Moves the time on so that the moment of the reading and the moment of the failure cannot be
    // mistaken for each other.
    clock.advance(90s);
    const QDateTime firstFailure = wallNow();
    fake->receipts->answer(feedFailure<DeviceAccessReceipt>(offline));
    refresh();
    ASSERT_EQ(nameOf(state()), nameOf(State::stale));
    EXPECT_EQ(store.snapshot()->disconnectedAt, firstFailure);
    EXPECT_EQ(store.snapshot()->observedAt, observed);

    // A second failure of another kind, later: the first failure's time stays, the rest too.
    clock.advance(5min);
    // The first receipt passes and the second one fails, so this load breaks off in the second
    // pair, after it has read the feeds. Nothing of the new feeds may reach the stale reading.
    fake->receipts->answer(ownerReceipt());
    fake->receipts->answer(feedFailure<DeviceAccessReceipt>(MacAccountsError::unavailable));
    refresh();
    ASSERT_EQ(nameOf(state()), nameOf(State::stale));
    MacAccountsSnapshot expected = good;
    // The time of the first failure, five minutes earlier. The reading has been out of date since
    // then, and a time renewed by each failure would make the break look shorter than it is.
    expected.disconnectedAt = firstFailure;
    EXPECT_EQ(store.snapshot(), expected);

    // A decoding failure of the runtime status counts as one more failed read.
    fake->statuses->answer(feedFailure<RuntimeStatus>(DecodeError{QStringLiteral("ready"), QStringLiteral("missing")}));
    refresh();
    EXPECT_EQ(store.snapshot(), expected);
    EXPECT_EQ(store.message(), unreachable);

    // A beginRefresh clears the sentence but keeps the stale reading until the load ends.
    store.beginRefresh();
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(store.snapshot(), expected);

    // A success ends the stale state completely: the mark is removed and the observation time is
    // the new one.
    clock.advance(1min);
    refresh();
    ASSERT_EQ(state(), State::fresh);
    EXPECT_EQ(store.snapshot()->disconnectedAt, std::nullopt);
    EXPECT_EQ(store.snapshot()->observedAt, wallNow());
}

TEST_F(MacAccountsStoreTest, AnotherComputersReadingIsNeverShownAsStale)
{
    refresh();
    ASSERT_EQ(state(), State::fresh);

    // The address and the name count as much as the id. A reading taken under the old address says
    // nothing sure about what answers at the new one.
    struct Case {
        const char* name;
        Host computer;
    };
    const Case cases[] = {
        {"another computer", Host{QUuid::createUuid(), host.name, host.baseURL}},
        {"the computer renamed", Host{host.id, QStringLiteral("Studio 2"), host.baseURL}},
        {"the computer moved", Host{host.id, host.name, QStringLiteral("https://studio-2.example.ts.net")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a reading of the original computer back on screen, as the previous case ended with
        // none.
        refresh(host);
        ASSERT_EQ(state(), State::fresh);

        const auto held = fake->receipts->hold();
        // The load stops at the held receipt, which is the moment to see that the old reading left
        // before any answer or failure came in.
        const auto outcome = start(c.computer);
        EXPECT_TRUE(store.loading());
        EXPECT_EQ(store.snapshot(), std::nullopt);  // gone as soon as the load starts
        held->release(feedFailure<DeviceAccessReceipt>(offline));
        clock.settle();
        ASSERT_TRUE(outcome->done);
        // A transport failure that would give stale for the same computer gives unverified here,
        // as there is no reading of this computer to keep.
        EXPECT_EQ(nameOf(state()), nameOf(State::unverified));
    }
}

TEST_F(MacAccountsStoreTest, TheCallersCheckAndTheSampleComputerStopALoad)
{
    refresh();
    ASSERT_EQ(state(), State::fresh);

    // The screen no longer wants the answer once the runtime status comes back.
    const auto held = fake->statuses->hold();
    const auto outcome = start(host);
    // Set while the status is still out, so the check is asked after the answer has come back and
    // finds the interest gone. The reading is then withdrawn and not marked stale.
    current = false;
    held->release(readyStatus());
    clock.settle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(nameOf(state()), nameOf(State::unverified));
    // The one call belongs to the good load at the start. The stopped load did not go on to the
    // feeds.
    EXPECT_EQ(fake->catalogues->calls, 1);

    // The sample computer is never read.
    current = true;
    // The total over all feeds, so a single request of any kind for the sample computer would
    // show.
    const int before = fake->reads();
    refresh(Host::demo());
    EXPECT_EQ(nameOf(state()), nameOf(State::unverified));
    EXPECT_EQ(fake->reads(), before);
}

// ---- the feeds ------------------------------------------------------------------------------------

TEST_F(MacAccountsStoreTest, EachFeedIsCheckedAtItsLimits)
{
    // Takes a copy and adds its first element again, so one id occurs twice and nothing else is
    // wrong. The list must not be empty. codexReply(2) becomes codex-0, codex-1, codex-0.
    const auto duplicate = [](auto items) {
        items.push_back(items.front());
        return items;
    };
    // The three results differ in kind. At a limit the reading is fresh; one over it, or with
    // entries that contradict each other, it is withdrawn; an answer that fails the catalogue's
    // own validation counts as a failed read and leaves the last reading stale.
    struct Case {
        const char* name;
        std::function<void(FakeMacAccounts&)> script;
        State expected;
    };
    const Case cases[] = {
        {"a catalogue of 64 entries and 128 accounts",
         [](FakeMacAccounts& f) { f.catalogues->standing = catalogue(64, 128); }, State::fresh},
        {"65 catalogue entries", [](FakeMacAccounts& f) { f.catalogues->standing = catalogue(65, 1); },
         State::unverified},
        {"129 provider accounts", [](FakeMacAccounts& f) { f.catalogues->standing = catalogue(2, 129); },
         State::unverified},
        {"an account of a provider the catalogue lacks",
         [](FakeMacAccounts& f) {
             // The default catalogue knows codex and provider-1, so an account of qwen has no
             // entry to belong to. One such account refuses the whole reading, and the valid
             // account beside it is not kept.
             auto reply = catalogue();
             reply.accounts.push_back(providerAccount(QStringLiteral("qwen-1"), QStringLiteral("qwen")));
             f.catalogues->standing = reply;
         },
         State::unverified},
        {"an account without id",
         [](FakeMacAccounts& f) {
             auto reply = catalogue();
             reply.accounts.push_back(providerAccount(QString(), QStringLiteral("codex")));
             f.catalogues->standing = reply;
         },
         State::unverified},
        // The catalogue's own validation is a failed read: the last reading stays, stale.
        {"a catalogue of protocol 2",
         [](FakeMacAccounts& f) {
             auto reply = catalogue();
             reply.protocolVersion = 2;
             f.catalogues->standing = reply;
         },
         State::stale},
        {"duplicate provider account ids",
         [&](FakeMacAccounts& f) {
             auto reply = catalogue();
             reply.accounts = duplicate(reply.accounts);
             f.catalogues->standing = reply;
         },
         State::stale},
        {"a catalogue of another host",
         [](FakeMacAccounts& f) {
             auto reply = catalogue();
             // The launcher gets the same new id as the reply, so the catalogue agrees with itself
             // and the difference from the verified gateway is what remains.
             reply.hostId = reply.launcher.hostId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
             f.catalogues->standing = reply;
         },
         State::stale},
        {"128 Codex accounts", [](FakeMacAccounts& f) { f.codex->standing = codexReply(128); }, State::fresh},
        {"129 Codex accounts", [](FakeMacAccounts& f) { f.codex->standing = codexReply(129); }, State::unverified},
        {"duplicate Codex account ids",
         [&](FakeMacAccounts& f) {
             auto reply = codexReply(2);
             reply.accounts = duplicate(reply.accounts);
             f.codex->standing = reply;
         },
         State::unverified},
        {"Codex of protocol 2",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             reply.protocolVersion = 2;
             f.codex->standing = reply;
         },
         State::unverified},
        {"Codex of another host",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             // Even the same id in lower case is another host here, as for the receipt.
             reply.hostId = reply.hostId.toLower();
             f.codex->standing = reply;
         },
         State::unverified},
        {"a Codex launcher of another provider",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             reply.accounts[0].launcher.provider = QStringLiteral("codex-app");
             f.codex->standing = reply;
         },
         State::unverified},
        {"a Codex launcher for another account",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             // The account in the reply is codex-0, so this launcher would start a different
             // account from the one shown.
             reply.accounts[0].launcher.nativeId = QStringLiteral("codex-9");
             f.codex->standing = reply;
         },
         State::unverified},
        {"a Codex launcher on another host",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             reply.accounts[0].launcher.hostId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
             f.codex->standing = reply;
         },
         State::unverified},
        {"a Codex launcher without generation",
         [](FakeMacAccounts& f) {
             auto reply = codexReply();
             reply.accounts[0].launcher.generation.clear();
             f.codex->standing = reply;
         },
         State::unverified},
        {"128 Zorevu accounts", [](FakeMacAccounts& f) { f.managed->standing = managedReply(128); }, State::fresh},
        {"129 Zorevu accounts", [](FakeMacAccounts& f) { f.managed->standing = managedReply(129); },
         State::unverified},
        {"two Zorevu accounts of one name",
         [&](FakeMacAccounts& f) {
             auto reply = managedReply(1);
             reply.accounts = duplicate(reply.accounts);
             f.managed->standing = reply;
         },
         State::unverified},
        {"a Zorevu account without name",
         [](FakeMacAccounts& f) {
             auto reply = managedReply(1);
             reply.accounts.push_back({QString(), std::nullopt});
             f.managed->standing = reply;
         },
         State::unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake takes the previous case's script away. The refresh that follows also replaces
        // the state the previous case left, so each script is applied to a fresh reading.
        fake = std::make_shared<FakeMacAccounts>();
        healthy(*fake);
        refresh();
        ASSERT_EQ(state(), State::fresh);
        const MacAccountsSnapshot before = *store.snapshot();

        c.script(*fake);
        refresh();
        EXPECT_EQ(nameOf(state()), nameOf(c.expected));
        if (c.expected == State::stale && store.snapshot()) {
            // A stale reading keeps the time at which it was observed and does not take the time
            // of the failed load.
            EXPECT_EQ(store.snapshot()->observedAt, before.observedAt);
        }
        // Gives the next case's readings another time than this one's.
        clock.advance(1s);
    }
}

// A single feed that fails to arrive does not cost the others. The identity was verified, so the
// reading is fresh and simply lacks that part, in contrast to a feed that arrives and contradicts
// the rules.
TEST_F(MacAccountsStoreTest, AFeedThatFailsIsLeftOutOfANewReading)
{
    // leftOut checks both sides: the failed feed is absent and the other three are present. The
    // store still holds the previous case's reading of this computer, so a gap filled from an
    // older reading would fail the check too.
    struct Case {
        const char* name;
        std::function<void(FakeMacAccounts&)> fail;
        std::function<bool(const MacAccountsSnapshot&)> leftOut;
    };
    // The rows mix a transport failure, a decoding failure and an unavailable answer, and the
    // result is the same for them.
    const MacAccountsFailure undecodable{DecodeError{QStringLiteral("accounts"), QStringLiteral("missing")}};
    const Case cases[] = {
        {"the catalogue", [&](FakeMacAccounts& f) { f.catalogues->standing = feedFailure<ProviderCatalogResponse>(offline); },
         [](const MacAccountsSnapshot& s) { return !s.providers && s.codex && s.zorevu && s.fuel; }},
        {"the Codex accounts",
         [&](FakeMacAccounts& f) { f.codex->standing = feedFailure<CodexAccountsResponse>(undecodable); },
         [](const MacAccountsSnapshot& s) { return s.providers && !s.codex && s.zorevu && s.fuel; }},
        {"the managed options",
         [&](FakeMacAccounts& f) { f.managed->standing = feedFailure<ManagedLaunchOptions>(MacAccountsError::unavailable); },
         [](const MacAccountsSnapshot& s) { return s.providers && s.codex && !s.zorevu && s.fuel; }},
        {"the usage", [&](FakeMacAccounts& f) { f.usage->standing = feedFailure<FuelSnapshot>(offline); },
         [](const MacAccountsSnapshot& s) {
             return s.providers && s.codex && s.zorevu && !s.fuel && s.fuelNote == usageUnread;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<FakeMacAccounts>();
        healthy(*fake);
        c.fail(*fake);
        refresh();
        ASSERT_EQ(state(), State::fresh);
        EXPECT_TRUE(c.leftOut(*store.snapshot()));
    }
}

TEST_F(MacAccountsStoreTest, UsageIsAcceptedWholeOrNotAtAll)
{
    const auto lanes = [](int count) { return usageReply(count); };
    // Changes the second of two lanes and leaves the first one valid. A store that dropped just
    // the bad lane would still return a snapshot with one lane, and the refused cases would catch
    // it. It also makes a clash possible: lane-1 renamed to lane-0.
    const auto withLane = [](std::function<void(FuelLane&)> change) {
        FuelSnapshot snapshot = usageReply(2);
        change(snapshot.lanes[1]);
        return snapshot;
    };
    // The windows are identical copies, so what these cases test is their number alone.
    const auto windows = [](int count) {
        return std::vector<FuelWindow>(static_cast<std::size_t>(count), FuelWindow{QStringLiteral("5h"), 10, std::nullopt});
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The lanes are all valid here; the time of the snapshot itself is what cannot be used.
    FuelSnapshot lateGenerated = usageReply(1);
    lateGenerated.generatedAt = infinity;

    struct Case {
        const char* name;
        FuelSnapshot usage;
        bool accepted;
    };
    // Limits come in pairs, the last accepted value and the first refused one. Lengths are counted
    // in characters as a reader sees them: 64 times e with a combining accent is 128 code units
    // but 64 characters, and passes where 65 plain letters do not.
    const Case cases[] = {
        {"32 lanes", lanes(32), true},
        {"33 lanes", lanes(33), false},
        {"a lane id of 64 characters", withLane([](FuelLane& l) { l.id = QString(64, u'a'); }), true},
        {"a lane id of 65 characters", withLane([](FuelLane& l) { l.id = QString(65, u'a'); }), false},
        {"a lane id of 64 accented characters, 128 code units",
         withLane([](FuelLane& l) { l.id = QStringLiteral("e\u0301").repeated(64); }), true},
        {"an empty lane id", withLane([](FuelLane& l) { l.id.clear(); }), false},
        {"two lanes of one id", withLane([](FuelLane& l) { l.id = QStringLiteral("lane-0"); }), false},
        {"a label of 160 characters", withLane([](FuelLane& l) { l.label = QString(160, u'x'); }), true},
        {"a label of 161 characters", withLane([](FuelLane& l) { l.label = QString(161, u'x'); }), false},
        {"128 windows", withLane([&](FuelLane& l) { l.windows = windows(128); }), true},
        {"129 windows", withLane([&](FuelLane& l) { l.windows = windows(129); }), false},
        {"a reading time that is no number", withLane([&](FuelLane& l) { l.fetchedAt = nan; }), false},
        {"a snapshot time that is not finite", lateGenerated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->usage->standing = c.usage;
        refresh();
        ASSERT_EQ(state(), State::fresh);  // usage never decides whether a reading is shown
        // An accepted snapshot is kept exactly as it came, without a note. A refused one leaves no
        // usage at all and gives the reason in the note.
        if (c.accepted) {
            EXPECT_EQ(store.snapshot()->fuel, c.usage);
            EXPECT_EQ(store.snapshot()->fuelNote, std::nullopt);
        } else {
            EXPECT_EQ(store.snapshot()->fuel, std::nullopt);
            EXPECT_EQ(store.snapshot()->fuelNote, usageRefused);
        }
    }
}

// ---- admissions and cancellation -----------------------------------------------------------------

TEST_F(MacAccountsStoreTest, AnOvertakenLoadPublishesNothing)
{
    refresh();
    ASSERT_EQ(state(), State::fresh);
    const MacAccountsSnapshot good = *store.snapshot();

    // An admission from before the latest refresh reads nothing and changes nothing.
    const MacAccountsStore::Admission old = store.currentAdmission();
    // This makes the admission taken above outdated. The counts are read after it, so they measure
    // the late load and not this refresh.
    store.beginRefresh();
    const int reads = fake->reads();
    const int changed = changes;
    const auto late = test::started(store.load(old, host, fake, currentCheck()));
    // Finished without settling the clock: a load with an old admission has nothing to wait for.
    EXPECT_TRUE(late->done);
    EXPECT_EQ(fake->reads(), reads);
    EXPECT_EQ(changes, changed);
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.snapshot(), good);

    struct Case {
        const char* name;
        std::function<void(MacAccountsStore&)> overtake;
        bool succeeds;  // how the overtaken load's reads end
        // The difference between the two ways of being overtaken. A refresh keeps what is shown
        // until its own load ends; an invalidation drops it, and the late answer must not bring it
        // back.
        bool keepsReading;
    };
    const Case cases[] = {
        {"a refresh, then a good answer", [](MacAccountsStore& s) { s.beginRefresh(); }, true, true},
        {"a refresh, then a failure", [](MacAccountsStore& s) { s.beginRefresh(); }, false, true},
        {"an invalidation, then a good answer", [](MacAccountsStore& s) { s.invalidate(); }, true, false},
        {"an invalidation, then a failure", [](MacAccountsStore& s) { s.invalidate(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refresh();
        ASSERT_EQ(state(), State::fresh);
        const MacAccountsSnapshot shown = *store.snapshot();

        // The load waits for its last read, the second access receipt.
        fake->receipts->answer(ownerReceipt());
        const auto held = fake->receipts->hold();
        // The first receipt was queued and the second is held, so this load has read everything
        // except its final answer. Overtaking it here is the latest possible moment before it
        // would publish.
        const auto outcome = start(host);
        ASSERT_TRUE(store.loading());
        ASSERT_EQ(fake->log->back(), "devices/self");
        c.overtake(store);
        // Taken after the overtaking, which may notify by itself. Any increase from here on would
        // come from the late end of the load.
        const int before = changes;
        // If the overtaken load published or marked the reading after all, the new time would show
        // in the snapshot compared below.
        clock.advance(1min);
        held->release(c.succeeds ? DeviceAccessReceipt(ownerReceipt()) : feedFailure<DeviceAccessReceipt>(offline));
        clock.settle();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(changes, before);
        // The overtaken load leaves the loading flag cleared, although it was still running when
        // it lost its admission.
        EXPECT_FALSE(store.loading());
        EXPECT_EQ(store.message(), std::nullopt);
        EXPECT_EQ(store.snapshot(), c.keepsReading ? std::optional(shown) : std::nullopt);
    }
}

// To the store a cancelled load is one more read that did not succeed, provided its admission is
// still the latest. An overtaken load, by contrast, leaves nothing behind.
TEST_F(MacAccountsStoreTest, CancellingACurrentLoadCountsAsAFailedRead)
{
    struct Case {
        const char* name;
        bool withReading;
        State expected;
    };
    const Case cases[] = {
        {"with a reading on screen", true, State::stale},
        {"without a reading", false, State::unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case left, as the case without a reading would otherwise end
        // as stale.
        store.invalidate();
        if (c.withReading) {
            refresh();
            ASSERT_EQ(state(), State::fresh);
        }
        const QDateTime observed = store.snapshot() ? store.snapshot()->observedAt : QDateTime();

        // Cancelled while the feeds are out: they are waited for, and nothing after them is read.
        const auto held = fake->catalogues->hold();
        CancellationSource task;
        // Moved before the load starts, so the time of the cancellation lies two minutes after the
        // observation and the two checks at the end cannot pass with one and the same value.
        clock.advance(2min);
        const auto outcome = start(host, task.token());
        ASSERT_TRUE(store.loading());
        // By now the first pair and the four feeds have been asked. The count staying the same
        // shows that the second pair was not read after the cancellation.
        const int reads = fake->reads();
        // The held catalogue is not released in this test. The load ends all the same, because the
        // cancellation ends that wait.
        task.cancel();
        clock.settle();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(fake->reads(), reads);
        ASSERT_EQ(nameOf(state()), nameOf(c.expected));
        if (c.withReading) {
            EXPECT_EQ(store.snapshot()->disconnectedAt, wallNow());
            EXPECT_EQ(store.snapshot()->observedAt, observed);
        }
    }
}

} // namespace
} // namespace pelorin::accounts_store_test
