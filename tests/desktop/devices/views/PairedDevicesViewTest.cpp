// The paired-devices screen: what it shows of the store and the coordinator (tables of states),
// the announcement after a revoke, the confirmations that Return answers harmlessly, and the
// screen over a real store and coordinator against the gateway double.

#include "desktop/devices/views/PairedDevicesView.h"

#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/devices/views/PairedDevicesGallery.h"
#include "desktop/devices/views/PairedDevicesPane.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/devices/FakePairedDevices.h"
#include "tests/design/GalleryPictures.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using State = PairedDevicesViewState;
using Mode = State::RotationCardMode;
using List = State::List;

// Two fixed ids for the state tables. The rotation table uses thisComputer as the local host id,
// so selecting it means "this computer" and selecting otherComputer means a remote one.
const QUuid thisComputer = QUuid::fromString(u"aaaaaaaa-0000-4000-8000-000000000001"_s);
const QUuid otherComputer = QUuid::fromString(u"bbbbbbbb-0000-4000-8000-000000000002"_s);
// Zone and locale are passed explicitly to State::make and pairedLine, so the expected "9:30 AM"
// does not change with the settings of the machine running the tests.
const QTimeZone utc(QByteArrayLiteral("UTC"));
const QLocale english(QLocale::English, QLocale::UnitedStates);

// Leaving out the last two arguments gives an active device that cannot start. Passing a revokedAt
// makes the row a revoked one.
PairedDeviceRow row(const QString& id, const QString& name, const QString& createdAt, bool canStart = false,
                    std::optional<QString> revokedAt = std::nullopt)
{
    return PairedDeviceRow{PairedDevice{id, name, createdAt, std::move(revokedAt)}, canStart};
}

// An id other than thisComputer gets the name Attic. The address is built from the id, so the two
// computers differ in both name and address.
Host computer(const QUuid& id)
{
    return Host{id, id == thisComputer ? u"Studio"_s : u"Attic"_s, u"https://"_s + id.toString(QUuid::WithoutBraces)};
}

// ---- the list -------------------------------------------------------------------------------------

