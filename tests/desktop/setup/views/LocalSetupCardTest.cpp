// The setup card on screen: its pictures, its controls calling the host's actions, the verify
// step, and what it says aloud when the service moves out of sight.

#include "desktop/setup/views/LocalSetupCard.h"
#include "desktop/setup/views/LocalSetupGallery.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "tests/design/GalleryPictures.h"
#include "tests/desktop/setup/SetupModelFixture.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::FakeCompanionClient;
using test::sampleSelection;
using State = ConnectionLocalService::State;

// Keeps the opened links in order and reports success, so a click on a link can be checked without
// starting a mail program or browser.
class RecordingDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}

    std::vector<QUrl> opened;
};

// Delivers the events already queued, so that work put off to a later turn has run before a test
// looks.
void settle() { QCoreApplication::processEvents(); }

// Each host action adds its name to pressed, which makes the calls and their order one list to
// compare; the two transfer actions add their argument too.
class LocalSetupCardTest : public test::SetupModelFixture {
public:
    // With a fixture state the card gets that fixed state and no model. Without one it reads the
    // model, so build() must come first. The card comes back sized but not shown.
    std::unique_ptr<LocalSetupCard> card(ConnectionLocalService::SetupCard::Facts facts,
                                         std::optional<LocalGatewaySetupState> fixture = std::nullopt)
    {
        ConnectionLocalService::CardActions actions;
        actions.enable = [this] { pressed << u"enable"_s; };
        actions.connect = [this] { pressed << u"connect"_s; };
        actions.settings = [this] { pressed << u"settings"_s; };
        actions.refresh = [this] { pressed << u"refresh"_s; };
        actions.launchAction = [this] { pressed << u"launch"_s; };
        actions.retireAction = [this] { pressed << u"retire"_s; };
        actions.restartAction = [this] { pressed << u"restart"_s; };
        actions.stopAndStartAction = [this] { pressed << u"stopAndStart"_s; };
        actions.transferAction = [this](LocalGatewaySetup::TransferAction action) {
            pressed << u"transfer(%1)"_s.arg(int(action));
        };
        actions.transferRetainingAction = [this](QString id) { pressed << u"retaining(%1)"_s.arg(id); };
        LocalSetupCard::Parts parts;
        if (fixture) {
            parts.fixed = *fixture;
            parts.fixture = true;
        } else {
            parts.gateway = model.get();
        }
        parts.actions = actions;
        parts.services = &desktop;
        parts.announcer = &announcer;
        auto made = std::make_unique<LocalSetupCard>(std::move(parts));
        made->setFacts(facts);
        made->resize(560, 400);
        return made;
    }
    // Looks the button up by object name at the time of the call; null when the card has none by
    // that name.
    QPushButton* button(LocalSetupCard& c, const char* name) { return c.findChild<QPushButton*>(QString::fromLatin1(name)); }

    QStringList pressed;
    RecordingDesktop desktop;
    RecordingAnnouncer announcer;
};

TEST_F(LocalSetupCardTest, ItsPicturesAreDrawnDarkAndLight)
{
    const QStringList names = test::drawGalleryPictures(gallery::localSetupGallery(), "PELORIN_SETUP_GALLERY_OUT");
    // The exact count makes a picture added to or dropped from the gallery show up here.
    EXPECT_EQ(names.size(), 24);
    EXPECT_TRUE(names.contains(u"LocalSetupCard.connected.dark.png"_s));
}

TEST_F(LocalSetupCardTest, ItsControlsCallTheHostsActions)
{
    build();
    // One card is taken through three states by setFacts() alone, with the model built but not
    // refreshed.
    auto shown = card({State::notRegistered, false, false});
    ASSERT_TRUE(button(*shown, "localSetup.enable"));
    button(*shown, "localSetup.enable")->click();
    shown->setFacts({State::enabled, false, false});
    ASSERT_TRUE(button(*shown, "localSetup.start"));
    EXPECT_EQ(button(*shown, "localSetup.start")->text(), u"Check this computer"_s);
    button(*shown, "localSetup.start")->click();
    shown->setFacts({State::failed, false, false});
    button(*shown, "localSetup.failed.contactSupport")->click();
    // Contact support is missing from the list because it goes to the desktop services as a mailto
    // link, not to a host action; the start button reports launch.
    EXPECT_EQ(pressed, (QStringList{u"enable"_s, u"launch"_s}));
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0].scheme(), u"mailto"_s);
}

