// Pelorin Desk: the owner's window onto the coding agents of their computers.

#include "design/AppearanceSetting.h"
#include "design/PortalColorScheme.h"
#include "desktop/DeskScreens.h"
#include "desktop/DeskStandInStores.h"
#include "desktop/DeskWidgetTreeProbe.h"
#include "desktop/DirectDeskStartup.h"
#include "desktop/VantraDesktopApp.h"
#include "desktop/support/DesktopServices.h"
#include "platform/preferences/JsonFilePreferencesStore.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>

using namespace pelorin;

namespace {

// Qt would stop with a terse message of its own; say what to do instead.
bool hasDisplay()
{
    // An empty variable counts as unset. QT_QPA_PLATFORM is accepted too, because a platform such
    // as "offscreen" runs without DISPLAY or WAYLAND_DISPLAY.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

// Builds the long-lived objects as locals and hands references to them to the app. Locals are
// destroyed in reverse order, so `app` must stay declared after everything it refers to, and
// `application` before all widgets.
int main(int argc, char** argv)
{
    // This has to come before QApplication, whose constructor ends the process when no platform
    // plugin can start. Plain stdio is used as nothing of Qt's GUI exists yet.
    if (!hasDisplay()) {
        std::fputs("Pelorin Desk needs a display, and none was found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "To run it without one, start it under a virtual display: xvfb-run -a VantraDesktop\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantraDesktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelorin Desk"));
    // Desktop environments use this name to match the windows to the installed desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("vantra-desktop"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    // One copy of the preferences for the whole app, so no two writers overwrite each other.
    auto preferences = std::make_shared<JsonFilePreferencesStore>(JsonFilePreferencesStore::defaultFilePath());
    AppearanceSetting appearance(*preferences);
    PortalColorScheme systemScheme;
    DirectDeskStartup startup(preferences, std::make_shared<DeskStandInStores>());
    SystemDesktopServices services;
    PlaceholderScreens screens;
    RealWallClock wall;

    VantraDesktopApp app(VantraDesktopApp::Parts{
        startup,
        DeskShellContext{screens, services, wall, nullptr},
        OrdinaryDesktopContent::Appearance{appearance, systemScheme},
        *preferences,
        DesktopAppDelegate::Hooks{},
        [](const char* name) { return qEnvironmentVariable(name); },
    });

    // The end of the desktop session and the ordinary quit arrive as separate signals. Both are
    // connected before launch, with `app` as context, so neither lambda can run once it is gone.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                     [&app](QSessionManager&) { app.delegate().applicationShouldTerminate(QStringLiteral("session")); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app,
                     [&app] { app.delegate().applicationWillTerminate(); });

    app.launch(false);
    DesktopMainWindow* window = app.mainWindow();
    // The probe is made only when its variable is set, and the window owns it. The path is
    // captured by value because `probe` ends with this block.
    if (const QString probe = qEnvironmentVariable(DeskWidgetTreeProbe::variable); !probe.isEmpty()) {
        QObject::connect(window->content(), &OrdinaryDesktopContent::deskShown, window,
                         [window, probe] { new DeskWidgetTreeProbe(window, probe); });
    }
    window->show();
    // Links handed to the program, such as a phone handoff.
    const QStringList arguments = QApplication::arguments();
    // Index 0 is the program's own name. QApplication has already taken out the options it
    // recognises, so these are the remaining arguments.
    for (qsizetype i = 1; i < arguments.size(); ++i)
        app.openUrl(arguments[i]);
    return QApplication::exec();
}