TEST(PairedDevicesViewState, TheListShowsOnlyOnceVerifiedAndControlsFollowBusyAndFixture)
{
    // The two rows differ on purpose: phone has a readable pairing time with fractional seconds
    // and can start, while lost has a pairing time that is not a date, cannot start and is
    // revoked.
    const PairedDeviceRow phone = row(u"p1"_s, u"Ada's iPhone"_s, u"2026-03-01T09:30:00.250Z"_s, true);
    const PairedDeviceRow lost = row(u"p2"_s, u"Old iPhone"_s, u"yesterday"_s, false, u"2026-03-02T10:00:00Z"_s);
    // When a case expects List::devices, controls must hold one entry per input row, because the
    // loop below indexes it by device.
    struct Case {
        const char* name;
        PairedDevicesInputs in;
        bool refreshEnabled;
        bool checking;
        std::optional<QString> notice;
        List list;
        std::vector<bool> controls;  // per shown device
    };
    // Each case starts from default inputs with a computer selected and states just what differs.
    // The change is made to a local copy, so cases cannot affect each other.
    auto with = [&](auto change) {
        PairedDevicesInputs in;
        in.selected = computer(otherComputer);
        change(in);
        return in;
    };
    const QString failed = PairedDevicesStore::unverifiedMessage();
    const Case cases[] = {
        {"before any read", with([](auto&) {}), true, false, std::nullopt, List::none, {}},
        {"reading", with([](auto& in) { in.loading = true; }), false, true, std::nullopt, List::none, {}},
        {"failed read", with([&](auto& in) { in.message = failed; }), true, false, failed, List::none, {}},
        {"verified empty", with([](auto& in) { in.listVerified = true; }), true, false, std::nullopt, List::empty, {}},
        {"verified list", with([&](auto& in) { in.listVerified = true, in.rows = {phone, lost}; }), true, false,
         std::nullopt, List::devices, {true, true}},
        {"one device busy", with([&](auto& in) {
             // Only p2 is busy, yet the controls of p1 are expected off as well: one running
             // change locks the whole list. Refresh stays enabled meanwhile, unlike during a read
             // or in a fixture.
             in.listVerified = true, in.rows = {phone, lost}, in.busyDeviceId = u"p2"_s;
         }),
         true, false, std::nullopt, List::devices, {false, false}},
        {"fixture", with([&](auto& in) { in.listVerified = true, in.rows = {phone}, in.fixture = true; }), false, false,
         std::nullopt, List::devices, {false}},
        {"rows held without a verified list", with([&](auto& in) { in.rows = {phone}; }), true, false, std::nullopt,
         List::none, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = State::make(c.in, english, utc);
        EXPECT_EQ(state.refreshEnabled, c.refreshEnabled);
        EXPECT_EQ(state.checking, c.checking);
        EXPECT_EQ(state.notice, c.notice);
        EXPECT_EQ(state.list, c.list);
        // A fatal check, since the loop below indexes by device. For rows held without a verified
        // list it expects 0 devices although one row was supplied: verification decides what
        // shows, not the presence of rows.
        ASSERT_EQ(state.devices.size(), c.list == List::devices ? c.in.rows.size() : 0u);
        for (std::size_t i = 0; i < state.devices.size(); ++i)
            EXPECT_EQ(state.devices[i].controlsEnabled, c.controls[i]);
    }

    PairedDevicesInputs shown = with([&](auto& in) { in.listVerified = true, in.rows = {phone, lost}; });
    const State state = State::make(shown, english, utc);
    // Whole-value comparison of id, name, revoked, paired line, can start and controls enabled.
    // The time 09:30:00.250Z reads as 9:30 AM in UTC, with the fraction dropped from the text.
    EXPECT_EQ(state.devices[0], (State::Device{u"p1"_s, u"Ada's iPhone"_s, false, u"Paired Mar 1, 2026, 9:30 AM"_s,
                                               true, true}));
    // The unreadable "yesterday" costs the device its paired line but not its place in the list.
    // Revoked comes from revokedAt holding a value. The controls flag is still true here, because
    // it follows busy and fixture and not the revocation.
    EXPECT_EQ(state.devices[1], (State::Device{u"p2"_s, u"Old iPhone"_s, true, std::nullopt, false, true}));
}

TEST(PairedDevicesViewState, OnlyInternetDateTimesGiveAPairedLine)
{
    // A line needs a full date, a time and an offset. 11:30 at +02:00 is 9:30 in UTC, so it gives
    // the same text as the Z forms. A bare date, a time without an offset, month 13, empty text
    // and prose all give no line.
    const struct {
        const char* text;
        std::optional<QString> line;
    } cases[] = {
        {"2026-03-01T09:30:00.250Z", u"Paired Mar 1, 2026, 9:30 AM"_s},
        {"2026-03-01T09:30:00Z", u"Paired Mar 1, 2026, 9:30 AM"_s},
        {"2026-03-01T11:30:00+02:00", u"Paired Mar 1, 2026, 9:30 AM"_s},
        {"2026-03-01", std::nullopt},
        {"2026-03-01T09:30:00", std::nullopt},
        {"2026-13-01T09:30:00Z", std::nullopt},
        {"", std::nullopt},
        {"1 March 2026", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto at = State::pairedTime(QString::fromLatin1(c.text));
        // The line is formatted only when parsing succeeded. Wrapping it in an optional lets one
        // comparison cover both the expected text and the expected absence.
        EXPECT_EQ(at ? std::optional(State::pairedLine(*at, english, utc)) : std::nullopt, c.line);
    }
}

// ---- the owner-key rotation section ------------------------------------------------------------

TEST(PairedDevicesViewState, TheRotationSectionFollowsTheCoordinator)
{
    // A revoke is recorded as a host id plus a device name. The id decides where it matters: the
    // same record can change the card on one computer and produce advice, or nothing, on another.
    const LocalOwnerConnector::RevokedDevice revokedHere{thisComputer, u"Ada's iPhone"_s};
    const LocalOwnerConnector::RevokedDevice revokedThere{otherComputer, u"Bob's iPhone"_s};
    const QString message = u"Rotating this computer’s owner key was not confirmed."_s;
    // The baseline is a verified list with one device and thisComputer as the local one. Selecting
    // thisComputer with no change yields the plain rotate card, so each case shows the effect of
    // its own change.
    auto on = [&](const QUuid& host, auto change) {
        PairedDevicesInputs in;
        in.selected = computer(host);
        in.localHostID = thisComputer;
        in.listVerified = true;
        in.rows = {row(u"p1"_s, u"Ada's iPhone"_s, u"2026-03-01T09:30:00Z"_s)};
        change(in);
        return in;
    };
    auto none = [](auto&) {};
    // The enabled and rotating values are compared only in cases that expect a card. In the others
    // they have no effect.
    struct Case {
        const char* name;
        PairedDevicesInputs in;
        std::optional<Mode> card;
        bool enabled;
        bool rotating;
        std::optional<QString> advice;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"this computer with devices", on(thisComputer, none), Mode::rotate, true, false, {}, {}},
        {"after a revoke here", on(thisComputer, [&](auto& in) { in.lastRevokedDevice = revokedHere; }),
         Mode::afterRevoke, true, false, {}, {}},
        {"a revoke elsewhere leaves this card as it is",
         on(thisComputer, [&](auto& in) { in.lastRevokedDevice = revokedThere; }), Mode::rotate, true, false, {}, {}},
        {"pending before the first read", on(thisComputer, [&](auto& in) {
             // A pending rotation brings up the finish card with no verified list and no rows. The
             // plain card depends on them: the verified but empty case below expects no card.
             in.listVerified = false, in.rows.clear(), in.rotationPendingHostID = thisComputer;
         }),
         Mode::finish, true, false, {}, {}},
        {"pending on a computer recorded unsupported", on(thisComputer, [&](auto& in) {
             // Pending outranks unsupported. With both recorded for this computer the finish card
             // still shows, so a rotation already begun can be completed.
             in.rotationPendingHostID = thisComputer, in.rotationUnsupportedHostID = thisComputer;
         }),
         Mode::finish, true, false, {}, {}},
        {"not verified yet", on(thisComputer, [](auto& in) { in.listVerified = false, in.rows.clear(); }), {}, false,
         false, {}, {}},
        {"verified empty", on(thisComputer, [](auto& in) { in.rows.clear(); }), {}, false, false, {}, {}},
        {"unsupported, with its message", on(thisComputer, [&](auto& in) {
             // Without a pending rotation, unsupported removes the card even after a revoke here.
             // The message is separate from the card and stays visible.
             in.rotationUnsupportedHostID = thisComputer, in.lastRevokedDevice = revokedHere,
             in.rotationMessage = message;
         }),
         {}, false, false, {}, message},
        {"rotating", on(thisComputer, [&](auto& in) { in.rotatingOwnerKey = true, in.rotationMessage = message; }),
         Mode::rotate, false, true, {}, message},
        {"connecting", on(thisComputer, [](auto& in) { in.connecting = true; }), Mode::rotate, false, false, {}, {}},
        {"fixture", on(thisComputer, [](auto& in) { in.fixture = true; }), Mode::rotate, false, false, {}, {}},
        {"this computer unknown", on(thisComputer, [](auto& in) { in.localHostID.reset(); }), {}, false, false, {},
         {}},
        {"another computer after a revoke there",
         on(otherComputer, [&](auto& in) { in.lastRevokedDevice = revokedThere; }), {}, false, false,
         State::remoteRotationAdvice(u"Bob's iPhone"_s), {}},
        {"another computer, revoke elsewhere", on(otherComputer, [&](auto& in) { in.lastRevokedDevice = revokedHere; }),
         {}, false, false, {}, {}},
        {"another computer recorded unsupported", on(otherComputer, [&](auto& in) {
             // The revoke there would by itself produce the remote advice, as in the case two
             // above. Recording that computer as unsupported withdraws it.
             in.lastRevokedDevice = revokedThere, in.rotationUnsupportedHostID = otherComputer;
         }),
         {}, false, false, {}, {}},
        {"a message held for any computer", on(otherComputer, [&](auto& in) { in.rotationMessage = message; }), {},
         false, false, {}, message},
        {"the sample computer hides everything", on(thisComputer, [&](auto& in) {
             // Selected, local and pending all name the sample computer, which for an ordinary
             // computer would give the finish card. The expected result has no card, no advice and
             // no message, so the sample check comes before the other rules.
             in.selected = Host::demo(), in.localHostID = Host::demo().id, in.rotationPendingHostID = Host::demo().id,
             in.rotationMessage = message;
         }),
         {}, false, false, {}, {}},
        {"no computer hides everything", on(thisComputer, [&](auto& in) {
             // Having no selection hides the message too, although the same message shows when
             // another computer is selected.
             in.selected.reset(), in.rotationMessage = message;
         }),
         {}, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = State::make(c.in, english, utc);
        // Presence is compared fatally first, so the card can be dereferenced below without a
        // missing one ending the whole run.
        ASSERT_EQ(state.rotationCard.has_value(), c.card.has_value());
        if (c.card) {
            EXPECT_EQ(state.rotationCard->mode, *c.card);
            EXPECT_EQ(state.rotationCard->enabled, c.enabled);
            EXPECT_EQ(state.rotationCard->rotating, c.rotating);
        }
        EXPECT_EQ(state.remoteAdvice, c.advice);
        EXPECT_EQ(state.rotationMessage, c.message);
    }
}

TEST(PairedDevicesViewState, TheRotationCardReadsForEachForm)
{
    // The after-revoke and rotate forms share a button title and differ in the heading. Finish
    // differs in both.
    const struct {
        Mode mode;
        const char16_t* heading;
        const char16_t* button;
    } forms[] = {
        {Mode::finish, u"Finish rotating this computer\u2019s owner key", u"Finish rotating owner key\u2026"},
        {Mode::afterRevoke, u"Also rotate this computer\u2019s owner key", u"Rotate owner key\u2026"},
        {Mode::rotate, u"Rotate this computer\u2019s owner key", u"Rotate owner key\u2026"},
    };
    for (const auto& form : forms) {
        EXPECT_EQ(State::rotationHeading(form.mode), QString::fromUtf16(form.heading));
        EXPECT_EQ(State::rotationButtonTitle(form.mode), QString::fromUtf16(form.button));
        EXPECT_FALSE(State::rotationExplanation(form.mode).contains(u"Mac"_s));
    }
    // The device name goes into the sentence character for character, with its angle brackets
    // neither interpreted nor escaped.
    EXPECT_EQ(State::remoteRotationAdvice(u"Bob's <b>iPhone</b>"_s),
              u"If Bob's <b>iPhone</b> may have copied this computer\u2019s owner key, replace it on that computer: "
              u"open Pelorin Desk there \u2192 Settings \u203A Computers & connection \u203A Paired devices, and "
              u"rotate its owner key."_s);
}

TEST(PairedDevicesViewState, RevokedAnnouncementNamesTheDeviceAndWhereToRotate)
{
    // The optional has three meanings: unset adds no rotation hint, true points to this computer's
    // own card, and false sends the reader to the computer the device was revoked on.
    const struct {
        std::optional<bool> rotatesHere;
        const char16_t* text;
    } cases[] = {
        {std::nullopt, u"Revoked Ada's iPhone."},
        {true, u"Revoked Ada's iPhone. You can also rotate this computer\u2019s owner key."},
        {false, u"Revoked Ada's iPhone. If it may have copied this computer\u2019s owner key, rotate it on that "
                u"computer."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PairedDevicesView::revokedAnnouncement(u"Ada's iPhone"_s, c.rotatesHere), QString::fromUtf16(c.text));
}

// ---- the screen over a coordinator ---------------------------------------------------------------

using paired_devices_test::FakeComputer;
using paired_devices_test::FakePairedDevices;

// Tests here use a real store and coordinator with a fake device service. The usual order is to
// build the coordinator, settle the clock, make a view, then show it and wait for the first read.
class PairedDevicesViewTest : public CoordinatorHarness {
protected:
    // The token and devices are seeded in the constructor, before any test calls build(), so a
    // test can still remove them first. Only p1 gets the capability, which is why its checkbox
    // starts checked.
    PairedDevicesViewTest()
    {
        secrets->set(u"token-a"_s, HostStore::tokenAccount(alpha.id));
        computerA->devices.devices = {PairedDevice{u"p1"_s, u"Ada's iPhone"_s, u"2026-03-01T09:30:00Z"_s, {}},
                                      PairedDevice{u"p0"_s, u"Old iPad"_s, u"2026-01-01T09:30:00Z"_s, {}}};
        computerA->setCapability(u"p1"_s, true);
    }

    // The factory passed to the view notes which host and token it was asked for and hands back
    // the shared api. A second view in the same test therefore talks to the same fake computer.
    // The lambda captures the fixture, so views must not outlive it.
    std::unique_ptr<PairedDevicesView> view(DesktopCoordinator& desk)
    {
        auto made = std::make_unique<PairedDevicesView>(
            &desk, announcer, nullptr, [this](const Host& host, const QString& token) {
                madeFor.push_back(host.name + u" "_s + token);
                return api;
            });
        made->resize(640, 800);
        return made;
    }

    // Showing the page is what starts the read. The wait ends on success (checkedAt) or failure (a
    // message), so a failed read does not run into the timeout. A fatal failure in here returns
    // only from this helper, and the calling test carries on.
    void showAndRead(PairedDevicesView& page)
    {
        page.show();
        ASSERT_TRUE(spinUntil([&] { return page.store().checkedAt().has_value() || page.store().message(); }));
        page.render();
    }

    // Button names are the box's own object name plus a suffix such as ".keep" or ".confirm". The
    // result is null when no such child exists.
    static QPushButton* button(QMessageBox* box, const char* suffix)
    {
        return box->findChild<QPushButton*>(box->objectName() + QString::fromLatin1(suffix));
    }

    // Must stay declared before api, whose initializer receives it. Members are initialized in
    // declaration order.
    std::shared_ptr<FakeComputer> computerA = std::make_shared<FakeComputer>();
    std::shared_ptr<FakePairedDevices> api = std::make_shared<FakePairedDevices>(computerA);
    // One "name token" entry for each service the view asks for.
    std::vector<QString> madeFor;
    RecordingAnnouncer announcer;
};

TEST_F(PairedDevicesViewTest, ShowingReadsTheSelectedComputerWithItsToken)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    showAndRead(*page);
    // Exact equality also shows that the service was made once, for the selected computer and with
    // that computer's stored token.
    EXPECT_EQ(madeFor, std::vector<QString>{u"Alpha token-a"_s});
    ASSERT_EQ(page->deviceCards().size(), 2u);
    EXPECT_EQ(page->deviceCards()[0]->objectName(), u"paired.devices.p1"_s);
    auto* toggle = page->findChild<QCheckBox*>(u"paired.devices.p1.lead-start"_s);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(page->emptyText()->isVisibleTo(page.get()));

    // Flipping the switch asks once and moves only with the reload.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    // Both conditions are needed. The call is counted before the following reload has finished,
    // and the busy id clears only once the store is done with the device.
    ASSERT_TRUE(spinUntil([&] { return api->ungrants.calls() == 1 && !page->store().busyDeviceId(); }));
    page->render();
    // Looked up again instead of reusing the earlier pointer, so the test does not rely on the old
    // checkbox surviving the render.
    toggle = page->findChild<QCheckBox*>(u"paired.devices.p1.lead-start"_s);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(api->writes(), 1);
}

TEST_F(PairedDevicesViewTest, ReturnKeepsAccessEscapeCancelsAndOnlyRevokeRevokes)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    showAndRead(*page);
    auto* revoke = page->findChild<QPushButton*>(u"paired.devices.p1.revoke"_s);
    ASSERT_TRUE(revoke);

    // Three ways to decline, each expected to leave access untouched. Return is among them because
    // the harmless button has to be the default.
    const struct {
        const char* name;
        std::function<void(QMessageBox*)> answer;
    } keeps[] = {
        {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"Keep access", [](QMessageBox* box) { button(box, ".keep")->click(); }},
    };
    for (const auto& keep : keeps) {
        SCOPED_TRACE(keep.name);
        revoke->click();
        // The click returns while the confirmation is still open, so the box can be inspected
        // here. The QPointer turns null when the box is destroyed, which is what the wait below
        // looks for.
        QPointer<QMessageBox> box = page->revokeConfirmation();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->informativeText(), u"Revoke Ada's iPhone? It will immediately lose access to this computer."_s);
        ASSERT_TRUE(page->pendingRevoke());
        keep.answer(box);
        ASSERT_TRUE(spinUntil([&] { return !box; }));
        EXPECT_FALSE(page->pendingRevoke());
    }
    // Checked after all three answers together: no request was sent and nothing was spoken.
    EXPECT_EQ(api->revokes.calls(), 0);
    EXPECT_TRUE(announcer.announced().isEmpty());

    // The explicit choice closes the confirmation before anything is sent.
    auto held = api->revokes.hold();
    // The hold is set up before the click so that the request stops at the fake. This gives a
    // moment in which the confirmation is closed but the computer has not yet replied.
    revoke->click();
    QPointer<QMessageBox> box = page->revokeConfirmation();
    button(box, ".confirm")->click();
    EXPECT_FALSE(page->pendingRevoke());
    ASSERT_TRUE(spinUntil([&] { return held->waiting(); }));
    // Letting the held request succeed is what triggers the announcement. Before this point the
    // revoke is unconfirmed.
    held->release(paired_devices_test::Reply<PairedDevicesServing::Done>(PairedDevicesServing::Done{}));
    ASSERT_TRUE(spinUntil([&] { return !announcer.announced().isEmpty(); }));
    // Alpha is not known as this computer's own service.
    EXPECT_EQ(announcer.announced(),
              QStringList{u"Revoked Ada's iPhone. If it may have copied this computer\u2019s owner key, rotate it on "
                          u"that computer."_s});
    // The record carries the id of alpha, which is also the selected computer. That match, on a
    // computer not known to be local, is what makes the remote advice visible below.
    EXPECT_EQ(desk.localOwner().lastRevokedDevice(), (LocalOwnerConnector::RevokedDevice{alpha.id, u"Ada's iPhone"_s}));
    page->render();
    EXPECT_TRUE(page->remoteAdvice()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->remoteAdvice()->text().startsWith(u"If Ada's iPhone may have copied"_s));
}

