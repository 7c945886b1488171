// The accounts screen's read over scripted clients on a virtual clock: the duplicate guard, what a
// refresh of the same reading keeps, what a change of origin empties, the currency check over the
// token, late reads, and which steps follow an owner, device or stale reading.

#include "desktop/accounts/MacAccountsScreenRead.h"

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/AccountSamples.h"
#include "tests/desktop/accounts/FakeCodexIdentity.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"
#include "tests/desktop/accounts/FakeMacAccounts.h"
#include "tests/desktop/accounts/MacAccountSetupStoreProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace pelorin::screen_read_test {

namespace {

using accounts_feed_test::FakeMacAccounts;
using accounts_feed_test::feedFailure;
using identity_test::FakeCodexIdentity;
using account_setup_test::FakeMacAccountSetup;
using namespace std::chrono_literals;

// The gateway's own id, carried by the receipt, the status, the catalogue, the Codex reply and the
// setup overview alike, since the store withdraws or marks a reading whose feeds disagree on it.
// It is not the id of the selected Host, which is a random UUID made by the fixture.
const QString gatewayHost = QStringLiteral("5B0E7C1A-3D2F-4A6B-9C8D-1E2F3A4B5C6D");
// Used for the stale case: a transport failure after a good reading keeps that reading, where a
// reading that breaks the identity rule would be withdrawn.
const MacAccountsFailure offline{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}};

DeviceAccessReceipt receiptOf(const QString& access)
{
    std::optional<PairedDevice> device;
    // The access level and the device have to agree for a reading to be accepted: an owner receipt
    // carries no device, and any other access gets one paired device with no revocation time.
    if (access != u"owner")
        device = PairedDevice{QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("Travel laptop"),
                              QStringLiteral("2026-11-02T09:00:00.000Z"), std::nullopt};
    return DeviceAccessReceipt{gatewayHost, access, device};
}

ProviderCatalogResponse catalogue()
{
    ProviderCatalogResponse reply;
    reply.protocolVersion = 1;
    reply.hostId = gatewayHost;
    // The launcher names the same host as the reply itself. The catalogue holds one entry and no
    // accounts, which is enough to pass, as the tests here look at the order of reads and not at
    // the feeds' contents.
    reply.launcher = RuntimeIdentity{gatewayHost, QStringLiteral("acp-launcher"), QStringLiteral("acp"),
                                     QStringLiteral("boot-1")};
    reply.catalog.push_back(ProviderCatalogEntry{QStringLiteral("codex"), QStringLiteral("Codex"),
                                                 QStringLiteral("codex"), QStringLiteral("existing"), QString(),
                                                 QString()});
    return reply;
}

// A computer whose every feed answers a reading that passes every check.
void healthy(FakeMacAccounts& feeds, const QString& access = QStringLiteral("owner"))
{
    // Standing answers serve any number of calls, so one setup lasts through several refreshes. A
    // test that needs a different outcome replaces one of them, or holds a single call, and leaves
    // the rest in place.
    feeds.receipts->standing = receiptOf(access);
    feeds.statuses->standing = RuntimeStatus{true, 1, gatewayHost, RuntimeStatus::Capabilities{true, true}};
    feeds.catalogues->standing = catalogue();
    feeds.codex->standing = CodexAccountsResponse{1, gatewayHost, {}};
    feeds.managed->standing = ManagedLaunchOptions{};
    FuelSnapshot usage;
    usage.generatedAt = 1.79e12;
    feeds.usage->standing = usage;
}

