// The phone screen over a coordinator on the virtual clock, its store talking to a computer
// answered in process: what it asks first, the manual connection, the pairing watch's cadence,
// the expiry on screen, the paired phone, and what a change of computer does.

#include "desktop/connection/views/PhoneInvitationView.h"

#include "desktop/connection/views/ConnectionView.h"
#include "desktop/connection/views/PhoneRestartReminder.h"
#include "tests/desktop/connection/views/ConnectionFakes.h"

#include "design/PelorinDisclosure.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/connection/PhoneFakeComputer.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/design/GalleryPictures.h"
#include "desktop/connection/views/PhoneInvitationGallery.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using State = PhoneInvitationViewState;
using Block = State::Block;
using Reply = PhoneFakeComputer::Reply;

// This origin is used both as what the computer reports and as what a test types by hand. The
// strings below it are the route keys, method then path, under which PhoneFakeComputer is given
// answers, held and counted, so they must match the form routeOf() returns.
const QString tailnetAddress = u"https://alpha.tailnet.example"_s;
const QString reachability = u"GET /v1/setup/phone-reachability"_s;
const QString self = u"GET /v1/devices/self"_s;
const QString runtime = u"GET /v1/runtime/status"_s;
const QString invitations = u"POST /v1/devices/invitations"_s;
const QString status = u"POST /v1/devices/invitations/status"_s;

// The first step carries a command after "computer: " and the second has none. The opening test
// relies on that: step 1 gets a copy button for "tailscale serve 8443" and step 2 gets no button.
QJsonObject readyGuide(const QString& origin = tailnetAddress)
{
    return {{"state", "ready"},
            {"origins", QJsonArray{origin}},
            {"detail", "Your iPhone can reach this computer."},
            {"steps", QJsonArray{"Open Terminal on this computer: tailscale serve 8443", "Open the app."}}};
}

// Ties one fake computer, one store and one view to the harness's virtual clock. Tests change the
// answers or claimedBy, move the clock, then call render() and read the page. The view keeps a raw
// pointer to the store, and the store's clock closure points back to this fixture, so lifetimes
// matter here.
class PhoneInvitationViewTest : public CoordinatorHarness {
protected:
    PhoneInvitationViewTest()
    {
        // Both computers get different tokens, so the Authorization header of a request shows
        // which one it was meant for.
        secrets->set(u"token-a"_s, HostStore::tokenAccount(alpha.id));
        secrets->set(u"token-b"_s, HostStore::tokenAccount(beta.id));
        computer.set(reachability, [](const GatewayRequest&) { return PhoneFakeComputer::json(readyGuide()); });
        computer.set(self, [](const GatewayRequest&) { return PhoneFakeComputer::json(PhoneFakeComputer::ownerReceipt()); });
        computer.set(runtime, [](const GatewayRequest&) { return PhoneFakeComputer::json(PhoneFakeComputer::runtime()); });
        // The handler captures the fixture because the expiry is not known yet: it is fixed when
        // this reply, or another caller of expiry(), first needs it.
        computer.set(invitations, [this](const GatewayRequest&) {
            return PhoneFakeComputer::json({{"hostId", PhoneFakeComputer::hostId},
                                            {"code", PhoneFakeComputer::code},
                                            {"expiresAt", expiry().toString(Qt::ISODateWithMs)}});
        });
        // Nobody claimed it yet.
        computer.set(status, [this](const GatewayRequest&) {
            // The status reply repeats the expiry given at creation. claimedBy is read on each
            // request, so a test can set it in the middle of a watch and the next check reports
            // the phone.
            QJsonObject reply{{"hostId", PhoneFakeComputer::hostId}, {"expiresAt", expiry().toString(Qt::ISODateWithMs)}};
            if (claimedBy)
                reply.insert("claimedDevice", PhoneFakeComputer::device(u"d1"_s, *claimedBy));
            return PhoneFakeComputer::json(reply);
        });
    }

