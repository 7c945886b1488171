// The accounts screen: what it shows of its stores (a table of states), and the screen itself over
// scripted computer feeds on virtual time: a live owner reading with its sections, the removal
// confirmation that keeps on Return, a new computer or revision read again, and leaving the screen
// empties what it read.

#include "desktop/accounts/views/MacAccountsView.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/accounts/views/CodexIdentityGallery.h"
#include "desktop/accounts/views/CodexIdentitySection.h"
#include "desktop/accounts/views/MacAccountSetupSection.h"
#include "desktop/accounts/views/MacAccountsBoard.h"
#include "desktop/accounts/views/MacAccountsViewGallery.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeCodexIdentity.h"
#include "tests/desktop/accounts/FakeMacAccounts.h"
#include "tests/desktop/accounts/views/MacAccountSetupViewRig.h"
#include "tests/design/GalleryPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin::test::accounts_screen_test {

using namespace Qt::StringLiterals;
using State = MacAccountsViewState;
using Progress = State::Progress;
using Setup = State::Setup;

// The receipts, runtime statuses, account list and setup overview below all carry this one runtime
// id, so the screen sees answers that agree on which gateway they come from.
const QString gatewayHost = u"5B0E7C1A-3D2F-4A6B-9C8D-1E2F3A4B5C6D"_s;
// Doubles as the id of the first paired computer and as the answer of the desk's localHostID, and
// that match is what turns "another computer" into "this computer" in the reading line.
const QUuid localID{u"AAAAAAAA-0000-4000-8000-000000000001"_s};

// Builds a reading observed at 09:41 UTC, the time the expected reading lines quote. The access
// text goes in exactly as given, so a case can pass one that differs from "owner" by its capital
// alone.
MacAccountsSnapshot snapshotOf(const QString& access, bool stale, const QString& address = u"https://studio.example.ts.net"_s)
{
    MacAccountsSnapshot snapshot;
    snapshot.host = Host{localID, u"Studio"_s, address};
    snapshot.runtimeHostID = gatewayHost;
    snapshot.access = access;
    snapshot.observedAt = QDateTime(QDate(2026, 12, 18), QTime(9, 41), Qt::UTC);
    // A reading counts as stale through the presence of disconnectedAt. Here that is 09:43, while
    // the stale case still expects "Checked 09:41", so the line must take its time from
    // observedAt.
    if (stale)
        snapshot.disconnectedAt = snapshot.observedAt.addSecs(120);
    return snapshot;
}

// One row of the table: the facts handed to State::make and the whole state they must give. The
// name appears in the failure trace.
struct StateCase {
    const char* name;
    MacAccountsViewFacts facts;
    State expected;
};

// Starts from a default State and lets the case set only what differs, so a field that a case
// leaves out is expected to keep its default. The plain function pointer means that the lambdas
// passed here cannot capture anything.
State expecting(void (*shape)(State&))
{
    State state;
    shape(state);
    return state;
}