TEST_F(PairedDevicesViewTest, ARevokeAcceptedAfterTheScreenWentIsRecordedAndItsAdviceShownNextTime)
{
    // The screen is deleted while the computer holds the revoke: another computer selected, owner
    // access no longer verified, or the window closed.
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    showAndRead(*page);
    const auto held = api->revokes.hold();
    // Called directly, without the confirmation, because this test is about what happens after the
    // choice.
    page->revoke(page->store().rows().front());
    // The request must have reached the fake before the page is destroyed. Otherwise the test
    // would cover a revoke that was not sent.
    ASSERT_TRUE(spinUntil([&] { return held->waiting(); }));
    page.reset();
    held->release(paired_devices_test::Reply<PairedDevicesServing::Done>(PairedDevicesServing::Done{}));
    ASSERT_TRUE(spinUntil([&] { return desk.localOwner().lastRevokedDevice().has_value(); }))
        << "the accepted revoke was forgotten with its screen";
    // The record belongs to the coordinator's local owner and not to the view, so it outlives the
    // screen that asked for the revoke.
    EXPECT_EQ(desk.localOwner().lastRevokedDevice(), (LocalOwnerConnector::RevokedDevice{alpha.id, u"Ada's iPhone"_s}));
    // No screen is left to speak for it.
    EXPECT_TRUE(announcer.announced().isEmpty());

    // The next time the pane shows this computer, the advice is there.
    auto next = view(desk);
    // This view has its own store and reads the list afresh. The advice it shows comes from the
    // coordinator's record, not from anything the first view kept.
    showAndRead(*next);
    EXPECT_TRUE(next->remoteAdvice()->isVisibleTo(next.get()));
    EXPECT_TRUE(next->remoteAdvice()->text().startsWith(u"If Ada's iPhone may have copied"_s));
}