    // The store's clock and the replies' expiry both come from here, so advancing the virtual
    // clock brings the invitation closer to its expiry without real waiting.
    QDateTime wallNow() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }
    // Five minutes after the creation request was answered.
    QDateTime expiry() const
    {
        // Fixed on the first call and reused afterwards. Were it computed on each call, every
        // status reply would put the expiry 300 seconds ahead again and the expiry could not be
        // reached.
        if (!expiresAt)
            expiresAt = wallNow().addSecs(300);
        return *expiresAt;
    }

    // Builds the store before the view that points to it, shows the page, lets the work that
    // showing starts run to rest, then renders so that the widgets match the store. build() must
    // have come first, since the view keeps the coordinator's address.
    PhoneInvitationView& open(DesktopCoordinator& desk)
    {
        PhoneInvitationStore::Connections connections;
        connections.transport = computer.transport();
        store = std::make_unique<PhoneInvitationStore>(std::move(connections), [this] { return wallNow(); });
        PhoneInvitationView::Surroundings around;
        around.services = &services;
        around.announcer = &announcer;
        around.loginItem = &loginItem;
        // Read through a closure, so the view sees the member's current value; a test that wants
        // the selected computer to be this one sets it before calling open().
        around.localHostID = [this] { return localHostID; };
        // Dismissal is counted instead of closing anything, which lets a test tell a refused Done
        // from an accepted one while the page stays usable.
        around.dismiss = [this] { ++dismissed; };
        view = std::make_unique<PhoneInvitationView>(&desk, store.get(), std::move(around));
        view->show();
        clock.settle();
        view->render();
        return *view;
    }

    // Only the requests this test cares about, in order.
    std::vector<QString> routes() const
    {
        std::vector<QString> out;
        for (const GatewayRequest& request : computer.requests())
            out.push_back(PhoneFakeComputer::routeOf(request));
        return out;
    }

    // Needs a page whose guide is ready, because the address reported by the computer enables the
    // button without the confirmation. An ASSERT here leaves just this helper, not the test that
    // called it. When it returns normally the invitation exists and the watch has already made its
    // first check.
    void createFromTheReportedOrigin(PhoneInvitationView& page)
    {
        ASSERT_TRUE(page.createButton()->isEnabled());
        QTest::mouseClick(page.createButton(), Qt::LeftButton);
        clock.settle();
        page.render();
        ASSERT_TRUE(store->invitation());
    }

    // Declared before the store, which is built on this object's transport.
    PhoneFakeComputer computer;
    std::unique_ptr<PhoneInvitationStore> store;
    std::unique_ptr<PhoneInvitationView> view;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    // Must stay above loginItem, whose initializer uses it.
    InMemoryPreferencesStore loginPreferences;
    // A login item with inert operations: it reports itself as not registered and its actions do
    // nothing, so a test can show the switch without touching the desktop's real autostart.
    DeskLoginItem loginItem{LoginServicePreference(loginPreferences),
                            DeskLoginItem::Operations{[] { return AutostartEntry::Status::notRegistered; }, [] {},
                                                      [] {}, [] {}, [] {}}};
    std::optional<QUuid> localHostID;
    std::optional<QString> claimedBy;
    // Mutable because the const expiry() fills it in on first use.
    mutable std::optional<QDateTime> expiresAt;
    int dismissed = 0;

    // The view goes first because it points to the store. The clock is settled last so that work
    // still queued by either one finishes while the computer, the clock and the other members are
    // alive.
    ~PhoneInvitationViewTest() override
    {
        view.reset();
        store.reset();
        clock.settle();
    }
};