// The rows vary a few facts at a time around the same owner reading, so comparing neighbours shows
// which fact moves which field. A new field in State needs its value set in the rows where it
// leaves its default.
TEST(MacAccountsViewState, ShowsWhatTheReadingAllows)
{
    const std::vector<StateCase> cases = {
        {"the first read runs", {.loading = true}, expecting([](State& s) {
             // Loading with no snapshot is a first read and shows nothing but progress. The next
             // row adds a snapshot, which turns the same loading flag into a refresh and keeps the
             // sections on screen.
             s.progress = Progress::reading;
             s.refreshEnabled = false;
         })},
        {"a refresh keeps the reading",
         {.loading = true, .snapshot = snapshotOf(u"owner"_s, false), .localHostID = localID},
         expecting([](State& s) {
             s.progress = Progress::refreshing;
             s.refreshEnabled = false;
             s.readingLine = u"Studio \u00b7 this computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             // The chained assignment switches on the three parts together. Rows that must hide
             // the identity section leave it out of the chain.
             s.board = s.identity = s.footer = true;
         })},
        {"a refused read without a reading shows only its message",
         {.message = u"Accounts could not be verified."_s},
         expecting([](State& s) { s.storeMessage = u"Accounts could not be verified."_s; })},
        {"nothing read", {}, expecting([](State& s) { s.emptyNotice = State::chooseComputerText(); })},
        {"nothing read on the fixture", {.fixture = true},
         expecting([](State& s) { s.emptyNotice = u"Offline fixture: no account reads or provider requests are made."_s; })},
        {"a live owner reading of this computer",
         {.snapshot = snapshotOf(u"owner"_s, false), .localHostID = localID}, expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 this computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             s.board = s.identity = s.footer = true;
         })},
        {"this computer's id still unknown", {.snapshot = snapshotOf(u"owner"_s, false)}, expecting([](State& s) {
             // With no local id there is nothing to match the host against, so the wording falls
             // to "another computer" rather than claiming this one. Nothing else in the state
             // changes.
             s.readingLine = u"Studio \u00b7 another computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             s.board = s.identity = s.footer = true;
         })},
        {"another computer",
         {.snapshot = snapshotOf(u"owner"_s, false), .localHostID = QUuid::createUuid()}, expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 another computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             s.board = s.identity = s.footer = true;
         })},
        {"a device connection", {.snapshot = snapshotOf(u"device"_s, false), .localHostID = localID},
         expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 this computer \u00b7 Device connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::deviceNotice;
             s.board = s.footer = true;
         })},
        {"an access that only looks like the owner's", {.snapshot = snapshotOf(u"Owner"_s, false)},
         expecting([](State& s) {
             // The access is compared with its case: "Owner" is not "owner", so it gets the lesser
             // device treatment, with a notice in place of setup and no identity section.
             s.readingLine = u"Studio \u00b7 another computer \u00b7 Device connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::deviceNotice;
             s.board = s.footer = true;
         })},
        {"a stale owner reading keeps setup but not the identity section",
         {.snapshot = snapshotOf(u"owner"_s, true), .message = u"This computer could not be reached."_s,
          .localHostID = localID},
         expecting([](State& s) {
             s.storeMessage = u"This computer could not be reached."_s;
             s.readingLine = u"Studio \u00b7 this computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.staleNotice = true;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             // The identity section is missing from this chain because the reading has a
             // disconnectedAt. The row before last of the live cases has the same owner access and
             // local id and does show it.
             s.board = s.footer = true;
         })},
        {"the fixture without an identity client", {.snapshot = snapshotOf(u"owner"_s, false), .fixture = true},
         expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 another computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             // On the fixture an owner reading alone does not bring up the identity section. The
             // next row differs only in identityClientInjected, and that brings it back.
             s.board = s.footer = true;
         })},
        {"the fixture with an identity client",
         {.snapshot = snapshotOf(u"owner"_s, false), .fixture = true, .identityClientInjected = true},
         expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 another computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             s.credentialsProtected = true;
             s.board = s.identity = s.footer = true;
         })},
        {"an address that would send a key in the clear",
         {.snapshot = snapshotOf(u"owner"_s, false, u"http://100.80.1.2:8443"_s), .localHostID = localID},
         expecting([](State& s) {
             s.readingLine = u"Studio \u00b7 this computer \u00b7 Owner connection \u00b7 Checked 09:41"_s;
             s.setup = Setup::section;
             // credentialsProtected stays at its default here because the address is plain http.
             // The setup section is still shown, so the flag, not the section's absence, carries
             // the warning.
             s.board = s.identity = s.footer = true;
         })},
    };
    // A fixed locale and zone keep the expected "09:41" the same on a machine with a 12-hour clock
    // or another time zone.
    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An expectation rather than an assertion, so that one wrong row does not hide the results
        // of the rows after it.
        EXPECT_EQ(State::make(c.facts, locale, QTimeZone::utc()), c.expected);
    }
    EXPECT_EQ(State::progressText(Progress::reading), u"Reading account setup\u2026"_s);
    EXPECT_EQ(State::progressText(Progress::refreshing), u"Refreshing accounts\u2026"_s);
}

