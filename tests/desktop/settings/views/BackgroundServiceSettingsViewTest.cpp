// The background-service section of Settings › Computers & connection over a registration with
// scripted system calls: what it shows in each state, its confirmation, and what turning off does
// to the service, the start-at-login item and the views that hold another service object.

#include "desktop/settings/views/BackgroundServiceSettingsView.h"

#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using State = LocalBackgroundService::State;
using Status = LocalBackgroundService::SystemStatus;
using View = BackgroundServiceSettingsView;

// Handling one event can queue another, so a single pass may stop short of the result. The fixed
// count keeps the wait bounded even when nothing is pending.
void settleTurns()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

TEST(BackgroundServiceSettingsLookTest, EachStateShowsItsTextAndControls)
{
    const QString off = u"The background service isn\u2019t running on this computer. To turn it on, go to Settings "
                        u"\u203a Computers & connection."_s;
    const QString runs = u"Pelorin Desk runs a background service so your sessions and your iPhone can reach this "
                         u"computer while the window is closed."_s;
    // The two flags say which controls are shown. Whether they can be pressed is worked out in the
    // loop from these flags, a running setup step and fixture mode.
    struct Case {
        State state;
        QString status;
        bool turnOff;
        bool checkAgain;
    };
    // The three off states share one text and offer no button here. The failed state is the only
    // one that shows both controls.
    const std::vector<Case> cases{
        {State::checking, u"Checking whether the background service is running on this computer."_s, false, false},
        {State::notRegistered, off, false, false},
        {State::notFound, off, false, false},
        {State::unseen, off, false, false},
        {State::enabled, runs, true, false},
        {State::requiresApproval, runs, true, false},
        {State::unsupportedBuild, u"This app build cannot enable local setup."_s, false, false},
        {State::failed,
         u"Your desktop session couldn\u2019t confirm Pelorin Desk\u2019s background service. Choose Check again. If "
         u"this keeps happening, contact support."_s,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // Each of the eight states is tried with the four pairs of flags, 32 looks in all. The
        // status text must be the same for all four.
        for (const bool interrupt : {false, true}) {
            for (const bool fixture : {false, true}) {
                const View::Look look = View::look(c.state, interrupt, fixture);
                EXPECT_EQ(look.status, c.status);
                EXPECT_EQ(look.turnOff, c.turnOff);
                // For example, the enabled state during a setup step shows the button, disabled,
                // with the explanation beside it. In fixture mode without a setup step the button
                // is disabled too, but there is no explanation.
                EXPECT_EQ(look.turnOffEnabled, c.turnOff && !interrupt && !fixture);
                // The explanation shows only beside a button it explains.
                EXPECT_EQ(look.waiting, c.turnOff && interrupt);
                EXPECT_EQ(look.checkAgain, c.checkAgain);
                // A setup step does not block Check again, since checking stops nothing; only
                // fixture mode disables it.
                EXPECT_EQ(look.checkAgainEnabled, c.checkAgain && !fixture);
                // The support link comes with Check again and depends on neither flag, so it stays
                // in fixture mode.
                EXPECT_EQ(look.support, c.checkAgain);
            }
        }
    }
}

TEST(BackgroundServiceSettingsLookTest, TheConfirmationSaysWhetherStartingAtLoginGoesToo)
{
    const QString common = u"The service stops now, including screen sharing, and Desk can\u2019t start it again until "
                           u"you turn it back on. Your iPhone won\u2019t be able to reach this computer. Nothing is "
                           u"deleted. To turn it back on, go to Settings \u203a Computers & connection and choose "
                           u"Enable background service."_s;
    EXPECT_EQ(View::confirmationMessage(false), common);
    // The login sentence is added after the common text, so the first part reads the same whether
    // or not starting at login is on.
    EXPECT_EQ(View::confirmationMessage(true),
              common + u" Starting the service when you log in is turned off too. You can turn it on again under "
                       u"Settings \u203a Computers & connection."_s);
    EXPECT_EQ(View::confirmationTitle(), u"Turn off the background service?"_s);
}

// Keeps the addresses the view asks to open and opens nothing, so pressing the support link has no
// effect outside the test.
class RecordingDesktop final : public DesktopServices {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Member order matters. The login item is built from the preferences and its lambdas use
// loginStatus, so both are declared before it. The view refers to the service, the login item and
// the announcer; being declared last, it is destroyed first.
class BackgroundServiceSettingsViewTest : public testing::Test {
protected:
    // The login item's system calls read and write loginStatus, so turnOn() in a test is seen by
    // the next status read without touching the real login items.
    BackgroundServiceSettingsViewTest()
        : loginItem(LoginServicePreference(preferences),
                    DeskLoginItem::Operations{[this] { return loginStatus; }, [this] { loginStatus = DeskLoginItem::Status::enabled; },
                                              [this] { loginStatus = DeskLoginItem::Status::notRegistered; }, [] {}, [] {}})
    {
    }

    // The registration answers these in order; the last stands.
    LocalBackgroundService& service(std::deque<Status> statuses)
    {
        // The list must hold at least one status, because the reading below takes the front
        // without checking. The lambdas use the member, so the script outlives this call.
        statuses_ = std::move(statuses);
        LocalBackgroundService::Operations operations{
            [this]() -> std::optional<Status> {
                const Status answer = statuses_.front();
                // The last status is never removed. With {other, enabled} the readings are other,
                // enabled, enabled and so on, and the queue never runs empty.
                if (statuses_.size() > 1)
                    statuses_.pop_front();
                return answer;
            },
            [] { return true; },
            [this] {
                // Counts the call and reports success but leaves the scripted statuses alone.
                // Whether the service then looks gone depends on the next reading, which lets a
                // test script a service that stays registered.
                ++unregistered;
                return true;
            },
            [] { return true; },
            [] { return true; },
            [] { return false; },
        };
        service_ = std::make_unique<LocalBackgroundService>(std::move(operations));
        // Takes the first scripted status, so the registration already has a state when the view
        // is built. Scripts have to count this reading.
        service_->refresh();
        return *service_;
    }

    View* view(LocalBackgroundService& registration, bool fixture = false)
    {
        View::Parts parts;
        parts.loginItem = &loginItem;
        // Read when the view asks, not when it is built, so a test can start a setup step after
        // the view is up, even with the confirmation open.
        parts.turnOffWouldInterrupt = [this] { return interrupt; };
        parts.services = desktop;
        parts.announcer = &announcer;
        view_ = std::make_unique<View>(registration, fixture, std::move(parts));
        view_->resize(600, 300);
        // A child widget counts as visible only when its window is shown, so the visibility checks
        // depend on this.
        view_->show();
        settleTurns();
        return view_.get();
    }

    // Finds a button by object name inside the confirmation, so call it only while confirming() is
    // true. An unknown name gives null.
    QPushButton* button(const QString& name) const
    {
        return view_->confirmation()->findChild<QPushButton*>(name);
    }

    InMemoryPreferencesStore preferences;
    DeskLoginItem::Status loginStatus = DeskLoginItem::Status::notRegistered;
    DeskLoginItem loginItem;
    bool interrupt = false;
    int unregistered = 0;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    RecordingAnnouncer announcer;
    std::deque<Status> statuses_;
    std::unique_ptr<LocalBackgroundService> service_;
    std::unique_ptr<View> view_;
};

TEST_F(BackgroundServiceSettingsViewTest, TurningOffUnregistersAnnouncesAndTellsTheOtherViews)
{
    loginItem.turnOn();
    ASSERT_TRUE(loginItem.enabled());
    // service() uses up the first enabled. The second one is still there for a reading before the
    // removal takes hold, and notRegistered then stands for the rest.
    LocalBackgroundService& registration = service({Status::enabled, Status::enabled, Status::notRegistered});
    View* pane = view(registration);
    EXPECT_TRUE(pane->turnOffButton()->isVisible());
    EXPECT_TRUE(pane->turnOffButton()->isEnabled());
    EXPECT_TRUE(announcer.announced().isEmpty()) << "nothing is announced when the section first shows";

    QObject* told = nullptr;
    // The notices object is shared by the whole process and the lambda holds a reference to a
    // local variable. The connection is therefore cut below, before that variable goes out of
    // scope.
    const auto connection =
        QObject::connect(&LocalServiceNotices::shared(), &LocalServiceNotices::turnedOff, [&told](QObject* s) { told = s; });
    pane->turnOffButton()->click();
    // The click returns with the confirmation open instead of blocking until it is answered, which
    // is what lets the test inspect it and press its buttons.
    ASSERT_TRUE(pane->confirming());
    EXPECT_EQ(pane->confirmation()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(pane->confirmation()->informativeText(), View::confirmationMessage(true));
    // Return and Escape lead to two different buttons, and neither of them turns the service off.
    EXPECT_EQ(pane->confirmation()->defaultButton(), button(u"settings.backgroundService.keepRunning"_s));
    EXPECT_EQ(pane->confirmation()->escapeButton(), button(u"settings.backgroundService.cancelTurnOff"_s));
    button(u"settings.backgroundService.confirmTurnOff"_s)->click();
    settleTurns();
    QObject::disconnect(connection);

    EXPECT_FALSE(pane->confirming());
    EXPECT_EQ(unregistered, 1);
    EXPECT_EQ(registration.state(), State::notRegistered);
    // The notice carries the service object that was turned off, so a listener can tell its own
    // object from another one.
    EXPECT_EQ(told, &registration);
    EXPECT_FALSE(loginItem.enabled()) << "starting at login goes with the service";
    EXPECT_EQ(pane->statusLine()->text(), View::statusText(State::notRegistered));
    EXPECT_FALSE(pane->turnOffButton()->isVisible());
    EXPECT_EQ(announcer.announced(), QStringList{View::statusText(State::notRegistered)});
}

TEST_F(BackgroundServiceSettingsViewTest, KeepRunningAndCancelChangeNothing)
{
    // Starting at login is on from the beginning, so the end of the test can show that backing out
    // left it alone.
    loginItem.turnOn();
    LocalBackgroundService& registration = service({Status::enabled});
    View* pane = view(registration);
    for (const QString& name : {u"settings.backgroundService.keepRunning"_s, u"settings.backgroundService.cancelTurnOff"_s}) {
        pane->turnOffButton()->click();
        ASSERT_TRUE(pane->confirming());
        button(name)->click();
        settleTurns();
        EXPECT_FALSE(pane->confirming());
    }
    // Escape picks Cancel.
    pane->turnOffButton()->click();
    ASSERT_TRUE(pane->confirming());
    // Sent straight to the dialog, so the result does not depend on which window the desktop has
    // made active.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pane->confirmation(), &escape);
    settleTurns();
    EXPECT_FALSE(pane->confirming());
    EXPECT_EQ(unregistered, 0);
    EXPECT_TRUE(loginItem.enabled());
    EXPECT_EQ(registration.state(), State::enabled);
}

TEST_F(BackgroundServiceSettingsViewTest, AConfirmationAfterASetupStepBeganDoesNothing)
{
    LocalBackgroundService& registration = service({Status::requiresApproval});
    View* pane = view(registration);
    EXPECT_FALSE(pane->waitingLine()->isVisible());
    pane->turnOffButton()->click();
    ASSERT_TRUE(pane->confirming());
    EXPECT_EQ(pane->confirmation()->informativeText(), View::confirmationMessage(false));
    // The setup step begins while the confirmation is open. Its button is still there to press, so
    // the condition has to be asked for again at the moment of confirming.
    interrupt = true;
    button(u"settings.backgroundService.confirmTurnOff"_s)->click();
    settleTurns();
    EXPECT_FALSE(pane->confirming());
    EXPECT_EQ(unregistered, 0);

    // The flag is a plain variable that signals nothing when it changes; rendering makes the view
    // read it again.
    pane->render();
    EXPECT_FALSE(pane->turnOffButton()->isEnabled());
    EXPECT_TRUE(pane->waitingLine()->isVisible());
}

TEST_F(BackgroundServiceSettingsViewTest, AServiceThatStaysRegisteredLeavesStartingAtLoginAlone)
{
    loginItem.turnOn();
    // With a single status the registration reads enabled for ever, even after unregistering has
    // reported success. The login item must follow the state that was read, not the success of the
    // call.
    LocalBackgroundService& registration = service({Status::enabled});
    View* pane = view(registration);
    // Called directly: the confirmation is not what this test is about.
    pane->turnOff();
    EXPECT_EQ(unregistered, 1);
    EXPECT_EQ(registration.state(), State::enabled);
    EXPECT_TRUE(loginItem.enabled());
}

TEST_F(BackgroundServiceSettingsViewTest, WhenTheSessionCannotConfirmTheServiceTheOwnerChecksAgainOrWritesToSupport)
{
    LocalBackgroundService& registration = service({Status::other, Status::enabled});
    View* pane = view(registration);
    // Still failed once the view is up, so the scripted enabled is left for Check again to read.
    EXPECT_EQ(registration.state(), State::failed);
    pane->contactSupportLink()->click();
    EXPECT_EQ(desktop->opened.size(), 1);
    pane->checkAgainButton()->click();
    settleTurns();
    EXPECT_EQ(registration.state(), State::enabled);
    EXPECT_FALSE(pane->checkAgainButton()->isVisible());
    // Only the change of state is announced. The failed text was there when the section first
    // showed and is not spoken.
    EXPECT_EQ(announcer.announced(), QStringList{View::statusText(State::enabled)});
}

TEST_F(BackgroundServiceSettingsViewTest, TheSampleDeskOffersOnlyTheSupportLink)
{
    LocalBackgroundService& registration = service({Status::other});
    // This status leads to the failed state, the one that shows the turn-off button, Check again
    // and the support link together.
    View* pane = view(registration, true);
    EXPECT_FALSE(pane->turnOffButton()->isEnabled());
    EXPECT_FALSE(pane->checkAgainButton()->isEnabled());
    EXPECT_TRUE(pane->contactSupportLink()->isEnabled());
    // Goes past the disabled button: the action itself must refuse in fixture mode too.
    pane->turnOff();
    EXPECT_EQ(unregistered, 0);
}

} // namespace
} // namespace pelorin
