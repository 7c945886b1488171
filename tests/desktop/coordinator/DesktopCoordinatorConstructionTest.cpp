/*
 * Checks what the coordinator sets up when it is constructed and what it puts off: the order of
 * its stores, its folders, the defaults in live and fixture mode, and the stores made on first
 * use. A recording factory notes what it was asked to make and with what, so the tests can compare
 * names, order and object addresses. Later tests change the saved computers and check that state
 * kept per computer is dropped and made anew. Options and the factory have to be set before
 * build(), since the constructor reads them.
 */
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include "client/networking/RavlinAPI.h"
#include "client/store/DesktopSecretStore.h"
#include "desktop/coordinator/FixturePreferencesSuite.h"
#include "desktop/coordinator/SessionBusNotificationPermission.h"

#include <QDir>
#include <QFileInfo>

namespace pelorin::test {
namespace {

class CoordinatorConstruction : public CoordinatorHarness {};

TEST_F(CoordinatorConstruction, BuildsEveryStoreInOrderOnWhatCameBefore)
{
    auto& desk = build();
    // The names in brackets are the stores passed in, so the order is part of the contract:
    // runtime comes before inbox, and conversation comes after the four it needs.
    EXPECT_EQ(factory->made, (QStringList{"runtime", "inbox(runtime)", "advice", "questions(inbox,advice)",
                                          "inventory(runtime)", "outbox",
                                          "conversation(runtime,inbox,inventory,outbox)", "terminal"}));
    const QString folder = storageRoot.filePath(QStringLiteral("state"));
    EXPECT_EQ(desk.storage(), (DeskStorage{false, folder, folder + "/runtime.json", folder + "/advice.json",
                                           folder + "/owner-outbox", folder + "/Terminal"}));
    EXPECT_EQ(factory->storage, desk.storage());
    EXPECT_EQ(factory->ownerOutboxFolder, folder + "/owner-outbox");
    EXPECT_EQ(factory->terminalFolder, folder + "/Terminal");
    EXPECT_EQ(factory->terminalFixture, false);
    // Nothing is created or written by the constructor.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(journal->reads.empty());
    // Addresses are compared to show that the coordinator works on the injected objects themselves
    // and not on others with the same content.
    EXPECT_EQ(&desk.secrets(), secrets.get());
    EXPECT_EQ(&desk.connectionDefaults(), defaults.get());
    EXPECT_EQ(desk.pairedHosts(), (std::vector<Host>{alpha, beta}));
}

// A factory that hands out one gateway client of its own.
class GivingClients : public RecordingStoreFactory {
public:
    using RecordingStoreFactory::RecordingStoreFactory;
    // Notes the computer asked for and returns whatever the test has put in given. That is null
    // until set, which tells the coordinator to make a client of its own.
    std::shared_ptr<RavlinAPI> makeAPI(const Host& host) override
    {
        asked.push_back(host);
        return given;
    }
    std::shared_ptr<RavlinAPI> given;
    std::vector<Host> asked;
};

TEST_F(CoordinatorConstruction, AComputersGatewayClientIsTheFactorysElseOneOverTheHub)
{
    auto giving = std::make_shared<GivingClients>(journal);
    // The harness's factory is replaced before build(), as the coordinator takes it at
    // construction.
    factory = giving;
    auto& desk = build();
    // The factory makes none: the coordinator's own, for that computer.
    const std::shared_ptr<RavlinAPI> own = desk.makeAPI(alpha);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->host(), alpha);
    giving->given = std::make_shared<RavlinAPI>(beta, secrets, transports->dataTransport(beta));
    EXPECT_EQ(desk.makeAPI(beta), giving->given);
    // The factory is asked both times, also when it had nothing to give, so the coordinator's own
    // client is only the second choice.
    EXPECT_EQ(giving->asked, (std::vector<Host>{alpha, beta}));
}

TEST_F(CoordinatorConstruction, LazyStoresAreMadeOnceOnFirstUse)
{
    auto& desk = build();
    EXPECT_FALSE(factory->made.contains("dashboard"));
    // Comparing addresses shows that the second call returns the same store, and the count in made
    // shows that the factory was asked once.
    DashboardStore* first = &desk.dashboard();
    EXPECT_EQ(&desk.dashboard(), first);
    EXPECT_EQ(factory->made.count("dashboard"), 1);
    LocalGatewaySetup* setup = &desk.localGatewaySetup();
    EXPECT_EQ(&desk.localGatewaySetup(), setup);
    EXPECT_EQ(factory->made.count("localGatewaySetup"), 1);
    EXPECT_EQ(factory->localSetupSecrets, secrets.get());
    EXPECT_NE(factory->localSetupCompanion, nullptr) << "the coordinator's companion client";
    EXPECT_FALSE(setup->busy()) << "made without reading or sending anything";
}

TEST_F(CoordinatorConstruction, DefaultStateFolderFollowsXdgDataHome)
{
    auto o = options();
    // Without a set directory the folder has to come from the environment. An absolute
    // XDG_DATA_HOME of /data/owner gives a folder directly below it.
    o.storageDirectory.reset();
    o.environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/owner"));
    o.environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data/owner"));
    EXPECT_EQ(build(o).storage().folder, QStringLiteral("/data/owner/VantraDesktop"));

    // The XDG base directory rules accept only absolute paths, so a relative value counts as
    // unset. The folder then falls back to .local/share below HOME.
    o.environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative/data"));
    auto o2 = o;
    coordinator.reset();
    EXPECT_EQ(build(o2).storage().folder, QStringLiteral("/home/owner/.local/share/VantraDesktop"));
}

// One value of the environment switch and whether it turns fixture mode on.
struct SwitchCase {
    const char* value;
    bool fixture;
};

class CoordinatorFixtureSwitch : public CoordinatorHarness, public testing::WithParamInterface<SwitchCase> {};

// The value is compared as it stands, neither trimmed nor read as a yes or no: " 1" with a leading
// space and "true" both leave the mode off.
TEST_P(CoordinatorFixtureSwitch, OnlyExactlyOneTurnsFixtureModeOn)
{
    auto o = options();
    o.environment.insert(QString(DesktopCoordinator::fixtureSwitch), QString::fromLatin1(GetParam().value));
    EXPECT_EQ(build(o).fixture(), GetParam().fixture);
}

INSTANTIATE_TEST_SUITE_P(Values, CoordinatorFixtureSwitch,
                         testing::Values(SwitchCase{"1", true}, SwitchCase{"true", false}, SwitchCase{"yes", false},
                                         SwitchCase{"0", false}, SwitchCase{" 1", false}, SwitchCase{"", false}));

TEST_F(CoordinatorConstruction, FixtureModeWithoutFactoriesKeepsEverythingPrivate)
{
    // Starts from bare options instead of options(), so none of the harness's secrets, defaults or
    // alerts are injected and the coordinator has to choose its own. The empty environment keeps
    // the settings of the machine running the test out of it.
    DesktopCoordinator::Options o;
    o.fixture = true;
    o.environment = QProcessEnvironment();
    auto& desk = build(o);
    EXPECT_TRUE(desk.fixture());
    EXPECT_FALSE(desk.connectsSockets());
    EXPECT_FALSE(desk.runsRefreshLoop());
    EXPECT_FALSE(desk.hasAlerts());
    EXPECT_EQ(desk.alertsPermission(), nullptr);
    // The casts show which kind was chosen: secrets kept in memory and a preferences suite for
    // fixtures, so the owner's keyring and settings are not touched.
    EXPECT_NE(dynamic_cast<InMemorySecretStore*>(&desk.secrets()), nullptr);
    const auto* suite = dynamic_cast<FixturePreferencesSuite*>(&desk.connectionDefaults());
    ASSERT_NE(suite, nullptr);
    EXPECT_TRUE(suite->name().startsWith("desktop-fixture-"));
    EXPECT_TRUE(desk.storage().fixture);
    // Only the start of each name is checked, as the rest differs from launch to launch.
    const QString temp = QDir::tempPath() + "/";
    EXPECT_TRUE(desk.storage().ownerOutboxFolder.startsWith(temp + "VantraDesktop-fixture-owner-"));
    // The outbox is built over its folder without making it; a scope's first use does.
    EXPECT_FALSE(QFileInfo::exists(desk.storage().ownerOutboxFolder));
    EXPECT_EQ(&desk.ownerOutbox(), factory->ownerOutbox);
    EXPECT_TRUE(desk.ownerOutbox().documents().empty() && desk.ownerOutbox().errors().empty());
    EXPECT_TRUE(desk.storage().terminalFolder.startsWith(temp + "VantraDesktop-fixture-terminal-"));
    EXPECT_EQ(factory->terminalFixture, true);
    EXPECT_FALSE(factory->made.contains("liveAlerts"));

    // Attaching a window is what starts the loop in live mode. Here it must start nothing and read
    // nothing.
    desk.attachWindow(QUuid::createUuid());
    EXPECT_FALSE(desk.isRefreshLoopRunning());
    EXPECT_TRUE(journal->reads.empty());
}

TEST_F(CoordinatorConstruction, TwoFixtureLaunchesShareNothing)
{
    DesktopCoordinator::Options o;
    o.fixture = true;
    // Both get the same options, clocks, transports and factory, so whatever differs between them
    // was chosen by the coordinators themselves.
    DesktopCoordinator first(o, {clock.wall(), clock.continuous(), transports, factory});
    DesktopCoordinator second(o, {clock.wall(), clock.continuous(), transports, factory});
    EXPECT_NE(first.storage().ownerOutboxFolder, second.storage().ownerOutboxFolder);
    EXPECT_NE(first.storage().terminalFolder, second.storage().terminalFolder);
    EXPECT_NE(&first.connectionDefaults(), &second.connectionDefaults());
    // Two suite objects could still share one storage behind them. Writing in the first and
    // finding nothing in the second rules that out.
    first.connectionDefaults().setValue(QStringLiteral("desktop.handoff-hosts.v1"), QJsonObject{{"k", "v"}});
    EXPECT_TRUE(second.connectionDefaults().value(QStringLiteral("desktop.handoff-hosts.v1")).isUndefined());
}

TEST_F(CoordinatorConstruction, FixtureModeWithInjectedFactories)
{
    DesktopCoordinator::Options o;
    o.fixture = true;
    // In fixture mode each injected part switches on only what belongs to it. A socket factory
    // allows sockets but no refresh loop, and the alerts permission below allows the loop but no
    // sockets.
    o.makeSocket = [](const Host&) { return std::make_shared<FakeSocket>(); };
    EXPECT_TRUE(build(o).connectsSockets());
    EXPECT_FALSE(coordinator->runsRefreshLoop());

    DesktopCoordinator::Options p;
    p.fixture = true;
    p.alertsPermission = permission;
    EXPECT_FALSE(build(p).connectsSockets());
    EXPECT_TRUE(coordinator->runsRefreshLoop());
}

// A fixture workspace with the sample computer saved pairs nothing for it, and the sample desk
// runs no loop and opens no socket: its window shows the landing and reads nothing.
TEST_F(CoordinatorConstruction, OnTheFixtureTheSampleComputerIsNeverPairedAndNothingIsRead)
{
    // Each case gives the saved computers and those that should count as paired. The sample
    // computer stays in the saved list but is left out of the paired one.
    const struct {
        std::vector<Host> saved;
        std::vector<Host> paired;
    } cases[] = {
        {{}, {}},
        {{Host::demo()}, {}},
        {{Host::demo(), alpha}, {alpha}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.size());
        coordinator.reset();
        // Lets work left over from the previous coordinator finish before the next computers are
        // saved.
        clock.settle();
        saveHosts(c.saved);
        auto o = options();
        o.fixture = true;
        // The harness's options inject a permission, and in fixture mode that alone would turn the
        // refresh loop on.
        o.alertsPermission.reset();
        auto& desk = build(o);
        EXPECT_EQ(desk.pairedHosts(), c.paired);
        EXPECT_EQ(desk.hosts().hosts(), c.saved);
        EXPECT_FALSE(desk.runsRefreshLoop());
        EXPECT_FALSE(desk.connectsSockets());
        desk.attachWindow(QUuid::createUuid());
        clock.settle();
        EXPECT_FALSE(desk.isRefreshLoopRunning());
        EXPECT_TRUE(journal->reads.empty());
    }
}

TEST_F(CoordinatorConstruction, OutsideFixtureModeTheDefaultsAreTheLiveOnes)
{
    // The keyring is never reached: nothing is read or written while the saved computers'
    // tokens need no migration.
    defaults->setValue(QString(HostStore::accessibilityMigratedKey), true);
    auto o = options();
    // Takes away the injected secrets, permission and alerts one by one, so the coordinator has to
    // make the live kind of each. The factory's record then names liveAlerts.
    o.secrets.reset();
    o.alertsPermission.reset();
    o.makeAlerts = nullptr;
    auto& desk = build(o);
    EXPECT_NE(dynamic_cast<DesktopSecretStore*>(&desk.secrets()), nullptr);
    EXPECT_NE(dynamic_cast<SessionBusNotificationPermission*>(desk.alertsPermission().get()), nullptr);
    EXPECT_TRUE(desk.hasAlerts());
    EXPECT_TRUE(factory->made.contains("liveAlerts"));
    EXPECT_TRUE(desk.connectsSockets());
    EXPECT_TRUE(desk.runsRefreshLoop());
}

TEST_F(CoordinatorConstruction, AlertsAreFrontmostOnlyWhileAWindowIsVisible)
{
    std::function<bool()> frontmost;
    auto o = options();
    // Keeps a copy of the test the coordinator hands to its alerts, so it can be called directly,
    // even after the coordinator is gone.
    o.makeAlerts = [&frontmost](std::function<bool()> test) {
        frontmost = test;
        return std::make_unique<FakeAlerts>(test);
    };
    auto& desk = build(o);
    ASSERT_TRUE(frontmost);
    // With no window the desk is not frontmost, although the place loops do run in that state. The
    // two rules must not be merged.
    EXPECT_FALSE(frontmost());
    const QUuid window = QUuid::createUuid();
    desk.attachWindow(window);
    EXPECT_TRUE(frontmost());
    desk.setWindowVisible(window, false);
    EXPECT_FALSE(frontmost());
    // The window is shown again before the coordinator goes. Otherwise the last false could come
    // from the hidden window and would say nothing about the function outliving its coordinator.
    desk.setWindowVisible(window, true);
    coordinator.reset();
    EXPECT_FALSE(frontmost());
}

TEST_F(CoordinatorConstruction, ForwardsTheChangesOfTheStoresViewsReadThroughIt)
{
    build();
    // Gives the number of announcements a single action causes, so the lines below do not depend
    // on each other or on those made during the build.
    const auto announcedBy = [this](auto&& announce) {
        const int before = announcements;
        announce();
        return announcements - before;
    };
    EXPECT_EQ(announcedBy([&] { factory->runtime->announce(); }), 1);
    EXPECT_EQ(announcedBy([&] { factory->inbox->announce(); }), 1);
    EXPECT_EQ(announcedBy([&] { factory->inventory->announce(); }), 1);
    EXPECT_EQ(announcedBy([&] { factory->conversation->announce(); }), 1);
    EXPECT_EQ(announcedBy([&] { factory->terminal->announce(); }), 1);
    EXPECT_EQ(announcedBy([&] { coordinator->hosts().select(beta); }), 2);  // forwarded, then the handler's own
    // These three stores change without the coordinator announcing it. Forwarding them too would
    // make views update for changes they do not read through it.
    EXPECT_EQ(announcedBy([&] { factory->advice->announce(); }), 0);
    EXPECT_EQ(announcedBy([&] { factory->questions->announce(); }), 0);
    EXPECT_EQ(announcedBy([&] { emit factory->ownerOutbox->changed(); }), 0);
}

TEST_F(CoordinatorConstruction, SavedComputersChangingResetsPerComputerState)
{
    // A routing store needs the computer's token, so it is saved before the store is asked for
    // below.
    secrets->set(QStringLiteral("token-a"), HostStore::tokenAccount(alpha.id));
    auto& desk = build();
    const auto transport = transports->connection(alpha);
    ASSERT_TRUE(transport);
    // Values are compared, not pointers. An equal one shows that the hub keeps what it made until
    // it is told of a change, which is what the later comparison relies on.
    EXPECT_EQ(*transports->connection(alpha), *transport);  // the value present at construction runs nothing

    auto routing = started(desk.routingStore(alpha));
    ASSERT_TRUE(routing->done);
    // The value holds a guarded pointer that turns null when the store is destroyed. The same
    // value is looked at again after the change.
    ASSERT_NE(routing->value->data(), nullptr);
    const QUuid verification = desk.accessVerificationID();
    const QUuid generation = desk.refreshGeneration();

    // A new computer is added and alpha is left as it is. Any change to the saved list therefore
    // resets the state, also for computers that did not change.
    const Host gamma = makeHost("cccccccc-0000-4000-8000-000000000003", "Gamma", "https://gamma.example");
    auto added = started(desk.hosts().add(gamma, std::nullopt));
    ASSERT_TRUE(added->done);

    // The hub was told: the transport it made before is not handed out again.
    EXPECT_NE(*transports->connection(alpha), *transport);
    EXPECT_TRUE(desk.routing().empty());
    EXPECT_EQ(routing->value->data(), nullptr);
    // Both ids change so that work begun before the save can be told from work for the new list.
    EXPECT_NE(desk.accessVerificationID(), verification);
    EXPECT_NE(desk.refreshGeneration(), generation);
    EXPECT_EQ(desk.verifiedAccess(), std::nullopt);
    EXPECT_EQ(desk.connectionMessage(), std::nullopt);
    EXPECT_EQ(desk.lastUpdated(), std::nullopt);
    EXPECT_TRUE(desk.routeReads().started.empty());
}

TEST_F(CoordinatorConstruction, RoutingStoresAreMadeOnDemandAndRenewedWithTheRecord)
{
    secrets->set(QStringLiteral("token-a"), HostStore::tokenAccount(alpha.id));
    auto& desk = build();

    auto first = started(desk.routingStore(alpha));
    // Asked for again while the first store exists, so the same one has to come back and no second
    // client may be made.
    auto again = started(desk.routingStore(alpha));
    ASSERT_TRUE(first->done && again->done);
    ASSERT_NE(first->value->data(), nullptr);
    EXPECT_EQ(first->value->data(), again->value->data());
    EXPECT_EQ(factory->made.filter("routing").size(), 2);  // one client, one store
    // The client is the factory's fake, which keeps the token it was made with. That shows the
    // saved token reached it.
    const auto* client = dynamic_cast<const FakeRoutingClient*>(factory->routings.at(0)->client.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->token, QStringLiteral("token-a"));

    // A record that is not the paired one under the same id gets nothing.
    Host moved = alpha;
    moved.baseURL = QStringLiteral("https://alpha.example");
    // The id matches but the address does not, so the whole record is compared. A store must not
    // be made for an address the owner has not saved.
    EXPECT_EQ(started(desk.routingStore(moved))->value->data(), nullptr);

    Host renamed = alpha;
    renamed.name = QStringLiteral("Alpha Studio");
    ASSERT_TRUE(started(desk.hosts().update(renamed, std::nullopt))->done);
    EXPECT_EQ(first->value->data(), nullptr);  // dropped with the change
    auto renewed = started(desk.routingStore(renamed));
    ASSERT_NE(renewed->value->data(), nullptr);
    EXPECT_EQ(renewed->value->data()->host(), renamed);
    // The renewed store takes the place of the old one, so the map holds one entry for alpha and
    // not two.
    EXPECT_EQ(desk.routing().size(), 1u);
}

TEST_F(CoordinatorConstruction, RoutingStoreRefusals)
{
    secrets->set(QStringLiteral(""), HostStore::tokenAccount(beta.id));
    auto& desk = build();
    // This computer was never saved, so it is refused whatever tokens there are.
    const Host stranger = makeHost("dddddddd-0000-4000-8000-000000000004", "Stranger", "https://x.example");
    EXPECT_EQ(started(desk.routingStore(stranger))->value->data(), nullptr);
    EXPECT_EQ(started(desk.routingStore(alpha))->value->data(), nullptr);  // no token
    EXPECT_EQ(started(desk.routingStore(beta))->value->data(), nullptr);   // empty token
    // A refusal leaves no empty entry behind, so a later call starts from nothing.
    EXPECT_TRUE(desk.routing().empty());

    desk.makeRoutingAPI = [](const Host&) { return std::shared_ptr<DeskRoutingServing>(); };
    EXPECT_EQ(started(desk.routingStore(alpha))->value->data(), nullptr);
    // Alpha still has no token, yet now gets a store, because an injected client needs none. It
    // also shows that earlier refusals are not remembered.
    desk.makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "injected"); };
    EXPECT_NE(started(desk.routingStore(alpha))->value->data(), nullptr);
}