TEST_F(PairedDevicesViewTest, AFailedRevokeRecordsAndAnnouncesNothing)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    showAndRead(*page);
    // The refusal is prepared before revoke is called, so the fake answers with it as soon as it
    // is asked.
    api->revokes.answer(
        paired_devices_test::Reply<PairedDevicesServing::Done>(Unexpected{paired_devices_test::refusal("Refused.")}));
    // A copy, so the row handed to revoke stays valid whatever the store does with its own rows
    // during the call.
    auto rows = page->store().rows();
    page->revoke(rows.front());
    ASSERT_TRUE(spinUntil([&] { return page->store().message().has_value(); }));
    // The store shows its own fixed sentence and not the "Refused." text of the reply.
    EXPECT_EQ(page->store().message(), PairedDevicesStore::revokeFailedMessage());
    EXPECT_FALSE(desk.localOwner().lastRevokedDevice());
    EXPECT_TRUE(announcer.announced().isEmpty());
}

TEST_F(PairedDevicesViewTest, NoTokenOrTheSampleComputerReadsNothingAndShowsNothing)
{
    // Removed before build(), so the coordinator starts with the computer saved but without a
    // token for it.
    secrets->remove(HostStore::tokenAccount(alpha.id));
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    page->show();
    // No result is expected, so there is no condition to wait for. Running the queued events gives
    // an unwanted read the chance to show itself.
    QCoreApplication::processEvents();
    page->render();
    // The factory was not even asked for a service, which is stricter than finding no requests in
    // the log.
    EXPECT_TRUE(madeFor.empty());
    EXPECT_TRUE(api->log.empty());
    EXPECT_EQ(page->state().list, List::none);
    EXPECT_FALSE(page->state().notice);
    EXPECT_FALSE(page->emptyText()->isVisibleTo(page.get()));
}