TEST_F(PhoneInvitationViewTest, OpeningAsksHowAPhoneReachesTheComputerFirstAndTakesItsOrigin)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);

    // Comparing the whole list also proves that opening neither checks the owner nor creates an
    // invitation; those requests would appear here.
    EXPECT_EQ(routes(), std::vector<QString>{reachability});
    const GatewayRequest& asked = computer.requests().front();
    EXPECT_TRUE(asked.url.startsWith(alpha.baseURL));
    EXPECT_EQ(asked.header("Authorization"), QByteArray("Bearer token-a"));
    EXPECT_EQ(store->guide().phase, PhoneSetupGuide::Phase::ready(tailnetAddress));
    // The reported origin replaces the saved address; nothing was created or watched.
    EXPECT_EQ(page.origin(), tailnetAddress);
    EXPECT_EQ(page.name(), u"Alpha"_s);
    EXPECT_FALSE(page.watching());
    EXPECT_EQ(page.state().selectedLine, u"Selected computer: Alpha · "_s + tailnetAddress);
    EXPECT_TRUE(page.createButton()->isEnabled());

    // Copying a step's command says so under that step.
    auto* copyCommand = page.findChild<QPushButton*>(u"phone.invitation.copyCommand.1"_s);
    // Step numbers in object names start at 1, so this is the first entry of the guide's steps.
    ASSERT_TRUE(copyCommand);
    EXPECT_EQ(copyCommand->accessibleName(), u"Copy the terminal command from step 1"_s);
    EXPECT_FALSE(page.findChild<QPushButton*>(u"phone.invitation.copyCommand.2"_s));
    QTest::mouseClick(copyCommand, Qt::LeftButton);
    page.render();
    EXPECT_EQ(services.copied, QStringList{u"tailscale serve 8443"_s});
    EXPECT_EQ(announcer.announced(), QStringList{State::commandAnnouncement()});
    EXPECT_TRUE(page.findChild<QWidget*>(u"phone.invitation.commandCopied.1"_s));

    // "Check again" asks once more and keeps the guide on screen meanwhile.
    computer.clearRequests();
    // Holding the route leaves the request unanswered until release(), which makes the state
    // during a check observable. Without it, settle() would carry the request straight through to
    // its answer.
    const auto held = computer.hold(reachability);
    QTest::mouseClick(page.checkAgainButton(), Qt::LeftButton);
    clock.settle();
    page.render();
    EXPECT_TRUE(store->checkingReachability());
    EXPECT_EQ(store->guide().phase, PhoneSetupGuide::Phase::ready(tailnetAddress));
    EXPECT_FALSE(page.checkAgainButton()->isEnabled());
    held->release(PhoneFakeComputer::json(readyGuide()));
    clock.settle();
    page.render();
    // The list was cleared before the click, so a single entry means one click made one request.
    EXPECT_EQ(routes(), std::vector<QString>{reachability});
    EXPECT_TRUE(page.checkAgainButton()->isEnabled());
}

// Covers two ways of having no real computer to ask: the first pass saves no hosts, the second
// saves alpha but sets the fixture option. Both must end in the manual guide with no request sent.
TEST_F(PhoneInvitationViewTest, TheSampleComputerAndFixtureModeAskNothingAndCreateNothing)
{
    for (const bool fixture : {false, true}) {
        SCOPED_TRACE(fixture);
        saveHosts(fixture ? std::vector<Host>{alpha} : std::vector<Host>{});
        auto o = options();
        o.fixture = fixture;
        auto& desk = build(o);
        clock.settle();
        auto& page = open(desk);
        EXPECT_TRUE(computer.requests().empty());
        EXPECT_EQ(store->guide().phase.kind, PhoneSetupGuide::PhaseKind::manualOnly);
        page.setOrigin(tailnetAddress);
        page.setConfirmed(true);
        page.render();
        EXPECT_FALSE(page.createButton()->isEnabled());
        // Called directly, since a disabled button would swallow a click. This and checkPaired()
        // below show that the methods themselves refuse, not just the widgets.
        page.create();
        QCoro::Task<> check = page.checkPaired();
        clock.settle();
        EXPECT_TRUE(computer.requests().empty());
        // The view points to both the coordinator and the store. It has to go before the
        // coordinator is reset here, and before open() replaces the store on the next pass.
        view.reset();
        coordinator.reset();
        clock.settle();
    }
}

