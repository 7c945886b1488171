// The start-at-login switch over the desk's login item: what it shows, what flipping it does, what
// it reads out, and a display-only instance that does nothing.

#include "design/RecordingAnnouncer.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "desktop/setup/views/LoginServiceSettingView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Status = DeskLoginItem::Status;

TEST(LoginServiceSettingStateTest, TheSettingShowsTheItemAndOnlyShowsItInTheSample)
{
    struct Case {
        bool enabled, needsApproval;
        std::optional<QString> problem;
        bool fixture;
        LoginServiceSettingState state;
    };
    const QString approval = LoginServiceSettingState::approvalText();
    // The last row repeats the second with fixture on: the first value and the approval text stay,
    // while the state's second and fourth values turn false.
    for (const Case& c : std::vector<Case>{
             {false, false, std::nullopt, false, {false, true, std::nullopt, true, std::nullopt}},
             {true, true, std::nullopt, false, {true, true, approval, true, std::nullopt}},
             {true, false, u"Not opening."_s, false, {true, true, std::nullopt, true, u"Not opening."_s}},
             {true, true, std::nullopt, true, {true, false, approval, false, std::nullopt}},
         })
        EXPECT_EQ(LoginServiceSettingState::of(c.enabled, c.needsApproval, c.problem, c.fixture), c.state);
}

class LoginServiceSettingViewTest : public ::testing::Test {
protected:
    // The session's side of the login item, in memory. Registering ends in whatever registersAs
    // holds, so a test picks the answer; unregistering is counted but leaves status alone, so the
    // item still looks registered afterwards.
    DeskLoginItem::Operations operations()
    {
        return DeskLoginItem::Operations{
            [this] { return status; },
            [this] {
                ++registrations;
                status = registersAs;
            },
            [this] { ++unregistrations; },
            [this] { ++openedSettings; },
            [] {},
        };
    }

    InMemoryPreferencesStore preferences;
    Status status = Status::notRegistered;
    Status registersAs = Status::enabled;
    int registrations = 0;
    int unregistrations = 0;
    int openedSettings = 0;
    // Must follow preferences and the status fields: members are initialised in order, and this
    // one is built from the preferences and from functions that read status.
    DeskLoginItem item{LoginServicePreference(preferences), operations()};
    RecordingAnnouncer announcer;
};

// The row's label says what the switch does; the switch shows no words of its own and is named
// by that same text for assistive technologies.
TEST_F(LoginServiceSettingViewTest, TheSwitchIsNamedByItsRowsLabel)
{
    LoginServiceSettingView view(item, false, &announcer);
    const auto* title = view.findChild<QLabel*>(u"connection.startAtLogin.title"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), u"Start Pelorin Desk\u2019s service when you log in"_s);
    EXPECT_TRUE(view.switchControl()->text().isEmpty());
    EXPECT_EQ(view.switchControl()->accessibleName(), title->text());
    EXPECT_EQ(view.switchControl()->objectName(), u"connection.startAtLogin"_s);
}

TEST_F(LoginServiceSettingViewTest, ARefusedTurnOnSpringsBackAndSaysWhy)
{
    // Registering is tried once but leaves the status at notFound. The switch goes back to off,
    // the preference stays off, and the reason is both shown and announced.
    registersAs = Status::notFound;
    LoginServiceSettingView view(item, false, &announcer);
    view.switchControl()->click();
    EXPECT_EQ(registrations, 1);
    EXPECT_FALSE(view.switchControl()->isChecked());
    EXPECT_FALSE(LoginServicePreference(preferences).startAtLogin());
    EXPECT_EQ(view.state().problem, DeskLoginItem::turnOnFailedText());
    EXPECT_EQ(announcer.announced(), QStringList{DeskLoginItem::turnOnFailedText()});
}

TEST_F(LoginServiceSettingViewTest, AnApprovalIsShownAndAnnouncedOnce)
{
    registersAs = Status::requiresApproval;
    LoginServiceSettingView view(item, false, &announcer);
    view.switchControl()->click();
    EXPECT_TRUE(view.switchControl()->isChecked());
    ASSERT_TRUE(view.state().approval);
    // A second render with the approval still pending must not read it out again; the list below
    // still has one entry.
    view.render();
    view.openSettingsButton()->click();
    EXPECT_EQ(openedSettings, 1);
    EXPECT_EQ(announcer.announced(), QStringList{LoginServiceSettingState::approvalText()});

    // Turning it off clears the approval and any problem before the session is asked.
    view.switchControl()->click();
    // The status is still requiresApproval here, as the fake unregister does not change it. The
    // approval text goes all the same, and keptText() is shown as the problem.
    EXPECT_FALSE(view.state().approval);
    EXPECT_EQ(view.state().problem, DeskLoginItem::keptText()) << "the item is still registered";
    EXPECT_EQ(unregistrations, 1);
}

TEST_F(LoginServiceSettingViewTest, ASampleSettingChangesNothing)
{
    LoginServiceSettingView view(item, true, &announcer);
    EXPECT_FALSE(view.switchControl()->isEnabled());
    // setChecked() works on a disabled button, since disabling stops user input and not calls from
    // code. The switch must be back at the item's off state once the view is shown, with nothing
    // registered or announced.
    view.switchControl()->setChecked(true);
    view.show();
    EXPECT_EQ(registrations, 0);
    EXPECT_FALSE(view.switchControl()->isChecked());
    EXPECT_TRUE(announcer.announced().isEmpty());
}

} // namespace
} // namespace pelorin