// ---- the screen ---------------------------------------------------------------------------------

using accounts_feed_test::FakeMacAccounts;
using Fake = identity_test::FakeCodexIdentity;
template <class T>
using Reply = identity_test::Reply<T>;

// Puts the real view over fake feeds, a fake identity service and the rig's virtual clock. A test
// changes the members here, such as selected, revision or a standing answer, then tells the view
// or clicks in it, and settles before looking.
class MacAccountsViewTest : public ::testing::Test {
protected:
    // Gives each feed a standing answer, which together make up a healthy computer read by its
    // owner. A test that wants something else replaces the one answer before the next read.
    MacAccountsViewTest()
    {
        feeds->receipts->standing = DeviceAccessReceipt{gatewayHost, u"owner"_s, std::nullopt};
        feeds->statuses->standing = RuntimeStatus{true, 1, gatewayHost, RuntimeStatus::Capabilities{true, true}};
        CodexAccountsResponse codex{1, gatewayHost, {}};
        CodexAccount account;
        account.accountId = u"acct-2"_s;
        account.label = u"Laptop"_s;
        account.state = u"connected"_s;
        account.connected = true;
        // The launcher repeats the gateway id and the account id of the account it belongs to.
        // Changing one without the other would describe a launcher of some other account.
        account.launcher = RuntimeIdentity{gatewayHost, u"codex-account"_s, u"acct-2"_s, u"session-1"_s};
        codex.accounts.push_back(account);
        feeds->codex->standing = codex;
        feeds->managed->standing = ManagedLaunchOptions{};
        FuelSnapshot usage;
        usage.generatedAt = 1.79e12;
        feeds->usage->standing = usage;
        // The catalogue answers with a failure on purpose of the setup: the tests below still
        // expect a snapshot, so a reading has to come through without it.
        feeds->catalogues->standing = accounts_feed_test::feedFailure<ProviderCatalogResponse>(MacAccountsError::unavailable);

        // The identity service has its own receipts and statuses, apart from those of the feeds
        // above. Both sets describe the same owner and gateway, and a change to one does not reach
        // the other.
        identity->identities.standing = [](const QString&) {
            return Reply<CodexIdentityStatus>(gallery::codexIdentitySampleStatus(true));
        };
        identity->receipts.standing = [](const Fake::None&) {
            return Reply<DeviceAccessReceipt>(DeviceAccessReceipt{gatewayHost, u"owner"_s, std::nullopt});
        };
        identity->statuses.standing = [](const Fake::None&) {
            return Reply<RuntimeStatus>(RuntimeStatus{true, 1, gatewayHost, RuntimeStatus::Capabilities{true, true}});
        };
        identity->options.standing = [](const Fake::None&) {
            DriverRuntimeOptions options;
            options.launcher = RuntimeIdentity{gatewayHost, u"driver-control"_s, u"launcher-1"_s, u"gen-1"_s};
            // The same "acct-2" as in the account list above, and the id that the removal test
            // asks to clear.
            options.accounts = {gallery::codexIdentitySampleAccount(u"acct-2"_s, u"Laptop"_s, true)};
            options.release = u"1.0"_s;
            return Reply<DriverRuntimeOptions>(options);
        };
        AccountSetupOverview overview = account_setup_test::sampleOverview({});
        // The sample comes with a host id of its own, so it is overwritten to agree with the
        // receipts before the fake is given it.
        overview.hostId = gatewayHost;
        rig.fake->overviews.always(overview);
    }