TEST_F(PhoneInvitationViewTest, AManualAddressIsUsedOnlyOnceConfirmedAndIsVerifiedBeforeTheOneRequest)
{
    // A computer that answers 404 on this route cannot report an address, so the guide falls back
    // to the manual form, which starts from the saved address.
    computer.set(reachability, [](const GatewayRequest&) { return PhoneFakeComputer::reply(404, "{}"); });
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    ASSERT_EQ(store->guide().phase.kind, PhoneSetupGuide::PhaseKind::manualOnly);
    EXPECT_TRUE(page.findChild<QWidget*>(u"phone.invitation.getTailscale"_s)->isVisibleTo(&page));
    EXPECT_FALSE(page.differentAddressGroup()->isVisibleTo(&page));
    EXPECT_TRUE(page.originField()->isVisibleTo(&page));
    EXPECT_EQ(page.originField()->text(), alpha.baseURL);

    // Typing clears the confirmation; only a confirmed address enables the button.
    page.originField()->setFocus();
    // Selecting the text first makes the typed address replace the saved one instead of being
    // added to it.
    page.originField()->selectAll();
    QTest::keyClicks(page.originField(), tailnetAddress);
    page.render();
    EXPECT_EQ(page.origin(), tailnetAddress);
    EXPECT_FALSE(page.createButton()->isEnabled());
    page.confirmToggle()->setChecked(true);
    page.render();
    ASSERT_TRUE(page.createButton()->isEnabled());
    computer.clearRequests();
    QTest::mouseClick(page.createButton(), Qt::LeftButton);
    clock.settle();
    page.render();

    // Owner access and identity at the selected address, then at the phone's, then one request.
    const std::vector<QString> asked = routes();
    // Guards the iterator arithmetic below: begin() + 5 on a shorter list would be undefined
    // behaviour, so the test has to stop here.
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<QString>(asked.begin(), asked.begin() + 5),
              (std::vector<QString>{self, runtime, self, runtime, invitations}));
    // Then the watch asks at once whether a phone claimed it.
    EXPECT_EQ(std::vector<QString>(asked.begin() + 5, asked.end()), std::vector<QString>{status});
    // Requests 0 and 1 are the first self and runtime pair, 2 and 3 the second. Looking at 0 and 2
    // therefore shows that the saved address was verified before the one typed for the phone.
    EXPECT_TRUE(computer.requests()[0].url.startsWith(alpha.baseURL));
    EXPECT_TRUE(computer.requests()[2].url.startsWith(tailnetAddress));
    ASSERT_TRUE(store->invitation());
    EXPECT_EQ(page.state().block, Block::invitation);
    EXPECT_FALSE(page.state().showsForm);
    EXPECT_TRUE(page.findChild<QWidget*>(u"phone.invitation.qr"_s));
    EXPECT_EQ(page.findChild<QWidget*>(u"phone.invitation.message"_s)->isVisibleTo(&page), false);

    // The copied link is the one the phone parses back.
    QTest::mouseClick(page.findChild<QPushButton*>(u"phone.invitation.copyLink"_s), Qt::LeftButton);
    ASSERT_EQ(services.copied.size(), 1);
    // Parsing the copied text back checks the link's contents, host address and code, without
    // tying the test to how the link is spelled.
    const auto parsed = DevicePairingInvitation::fromLink(services.copied.front());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host.baseURL, tailnetAddress);
    EXPECT_EQ(parsed->code, PhoneFakeComputer::code);
    EXPECT_EQ(announcer.announced().back(), State::linkAnnouncement());
}

