// The Computers & connection pane: its state as tables (header, sections, notice, busy rule, the
// pasted link, screen control's visibility), and the pane over a coordinator on the virtual clock
// with recording stand-ins of the background service and screen control: what it reads and in
// which order at each of its four moments, the ten card actions, fixture mode, the manual
// connection and the header lapsing at the connection deadline.

#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/connection/views/ConnectionView.h"

#include "client/store/HostStore.h"
#include "design/DeskScreenHeader.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/connection/HandsSetupVisibility.h"
#include "desktop/connection/views/ConnectionGallery.h"
#include "desktop/persistence/DesktopPendingPairing.h"
#include "tests/desktop/connection/views/ConnectionFakes.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/design/GalleryPictures.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Service = ConnectionLocalService::State;
using Header = ConnectionViewState::Header;

const QDateTime paneNoon = QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);

// Builds a complete invitation whose expiry is the one part that varies, so a refusal in the
// tables comes from the time or from text put around the link.
QString pairingLink(const QDateTime& expiresAt)
{
    QUrlQuery query;
    query.addQueryItem(u"url"_s, u"https://studio.example"_s);
    query.addQueryItem(u"hostId"_s, u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
    // The decision test compares this same code with the one read back from the link.
    query.addQueryItem(u"code"_s, u"vt_pair_"_s + QString(43, u'B'));
    query.addQueryItem(u"expiresAt"_s, expiresAt.toString(Qt::ISODate));
    query.addQueryItem(u"name"_s, u"Studio"_s);
    QUrl url(u"vantra://pair"_s);
    url.setQuery(query);
    // Full encoding keeps the address inside the query from being mistaken for parts of the outer
    // link.
    return url.toString(QUrl::FullyEncoded);
}

// ---- the state -----------------------------------------------------------------------------------

TEST(ConnectionViewState, TheFirstHeaderRowThatHoldsDecides)
{
    // Shared by two rows: having saved computers changes the title but not the intro until one is
    // connected.
    const QString connectIntro =
        u"Connect your computer to see its coding sessions, answer questions and bring your work to your iPhone."_s;
    // The order is pending, connected, saved, nothing. The last row sets all three flags and must
    // still give the pending header.
    const struct {
        const char* name;
        bool pending, connected, paired;
        Header header;
    } cases[] = {
        {"nothing saved", false, false, false, {u"Set up this computer"_s, connectIntro}},
        {"saved, none connected", false, false, true, {u"Your computers"_s, connectIntro}},
        {"one connected",
         false,
         true,
         true,
         {u"Your computers, connected"_s, u"Open a computer to see its coding sessions, answer questions and bring "
                                          u"your work to your iPhone."_s}},
        {"pending wins over connected",
         true,
         true,
         true,
         {u"Finish connecting"_s,
          u"The invitation you used is saved. Check the connection before you try another invitation."_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionViewState::headerFor(c.pending, c.connected, c.paired), c.header);
    }
}

TEST(ConnectionViewState, SectionsSwitchesAndControlsFollowTheInputs)
{
    KeepAwakeSetting supported{true, std::nullopt, std::nullopt};
    KeepAwakeSetting unsupported{false, std::nullopt, std::nullopt};
    // A row changes default inputs and then checks just the fields it is about, so a new section
    // needs no edits in rows that don't concern it.
    struct Case {
        const char* name;
        std::function<void(ConnectionInputs&)> change;
        std::function<void(const ConnectionViewState&)> check;
    };
    const Case cases[] = {
        {"nothing saved", [](auto&) {},
         [](const auto& s) {
             // Defaults show both everyday sections, with the switches and the advanced part
             // hidden and the controls on.
             EXPECT_TRUE(s.thisComputer);
             EXPECT_TRUE(s.otherDevices);
             EXPECT_FALSE(s.pendingBlock);
             EXPECT_FALSE(s.advanced);
             EXPECT_FALSE(s.loginSwitch);
             EXPECT_FALSE(s.keepAwakeSwitch);
             EXPECT_TRUE(s.controlsEnabled);
             EXPECT_EQ(s.verifyTitle, u"Verify this connection"_s);
         }},
        {"a pairing waits",
         [](auto& in) {
             // The service is enabled and keep-awake is supported, which would each show a switch
             // on their own. The waiting pairing has to hide both along with the two sections,
             // while the permission card and the advanced part remain.
             in.hasPendingPairing = true;
             in.hasPairedHosts = true;
             in.handsShows = true;
             in.serviceState = Service::enabled;
             in.keepAwake = KeepAwakeSetting{true, std::nullopt, std::nullopt};
         },
         [](const auto& s) {
             EXPECT_FALSE(s.thisComputer);
             EXPECT_FALSE(s.loginSwitch);
             EXPECT_FALSE(s.keepAwakeSwitch);
             EXPECT_FALSE(s.otherDevices);
             EXPECT_TRUE(s.pendingBlock);
             EXPECT_TRUE(s.permissionCard);
             EXPECT_TRUE(s.advanced);
         }},
        {"service enabled shows the login switch", [](auto& in) { in.serviceState = Service::enabled; },
         [](const auto& s) { EXPECT_TRUE(s.loginSwitch); }},
        {"login item on while the service is not", [](auto& in) { in.startsAtLogin = true; },
         [](const auto& s) { EXPECT_TRUE(s.loginSwitch); }},
        {"keep-awake supported", [&](auto& in) { in.keepAwake = supported; },
         [](const auto& s) { EXPECT_TRUE(s.keepAwakeSwitch); }},
        {"keep-awake unsupported", [&](auto& in) { in.keepAwake = unsupported; },
         [](const auto& s) { EXPECT_FALSE(s.keepAwakeSwitch); }},
        {"keep-awake unsupported with a problem",
         [&](auto& in) {
             // A problem shows the switch even for an unsupported setting, so the owner gets to
             // see the message.
             in.keepAwake = unsupported;
             in.keepAwakeProblem = u"Couldn’t read this setting."_s;
         },
         [](const auto& s) { EXPECT_TRUE(s.keepAwakeSwitch); }},
        {"fixture hides keep-awake and disables every control",
         [&](auto& in) {
             // Both reasons to show the keep-awake switch are present, and fixture mode must
             // override them.
             in.fixture = true;
             in.keepAwake = supported;
             in.keepAwakeProblem = u"x"_s;
         },
         [](const auto& s) {
             EXPECT_FALSE(s.keepAwakeSwitch);
             EXPECT_FALSE(s.controlsEnabled);
         }},
        {"connecting", [](auto& in) { in.connecting = true; },
         [](const auto& s) {
             EXPECT_FALSE(s.controlsEnabled);
             EXPECT_EQ(s.verifyTitle, u"Verifying connection…"_s);
         }},
        {"the pane's message hides the coordinator's",
         [](auto& in) {
             // The pane's own message wins over the coordinator's, and the stop for a restart does
             // not silence it.
             in.message = u"mine"_s;
             in.connectionMessage = u"theirs"_s;
             in.stoppedForRestart = true;
         },
         [](const auto& s) { EXPECT_EQ(s.notice, std::optional(u"mine"_s)); }},
        {"stopped for a restart hides the coordinator's message",
         [](auto& in) {
             // The same inputs without the pane's own message give no notice at all: the stop
             // silences just the coordinator's.
             in.connectionMessage = u"theirs"_s;
             in.stoppedForRestart = true;
         },
         [](const auto& s) { EXPECT_EQ(s.notice, std::nullopt); }},
        {"the coordinator's message", [](auto& in) { in.connectionMessage = u"theirs"_s; },
         [](const auto& s) { EXPECT_EQ(s.notice, std::optional(u"theirs"_s)); }},
        {"owner access", [](auto& in) { in.verifiedAccessLabel = u"Owner access"_s; },
         [](const auto& s) { EXPECT_EQ(s.currentConnection, std::optional(u"Current connection: Owner access"_s)); }},
        {"no verified access", [](auto&) {}, [](const auto& s) { EXPECT_EQ(s.currentConnection, std::nullopt); }},
        {"storage unavailable, pending", [](auto& in) {
             in.pairingStorageUnavailable = true;
             in.hasPendingPairing = true;
         },
         [](const auto& s) { EXPECT_TRUE(s.checkStorage); }},
        {"pending expires exactly now",
         [](auto& in) {
             // The boundary belongs to the expired side: an expiry equal to now already shows the
             // block, one a second later doesn't.
             in.hasPendingPairing = true;
             in.pendingExpiresAt = in.now;
         },
         [](const auto& s) { EXPECT_TRUE(s.expiryBlock); }},
        {"pending expires a second later",
         [](auto& in) {
             in.hasPendingPairing = true;
             in.pendingExpiresAt = in.now.addSecs(1);
         },
         [](const auto& s) { EXPECT_FALSE(s.expiryBlock); }},
        {"the recover menu lists the saved pairings", [](auto& in) {
             in.recoverable = {{QUuid::createUuid(), u"Studio · saved Dec 18, 2026 at 12:05"_s}};
         },
         [](const auto& s) { ASSERT_EQ(s.recoverable.size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each row, so no change leaks into the next; only the time is common.
        ConnectionInputs in;
        in.now = paneNoon;
        c.change(in);
        c.check(ConnectionViewState::make(in));
    }
}

TEST(ManualConnection, OnlyALinkThatParsesAndHasNotExpiredIsUsed)
{
    // The two outcomes without an invitation: an empty box means the manual fields are used, and
    // unusable text is refused instead of falling back to those fields.
    const auto fields = ManualConnection::Decision(ManualConnection::UseFields{});
    const auto refused = ManualConnection::Decision(ManualConnection::Refused{});
    // The text is taken as it stands: a leading space makes an otherwise valid link fail. An
    // expiry equal to now is refused, as in the pending block.
    const struct {
        const char* name;
        QString text;
        std::optional<ManualConnection::Decision> decision;  // none: an invitation
    } cases[] = {
        {"empty", QString(), fields},
        {"not a link", u"hello there"_s, refused},
        {"another scheme", u"https://studio.example/pair"_s, refused},
        {"expires exactly now", pairingLink(paneNoon), refused},
        {"expired", pairingLink(paneNoon.addSecs(-60)), refused},
        {"surrounded by white space", u" "_s + pairingLink(paneNoon.addSecs(300)), refused},
        {"valid", pairingLink(paneNoon.addSecs(300)), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ManualConnection::Decision decision = ManualConnection::decide(c.text, paneNoon);
        if (c.decision) {
            EXPECT_EQ(decision, *c.decision);
        } else {
            // Checked first because std::get throws on the wrong alternative.
            ASSERT_TRUE(std::holds_alternative<DevicePairingInvitation>(decision));
            EXPECT_EQ(std::get<DevicePairingInvitation>(decision).code, u"vt_pair_"_s + QString(43, u'B'));
        }
    }
}

TEST(HandsSetupVisibility, TheCardNeedsTheSavedLocalComputerWithScreenControlNotOff)
{
    const Host local{QUuid::fromString(u"aaaaaaaa-0000-4000-8000-000000000001"_s), u"Studio"_s,
                     u"https://studio.example"_s};
    // hands has three values: true, false and nullopt for a gateway that reports nothing. The
    // reason matters for the message when hands is false.
    auto health = [](std::optional<bool> hands, std::optional<QString> reason = std::nullopt) {
        GatewayHealth h;
        h.features.hands = hands;
        h.features.handsReason = std::move(reason);
        return h;
    };
    // The sample computer gets the id of the local one, so the row can't pass through a mere id
    // mismatch: being the sample is what hides the card.
    Host sample = Host::demo();
    sample.id = local.id;
    // The card shows for hands true and for hands not reported; health missing altogether hides
    // it. Only an explicit false brings a message, and the reason "other_hands_service" selects a
    // different sentence.
    const struct {
        const char* name;
        std::optional<QUuid> localID;
        std::vector<Host> hosts;
        HandsSetupVisibility::Health health;
        bool shows;
        std::optional<QString> message;
    } cases[] = {
        {"no local computer", std::nullopt, {local}, {{local.id, health(true)}}, false, std::nullopt},
        {"not saved", local.id, {}, {{local.id, health(true)}}, false, std::nullopt},
        {"the sample computer", local.id, {sample}, {{local.id, health(true)}}, false, std::nullopt},
        {"health unknown", local.id, {local}, {}, false, std::nullopt},
        {"running", local.id, {local}, {{local.id, health(true)}}, true, std::nullopt},
        {"not reported", local.id, {local}, {{local.id, health(std::nullopt)}}, true, std::nullopt},
        {"off", local.id, {local}, {{local.id, health(false)}}, false, HandsSetupVisibility::notRunningMessage()},
        {"another service", local.id, {local}, {{local.id, health(false, u"other_hands_service"_s)}}, false,
         HandsSetupVisibility::otherServiceMessage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandsSetupVisibility::shows(c.localID, c.hosts, c.health), c.shows);
        EXPECT_EQ(HandsSetupVisibility::unavailableMessage(c.localID, c.health), c.message);
    }
}

// ---- the pane --------------------------------------------------------------------------------------

class ConnectionViewTest : public CoordinatorHarness {
protected:
    // Removes the pane while the coordinator it refers to still stands, then lets its remaining
    // work finish while the log and the fakes exist.
    void TearDown() override
    {
        view.reset();
        clock.settle();
    }

    // Builds the coordinator and lets it settle before watching it, so verification done during
    // start-up doesn't reach the log.
    DesktopCoordinator& desk(bool fixture = false)
    {
        DesktopCoordinator::Options o = options();
        o.fixture = fixture;
        DesktopCoordinator& made = build(std::move(o));
        clock.settle();
        seenVerification = made.accessVerificationID();
        // changed() is sent for many reasons; an entry is written only when the verification id
        // differs from the last one seen. The check of coordinator covers signals that arrive when
        // the harness holds none.
        QObject::connect(&made, &DesktopCoordinator::changed, [this] {
            if (coordinator && coordinator->accessVerificationID() != seenVerification) {
                seenVerification = coordinator->accessVerificationID();
                *log << u"access.verify"_s;
            }
        });
        return made;
    }

    // Wires the recording parts into a new pane. The factories run when the pane asks for the
    // parts, not here, so service and screen are set after the first display.
    ConnectionView& pane(DesktopCoordinator& d, std::optional<int> width = std::nullopt)
    {
        ConnectionView::Parts parts;
        // Reads the member when called, so a test can change localID after the pane was made.
        parts.localHostID = [this] { return localID; };
        parts.makeLocalService = [this] {
            auto made = std::make_unique<RecordingLocalService>(log);
            // Set as the result of a refresh, not as the present state: the pane has to refresh
            // before it can see the service as enabled.
            made->afterRefresh = serviceState;
            made->startsAtLogin_ = startsAtLogin;
            made->gateway().stoppedForRestart_ = false;
            // A plain look at an object the pane owns; it dangles once the pane is reset.
            service = made.get();
            return std::unique_ptr<ConnectionLocalService>(std::move(made));
        };
        parts.makeScreenControl = [this] {
            auto made = std::make_unique<RecordingScreenControl>(log);
            screen = made.get();
            return std::unique_ptr<ConnectionScreenControl>(std::move(made));
        };
        parts.makePhoneInvitation = [this](DeskPhoneInvitationSite&, ConnectionView::Close close, QWidget* parent) {
            // Counts the sheets opened and keeps the close callback, so a test can close the sheet
            // the way its own button would.
            ++phoneSheets;
            closePhone = close;
            return new QLabel(u"phone"_s, parent);
        };
        parts.services = services;
        view = std::make_unique<ConnectionView>(d, nullptr, width, std::move(parts));
        view->resize(720, 900);
        return *view;
    }

    void showAndSettle()
    {
        view->show();
        clock.settle();
    }

    Log log = std::make_shared<QStringList>();
    // Read when the pane makes its service, so a test sets it before the first display.
    Service serviceState = Service::notRegistered;
    bool startsAtLogin = false;
    std::optional<QUuid> localID;
    // The last verification id that desk() has seen; a different one becomes an "access.verify"
    // entry.
    QUuid seenVerification;
    RecordingLocalService* service = nullptr;
    RecordingScreenControl* screen = nullptr;
    std::shared_ptr<RecordingDesktopServices> services = std::make_shared<RecordingDesktopServices>();
    int phoneSheets = 0;
    ConnectionView::Close closePhone;
    std::unique_ptr<ConnectionView> view;
};

TEST_F(ConnectionViewTest, FirstDisplayReadsInOrderAndTheGatewayOnlyWhenTheServiceIsEnabled)
{
    // Both service states run in one test, so the expected lists differ by the gateway read alone.
    for (const Service state : {Service::enabled, Service::notRegistered}) {
        SCOPED_TRACE(int(state));
        log->clear();
        serviceState = state;
        DesktopCoordinator& d = desk();
        pane(d);
        EXPECT_EQ(view->localService(), nullptr);  // made on first display
        showAndSettle();
        // The service is read first because its answer decides whether the gateway is read at all.
        // That read, if it happens, stands between the access check and keep-awake.
        QStringList expected{u"screen.models"_s, u"service.refresh"_s, u"access.verify"_s};
        if (state == Service::enabled)
            expected << u"setup.refresh"_s;
        expected << u"keepAwake.refresh"_s;
        EXPECT_EQ(*log, expected);
        // The pane refers to the coordinator and goes first; settling then clears remaining work
        // before the next pass builds a new pair.
        view.reset();
        coordinator.reset();
        clock.settle();
    }
}

// A column narrower than a paragraph's natural line gives it every line it wraps onto, on its
// own and embedded in a wider pane: no text of the pane is cut short.
TEST_F(ConnectionViewTest, EveryWrappedTextGetsTheHeightOfItsLines)
{
    // 300 in 420 covers a column narrower than its pane; the other two rows let the pane use its
    // whole width, once narrow and once wide.
    const struct {
        std::optional<int> width;  // embedded at this width, or on its own
        int paneWidth;
    } cases[] = {{std::nullopt, 420}, {300, 420}, {std::nullopt, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paneWidth);
        DesktopCoordinator& d = desk();
        pane(d, c.width);
        view->resize(c.paneWidth, 900);
        showAndSettle();
        int wrapped = 0;
        for (const QLabel* text : view->findChildren<QLabel*>()) {
            // Hidden or empty labels have no laid-out text to judge, and labels without wrapping
            // don't grow with a narrow width.
            if (!text->wordWrap() || !text->isVisibleTo(view.get()) || text->text().isEmpty())
                continue;
            ++wrapped;
            // heightForWidth() gives the height the wrapped text needs at the width it really got,
            // so a smaller height means a line is cut off.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        }
        // Keeps the loop from passing with nothing to look at, for instance if the texts stopped
        // wrapping or were hidden.
        EXPECT_GE(wrapped, 3);
        view.reset();
        coordinator.reset();
        clock.settle();
    }
}

TEST_F(ConnectionViewTest, ReturningToTheFrontReadsAgainAndChecksPermissionsOnlyAfterTheHelperWasOpened)
{
    serviceState = Service::enabled;
    pane(desk());
    showAndSettle();

    log->clear();
    // The signal is sent by hand, so the test doesn't depend on a window system changing focus.
    // Going to the back must read nothing.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    clock.settle();
    EXPECT_TRUE(log->isEmpty());

    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    clock.settle();
    // The order differs from the first display: here the gateway is read before the access check.
    // No permission check appears, because the helper hasn't been opened yet.
    EXPECT_EQ(*log, (QStringList{u"service.refresh"_s, u"setup.refresh"_s, u"access.verify"_s,
                                 u"keepAwake.refresh"_s}));

    // Opening the helper from the card makes every later return check the permissions again.
    ASSERT_TRUE(screen->requestSetup);
    // Calls the callback the pane gave to the permission card. It opens the launcher and passes
    // its sentence back, and the pane remembers that the helper was opened.
    const auto sentence = started(screen->requestSetup());
    clock.settle();
    ASSERT_TRUE(sentence->done);
    EXPECT_EQ(*sentence->value, u"Screen control opened."_s);
    EXPECT_TRUE(view->handsSetupOpened());
    log->clear();
    // Hidden and active follow each other without a settle between them and still give one round
    // of reads.
    emit qApp->applicationStateChanged(Qt::ApplicationHidden);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    clock.settle();
    // The permission check comes last and carries 0, meaning without a restart.
    EXPECT_EQ(*log, (QStringList{u"service.refresh"_s, u"setup.refresh"_s, u"access.verify"_s,
                                 u"keepAwake.refresh"_s, u"permissions.check(0)"_s}));

    // The settings page counts as well, and is opened by the desktop.
    screen->openSettings(QUrl(u"https://example.com/privacy"_s));
    // The recording services collect the address, so no browser opens during the test.
    ASSERT_EQ(services->opened.size(), 1u);
}

TEST_F(ConnectionViewTest, OnlyAnotherObjectsTurnedOffNoticeReadsTheServiceAgain)
{
    pane(desk());
    showAndSettle();
    log->clear();
    // The pane's own service is named as the sender, so the notice tells it nothing new and no
    // read may follow.
    LocalServiceNotices::shared().postTurnedOff(service);
    EXPECT_TRUE(log->isEmpty());
    QObject other;
    // A notice from another object and one without a sender each cause a refresh. The log is read
    // with no settle in between, so these reads happen during the post itself.
    LocalServiceNotices::shared().postTurnedOff(&other);
    LocalServiceNotices::shared().postTurnedOff(nullptr);
    EXPECT_EQ(*log, (QStringList{u"service.refresh"_s, u"service.refresh"_s}));
}

TEST_F(ConnectionViewTest, TheSectionsNoticeOfTheSameRegistrationIsNotReadAgain)
{
    // Counts how often the status is asked for, which stands in for the log because this test uses
    // the real service classes.
    int reads = 0;
    // The first operation reports the status as enabled; the others merely succeed.
    LocalBackgroundService registration(LocalBackgroundService::Operations{
        [&reads] {
            ++reads;
            return std::optional(LocalBackgroundService::SystemStatus::enabled);
        },
        [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }});
    // Passed to the pane from outside, so the parts need no makeLocalService. The pane then works
    // with this wrapper while the notice below names the registration inside it.
    ConnectionBackgroundService service(registration, {});
    ConnectionView::Parts parts;
    parts.makeScreenControl = [this] { return std::unique_ptr<ConnectionScreenControl>(new RecordingScreenControl(log)); };
    parts.services = services;
    view = std::make_unique<ConnectionView>(desk(), &service, std::nullopt, std::move(parts));
    showAndSettle();
    EXPECT_EQ(service.state(), ConnectionLocalService::State::enabled);
    // Taken as a baseline, since the number of reads on display isn't what this test is about.
    const int shown = reads;
    // The background service section turned off the very registration this pane shows.
    LocalServiceNotices::shared().postTurnedOff(&registration);
    // Comparing the sender with the wrapper alone would miss this case: the registration has to be
    // recognised as the pane's own too.
    EXPECT_EQ(reads, shown);
    QObject other;
    LocalServiceNotices::shared().postTurnedOff(&other);
    EXPECT_EQ(reads, shown + 1);
}

TEST_F(ConnectionViewTest, ANewConnectionRevisionChecksAccessThenKeepAwake)
{
    DesktopCoordinator& d = desk();
    pane(d);
    showAndSettle();
    log->clear();
    // Choosing another computer brings a new connection revision, the event under test.
    d.hosts().select(beta);
    clock.settle();
    // The coordinator may start over its own verification afterwards; the pane's comes first.
    ASSERT_GE(log->size(), 2);
    // Compares the first two entries and leaves room for a later verification by the coordinator;
    // the count that follows makes sure keep-awake is read once.
    EXPECT_EQ(log->mid(0, 2), (QStringList{u"access.verify"_s, u"keepAwake.refresh"_s}));
    EXPECT_EQ(log->count(u"keepAwake.refresh"_s), 1);
}

TEST_F(ConnectionViewTest, TheTenCardActionsReachWhatTheyName)
{
    using Transfer = LocalGatewaySetup::TransferAction;
    // Each tap calls the callback the pane gave the card. Enabling registers and, as the fake then
    // reports enabled, reads the gateway; launching performs the gateway's primary action. Restart
    // and stop-and-start check the connection through the service between the two gateway entries.
    // Connect leaves the log empty.
    const struct {
        const char* name;
        Service before;
        std::function<void(const ConnectionLocalService::CardActions&)> tap;
        QStringList expected;
    } cases[] = {
        {"enable", Service::notRegistered, [](const auto& a) { a.enable(); },
         {u"service.register"_s, u"setup.refresh"_s}},
        {"connect", Service::enabled, [](const auto& a) { a.connect(); }, {}},
        {"settings", Service::requiresApproval, [](const auto& a) { a.settings(); }, {u"service.settings"_s}},
        {"refresh, enabled", Service::enabled, [](const auto& a) { a.refresh(); },
         {u"service.refresh"_s, u"setup.refresh"_s}},
        {"launch", Service::enabled, [](const auto& a) { a.launchAction(); },
         {u"setup.perform(%1)"_s.arg(int(LocalGatewaySetup::Action::inspect))}},
        {"retire", Service::enabled, [](const auto& a) { a.retireAction(); }, {u"setup.retire"_s}},
        {"restart", Service::enabled, [](const auto& a) { a.restartAction(); },
         {u"setup.startAgain(0,0)"_s, u"service.connectAfterRestart"_s, u"setup.verified(1)"_s}},
        {"stop and start", Service::enabled, [](const auto& a) { a.stopAndStartAction(); },
         {u"setup.stopAndStart"_s, u"service.connectAfterRestart"_s, u"setup.verified(1)"_s}},
        {"transfer", Service::enabled, [](const auto& a) { a.transferAction(Transfer::prepare); },
         {u"setup.transfer(%1)"_s.arg(int(Transfer::prepare))}},
        {"transfer retaining", Service::enabled, [](const auto& a) { a.transferRetainingAction(u"earlier-1"_s); },
         {u"setup.retaining(earlier-1)"_s}},
    };
    serviceState = Service::enabled;
    pane(desk());
    showAndSettle();
    ASSERT_NE(service->card, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the present state and the result of a refresh alike, so a refresh within the action
        // can't move the service away from the state the row names.
        service->state_ = c.before;
        service->afterRefresh = c.before;
        // Every row starts with an old outcome in place, so actions are also tried when one is
        // left over.
        service->gateway().outcome_ = AutomaticRunOutcome{u"stopped"_s, false};
        // Cleared right before the tap, so the entries come from that action and not from the
        // display or the previous row.
        log->clear();
        c.tap(service->card->actions);
        clock.settle();
        EXPECT_EQ(*log, c.expected);
    }
    // Enabling clears the last automatic run's outcome first.
    service->state_ = Service::notRegistered;
    // The last row left an outcome behind. There is no settle here, so it has to be gone by the
    // time enable() returns.
    service->card->actions.enable();
    EXPECT_EQ(service->gateway().lastAutomaticRunOutcome(), std::nullopt);
}

TEST_F(ConnectionViewTest, InFixtureModeNothingIsReadNoActionRunsAndEveryButtonIsDisabled)
{
    // No saved computers, which gives the "Set up this computer" title checked below.
    saveHosts({});
    DesktopCoordinator& d = desk(true);
    pane(d);
    showAndSettle();
    // Both triggers make an ordinary pane read again; in fixture mode they must leave no entry.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    LocalServiceNotices::shared().postTurnedOff(nullptr);
    ASSERT_NE(service->card, nullptr);
    // The ten callbacks exist and may be called in fixture mode; they have to do nothing rather
    // than be empty.
    const auto& a = service->card->actions;
    a.enable(), a.connect(), a.settings(), a.refresh(), a.launchAction(), a.retireAction(), a.restartAction(),
        a.stopAndStartAction(), a.transferAction(LocalGatewaySetup::TransferAction::check),
        a.transferRetainingAction(u"x"_s);
    clock.settle();
    // Making the screen control models is the one entry allowed: it is done on display but reads
    // nothing.
    EXPECT_EQ(*log, QStringList{u"screen.models"_s});
    EXPECT_EQ(view->titleLine()->text(), u"Set up this computer"_s);
    EXPECT_FALSE(view->verifyButton()->isEnabled());
    EXPECT_FALSE(view->connectPhoneButton()->isEnabled());
    // Text fields stay editable; it is the buttons that fixture mode turns off.
    EXPECT_TRUE(view->nameField()->isEnabled());
    // The permission card is still made, but told not to offer helper actions.
    EXPECT_EQ(screen->allowsHelperActions, std::optional(false));
    EXPECT_FALSE(view->loginSwitch()->isEnabled());
    // The card is asked for display-only.
    EXPECT_EQ(service->cardFixture, std::optional(true));
}

TEST_F(ConnectionViewTest, AnExpiredPastedLinkIsRefusedAndNothingIsSent)
{
    DesktopCoordinator& d = desk();
    pane(d);
    showAndSettle();
    // The virtual clock's present time. The link formed from it expires at this very second, and
    // the ISO text drops fractions, so the expiry is never later than now.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(), Qt::UTC);
    // Name and key are filled in, so the refusal can't come from empty fields, and it would show
    // if the pane went on to use them in place of the link.
    view->nameField()->setText(u"Studio"_s);
    view->tokenField()->setText(u"key"_s);
    view->invitationField()->setText(pairingLink(now));
    view->verifyButton()->click();
    clock.settle();
    ASSERT_NE(view->connectionNotice(), nullptr);
    EXPECT_EQ(view->connectionNotice()->message(), ConnectionViewState::invalidInvitationMessage());
    EXPECT_FALSE(d.hasPendingPairing());
    // The coordinator has a sentence of its own for expired invitations. Its absence shows that
    // the pane refused the link before handing it over.
    EXPECT_FALSE(d.connectionMessage().has_value() &&
                 d.connectionMessage() == std::optional(u"This invitation has expired. Create a new one on the computer."_s));
    // Nothing stored, nothing emptied.
    const auto pending = started(secrets->get(QString(DeskPairing::pendingAccount)));
    clock.settle();
    EXPECT_EQ(*pending->value, std::nullopt);
    // The owner's input remains after a refusal, so the link can be replaced without typing the
    // rest again.
    EXPECT_EQ(view->tokenField()->text(), u"key"_s);
    EXPECT_FALSE(view->invitationField()->text().isEmpty());
}

TEST_F(ConnectionViewTest, EmptyFieldsStillAskTheCoordinatorWhichAnswersWithItsOwnSentence)
{
    DesktopCoordinator& d = desk();
    pane(d);
    showAndSettle();
    // Only the address is given; name, key and invitation stay empty. The empty invitation box
    // makes the pane take the manual fields and pass them to the coordinator.
    view->originField()->setText(u"https://studio.example"_s);
    view->manualGroup()->setOpen(true);
    ASSERT_FALSE(d.connecting());
    view->verifyButton()->click();
    clock.settle();
    EXPECT_EQ(d.connectionMessage(), std::optional(u"Enter a name, a valid computer address and an access token."_s));
    ASSERT_NE(view->connectionNotice(), nullptr);
    // The notice repeats the coordinator's sentence word for word, as the pane has no message of
    // its own here.
    EXPECT_EQ(view->connectionNotice()->message(), u"Enter a name, a valid computer address and an access token."_s);
    // Same connection revision: every field keeps its text.
    EXPECT_EQ(view->originField()->text(), u"https://studio.example"_s);
}

// Each field of the manual connection stands under its name, which stays there while the owner
// types in it (a placeholder goes with the first key).
TEST_F(ConnectionViewTest, TheManualFieldsKeepTheirNamesInViewWhileTyped)
{
    DesktopCoordinator& d = desk();
    pane(d);
    showAndSettle();
    // The fields lie in a group that can be closed; opened and laid out first, their labels count
    // as visible and have real positions.
    view->manualGroup()->setOpen(true);
    clock.settle();
    const struct {
        QLineEdit* field;
        const char* name;
    } fields[] = {{view->nameField(), "Computer name"},
                  {view->originField(), "Computer’s HTTPS address"},
                  {view->tokenField(), "Access key"},
                  {view->invitationField(), "Or paste a pairing invitation link"}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        f.field->setText(u"typed"_s);
        // Found by name: a label is called after its field with ".label" added, so renaming a
        // field means renaming both.
        const auto* label = view->findChild<QLabel*>(f.field->objectName() + u".label"_s);
        ASSERT_NE(label, nullptr) << "the field has no name of its own";
        EXPECT_TRUE(label->isVisibleTo(view.get()));
        // Decoded as UTF-8 because one of the names contains a curly apostrophe.
        EXPECT_EQ(label->text(), QString::fromUtf8(f.name));
        // The buddy ties the name to its field for the label's keyboard shortcut.
        EXPECT_EQ(label->buddy(), f.field);
        // Above its field, in the same column.
        EXPECT_LT(label->mapTo(view.get(), QPoint()).y(), f.field->mapTo(view.get(), QPoint()).y());
    }
}

TEST_F(ConnectionViewTest, ThePendingBlockReplacesThisComputerAndTheExpiryBlockComesWithinTenSeconds)
{
    const auto token = DevicePairingInvitation::makeDeviceToken();
    // The token is dereferenced below, so a failure to make one has to stop the test here.
    ASSERT_TRUE(token.has_value());
    // 25 seconds lies between two looks that are ten seconds apart, so expiry and its discovery
    // fall at different moments.
    const auto expiresAt = clock.wall().now() + 25s;
    const DesktopPendingPairing pending{
        makeHost("cccccccc-0000-4000-8000-000000000003", "Studio", "https://studio.example"),
        u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, u"vt_pair_"_s + QString(43, u'B'),
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(expiresAt.time_since_epoch()).count(), Qt::UTC),
        *token};
    // Saved before the coordinator is built, which finds the pairing while starting up.
    const auto saved = started(secrets->set(QString::fromUtf8(DesktopPendingPairing::encode(pending)),
                                            QString(DeskPairing::pendingAccount)));
    clock.settle();
    ASSERT_TRUE(saved->done);

    DesktopCoordinator& d = desk();
    ASSERT_TRUE(d.hasPendingPairing());
    // Given a width, the pane counts as embedded and makes no screen header of its own; the
    // deadline test leaves the width out and finds one.
    pane(d, 600);
    showAndSettle();
    EXPECT_EQ(view->titleLine()->text(), u"Finish connecting"_s);
    EXPECT_EQ(view->screenHeader(), nullptr);
    EXPECT_EQ(view->introLine()->text(),
              u"The invitation you used is saved. Check the connection before you try another invitation."_s);
    EXPECT_FALSE(view->thisComputerSection()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->otherDevicesSection()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->pendingBlock()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->advancedSection()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->computeGroup()->isOpen());
    EXPECT_FALSE(view->expiryBlock()->isVisibleTo(view.get()));

    // One second before the expiry the block must still be hidden.
    clock.advance(24s);
    EXPECT_FALSE(view->expiryBlock()->isVisibleTo(view.get()));
    // Expired at 25 s; seen by the next look at most ten seconds later.
    clock.advance(10s);
    EXPECT_TRUE(view->expiryBlock()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->saveForLaterButton()->isEnabled());
}

TEST_F(ConnectionViewTest, TheHeaderLapsesHalfASecondAfterTheConnectionDeadline)
{
    DesktopCoordinator& d = desk();
    // Gives Alpha a health answer, so the refresh counts it as connected and the title can later
    // lapse.
    factory->inventory->healths[alpha.id] = GatewayHealth{};
    const auto read = started(d.refresh());
    clock.settle();
    ASSERT_TRUE(read->done);
    // The deadline is worked out from this time, so it must exist before it is dereferenced.
    ASSERT_TRUE(d.lastUpdated().has_value());
    pane(d);
    showAndSettle();
    EXPECT_EQ(view->titleLine()->text(), u"Your computers, connected"_s);
    ASSERT_NE(view->screenHeader(), nullptr);
    EXPECT_EQ(view->screenHeader()->titleText()->text(), u"Connection"_s);
    EXPECT_TRUE(view->screenHeader()->subtitleText()->text().startsWith(u"Open a computer"_s));

    // The freshness is a number of seconds with a fraction, so it goes through a double duration
    // before the cast to clock ticks.
    const auto deadline =
        *d.lastUpdated() + std::chrono::duration_cast<WallClock::duration>(
                               std::chrono::duration<double>(d.connectionFreshness()));
    // Moves to 400 ms past the deadline, where the title still holds; another 100 ms reaches the
    // half second at which it lapses. The two steps pin the moment from both sides.
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock.wall().now()) + 400ms);
    EXPECT_EQ(view->titleLine()->text(), u"Your computers, connected"_s);
    clock.advance(100ms);
    EXPECT_EQ(view->titleLine()->text(), u"Your computers"_s);
    // Title and subtitle have to lapse together, back to the wording for saved computers with none
    // connected.
    EXPECT_TRUE(view->screenHeader()->subtitleText()->text().startsWith(u"Connect your computer"_s));
}

TEST_F(ConnectionViewTest, ConnectIPhoneOpensOneSheetThatClosingClears)
{
    DesktopCoordinator& d = desk();
    pane(d);
    showAndSettle();
    // Without owner access to a real computer neither row shows.
    EXPECT_FALSE(view->ownerRows()->isVisibleTo(view.get()));
    EXPECT_EQ(view->pairedDevices(), nullptr);
    view->connectPhoneButton()->click();
    EXPECT_EQ(phoneSheets, 1);
    EXPECT_TRUE(view->showingPhoneInvitation());
    // A second click while the sheet is open must not make another one.
    view->connectPhoneButton()->click();
    EXPECT_EQ(phoneSheets, 1);
    closePhone();
    // Objects given to deleteLater() go when their deferred-delete event is handled. Sending those
    // events by hand makes sure the sheet is really gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.settle();
    EXPECT_FALSE(view->showingPhoneInvitation());
}

// The pictures: the pane over four coordinators of their own, and About.
TEST_F(ConnectionViewTest, EveryGalleryPictureShowsSomething)
{
    // Numbers the storage directories, so the four coordinators don't share files.
    int made = 0;
    // Makes a coordinator with its own preferences, secrets and storage. It doesn't use build(),
    // since all four have to exist side by side. pendingFor is counted from now, and a negative
    // value gives a pairing that has already expired.
    auto deskWith = [&](const std::vector<Host>& hosts, std::optional<WallClock::duration> pendingFor) {
        auto prefs = std::make_shared<InMemoryPreferencesStore>();
        prefs->setValue(QString(HostStore::hostsKey), *encode(hosts));
        auto keys = std::make_shared<InMemorySecretStore>();
        if (pendingFor) {
            const auto at = clock.wall().now() + *pendingFor;
            const DesktopPendingPairing pending{
                alpha, u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, u"vt_pair_"_s + QString(43, u'B'),
                QDateTime::fromMSecsSinceEpoch(
                    std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(), Qt::UTC),
                *DevicePairingInvitation::makeDeviceToken()};
            started(keys->set(QString::fromUtf8(DesktopPendingPairing::encode(pending)),
                              QString(DeskPairing::pendingAccount)));
            // The pairing has to be in the store before the coordinator below is built and looks
            // for it.
            clock.settle();
        }
        DesktopCoordinator::Options o = options();
        o.defaults = prefs;
        o.secrets = keys;
        o.storageDirectory = storageRoot.filePath(u"gallery-%1"_s.arg(++made));
        auto desk = std::make_unique<DesktopCoordinator>(
            std::move(o), virtualPlatform(clock, factory, transports));
        clock.settle();
        return desk;
    };
    auto unpaired = deskWith({}, std::nullopt);
    auto connected = deskWith({alpha, beta}, std::nullopt);
    // Set before the refresh that reads it. Only this coordinator is refreshed, so it is the one
    // that appears as connected.
    factory->inventory->healths[alpha.id] = GatewayHealth{};
    const auto read = started(connected->refresh());
    clock.settle();
    ASSERT_TRUE(read->done);
    auto pending = deskWith({alpha, beta}, std::chrono::minutes(4));
    // Expired one minute ago and still expected as pending below: an expired pairing isn't dropped
    // on start-up, which is what the "expired" picture relies on.
    auto expired = deskWith({alpha, beta}, -std::chrono::minutes(1));
    ASSERT_TRUE(pending->hasPendingPairing());
    ASSERT_TRUE(expired->hasPendingPairing());

    // Holds plain pointers, so the four coordinators have to outlive the drawing. The last entry
    // reports no local computer.
    gallery::ConnectionGalleryDesks desks{unpaired.get(), connected.get(), pending.get(), expired.get(),
                                          [] { return std::optional<QUuid>(); }};
    const QStringList names = drawGalleryPictures(gallery::connectionGallery(desks), "PELORIN_CONNECTION_GALLERY_OUT");
    // Four states in two colour schemes make eight pictures of the pane; the About picture is
    // checked separately.
    for (const char* state : {"unpaired", "connected", "pending", "expired"}) {
        for (const char* scheme : {"dark", "light"})
            EXPECT_TRUE(names.contains(u"ConnectionView.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme))))
                << state << scheme;
    }
    EXPECT_TRUE(names.contains(u"AboutSettingsView.release.dark.png"_s));
    clock.settle();
}

TEST(ConnectionViewWidth, TheEmbeddedWidthIsThePaneLess64Within280And880)
{
    // The pairs sit on both sides of the limits: 344 less 64 is exactly 280 and 345 gives 281; 944
    // gives 880. A pane of 200 would give 136 and is raised to 280, one of 2000 would give 1936
    // and is held at 880.
    const struct {
        int pane, width;
    } cases[] = {{200, 280}, {344, 280}, {345, 281}, {700, 636}, {944, 880}, {2000, 880}};
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionView::embeddedWidth(c.pane), c.width) << c.pane;
}

} // namespace
} // namespace pelorin::test