    // Held calls are ended first, while the view that waits on them still exists. Then the view
    // goes, and the last settle lets what was ended finish before the members it may use are
    // destroyed. It calls the rig and not settle(), which would render a view that is already
    // gone.
    ~MacAccountsViewTest() override
    {
        identity->endWaiting();
        rig.fake->cancelWaiting();
        view.reset();
        rig.settle();
    }

    // The callbacks read the fixture's members each time they are called, not once here. That is
    // why a test can change selected or revision and then only has to call deskChanged.
    MacAccountsView::Desk desk()
    {
        MacAccountsView::Desk made;
        made.read.selectedHost = [this] { return std::optional(selected); };
        made.read.connectionRevision = [this] { return revision; };
        made.read.token = [](const Host&) { return std::optional(u"token"_s); };
        made.read.transport = [this](const Host& host) { return hub.dataTransport(host); };
        made.pairedHosts = [this] { return paired; };
        made.selectedHostId = [this] { return std::optional(selected.id); };
        // The selection changes before the view is told, since the view asks for the selected host
        // again in response. The view pointer is filled only after the constructor returns, so
        // this must not be called during construction.
        made.select = [this](const Host& host) {
            selected = host;
            view->deskChanged();
        };
        made.localHostID = [] { return std::optional(localID); };
        made.wall = &rig.clock.wall();
        return made;
    }

    // Opens the view and brings its first reading to an end. It can be used once in a test,
    // because the rig's setup store is moved into the view.
    void open()
    {
        MacAccountsView::Options options;
        options.makeAPI = [this](const Host& host, const QString&) -> std::shared_ptr<const MacAccountsServing> {
            // Records the host for each API made, so the length of readHosts tells the tests how
            // many readings were begun and its last entry which computer the latest one was for.
            readHosts.push_back(host);
            return feeds;
        };
        options.setupStore = std::move(rig.store);
        options.makeSetupAPI = [this](const Host&, const QString&) -> std::shared_ptr<MacAccountSetupServing> {
            return rig.fake;
        };
        options.makeIdentityAPI = [this](const Host&, const QString&) -> std::shared_ptr<CodexIdentityServing> {
            return identity;
        };
        view = std::make_unique<MacAccountsView>(desk(), std::move(options));
        // A fixed size, tall enough for the sections stacked in it, gives the layout real
        // positions for the tests that compare y values.
        view->resize(900, 1400);
        view->show();
        settle();
    }

    // Runs the outstanding work on virtual time, then renders so that the widgets reflect the
    // stores before a test looks at them.
    void settle()
    {
        rig.settle();
        view->render();
    }

    // Asks about visibility relative to the view, so the answer does not depend on the state of
    // the view's own window. A null widget counts as not shown, so a section that was never made
    // passes the "not shown" checks too.
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }

    // Declared first because the hub below takes its clock; members are destroyed in reverse
    // order, so the clock outlives the hub.
    account_setup_test::ViewRig rig;
    MacGatewayTransportHub hub{rig.clock.monotonic()};
    std::shared_ptr<FakeMacAccounts> feeds = std::make_shared<FakeMacAccounts>();
    std::shared_ptr<Fake> identity = std::make_shared<Fake>();
    // Only the first has the local id. The second gets a random one, so selecting it must read as
    // "another computer".
    std::vector<Host> paired{Host{localID, u"Studio"_s, u"https://studio.example.ts.net"_s},
                             Host{QUuid::createUuid(), u"Build (Box)"_s, u"https://build.example.ts.net"_s}};
    // A copy of the first paired computer, so paired has to be declared above it.
    Host selected = paired.front();
    qint64 revision = 1;
    std::vector<Host> readHosts;
    std::unique_ptr<MacAccountsView> view;
};