// What the sheet holds as the owner goes on: its column keeps the sheet's width (the confirmation's
// sentence wraps), and Done stays in view below it, however tall the column grows.
TEST_F(PhoneInvitationViewTest, TheSheetKeepsItsWidthAndDoneInViewWhateverItHolds)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    // The smallest height is the hardest case: whatever the column cannot fit has to scroll, or it
    // would push Done out of the sheet.
    page.resize(PhoneInvitationView::width, PhoneInvitationView::minimumHeight);
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps build on one another on the same page. In the third, the different address group
    // is still open when the error appears, which gives the fullest column of the three.
    const Step steps[] = {
        {"as it opens", [] {}},
        {"with a different address", [&] { page.differentAddressGroup()->setOpen(true); }},
        {"with the error of a refused invitation besides",
         [&] {
             computer.set(invitations, [](const GatewayRequest&) { return PhoneFakeComputer::reply(500, "{}"); });
             // The address goes in before the confirmation because editing the address clears a
             // confirmation; the other way round the request might not be sent.
             page.setOrigin(tailnetAddress);
             page.setConfirmed(true);
             page.render();
             page.create();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        clock.settle();
        page.render();
        // Lets Qt deliver pending layout work before anything is measured; otherwise the geometry
        // could be that of the previous step.
        QCoreApplication::processEvents();
        // The qualified call is needed because PhoneInvitationView has its own member named width,
        // which hides QWidget::width().
        EXPECT_EQ(page.QWidget::width(), PhoneInvitationView::width) << "the sheet widened";
        const auto* scroll = page.findChild<QScrollArea*>(u"phone.invitation.scroll"_s);
        ASSERT_TRUE(scroll);
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the column is cut at the right";
        // The button's position is relative to its parent, so it is mapped into the page's
        // coordinates before being compared with the page's rectangle. contains() then asks for
        // the whole button, not a part of it.
        const QRect done(page.doneButton()->mapTo(&page, QPoint()), page.doneButton()->size());
        EXPECT_TRUE(page.rect().contains(done)) << "Done is out of view";
    }
    // Proves that the last step really produced an error; without this the geometry checks could
    // pass on a sheet with no message in it.
    EXPECT_TRUE(store->message().has_value()) << "the refusal is shown";
}

// Times are measured from the creation at 0 s, with the expiry at 300 s. The rule under test is
// one check every 3 s, ending once 30 s have passed since the expiry.
TEST_F(PhoneInvitationViewTest, TheWatchChecksAtOnceThenEveryThreeSecondsUntilThirtySecondsAfterExpiry)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    createFromTheReportedOrigin(page);
    // Later steps subtract the time elapsed since this point, so they land on exact offsets
    // however far the clock has already moved. At the first use 3 s are gone, so 297 s becomes an
    // advance of 294 s.
    const auto created = clock.continuous().now();
    EXPECT_EQ(page.state().expiresText, u"Expires in 5 minutes. Keep this code private."_s);
    EXPECT_TRUE(page.watching());
    EXPECT_EQ(computer.count(status), 1);

    clock.advance(2900ms);
    EXPECT_EQ(computer.count(status), 1);
    clock.advance(100ms);
    EXPECT_EQ(computer.count(status), 2);
    // A check every 3 s while the invitation is open: at 0, 3, …, 297 s.
    clock.advance(297s - (clock.continuous().now() - created));
    // Checks at 0, 3, up to 297 make 297 / 3 + 1 = 100.
    EXPECT_EQ(computer.count(status), 100);

    // The block turns to the expired state by half a second after the expiry.
    clock.advance(2s);
    // The clock stands at 299 s, one second before the expiry, so the invitation is still shown.
    EXPECT_EQ(page.state().block, Block::invitation);
    const int before = page.evaluations();
    // Moves to 300.5 s. There is no render() call in between, so both the new block and the higher
    // evaluation count must come from the view's own timing.
    clock.advance(1500ms);
    EXPECT_EQ(page.state().block, Block::expired);
    EXPECT_GT(page.evaluations(), before);
    EXPECT_TRUE(page.findChild<QPushButton*>(u"phone.invitation.createNew"_s));

    // Checks go on past the expiry while less than 30 s have passed: the last at 327 s.
    clock.advance(326s - (clock.continuous().now() - created));
    // At 326 s the latest check was the one at 324 s, so the count is 324 / 3 + 1 = 109.
    EXPECT_EQ(computer.count(status), 109);
    EXPECT_TRUE(page.watching());
    clock.advance(10s);
    // The clock is now at 336 s. The check at 327 s was made, 27 s after the expiry, but the one
    // due at 330 s was not, because a full 30 s had passed by then.
    EXPECT_EQ(computer.count(status), 110);
    EXPECT_FALSE(page.watching());
    clock.advance(30s);
    EXPECT_EQ(computer.count(status), 110);

    // "Create a new invitation" brings the form back, usable, with no message.
    QTest::mouseClick(page.findChild<QPushButton*>(u"phone.invitation.createNew"_s), Qt::LeftButton);
    page.render();
    EXPECT_TRUE(page.state().showsForm);
    EXPECT_EQ(page.state().message, std::nullopt);
    EXPECT_FALSE(page.state().locked);
}

TEST_F(PhoneInvitationViewTest, AConfirmedPhoneEndsTheWatchIsAnnouncedOnceAndRemindsOnThisComputersService)
{
    // Makes the selected computer the one the app runs on, which is the case where the restart
    // reminder and its login switch are shown.
    localHostID = alpha.id;
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    createFromTheReportedOrigin(page);
    clock.advance(3s);
    const int checks = computer.count(status);
    // Set between two checks: those at 0 and 3 s saw no claim, and the one at 6 s is the first to
    // report the phone.
    claimedBy = u"Ada's iPhone"_s;
    clock.advance(3s);
    page.render();
    ASSERT_TRUE(store->pairedPhone());
    EXPECT_EQ(page.state().block, Block::paired);
    EXPECT_EQ(announcer.announced(), QStringList{u"Ada's iPhone is connected."_s});
    EXPECT_TRUE(page.findChild<QWidget*>(u"phone.invitation.paired"_s));
    EXPECT_TRUE(page.findChild<QWidget*>(u"phone.invitation.restartReminder"_s));
    auto* startAtLogin = page.findChild<QCheckBox*>(u"connection.startAtLogin"_s);
    ASSERT_TRUE(startAtLogin);
    EXPECT_TRUE(startAtLogin->isEnabled());

    clock.advance(30s);
    // The extra check is the one that found the phone. Thirty more seconds would have allowed ten
    // further checks, so an unchanged count shows that the watch ended.
    EXPECT_EQ(computer.count(status), checks + 1);
    EXPECT_FALSE(page.watching());
    EXPECT_EQ(announcer.announced().size(), 1);
}