// The sample desk's card shows what it is given and runs nothing: in every state its buttons are
// disabled and call none of the host's actions; its help links still open.
TEST_F(LocalSetupCardTest, AFixtureCardOnlyShows)
{
    // No build() here: the card lives on this fixed state alone, and the model pointer stays null.
    LocalGatewaySetupState shown;
    shown.status = CompanionLaunchStatus{};
    shown.status->phase = CompanionLaunchPhase::executionAdmitted;
    auto fixture = card({State::notRegistered, false, false}, shown);
    // Counts the checked buttons over the six states together, so the loop cannot pass by finding
    // none.
    int buttons = 0;
    for (const State state : {State::notRegistered, State::unseen, State::enabled, State::requiresApproval,
                              State::notFound, State::failed}) {
        SCOPED_TRACE(int(state));
        fixture->setFacts({state, false, false});
        for (QPushButton* control : fixture->findChildren<QPushButton*>()) {
            // The help links and the support address's copy change nothing.
            if (qobject_cast<DeskLinkButton*>(control) || control->objectName() == u"startup.copySupportAddress"_s)
                continue;
            ++buttons;
            EXPECT_FALSE(control->isEnabled()) << control->text().toStdString();
            // A click on a disabled button does nothing in Qt, so pressed must still be empty at
            // the end.
            control->click();
        }
    }
    EXPECT_GE(buttons, 6);
    fixture->setFacts({State::enabled, false, false});
    // The title comes from the fixed state: an enabled service and the launch phase
    // executionAdmitted leave verifying as the step to take.
    EXPECT_EQ(fixture->state().title, u"Started. Choose Verify connection to finish."_s);
    EXPECT_TRUE(pressed.isEmpty()) << pressed.join(u", "_s).toStdString();
    fixture->setFacts({State::failed, false, false});
    button(*fixture, "localSetup.failed.contactSupport")->click();
    EXPECT_EQ(desktop.opened.size(), 1u);
}

TEST_F(LocalSetupCardTest, TheVerifyStepForgetsTheLastRunAndConnects)
{
    endedLaunch();
    companion->transfer = CompanionTransferStatus{};
    companion->transfer->fixedService = CompanionFixedServiceState::absent;
    build();
    awaitTask(model->refresh());
    // The first refresh saw the launch ended by the restart. These lines turn the same held
    // launch, under the same operation ID, into one that is admitted and no longer ended, and the
    // second refresh picks that up.
    companion->held.phase = CompanionLaunchPhase::executionAdmitted;
    companion->held.retirement = CompanionRetirementAvailability::unavailable;
    companion->held.stoppedByBootChange.reset();
    awaitTask(model->refresh());
    // Set after the last refresh, as leftovers the click below has to clear as well as calling
    // connect.
    model->setRestartRefusal(RestartRefusal{RestartRefusal::Step::verify, u"Couldn’t connect."_s});
    model->setLastAutomaticRunOutcome(AutomaticRunOutcome{u"Tried at login."_s, true});
    auto shown = card({State::enabled, false, false});
    ASSERT_TRUE(button(*shown, "localSetup.connect"));
    EXPECT_EQ(button(*shown, "localSetup.connect")->text(), u"Verify connection"_s);
    button(*shown, "localSetup.connect")->click();
    EXPECT_EQ(pressed, QStringList{u"connect"_s});
    EXPECT_EQ(model->restartRefusal(), std::nullopt);
    EXPECT_EQ(model->lastAutomaticRunOutcome(), std::nullopt);

    // Connected: the card tells the model a successful automatic run is over.
    model->setLastAutomaticRunOutcome(AutomaticRunOutcome{u"Started."_s, true});
    // The second flag is raised and then dropped while the third stays true; after the pair the
    // outcome must be gone and the sentence spoken.
    shown->setFacts({State::enabled, true, true});
    shown->setFacts({State::enabled, false, true});
    EXPECT_EQ(model->lastAutomaticRunOutcome(), std::nullopt);
    EXPECT_TRUE(announcer.announced().contains(u"Pelorin Desk’s service is running and connected."_s));
    EXPECT_TRUE(button(*shown, "localSetup.checkAgain"));
}

TEST_F(LocalSetupCardTest, ARestartThatEndsIsSpokenOrFocused)
{
    endedLaunch();
    build();
    awaitTask(model->refresh());
    auto shown = card({State::enabled, false, false});
    ASSERT_TRUE(button(*shown, "localSetup.restart"));
    // Stands in for the connection check handed to startServiceAgain(); true lets the restart end
    // as connected.
    const auto connected = []() -> QCoro::Task<bool> { co_return true; };
    awaitTask(model->startServiceAgain(false, false, connected));
    settle();
    // The successful end is spoken, on a card that was not shown.
    EXPECT_TRUE(announcer.announced().contains(u"Pelorin Desk’s service is running again and connected."_s));

    announcer.clear();
    // Starts the second half from nothing. The new records and companion come before
    // endedLaunch(), which writes to both, and build() comes after, since the present model was
    // made over the old companion.
    records = {};
    companion = std::make_shared<FakeCompanionClient>();
    endedLaunch();
    // Makes the retire call fail as unconfirmed, which ends the restart in a refusal.
    companion->retireFailures.push_back(CompanionFailure::responseUnconfirmed);
    build();
    awaitTask(model->refresh());
    shown = card({State::enabled, false, false});
    // Qt gives keyboard focus to visible widgets, and the focus is checked below, so this card has
    // to be shown.
    shown->show();
    awaitTask(model->startServiceAgain(false, false, connected));
    settle();
    ASSERT_TRUE(model->restartRefusal());
    // The refusal, on a shown card, takes the focus to its detail text instead of being announced.
    EXPECT_TRUE(announcer.announced().isEmpty());
    EXPECT_TRUE(shown->detailFocused());
    EXPECT_EQ(shown->state().detail, model->restartRefusal()->reason);
}

} // namespace
} // namespace pelorin