TEST_F(CoordinatorConstruction, RoutingStoreNeedsNoTokenReadInFixtureMode)
{
    // The token is there, so its absence cannot be the reason for the refusal. Fixture mode itself
    // makes no client from saved tokens.
    secrets->set(QStringLiteral("token-a"), HostStore::tokenAccount(alpha.id));
    auto o = options();
    o.fixture = true;
    auto& desk = build(o);
    EXPECT_EQ(started(desk.routingStore(alpha))->value->data(), nullptr);
}

TEST_F(CoordinatorConstruction, WebDeckOnlyOverHttpsForTheSelectedComputer)
{
    auto& desk = build();
    EXPECT_EQ(desk.webDeckURL(), std::nullopt);  // no health reading yet
    GatewayHealth health;
    health.features.webDeckURL = QUrl(QStringLiteral("http://alpha.example/deck"));
    // The map holds a copy, so health has to be stored again after each change for the coordinator
    // to see it.
    factory->inventory->healths[alpha.id] = health;
    EXPECT_EQ(desk.webDeckURL(), std::nullopt);
    health.features.webDeckURL = QUrl(QStringLiteral("https://alpha.example/deck"));
    factory->inventory->healths[alpha.id] = health;
    EXPECT_EQ(desk.webDeckURL(), QUrl(QStringLiteral("https://alpha.example/deck")));
    // A relative address has no scheme, so it is refused like the http one, even though the
    // computer itself was reached.
    health.features.webDeckURL = QUrl(QStringLiteral("/deck"));
    factory->inventory->healths[alpha.id] = health;
    EXPECT_EQ(desk.webDeckURL(), std::nullopt);

    health.features.webDeckURL = QUrl(QStringLiteral("https://demo.example/deck"));
    // Saved before the new build, because the coordinator takes its computers at construction.
    saveHosts({Host::demo()});
    coordinator.reset();
    auto& sample = build();
    // Stored after the build, which makes the inventory anew. The address is a proper https one,
    // so the refusal below can only be due to the sample computer.
    factory->inventory->healths[Host::demo().id] = health;
    EXPECT_TRUE(sample.pairedHosts().empty());
    EXPECT_EQ(sample.webDeckURL(), std::nullopt);  // the sample computer never has one
}

} // namespace
} // namespace pelorin::test