// The read over scripted clients of one selected computer, on virtual time. The clock and the
// hub go last, so that what waits on them outlives nothing it belongs to.
class MacAccountsScreenReadTest : public ::testing::Test {
public:
    // The member initialisers below have already run when this body starts, so make() can hand the
    // clock, the hub and the fakes to the read it builds. The token is stored under the computer's
    // id, which is what the desk looks it up by.
    MacAccountsScreenReadTest()
    {
        healthy(*feeds);
        tokens[computer.id] = QStringLiteral("owner-token");
        make();
    }
    ~MacAccountsScreenReadTest() override
    {
        // Waits inside the fakes are ended while the read still exists, then the read goes, then
        // the clock runs whatever that woke. The body runs before any member is destroyed, so this
        // last work still finds the fakes and the fixture's fields alive.
        identityFake->endWaiting();
        setupFake->cancelWaiting();
        read.reset();
        clock.settle();
    }

    // Builds a new read with new stores over the current fakes. The desk's functions capture the
    // fixture and look at its fields on each call, so a test changes the selection, the revision
    // or a token by assigning the field, even while a read is waiting. With injected false the
    // three client factories stay empty.
    void make(bool fixture = false, bool injected = true)
    {
        MacAccountsScreenRead::Desk desk;
        desk.fixture = fixture;
        desk.selectedHost = [this] { return selected; };
        desk.connectionRevision = [this] { return revision; };
        // Looked up at the moment of the call, so a token replaced in the map halfway through a
        // read is seen by a later check. A computer without an entry has no token.
        desk.token = [this](const Host& host) -> std::optional<QString> {
            const auto found = tokens.find(host.id);
            return found == tokens.end() ? std::nullopt : std::optional(found->second);
        };
        desk.transport = [this](const Host& host) { return hub.dataTransport(host); };
        MacAccountsScreenRead::Clients clients;
        if (injected) {
            clients.accounts = [this](const Host&, const QString& token) -> std::shared_ptr<const MacAccountsServing> {
                // One entry is added for each accounts client the read asks for, so the length of
                // the list tells how many reads got as far as making a client.
                tokensRead.push_back(token);
                return feeds;
            };
            clients.setup = [this](const Host&, const QString&) -> std::shared_ptr<MacAccountSetupServing> {
                return setupFake;
            };
            clients.identity = [this](const Host&, const QString&) -> std::shared_ptr<CodexIdentityServing> {
                return identityFake;
            };
        }
        // The old read is destroyed before the new one is constructed. Assigning the new pointer
        // directly would build the second read while the first still lives over the same fakes and
        // clock.
        read.reset();
        read = std::make_unique<MacAccountsScreenRead>(
            std::move(desk), std::make_unique<MacAccountsStore>(clock.wall()),
            std::make_unique<MacAccountSetupStore>(clock.wall(), clock.continuous(), 2s, 300, pending,
                                                   [](const QUrl&) { return true; }),
            std::move(clients));
    }