TEST_F(PhoneInvitationViewTest, ChangingTheComputerDropsTheInvitationLocksTheFormAndChecksAgain)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    createFromTheReportedOrigin(page);
    // Cleared so that the front request and the invitation count below describe what happened
    // after the change of computer; the creation made a moment ago no longer counts.
    computer.clearRequests();

    // Switches computers while an invitation made by alpha is on screen. That code belongs to
    // alpha, so keeping it would show beta's name beside another computer's invitation.
    desk.hosts().select(beta);
    clock.settle();
    page.render();
    EXPECT_FALSE(store->invitation());
    EXPECT_TRUE(page.state().showsForm);
    EXPECT_EQ(page.state().message, PhoneInvitationStore::noLongerDisplayedMessage());
    EXPECT_TRUE(page.state().locked);
    EXPECT_FALSE(page.createButton()->isEnabled());
    EXPECT_FALSE(page.watching());
    // The new computer is asked with its own token; no second invitation is requested.
    ASSERT_FALSE(computer.requests().empty());
    EXPECT_EQ(routes().front(), reachability);
    EXPECT_TRUE(computer.requests().front().url.startsWith(beta.baseURL));
    EXPECT_EQ(computer.requests().front().header("Authorization"), QByteArray("Bearer token-b"));
    EXPECT_EQ(computer.count(invitations), 0);
}

TEST_F(PhoneInvitationViewTest, ClosingTheSheetDropsTheInvitationAndEndsTheWatch)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    createFromTheReportedOrigin(page);
    ASSERT_TRUE(page.watching());
    // Hiding alone is enough to drop the invitation; the view object and its store live on, which
    // is why both can still be queried afterwards.
    page.hide();
    clock.settle();
    EXPECT_FALSE(store->invitation());
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());
    EXPECT_FALSE(page.watching());
    // Taken after hiding, so ten seconds, room for three checks, must add nothing to it.
    const int checks = computer.count(status);
    clock.advance(10s);
    EXPECT_EQ(computer.count(status), checks);
}

TEST_F(PhoneInvitationViewTest, ACreationWhoseComputerChangedMeanwhileShowsNothingAndDoneWaitsForIt)
{
    auto& desk = build();
    clock.settle();
    auto& page = open(desk);
    // The runtime request belongs to the verification that precedes the invitation request.
    // Holding it stops the creation halfway, with the store busy and nothing created yet.
    const auto held = computer.hold(runtime);
    QTest::mouseClick(page.createButton(), Qt::LeftButton);
    clock.settle();
    page.render();
    EXPECT_TRUE(store->busy());
    EXPECT_FALSE(page.doneButton()->isEnabled());
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 0);

    // The computer changes while the answer is outstanding, and then the old answer arrives. The
    // creation must notice the change on resuming and stop before it asks for an invitation; the
    // count of zero below shows this.
    desk.hosts().select(beta);
    held->release(PhoneFakeComputer::json(PhoneFakeComputer::runtime()));
    clock.settle();
    page.render();
    EXPECT_FALSE(store->invitation());
    EXPECT_EQ(computer.count(invitations), 0);
    EXPECT_TRUE(page.doneButton()->isEnabled());
    QTest::mouseClick(page.doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

// The pane's sheet: Escape reaches the sheet's own "Done", refused while the store is busy.
TEST_F(PhoneInvitationViewTest, EscapeOnThePanesSheetClosesItOnlyAsDoneWould)
{
    auto& desk = build();
    clock.settle();
    // The store is built here instead of through open(), because in this test the pane makes the
    // view. The fixture's view member stays empty.
    PhoneInvitationStore::Connections connections;
    connections.transport = computer.transport();
    store = std::make_unique<PhoneInvitationStore>(std::move(connections), [this] { return wallNow(); });
    QPointer<PhoneInvitationView> sheet;
    ConnectionView::Parts parts;
    // The captured locals must outlive the pane, which is declared after them and so destroyed
    // before them. Close is the pane's own way of ending the sheet, passed on as the view's
    // dismiss action.
    parts.makePhoneInvitation = [&](DeskPhoneInvitationSite& d, ConnectionView::Close close, QWidget* parent) {
        PhoneInvitationView::Surroundings around;
        around.services = &services;
        around.announcer = &announcer;
        around.dismiss = std::move(close);
        // The parent owns the widget, so a plain new is right here; the QPointer turns null when
        // Qt deletes it and does not keep it alive.
        sheet = new PhoneInvitationView(&d, store.get(), std::move(around), parent);
        return sheet.data();
    };
    parts.makeComputeInventory = [](DeskComputeInventorySite&, QWidget* parent) { return new QWidget(parent); };
    ConnectionView pane(desk, nullptr, std::nullopt, std::move(parts));
    pane.show();
    clock.settle();
    pane.connectPhoneButton()->click();
    clock.settle();
    ASSERT_TRUE(sheet);
    QPointer<QWidget> dialog = sheet->window();
    // The sheet must sit in a window of its own; if it shared the pane's, Escape would be tested
    // on the wrong widget.
    ASSERT_NE(dialog.data(), &pane);
    QApplication::setActiveWindow(dialog);
    sheet->render();
    const auto escape = [&] {
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Deferred deletes are delivered explicitly, because a closed dialog removed through
        // deleteLater() would otherwise linger and the QPointer check at the end would still find
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.settle();
    };

    // Keeps the store busy during the first Escape. The key goes to the dialog, whose default
    // answer to Escape is to close, so the test shows that the sheet's rule wins.
    const auto held = computer.hold(runtime);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    clock.settle();
    sheet->render();
    ASSERT_TRUE(store->busy());
    escape();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(pane.showingPhoneInvitation());

    held->release(PhoneFakeComputer::json(PhoneFakeComputer::runtime()));
    clock.settle();
    sheet->render();
    ASSERT_FALSE(store->busy());
    ASSERT_TRUE(sheet->doneButton()->isEnabled());
    escape();
    // The dialog is not merely hidden but deleted, and the pane agrees that it shows no sheet.
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(pane.showingPhoneInvitation());
}

// ---- its own store, over the desk's transport hub, against the gateway double -------------------

class PhoneInvitationViewGatewayTest : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    void SetUp() override
    {
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be checked before the gateway is used below.
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
        saveHosts({studio});
        // Registers the double's pinned certificate for this host, which the hub needs before it
        // can talk to a local address as a verified one.
        ASSERT_TRUE(transports->selectVerifiedLocal(studio, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                    QUuid::createUuid()));
        // finish() waits for the write, so the token is stored before the first request needs it.
        ASSERT_TRUE(finish(secrets->set(gateway->token(), HostStore::tokenAccount(studio.id))));
    }

    // The address is read from the gateway while the fixture is being constructed, so the double
    // must already exist before SetUp() runs.
    Host studio{QUuid::createUuid(), u"Studio"_s, gateway->origin(GatewayDouble::Listener::gateway)};
    RecordingAnnouncer announcer;
    RecordingDesktopServices services;
};