TEST_F(PairedDevicesViewTest, AFocusedRotationMessageIsNotAnnouncedAgainButALaterOneIs)
{
    auto& desk = build();
    clock.settle();
    auto page = view(desk);
    showAndRead(*page);
    // The card as the coordinator would show it for this computer.
    State shown = page->state();
    // The card is put into the view's state by hand as enabled and not rotating. The coordinator
    // is unchanged and still has no service of its own for this computer, which decides how the
    // confirmed rotation ends.
    shown.rotationCard = State::RotationCard{Mode::rotate, true, false};
    page->setState(shown);
    page->rotateButton()->click();
    QPointer<QMessageBox> box = page->rotationConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u"Rotate this computer\u2019s owner key?"_s);
    // Return keeps the key.
    QTest::keyClick(box, Qt::Key_Return);
    // After the harmless answer the coordinator must hold no message, which shows that no rotation
    // was attempted.
    ASSERT_TRUE(spinUntil([&] { return !box; }));
    EXPECT_FALSE(desk.localOwner().ownerRotationMessage());

    // The state is set again because a render from the coordinator in the meantime would have
    // taken the hand-made card away.
    page->setState(shown);
    page->rotateButton()->click();
    box = page->rotationConfirmation();
    ASSERT_TRUE(box);
    button(box, ".confirm")->click();
    // Without its own service saved, the rotation ends at once with the coordinator's sentence.
    ASSERT_TRUE(spinUntil([&] { return page->focus() == PairedDevicesView::Focus::rotationMessage; }));
    // Focus has moved to the message row, so a screen reader reads it from there. The empty
    // announcement list that follows proves the same sentence is not spoken a second time.
    const auto message = desk.localOwner().ownerRotationMessage();
    ASSERT_TRUE(message);
    QCoreApplication::processEvents();
    EXPECT_TRUE(announcer.announced().isEmpty());
    EXPECT_TRUE(page->rotationMessageRow()->isVisibleTo(page.get()));

    // Set straight on the coordinator, as a later outcome would be. It is announced even though an
    // earlier message had already taken the focus.
    desk.localOwner().setOwnerRotationMessage(u"Another outcome."_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(announcer.announced(), QStringList{u"Another outcome."_s});

    // Dismiss clears it and says nothing.
    page->dismissButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(desk.localOwner().ownerRotationMessage());
    // The list still has its single entry, so clearing the message was not taken for a new one.
    EXPECT_EQ(announcer.announced(), QStringList{u"Another outcome."_s});
    EXPECT_FALSE(page->rotationMessageRow()->isVisibleTo(page.get()));
}