    QDateTime wallNow() const
    {
        // The cast drops what is finer than a millisecond, the resolution of QDateTime.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }

    // The setup overview holds one account with a usable usage reading, so the store remembers it.
    void setupRemembersUsage()
    {
        AccountSetupOverview overview;
        overview.protocolVersion = 1;
        overview.hostId = gatewayHost;
        // The account sample is dated from the virtual clock, so its usage is judged against the
        // same time the setup store sees. A sample dated by the real clock would change its
        // meaning from run to run.
        overview.accounts.push_back(accounts_test::managedAccount(wallNow(), QStringLiteral("acct-1"), gatewayHost));
        setupFake->overviews.always(overview);
    }

    // A whole read: refresh, then everything it started runs to its end.
    void readThrough(bool includeSetup = true)
    {
        // refresh() returns while the reading is still under way, so what it clears or starts at
        // once can be checked before the clock is settled. Tests that need that moment call
        // refresh() themselves instead of this helper.
        read->refresh(includeSetup);
        clock.settle();
    }

    // These three go through the current read on each call, so they follow make() to the new
    // stores. A reference kept from before a make() would point into a destroyed read.
    MacAccountsStore& accounts() const { return read->accounts(); }
    MacAccountSetupStore& setup() const { return read->setup(); }
    CodexIdentityStore& identity() const { return read->identity(); }

    // Members are initialised from the top down and destroyed from the bottom up: the hub and the
    // pending store need the clock when they are built, and the read, declared last, goes before
    // everything it uses.
    VirtualClock clock;
    MacGatewayTransportHub hub{clock.monotonic()};
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    std::shared_ptr<FakeMacAccounts> feeds = std::make_shared<FakeMacAccounts>();
    std::shared_ptr<FakeMacAccountSetup> setupFake = std::make_shared<FakeMacAccountSetup>();
    std::shared_ptr<FakeCodexIdentity> identityFake = std::make_shared<FakeCodexIdentity>();
    Host computer{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://studio.example.ts.net")};
    std::optional<Host> selected = computer;
    // Together with the selected Host this forms the origin of a reading. Raising it stands for a
    // changed connection to the same computer.
    qint64 revision = 4;
    std::map<QUuid, QString> tokens;
    std::vector<QString> tokensRead;
    std::unique_ptr<MacAccountsScreenRead> read;
};

TEST_F(MacAccountsScreenReadTest, ALiveOwnerReadingBindsIdentityAndLoadsSetup)
{
    // The overview has to be scripted before the read starts, as the setup load is started by that
    // read and not by a separate call.
    setupRemembersUsage();
    readThrough();

    ASSERT_TRUE(accounts().snapshot());
    EXPECT_EQ(accounts().snapshot()->runtimeHostID, gatewayHost);
    EXPECT_EQ(read->acceptedOrigin(), (MacAccountsScreenRead::Origin{computer, revision}));
    EXPECT_FALSE(read->reading());
    EXPECT_EQ(read->readTicket(), std::nullopt);
    // One refresh makes one accounts client with the stored token, although the reading asks
    // several feeds through it.
    EXPECT_EQ(tokensRead, std::vector<QString>{"owner-token"});
    // The identity store is bound to the gateway's own host id and has read through its client.
    EXPECT_EQ(read->identitySteps(), 1);
    EXPECT_EQ(identity().hostID(), gatewayHost);
    // A lower bound, because this test is concerned with the store having read through its client
    // and not with how many receipts such a read needs.
    EXPECT_GE(identityFake->receipts.calls(), 1);
    // The setup store read its overview once and its load cleared the setup ticket.
    EXPECT_EQ(setupFake->overviews.calls(), 1);
    EXPECT_TRUE(setup().overview());
    EXPECT_FALSE(setup().usageMemory().readings.empty());
    EXPECT_FALSE(read->setupReading());
    EXPECT_EQ(read->setupTicket(), std::nullopt);
    EXPECT_TRUE(read->showsIdentitySection());
}

TEST_F(MacAccountsScreenReadTest, ASecondRefreshOfTheSameOriginWhileReadingChangesNothing)
{
    // Holding the access receipt stops the reading at its first request, which leaves time to ask
    // for a second refresh while the first is in progress.
    const auto held = feeds->receipts->hold();
    read->refresh(false);
    ASSERT_TRUE(read->reading());
    const auto ticket = read->readTicket();
    const QUuid setupGeneration = setup().generation();

    read->refresh(true);  // asks for setup too: still dropped
    EXPECT_EQ(read->readTicket(), ticket);
    EXPECT_EQ(setup().generation(), setupGeneration);
    // The dropped refresh does not even make a client. The ticket and the setup generation above
    // show that it began nothing in either store.
    EXPECT_EQ(tokensRead.size(), 1u);

    held->release(receiptOf(QStringLiteral("owner")));
    clock.settle();
    ASSERT_TRUE(accounts().snapshot());
    EXPECT_FALSE(read->reading());
    EXPECT_EQ(read->identitySteps(), 1);
    EXPECT_EQ(setupFake->overviews.calls(), 0);  // the read that ran did not ask for setup
}

TEST_F(MacAccountsScreenReadTest, ARefreshOfTheSameReadingKeepsTheSnapshotAndUsageMemory)
{
    // The flag must make no difference to the accounts reading or to the remembered usage. What it
    // decides is whether the setup store starts a new generation.
    for (const bool includeSetup : {true, false}) {
        SCOPED_TRACE(includeSetup ? "with setup" : "without setup");
        make();
        setupRemembersUsage();
        readThrough();
        ASSERT_TRUE(accounts().snapshot());
        // A copy, since the refresh below works on the store's own snapshot and a reference would
        // follow the change it is meant to detect.
        const MacAccountsSnapshot before = *accounts().snapshot();
        const auto memory = setup().usageMemory();
        ASSERT_FALSE(memory.readings.empty());
        const QUuid setupGeneration = setup().generation();

        const auto held = feeds->receipts->hold();
        // The origin is the same as the accepted one and no read is running, so this refresh is
        // let through. The receipt is held, hence the checks below see the store in the middle of
        // the read, before any new answer could have restored what was lost.
        read->refresh(includeSetup);
        EXPECT_EQ(accounts().snapshot(), before);
        EXPECT_EQ(accounts().message(), std::nullopt);
        EXPECT_EQ(setup().usageMemory(), memory);
        EXPECT_EQ(setup().generation() != setupGeneration, includeSetup);
        // The identity binding of the earlier live reading stays in place.
        EXPECT_EQ(identity().hostID(), gatewayHost);
        held->release(receiptOf(QStringLiteral("owner")));
        clock.settle();
        EXPECT_EQ(read->acceptedOrigin(), (MacAccountsScreenRead::Origin{computer, revision}));
    }
}

TEST_F(MacAccountsScreenReadTest, AChangedOriginEmptiesAllThreeStoresAndTheUsageMemory)
{
    // Each change touches one part of the origin: the name, the address, the connection revision
    // or the whole computer. A comparison by computer id alone would miss the first three.
    const struct {
        const char* name;
        std::function<void(MacAccountsScreenReadTest&)> change;
    } changes[] = {
        {"name", [](MacAccountsScreenReadTest& t) { t.selected->name = QStringLiteral("Studio 2"); }},
        {"address", [](MacAccountsScreenReadTest& t) { t.selected->baseURL = QStringLiteral("https://b.example.ts.net"); }},
        {"revision", [](MacAccountsScreenReadTest& t) { t.revision += 1; }},
        {"another computer",
         [](MacAccountsScreenReadTest& t) {
             t.selected = Host{QUuid::createUuid(), QStringLiteral("Attic"), QStringLiteral("https://attic.example.ts.net")};
             // The new computer has its own id, so it needs its own token entry. The renamed and
             // moved computers keep their id and find the old one.
             t.tokens[t.selected->id] = QStringLiteral("owner-token");
         }},
    };
    for (const auto& c : changes) {
        for (const bool includeSetup : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (includeSetup ? " with setup" : " without setup"));
            // Undoes the previous case's change of computer. The revision is not put back: its
            // case runs twice and takes it from 4 to 5 and then to 6, which is harmless because
            // the expected origin is built from the current value.
            selected = computer;
            make();
            setupRemembersUsage();
            readThrough();
            ASSERT_TRUE(accounts().snapshot());
            ASSERT_TRUE(identity().hostID());
            ASSERT_FALSE(setup().usageMemory().readings.empty());
            // The setup fake is shared by all the cases and its count keeps growing, so the reads
            // of one case are measured from here.
            const int overviewReads = setupFake->overviews.calls();

            c.change(*this);
            const auto held = feeds->receipts->hold();
            // The stores are emptied inside refresh() itself. The clock is not settled before the
            // checks, so the old computer's accounts are gone before the new one has answered.
            read->refresh(includeSetup);
            EXPECT_EQ(accounts().snapshot(), std::nullopt);
            EXPECT_EQ(identity().hostID(), std::nullopt);
            EXPECT_TRUE(identity().rows().empty());
            EXPECT_TRUE(setup().usageMemory().readings.empty());
            EXPECT_EQ(setup().overview(), std::nullopt);
            EXPECT_EQ(read->acceptedOrigin(), std::nullopt);
            EXPECT_TRUE(read->reading());

            held->release(receiptOf(QStringLiteral("owner")));
            clock.settle();
            EXPECT_EQ(read->acceptedOrigin(), (MacAccountsScreenRead::Origin{*selected, revision}));
            // Only a refresh that asks for setup reads it again.
            EXPECT_EQ(setupFake->overviews.calls(), overviewReads + (includeSetup ? 1 : 0));
        }
    }
}

// The origin is the same at the start and the end of this read, so comparing origins would accept
// it. The token is compared as well, and an answer obtained with the replaced one starts no later
// step.
TEST_F(MacAccountsScreenReadTest, ATokenReplacedDuringTheReadLeavesNoSnapshotBindingOrSetupLoad)
{
    const auto held = feeds->receipts->hold();
    read->refresh(true);
    tokens[computer.id] = QStringLiteral("replaced-token");  // the revision stays as it was
    held->release(receiptOf(QStringLiteral("owner")));
    clock.settle();

    EXPECT_EQ(accounts().snapshot(), std::nullopt);
    EXPECT_EQ(read->identitySteps(), 0);
    EXPECT_EQ(identity().hostID(), std::nullopt);
    EXPECT_EQ(setupFake->overviews.calls(), 0);
    EXPECT_EQ(read->acceptedOrigin(), std::nullopt);
    EXPECT_FALSE(read->reading());
}

TEST_F(MacAccountsScreenReadTest, AReadEndingAfterANewerOneLeavesTheNewerTicket)
{
    const auto first = feeds->receipts->hold();
    read->refresh(true);
    const auto firstTicket = read->readTicket();

    // The new revision makes this a different origin. Without it the second refresh would be
    // dropped as a duplicate and both tickets would be equal.
    revision += 1;
    const auto second = feeds->receipts->hold();
    read->refresh(true);
    const auto secondTicket = read->readTicket();
    ASSERT_NE(firstTicket, secondTicket);

    // The first read ends (cancelled by the second refresh, or answered late): nothing of the
    // newer read's state moves, and no origin is accepted for it.
    first->release(receiptOf(QStringLiteral("owner")));
    clock.settle();
    EXPECT_TRUE(read->reading());
    EXPECT_EQ(read->readTicket(), secondTicket);
    EXPECT_EQ(read->readOrigin(), (MacAccountsScreenRead::Origin{computer, revision}));
    EXPECT_EQ(read->acceptedOrigin(), std::nullopt);
    EXPECT_EQ(read->identitySteps(), 0);

    // Now the newer read gets its answer and finishes as if the first had not existed: one
    // identity step in total, and the origin accepted is the one with the raised revision.
    second->release(receiptOf(QStringLiteral("owner")));
    clock.settle();
    EXPECT_FALSE(read->reading());
    EXPECT_EQ(read->acceptedOrigin(), (MacAccountsScreenRead::Origin{computer, revision}));
    EXPECT_EQ(read->identitySteps(), 1);
}

TEST_F(MacAccountsScreenReadTest, OnlyALiveOwnerReadingStartsTheIdentityStep)
{
    const struct {
        const char* name;
        std::function<void(MacAccountsScreenReadTest&)> arrange;
        // Counted over the whole case, including reads made while arranging it. The stale case
        // reads twice: the live reading gives one identity step and one setup load, the failed one
        // adds a setup load alone, which makes 1 and 2.
        int identitySteps;
        int setupLoads;
        bool snapshotStale;
    } cases[] = {
        {"owner", [](MacAccountsScreenReadTest&) {}, 1, 1, false},
        {"device access", [](MacAccountsScreenReadTest& t) { healthy(*t.feeds, QStringLiteral("device")); }, 0, 0,
         false},
        // A live reading first, then the computer drops: the stale snapshot binds no identity, but
        // setup is still read for the owner connection.
        {"stale owner reading",
         [](MacAccountsScreenReadTest& t) {
             t.readThrough();
             t.feeds->receipts->standing = feedFailure<DeviceAccessReceipt>(offline);
         },
         1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        healthy(*feeds);
        // A new fake starts its call count at zero, and healthy() above restores the receipt that
        // the previous case replaced. make() then starts the count of identity steps again.
        setupFake = std::make_shared<FakeMacAccountSetup>();
        make();
        c.arrange(*this);
        readThrough();
        ASSERT_TRUE(accounts().snapshot());
        EXPECT_EQ(accounts().snapshot()->disconnectedAt.has_value(), c.snapshotStale);
        EXPECT_EQ(read->identitySteps(), c.identitySteps);
        EXPECT_EQ(setupFake->overviews.calls(), c.setupLoads);
        // An identity step in the past is not enough to show the section: the stale case has made
        // one, yet the section is gone while the snapshot is marked as disconnected.
        EXPECT_EQ(read->showsIdentitySection(), c.identitySteps == 1 && !c.snapshotStale);
    }
}

TEST_F(MacAccountsScreenReadTest, NothingIsReadForTheSampleComputerOrTheFixtureWithoutAClient)
{
    const struct {
        const char* name;
        bool fixture;
        bool injected;
        std::optional<Host> selected;
        // A yes or no rather than a number of requests, because one finished reading asks for the
        // access receipt more than once. The check below reduces the call count to 0 or 1 for the
        // same reason.
        int reads;
    } cases[] = {
        {"sample computer", false, true, Host::demo(), 0},
        {"nothing selected", false, true, std::nullopt, 0},
        {"fixture without a client", true, false, Host{QUuid::createUuid(), "Studio", "https://s.example.ts.net"}, 0},
        {"fixture with a client", true, true, Host{QUuid::createUuid(), "Studio", "https://s.example.ts.net"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feeds = std::make_shared<FakeMacAccounts>();
        healthy(*feeds);
        // The fixture rows use computers that have no entry in the token map, so the last row also
        // shows that a fixture with a client reads without a stored token.
        selected = c.selected;
        make(c.fixture, c.injected);
        readThrough();
        EXPECT_EQ(feeds->receipts->calls >= 1 ? 1 : 0, c.reads);
        EXPECT_FALSE(read->reading());
        EXPECT_EQ(accounts().snapshot().has_value(), c.reads == 1);
    }
}

TEST_F(MacAccountsScreenReadTest, HidingEmptiesTheStoresAndTheAccountsCallbackRefreshesWithoutSetup)
{
    setupRemembersUsage();
    // shown() starts a read that includes setup, unlike the refresh further down, which leaves the
    // overview count at 1.
    read->shown();
    clock.settle();
    ASSERT_TRUE(accounts().snapshot());
    ASSERT_EQ(setupFake->overviews.calls(), 1);

    // A setup step that changed the computer's accounts reads again without setup.
    EXPECT_TRUE(MacAccountSetupStoreProbe(setup()).hasAccountsChanged());
    const auto held = feeds->receipts->hold();
    read->refresh(false);
    EXPECT_TRUE(read->reading());
    held->release(receiptOf(QStringLiteral("owner")));
    clock.settle();
    EXPECT_EQ(setupFake->overviews.calls(), 1);

    // hidden() empties everything before it returns; nothing is settled between the call and the
    // checks. The accepted origin goes too, so no earlier reading counts as accepted once the
    // screen is hidden.
    read->hidden();
    EXPECT_EQ(accounts().snapshot(), std::nullopt);
    EXPECT_EQ(setup().overview(), std::nullopt);
    EXPECT_TRUE(setup().usageMemory().readings.empty());
    EXPECT_EQ(identity().hostID(), std::nullopt);
    EXPECT_FALSE(read->reading());
    EXPECT_EQ(read->acceptedOrigin(), std::nullopt);
}

} // namespace

} // namespace pelorin::screen_read_test