TEST_F(MacAccountsViewTest, ALiveOwnerReadingShowsItsSectionsInOrder)
{
    open();
    ASSERT_TRUE(view->read().accounts().snapshot());
    EXPECT_EQ(readHosts.size(), 1u);
    EXPECT_TRUE(shown(view->readingLine()));
    // The comparison stops before the time, which here comes from the view's clock; the table
    // above covers the full line with a fixed time and zone.
    EXPECT_TRUE(view->readingLine()->text().startsWith(u"Studio \u00b7 this computer \u00b7 Owner connection \u00b7 Checked "_s))
        << view->readingLine()->text().toStdString();
    EXPECT_FALSE(shown(view->emptyNotice()));
    EXPECT_FALSE(shown(view->staleNotice()));
    EXPECT_FALSE(shown(view->deviceNotice()));
    ASSERT_TRUE(shown(view->setupSection()));
    ASSERT_TRUE(shown(view->board()));
    ASSERT_TRUE(shown(view->identitySection()));
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // Setup, then the board, then the Codex plan card.
    EXPECT_LT(view->setupSection()->y(), view->board()->y());
    EXPECT_LT(view->board()->y(), view->identitySection()->y());
    EXPECT_FALSE(view->identitySection()->accountCards().empty());

    // The picker lists the paired computers by their shown names.
    ASSERT_EQ(view->computerPicker()->count(), 2);
    EXPECT_EQ(view->computerPicker()->itemText(1), paired[1].displayName());
    EXPECT_EQ(view->computerPicker()->currentIndex(), 0);
}

// Emits the section's signal directly in place of a click on a card, and goes through the dialog
// three times: Return, Escape and the removing button. Only the third may reach the identity
// service.
TEST_F(MacAccountsViewTest, TheRemovalConfirmationKeepsOnReturnAndRemovesOnlyWhenChosen)
{
    open();
    ASSERT_TRUE(shown(view->identitySection()));
    emit view->identitySection()->removalRequested(u"acct-2"_s);
    QMessageBox* dialog = view->removalConfirmation();
    // The dialog is there as soon as the signal returns, so it has to be opened without blocking;
    // a nested exec() would never let the test get this far.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(view->pendingClear(), u"acct-2"_s);
    EXPECT_EQ(dialog->text(), u"Remove subscription verification?"_s);
    EXPECT_EQ(dialog->informativeText(),
              u"Scheduling will need a new verification and account refresh before using this subscription again."_s);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    ASSERT_NE(dialog->defaultButton(), nullptr);
    EXPECT_EQ(dialog->defaultButton()->text(), u"Keep verification"_s);
    EXPECT_EQ(dialog->escapeButton()->text(), u"Cancel"_s);

    // Return presses the default button of a message box, so this holds only while "Keep
    // verification" is the default.
    QTest::keyClick(dialog, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->pendingClear(), std::nullopt);
    EXPECT_EQ(identity->clears.calls(), 0) << "Return removed the verification";

    emit view->identitySection()->removalRequested(u"acct-2"_s);
    // Fetched again for each round, because the earlier pointer belongs to a dialog that has
    // already been answered.
    dialog = view->removalConfirmation();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view->pendingClear(), std::nullopt);
    EXPECT_EQ(identity->clears.calls(), 0) << "Escape removed the verification";

    emit view->identitySection()->removalRequested(u"acct-2"_s);
    dialog = view->removalConfirmation();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : dialog->buttons())
        if (button->text() == u"Remove verification"_s)
            remove = button;
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The dialog closes at once; the removal runs on.
    EXPECT_EQ(view->pendingClear(), std::nullopt);
    settle();
    // The removal is sent while settling, with the id from the signal, although pendingClear was
    // already empty by then. The id must therefore be taken before the pending value is cleared.
    ASSERT_EQ(identity->clears.calls(), 1);
    EXPECT_EQ(identity->clears.sent.front().accountID, u"acct-2"_s);
}