// ---- over the gateway double ---------------------------------------------------------------------

class PairedDevicesViewGatewayTest : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it is checked before
    // the gateway is used. The host, its verified transport and its token must all be in place
    // before a test builds the coordinator.
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
        saveHosts({studio});
        // The transport is tied to the certificate the double presents as pinned, so requests to
        // this host can be made over a verified connection.
        ASSERT_TRUE(transports->selectVerifiedLocal(studio, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                    QUuid::createUuid()));
        ASSERT_TRUE(finish(secrets->set(gateway->token(), HostStore::tokenAccount(studio.id))));
        gateway->nameDeviceComputer(studio.id.toString(QUuid::WithoutBraces));
        // The older, revoked device is added first and the newer, active one second, so the order
        // on screen can be told apart from the order of insertion. Only the active one has the
        // capability.
        gateway->addPairedDevices(QJsonArray{
            QJsonObject{{"id", "6f1c2a3b-0000-4000-8000-00000000000a"}, {"name", "Old iPhone"}, {"createdAt", "2026-01-01T08:00:00Z"},
                        {"revokedAt", "2026-02-01T08:00:00Z"}},
            QJsonObject{{"id", "6f1c2a3b-0000-4000-8000-00000000000b"}, {"name", "Ada's iPhone"}, {"createdAt", "2026-03-01T09:30:00.250Z"},
                        {"capabilities", QJsonArray{"lead.start"}}},
        });
    }

    // The origin is read from the gateway while the fixture is being constructed, so the base
    // class must already have created the gateway by then.
    Host studio{QUuid::createUuid(), u"Studio"_s, gateway->origin(GatewayDouble::Listener::gateway)};
    RecordingAnnouncer announcer;
};