TEST_F(PhoneInvitationViewGatewayTest, TheScreensOwnStoreAsksTheSelectedComputerThroughTheHub)
{
    auto& desk = build();
    clock.settle();
    // The count is compared as a difference, so reads made before this test do not disturb it.
    const int readsBefore = gateway->control("GET", "/phone").value("reachabilityReads").toInt();
    PhoneInvitationView::Surroundings around;
    around.announcer = &announcer;
    around.services = &services;
    // With a null store the view creates one itself, and page.store() gives access to it.
    PhoneInvitationView page(&desk, nullptr, std::move(around));
    EXPECT_EQ(page.origin(), u"https://"_s) << "a loopback address is never a phone's";
    page.show();
    // The answer comes from the gateway double over a real connection, so the test waits on the
    // condition instead of settling the virtual clock.
    ASSERT_TRUE(spinUntil([&] { return !page.store().checkingReachability(); }));
    page.render();
    // The double's standard guide: ready at its tailnet address, the trailing "/" dropped.
    const QString reported = u"https://studio.tailnet-example.ts.net"_s;
    EXPECT_EQ(page.store().guide().phase, PhoneSetupGuide::Phase::ready(reported));
    EXPECT_EQ(gateway->control("GET", "/phone").value("reachabilityReads").toInt(), readsBefore + 1);
    EXPECT_EQ(page.origin(), reported);
    EXPECT_EQ(page.state().steps.size(), 2u);
    EXPECT_EQ(page.state().steps[1].command, u"tailscale serve --bg 8443"_s);
    EXPECT_TRUE(page.createButton()->isEnabled());
}

// ---- the restart reminder ------------------------------------------------------------------------

