// The computers section inside the machine sections: what each row offers, the advanced group's
// open state kept by the frame, the sheet opened for adding and editing, and the rows held while
// a run is marked.

#include "desktop/machines/views/UsageComputersSection.h"

#include "design/DesktopNotice.h"
#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"
#include "desktop/machines/views/AddComputerView.h"
#include "desktop/machines/views/UsageComputersSectionGallery.h"
#include "desktop/machines/views/DashboardMachineSectionsGallery.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/machines/ComputeRegistryDouble.h"
#include "tests/design/GalleryPictures.h"

#include <QDialog>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin {

namespace computers_section_test {

namespace {

using namespace Qt::StringLiterals;

// Ids of the four computers in the sample rows. They have to match the ids that
// `sampleComputeHosts` gives out, because rows and buttons are looked up by them.
const QString checkedId = u"6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"_s;
const QString reservedId = u"7e2f4a8b-1c3d-4e5f-9a01-b2c3d4e5f607"_s;
const QString macId = u"8f3a5b9c-2d4e-4f60-8b12-c3d4e5f60718"_s;
const QString unreadId = u"0b5c7d1e-4f60-4182-8d34-e5f60718293a"_s;

// Shows the computers section inside its frame, with readings from memory. `SetUp` prepares the
// coordinator and the reading but shows nothing, so a test can still change the reading before it
// calls `show()`.
class ComputersSectionTest : public test::CoordinatorHarness {
protected:
    void SetUp() override
    {
        // The token is stored under the account name made from alpha's id, before the coordinator
        // is built and alpha is selected.
        test::started(secrets->set(u"token-a"_s, HostStore::tokenAccount(alpha.id)));
        clock.settle();
        build();
        coordinator->hosts().select(alpha);
        clock.settle();
        // The sample computer refers to the harness's clock by address, so its times move with the
        // clock that the test controls.
        computer->clock = &clock.continuous();
        // The id is written without braces and in upper case, the same spelling that `bindingID`
        // uses for the selected computer.
        computer->reading = gallery::machineSampleReading(alpha.id.toString(QUuid::WithoutBraces).toUpper(),
                                                          clock.wall().now());
        // Replaces the rows of the general sample with the four computers named above, so that
        // their different states can be compared.
        computer->reading.overview->computers.rows = gallery::sampleComputeHosts(clock.wall().now());
        computer->reading.overview->system = gallery::sampleConnectedSystem(clock.wall().now());
    }

    // Builds a frame that has the computers part alone, lets it take its first reading and finds
    // the section in it. Call it once the reading is as the test wants it.
    void show()
    {
        DashboardMachineSections::Options o;
        o.makeAPI = gallery::machineSampleAPI(computer);
        o.computers = UsageComputersSection::factory();
        frame = std::make_unique<DashboardMachineSections>(*coordinator, std::vector{DashboardMachineSections::Part::computers},
                                                           coordinator->dashboard(), std::move(o));
        frame->resize(720, 900);
        frame->show();
        clock.settle();
        // The frame owns the section, so this pointer is good for as long as the frame lives.
        section = frame->findChild<UsageComputersSection*>();
        ASSERT_NE(section, nullptr);
    }