TEST_F(PairedDevicesViewGatewayTest, ListsTheDoublesDevicesAndRevokesOne)
{
    auto& desk = build();
    clock.settle();
    // No service factory is passed, unlike in the tests above, so the view creates its own service
    // and the requests go to the gateway double.
    PairedDevicesView page(&desk, announcer);
    page.resize(640, 800);
    page.show();
    ASSERT_TRUE(spinUntil([&] { return page.store().checkedAt() || page.store().message(); }));
    page.render();
    // The streamed text is evaluated only when the assertion fails, that is when a message exists,
    // so dereferencing the optional is sound.
    ASSERT_FALSE(page.store().message()) << page.store().message()->toStdString();
    ASSERT_EQ(page.deviceCards().size(), 2u);
    // The device added second comes first on screen.
    EXPECT_EQ(page.deviceCards()[0]->objectName(), u"paired.devices.6f1c2a3b-0000-4000-8000-00000000000b"_s);
    EXPECT_TRUE(page.findChild<QWidget*>(u"paired.devices.6f1c2a3b-0000-4000-8000-00000000000a.revoked"_s));
    // findChild matches the whole object name, so ".revoke" does not find the ".revoked" marker. A
    // revoked device shows the marker and offers no button.
    EXPECT_FALSE(page.findChild<QWidget*>(u"paired.devices.6f1c2a3b-0000-4000-8000-00000000000a.revoke"_s));

    page.findChild<QPushButton*>(u"paired.devices.6f1c2a3b-0000-4000-8000-00000000000b.revoke"_s)->click();
    QPointer<QMessageBox> box = page.revokeConfirmation();
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>(box->objectName() + u".confirm"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !announcer.announced().isEmpty(); }))
        << page.store().message().value_or(u"-"_s).toStdString() << " "
        << QJsonDocument(gateway->deviceState()).toJson().toStdString();
    // Taken from the double's own record of changes. Exactly one DELETE with the chosen id shows
    // that the click caused one request and left the other device alone.
    const QJsonArray changes = gateway->deviceState().value("changes").toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toObject().value("method").toString(), u"DELETE"_s);
    EXPECT_EQ(changes[0].toObject().value("id").toString(), u"6f1c2a3b-0000-4000-8000-00000000000b"_s);
    EXPECT_EQ(desk.localOwner().lastRevokedDevice(), (LocalOwnerConnector::RevokedDevice{studio.id, u"Ada's iPhone"_s}));
    // The list is read again after the revoke.
    ASSERT_TRUE(spinUntil([&] { return page.store().checkedAt() && !page.store().busyDeviceId(); }));
    page.render();
    // A revoked device stays in the list and is marked as revoked; it does not disappear.
    EXPECT_TRUE(page.findChild<QWidget*>(u"paired.devices.6f1c2a3b-0000-4000-8000-00000000000b.revoked"_s));
}

