// A launch at login with the desk's real window offscreen: it comes up minimised, so the desk
// is out of the way yet reachable, and only when the owner asked for it.

#include "design/AppearanceSetting.h"
#include "design/FixedColorScheme.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/app/VantraDesktopApp.h"
#include "desktop/lifecycle/DeskLoginLaunch.h"
#include "desktop/loginitem/LoginServicePreference.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/desktop/shell/ScriptedStartup.h"

#include <QApplication>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    bool startAtLogin;
    QStringList arguments;
    bool minimised;
};

class DeskLoginWindowTest : public testing::TestWithParam<Case> {
protected:
    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    AppearanceSetting appearance{preferences};
    FixedColorScheme scheme;
    DesktopScreens screens;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    ScriptedStartup startup{clock};
};

TEST_P(DeskLoginWindowTest, TheWindowComesUpMinimisedOnlyForALoginLaunch)
{
    const Case& c = GetParam();
    LoginServicePreference(preferences).setStartAtLogin(c.startAtLogin);
    DeskLoginLaunch login(DeskLoginLaunch::Parts{c.arguments, nullptr, nullptr, {}});
    DesktopAppDelegate::Hooks hooks;
    hooks.login = &login;
    VantraDesktopApp app(VantraDesktopApp::Parts{startup,
                                                 DeskShellContext{screens, services, clock.wall(), &announcer},
                                                 OrdinaryDesktopContent::Appearance{appearance, scheme},
                                                 preferences,
                                                 hooks,
                                                 [](const char*) { return QString(); }});
    login.setPresence(&app);

    // As the program does: launch, then show the window.
    app.launch(false);
    app.mainWindow()->show();
    clock.advance(2s);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->isMinimized(), c.minimised);
    // The login handling and the window share one preparation of the workspace.
    EXPECT_EQ(startup.runs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, DeskLoginWindowTest,
    testing::Values(Case{"login", true, {QStringLiteral("VantraDesktop"), QStringLiteral("--login-launch")}, true},
                    Case{"by hand", true, {QStringLiteral("VantraDesktop")}, false},
                    Case{"login item left behind", false,
                         {QStringLiteral("VantraDesktop"), QStringLiteral("--login-launch")}, false}),
    [](const testing::TestParamInfo<Case>& launch) {
        std::string name = launch.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
} // namespace pelorin::test