    std::shared_ptr<gallery::MachineSampleComputer> computer = std::make_shared<gallery::MachineSampleComputer>();
    // Declared after `computer` and destroyed before it. As a member of the derived fixture, it
    // also goes before the harness's coordinator, to which the frame was given a reference.
    std::unique_ptr<DashboardMachineSections> frame;
    UsageComputersSection* section = nullptr;
};

TEST_F(ComputersSectionTest, EachRowOffersWhatItsStateAllows)
{
    show();
    ASSERT_TRUE(section->state());
    EXPECT_EQ(section->state()->rows.size(), 4u);
    ASSERT_NE(section->advanced(), nullptr);
    // The group starts closed. The lookups below use `findChild`, which finds hidden widgets too,
    // so the rows can be examined without opening it.
    EXPECT_FALSE(section->advanced()->isOpen());
    EXPECT_EQ(section->findChild<PelorinText*>(u"dashboard.computers.summary"_s)->text(),
              u"Debian GNU/Linux 12 · x86_64 · 16 cores"_s);
    struct Case {
        QString id;
        bool edit;
        bool verify;
        bool measure;
    };
    // A checked computer still offers another check here, unlike the receipt in the add-computer
    // sheet. Editing is left to the reserved one, the Mac cannot be measured, and the last
    // computer has a row but no buttons.
    const Case cases[] = {
        {checkedId, false, true, true},
        {reservedId, true, true, false},
        {macId, false, true, false},
        {unreadId, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_NE(section->findChild<QWidget*>(u"dashboard.computer."_s + c.id), nullptr);
        // `rowButton` gives null for an action that the row does not offer, so the flag is
        // compared with the presence of the button and not with its enabled state.
        EXPECT_EQ(section->rowButton(u"edit"_s, c.id) != nullptr, c.edit);
        EXPECT_EQ(section->rowButton(u"verify"_s, c.id) != nullptr, c.verify);
        EXPECT_EQ(section->rowButton(u"measure"_s, c.id) != nullptr, c.measure);
    }
    const auto chips = section->findChild<QWidget*>(u"dashboard.computer."_s + checkedId)->findChildren<PelorinChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), u"Available"_s);
    EXPECT_EQ(chips[0]->tone(), PelorinChip::Tone::success);
}

// The open state is kept in the frame's state, not in the group's widget. The test therefore opens
// the group with its toggle, causes two more drawings, one by a read and one by a changed message,
// and asks the section for its group again.
TEST_F(ComputersSectionTest, TheAdvancedGroupKeepsItsStateAcrossDrawings)
{
    show();
    section->advanced()->toggle()->click();
    EXPECT_TRUE(frame->state().advancedComputersExpanded);
    // A new reading draws the section afresh; the group stays as the owner left it.
    frame->startRefresh();
    clock.settle();
    // `state()` gives access to the state itself, so an assignment alone tells no one;
    // `stateChanged()` makes the frame take it up.
    frame->state().verificationMessage = u"Linux system measurement recorded for Lab server."_s;
    frame->stateChanged();
    clock.settle();
    EXPECT_TRUE(section->advanced()->isOpen());
    const auto* notice = section->findChild<DesktopNotice*>(u"dashboard.computers.message"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), u"Linux system measurement recorded for Lab server."_s);
}

// Both ways in use the same sheet. `addingComputer` says that the sheet is open, for a new
// computer and for an edit alike, and `editingComputer` is set in addition when a row's edit
// button opened it.
TEST_F(ComputersSectionTest, AddingAndEditingOpenTheSheet)
{
    show();
    section->advanced()->setOpen(true);
    auto* add = section->findChild<QPushButton*>(u"dashboard.addComputer"_s);
    ASSERT_NE(add, nullptr);
    add->click();
    clock.settle();
    EXPECT_TRUE(frame->state().addingComputer);
    EXPECT_FALSE(frame->state().editingComputer);
    ASSERT_NE(frame->sheet(), nullptr);
    // Rejecting the dialog must also clear the flag, or the state would claim an open sheet.
    frame->sheetDialog()->reject();
    clock.settle();
    EXPECT_FALSE(frame->state().addingComputer);

    // Looked up after the sheet has closed, so that the button belongs to the rows as they are
    // drawn now.
    QPushButton* edit = section->rowButton(u"edit"_s, reservedId);
    ASSERT_NE(edit, nullptr);
    edit->click();
    clock.settle();
    EXPECT_TRUE(frame->state().addingComputer);
    ASSERT_TRUE(frame->state().editingComputer);
    EXPECT_EQ(frame->state().editingComputer->id, reservedId);
    EXPECT_NE(frame->sheet(), nullptr);
}