TEST_F(PairedDevicesViewGatewayTest, ThePaneShowsTheDevicesOnceTheOwnersAccessIsVerified)
{
    auto& desk = build();
    clock.settle();
    auto* standIn = new QWidget;
    PairedDevicesPane pane(desk, announcer, standIn);
    // Before the pane is shown there is neither verified access nor a devices view, so creating
    // the pane alone checks nothing.
    EXPECT_FALSE(desk.verifiedAccessIsOwner());
    EXPECT_FALSE(pane.view());
    // Seen for the first time, the pane has the selected computer's access checked.
    pane.show();
    // The view comes into being only after the access check succeeds, so its pointer is what the
    // test waits on.
    ASSERT_TRUE(spinUntil([&] { return pane.view() != nullptr; }));
    EXPECT_TRUE(desk.verifiedAccessIsOwner());
    // A second wait is needed because the view begins its own read after it has been created.
    ASSERT_TRUE(spinUntil([&] { return pane.view()->store().checkedAt().has_value(); }));
    // Both seeded devices count, the revoked one included.
    EXPECT_EQ(pane.view()->store().rows().size(), 2u);
}

// ---- the gallery ---------------------------------------------------------------------------------

TEST(PairedDevicesGalleryTest, EveryPictureShowsSomething)
{
    // An empty list of names would mean that the gallery had nothing to draw.
    const QStringList names = drawGalleryPictures(gallery::pairedDevicesGallery(), "PELORIN_DEVICES_GALLERY_OUT");
    EXPECT_FALSE(names.isEmpty());
}

} // namespace
} // namespace pelorin::test