// Follows the count of readings: 1 on opening, 2 after the other computer is chosen, 3 after the
// revision moves, and still 3 when deskChanged brings nothing new.
TEST_F(MacAccountsViewTest, AnotherComputerOrRevisionIsReadAgainAndLeavingEmptiesTheStores)
{
    open();
    ASSERT_EQ(readHosts.size(), 1u);

    // Choosing the other computer selects it, and the screen reads it.
    view->computerPicker()->activated(1);
    settle();
    // The picker's signal goes through the desk's select, which stores the host and calls
    // deskChanged, and that starts the second reading.
    EXPECT_EQ(selected.id, paired[1].id);
    ASSERT_EQ(readHosts.size(), 2u);
    EXPECT_EQ(readHosts.back().id, paired[1].id);
    EXPECT_TRUE(view->readingLine()->text().contains(u"another computer"_s));

    // A new connection revision of the same computer reads it again.
    ++revision;
    view->deskChanged();
    settle();
    EXPECT_EQ(readHosts.size(), 3u);
    // A change that moves neither reads nothing.
    view->deskChanged();
    // Settling before the count gives an unwanted reading the chance to start; without it the
    // check would pass too early.
    settle();
    EXPECT_EQ(readHosts.size(), 3u);

    // Leaving empties every store; coming back reads from nothing.
    const auto reads = feeds->reads();
    view->hide();
    settle();
    EXPECT_FALSE(view->read().accounts().snapshot());
    EXPECT_FALSE(view->read().setup().overview());
    EXPECT_TRUE(view->read().identity().rows().empty());
    EXPECT_EQ(feeds->reads(), reads);
    // Held before the view is shown again, so the new reading stops at the receipt and its
    // progress can be looked at.
    auto held = feeds->receipts->hold();
    view->show();
    rig.clock.advance(std::chrono::milliseconds(1));
    view->render();
    // "Reading" and not "Refreshing" shows that the view came back without a snapshot, since a
    // kept one would have made this a refresh.
    EXPECT_EQ(view->progressText()->text(), u"Reading account setup\u2026"_s);
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    held->release(DeviceAccessReceipt{gatewayHost, u"owner"_s, std::nullopt});
    settle();
    EXPECT_TRUE(view->read().accounts().snapshot());
}

// After a good first reading only the receipt is made to fail, and the view must keep the old
// snapshot with a disconnection time instead of dropping it.
TEST_F(MacAccountsViewTest, AnUnreachableComputerKeepsItsReadingMarkedStale)
{
    open();
    ASSERT_TRUE(shown(view->identitySection()));
    const MacAccountsFailure offline{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}};
    feeds->receipts->standing = accounts_feed_test::feedFailure<DeviceAccessReceipt>(offline);
    view->refreshButton()->click();
    settle();
    ASSERT_TRUE(view->read().accounts().snapshot());
    EXPECT_TRUE(view->read().accounts().snapshot()->disconnectedAt);
    EXPECT_TRUE(shown(view->messageNotice()));
    EXPECT_TRUE(shown(view->staleNotice()));
    EXPECT_EQ(view->staleNotice()->message(),
              u"Last reading for this computer. The connection dropped, so this is not a current check."_s);
    // The live counterpart of the stale owner row in the table: identity goes, while setup and the
    // board stay.
    EXPECT_FALSE(shown(view->identitySection()));
    EXPECT_TRUE(shown(view->setupSection()));
    EXPECT_TRUE(shown(view->board()));
    // The reading line, the stale warning, then the setup section.
    EXPECT_LT(view->readingLine()->y(), view->staleNotice()->y());
    EXPECT_LT(view->staleNotice()->y(), view->setupSection()->y());
}

// Four states in two schemes make eight names to find, such as "MacAccountsView.live.dark.png".
// Further pictures in the gallery do not fail the test, but renaming one of these does.
TEST(MacAccountsViewGallery, EveryPictureShowsSomething)
{
    const QStringList names = drawGalleryPictures(gallery::macAccountsViewGallery(), "PELORIN_ACCOUNTS_GALLERY_OUT");
    for (const char* state : {"live", "stale", "deviceConnection", "fixture"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"MacAccountsView.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace pelorin::test::accounts_screen_test