// A single mark on one computer holds the actions of every row, for checks and measurements alike.
// The first half looks at the buttons, the second at the run behind them.
TEST_F(ComputersSectionTest, AMarkedRunDisablesEveryRowsButtons)
{
    show();
    frame->state().measuringComputer = checkedId;
    frame->stateChanged();
    clock.settle();
    int buttons = 0;
    // The fourth computer is left out because its row has no buttons.
    for (const QString& id : {checkedId, reservedId, macId}) {
        for (const QString& kind : {u"edit"_s, u"verify"_s, u"measure"_s}) {
            if (QPushButton* button = section->rowButton(kind, id)) {
                ++buttons;
                EXPECT_FALSE(button->isEnabled()) << (kind + u' ' + id).toStdString();
            }
        }
    }
    // Guards against a loop that finds nothing and so passes: the checked row has two buttons, the
    // reserved row two and the Mac one.
    EXPECT_EQ(buttons, 5);
    // "Add computer" is not a row's action.
    EXPECT_TRUE(section->findChild<QPushButton*>(u"dashboard.addComputer"_s)->isEnabled());

    // A press while marked starts nothing, whatever reaches the run.
    frame->state().measuringComputer.reset();
    // The mark is now a check instead of a measurement, which shows that one kind of run also
    // holds back the other.
    frame->state().verifyingComputer = checkedId;
    const auto reads = computer->reads;
    // A disabled button ignores `click()`. Enabling it by hand lets the press through to the code
    // that starts a run, and that code has to refuse because of the mark.
    section->rowButton(u"measure"_s, checkedId)->setEnabled(true);
    section->rowButton(u"measure"_s, checkedId)->click();
    clock.settle();
    EXPECT_EQ(computer->reads, reads);
    EXPECT_FALSE(frame->state().measuringComputer);
    EXPECT_FALSE(frame->state().verificationMessage);
}

// The reading is changed before `show()`, since the frame reads as soon as it is shown.
TEST_F(ComputersSectionTest, NothingReportedShowsTheUnavailableLines)
{
    computer->reading.overview->system.reset();
    // The four rows stay in the reading; the status alone must keep them off the screen, which the
    // missing row below confirms.
    computer->reading.overview->computers.status = u"unavailable"_s;
    show();
    EXPECT_NE(section->findChild<PelorinText*>(u"dashboard.computers.systemUnavailable"_s), nullptr);
    EXPECT_NE(section->findChild<PelorinText*>(u"dashboard.computers.inventoryUnavailable"_s), nullptr);
    EXPECT_EQ(section->findChild<QWidget*>(u"dashboard.computer."_s + checkedId), nullptr);
    // A computer can still be added when the inventory was not reported.
    EXPECT_NE(section->findChild<QPushButton*>(u"dashboard.addComputer"_s), nullptr);
}