TEST(PhoneRestartReminder, TheSwitchTurnsTheAppsLoginItemOnAndOffButNotInFixtureMode)
{
    for (const bool fixture : {false, true}) {
        SCOPED_TRACE(fixture);
        InMemoryPreferencesStore preferences;
        // Stands in for the desktop's autostart entry: the operations below write it and the
        // status closure reads it, so the item sees the effect of its own actions.
        bool registered = false;
        int unregistered = 0;
        const auto status = [&registered] {
            return registered ? AutostartEntry::Status::enabled : AutostartEntry::Status::notRegistered;
        };
        DeskLoginItem item(LoginServicePreference(preferences),
                           DeskLoginItem::Operations{status, [&registered] { registered = true; },
                                                     [&] { registered = false, ++unregistered; }, [] {}, [] {}});
        PhoneRestartReminder reminder(&item, fixture);
        // The text is read as a Qt property, which leaves the test independent of the widget class
        // used for the note.
        EXPECT_EQ(reminder.findChild<QWidget*>(u"phone.invitation.restartReminder"_s)->property("text").toString(),
                  PhoneRestartReminder::text());
        auto* toggle = reminder.findChild<QCheckBox*>(u"connection.startAtLogin"_s);
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isEnabled(), !fixture);
        EXPECT_FALSE(toggle->isChecked());

        // Even a toggle forced on changes nothing in fixture mode, and the switch shows the item again.
        toggle->setChecked(true);
        // setChecked() works on a disabled box as well, so this reaches the handler in fixture
        // mode. There registered, the item and the saved preference all stay false, and the box
        // goes back to unchecked.
        EXPECT_EQ(registered, !fixture);
        EXPECT_EQ(item.enabled(), !fixture);
        EXPECT_EQ(LoginServicePreference(preferences).startAtLogin(), !fixture);
        EXPECT_EQ(toggle->isChecked(), item.enabled());

        toggle->setChecked(false);
        EXPECT_FALSE(item.enabled());
        // In fixture mode the box was already unchecked, so setting it to false changes nothing
        // and unregistering is not called.
        EXPECT_EQ(unregistered, fixture ? 0 : 1);
        EXPECT_FALSE(toggle->isChecked());
    }

    // Without the app's login item only the note shows.
    PhoneRestartReminder bare(nullptr, false);
    EXPECT_FALSE(bare.findChild<QCheckBox*>(u"connection.startAtLogin"_s));
}

TEST(PhoneRestartReminder, OffersTheBackgroundServicesOwnSettingWhileTheServiceLasts)
{
    InMemoryPreferencesStore preferences;
    DeskLoginItem item(LoginServicePreference(preferences),
                       DeskLoginItem::Operations{[] { return AutostartEntry::Status::notRegistered; }, [] {}, [] {},
                                                 [] {}, [] {}});
    for (const bool fixture : {false, true}) {
        SCOPED_TRACE(fixture);
        auto service = std::make_unique<RecordingLocalService>(std::make_shared<QStringList>());
        // The setting is kept beyond the life of the service it was made from, so it has to be
        // able to tell later that the service has gone.
        const PhoneRestartReminder::MakeSetting setting = PhoneRestartReminder::serviceSetting(service.get());
        PhoneRestartReminder reminder(&item, fixture, setting);
        // The service's own view, not the plain switch, with the reminder's fixture flag.
        auto* shown = reminder.findChild<QLabel*>(u"connection.startAtLogin"_s);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(reminder.findChild<QCheckBox*>(u"connection.startAtLogin"_s));
        EXPECT_EQ(shown->isEnabled(), !fixture);

        // A reminder made after the service went shows the note alone.
        service.reset();
        PhoneRestartReminder late(&item, fixture, setting);
        // Searched as a QWidget so that either kind of control would be found; the result must be
        // neither.
        EXPECT_FALSE(late.findChild<QWidget*>(u"connection.startAtLogin"_s));
        EXPECT_TRUE(late.findChild<QWidget*>(u"phone.invitation.restartReminder"_s));
    }
    // Without a service the plain switch stands in.
    PhoneRestartReminder plain(&item, false, PhoneRestartReminder::serviceSetting(nullptr));
    // A null service from the start falls back to the plain switch, unlike one that disappeared
    // later, which leaves the note alone.
    EXPECT_TRUE(plain.findChild<QCheckBox*>(u"connection.startAtLogin"_s));
}

// ---- the gallery ---------------------------------------------------------------------------------

TEST(PhoneInvitationGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names = drawGalleryPictures(gallery::phoneInvitationGallery(), "PELORIN_PHONE_GALLERY_OUT");
    // The number is fixed, so adding or removing a gallery picture makes this fail until it is
    // changed to match.
    EXPECT_EQ(names.size(), 12);
}

} // namespace
} // namespace pelorin::test