TEST_F(ComputersSectionTest, GalleryPicturesShowSomething)
{
    const QStringList names = test::drawGalleryPictures(gallery::usageComputersSectionGallery(*coordinator, clock),
                                                        "PELORIN_MACHINES_GALLERY_OUT");
    // Each state must have been drawn in both schemes, for example
    // "UsageComputersSection.rows.dark.png", which makes ten names.
    for (const char* state : {"rows", "running", "checked", "empty", "unavailable"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name =
                QStringLiteral("UsageComputersSection.%1.%2.png").arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
    clock.settle();
}

// The frame's selected computer is this computer's own gateway on the double, whose registry the
// rows' buttons change; the frame's readings come from memory.
class ComputersSectionOverDoubleTest : public test::GatewayDoubleSuite<test::CoordinatorHarness> {
protected:
    void SetUp() override
    {
        test::GatewayDoubleSuite<test::CoordinatorHarness>::SetUp();
        // A fatal failure in the base `SetUp` returns from that function alone. Without this check
        // the lines below would go on and use a gateway that may not have started.
        if (HasFatalFailure())
            return;
        // The saved host and the trust in it have to be in place before `build()`, so that the
        // coordinator finds the local computer when it is selected.
        saveHosts({local});
        trustLocal(*transports, *secrets, local);
        clock.settle();
        build();
        coordinator->hosts().select(local);
        clock.settle();
        // Prepares the gateway double itself: it reports owner access, and its registry holds one
        // computer.
        gateway->control("POST", "/dashboard/access",
                         {{"receipt", QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}}}});
        gateway->control("POST", "/compute/registry", {{"hosts", QJsonArray{test::computeRecord()}}});
        computer->reading = gallery::machineSampleReading(local.id.toString(QUuid::WithoutBraces).toUpper(),
                                                          clock.wall().now());
        // The same computer as in the gateway's registry, this time in the reading from memory.
        // The two must agree on the id, since the row is drawn from one and the check is sent to
        // the other.
        computer->reading.overview->computers.rows = {test::computeHost()};
    }

    std::shared_ptr<gallery::MachineSampleComputer> computer = std::make_shared<gallery::MachineSampleComputer>();
    // This initialiser runs while the fixture is constructed, before `SetUp`, so the gateway must
    // already be able to give its origin by then. Every test gets a new id.
    Host local{QUuid::createUuid(), u"This computer"_s, gateway->origin(test::GatewayDouble::Listener::gateway)};
};

// Follows a check from the button in the row to the gateway and back. The press marks the run at
// once, the reply clears the mark and sets the message, and a confirmed outcome causes a new
// reading.
TEST_F(ComputersSectionOverDoubleTest, ARowsCheckReachesTheGatewayAndTellsItsOutcome)
{
    DashboardMachineSections::Options o;
    o.makeAPI = gallery::machineSampleAPI(computer);
    o.computers = UsageComputersSection::factory();
    DashboardMachineSections frame(*coordinator, {DashboardMachineSections::Part::computers}, coordinator->dashboard(),
                                   std::move(o));
    frame.show();
    clock.settle();
    auto* section = frame.findChild<UsageComputersSection*>();
    ASSERT_NE(section, nullptr);
    const QString id = test::computeRecord()["id"].toString();
    const int readsBefore = computer->reads;

    section->rowButton(u"verify"_s, id)->click();
    // Checked before anything is waited for: the mark and the disabled button must be there as
    // soon as the press returns, or a second press could start another run.
    EXPECT_EQ(frame.state().verifyingComputer, id);
    EXPECT_FALSE(section->rowButton(u"verify"_s, id)->isEnabled());
    // The reply comes from the gateway double and not from memory, so the test spins until the
    // mark is cleared instead of settling the clock.
    ASSERT_TRUE(test::spinUntil([&] { return !frame.state().verifyingComputer; }));
    EXPECT_EQ(frame.state().verificationMessage,
              u"SSH identity checked for Lab server. The computer remains reserved; Tailscale and capacity still need "
              "observation."_s);
    const auto* notice = section->findChild<DesktopNotice*>(u"dashboard.computers.message"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), *frame.state().verificationMessage);
    EXPECT_TRUE(section->rowButton(u"verify"_s, id)->isEnabled());
    // Confirmed, so the sections read the computer again and the identifier is spent.
    EXPECT_GT(computer->reads, readsBefore);
    // The run took an identifier for this computer. Nothing may be pending after a confirmed
    // outcome, so that a later check gets a new identifier.
    EXPECT_FALSE(frame.state().verificationRequests.pending(id));
    // The gateway's own list shows that a single request arrived and was applied, whatever the
    // screen says.
    const QJsonArray checks = gateway->control("GET", "/compute/requests")["requests"].toArray();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks[0]["route"].toString(), u"verify"_s);
    EXPECT_EQ(checks[0]["outcome"].toString(), u"applied"_s);
}

} // namespace

} // namespace computers_section_test

} // namespace pelorin
