// Pelorin Desk: the owner's window onto the coding agents of their computers.

#include "base/LargeBlocks.h"
#include "base/OwnerRest.h"
#include "base/PosixFileSystem.h"
#include "client/core/async/EndCancelledWork.h"
#include "client/core/async/RealClock.h"
#include "companion/protocol/linux/InstalledEnvironment.h"
#include "design/AccessiblePicker.h"
#include "design/AppearanceSetting.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinDialogPlacement.h"
#include "design/PelorinTabOrder.h"
#include "design/PortalColorScheme.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DesktopStartupShell.h"
#include "desktop/app/DeskOwnerInput.h"
#include "desktop/app/VantraDesktopApp.h"
#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/coordinator/SessionBusNotificationPermission.h"
#include "desktop/lifecycle/DeskLaunchRecorder.h"
#include "desktop/lifecycle/DeskLoginLaunch.h"
#include "desktop/lifecycle/DeskQuitRecorder.h"
#include "desktop/lifecycle/DeskServiceResume.h"
#include "desktop/lifecycle/DeskServiceResumes.h"
#include "desktop/lifecycle/DesktopNoticePoster.h"
#include "desktop/lifecycle/PowerOffWatcher.h"
#include "desktop/lifecycle/QuitSignalSource.h"
#include "desktop/lifecycle/RunningCopyHandover.h"
#include "desktop/loginitem/AutostartEntry.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "desktop/setup/CompanionAutostart.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "desktop/setup/LocalBackgroundService.h"
#include "desktop/setup/views/LocalSetupCard.h"
#include "desktop/setup/views/LoginServiceSettingView.h"
#include "desktop/startup/DesktopStorageMigrationError.h"
#include "desktop/startup/RunningCopyLock.h"
#include "desktop/startup/StartupIdentity.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportDiagnostics.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/LauncherBadge.h"
#include "platform/notifications/RelaunchNotice.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/preferences/JsonFilePreferencesStore.h"
#ifdef PELORIN_TEST_SETTINGS
#include "desktop/testing/DeskLoopbackPin.h"
#include "desktop/testing/DeskStartReport.h"
#include "desktop/testing/DeskTestPane.h"
#include "desktop/testing/DeskWidgetTreeProbe.h"
#endif

#include <QApplication>
#include <QDir>
#include <QSessionManager>

#include <unistd.h>

#include <cstdio>

using namespace pelorin;

namespace {

// Qt would stop with a terse message of its own; say what to do instead.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The delegate hears taps on the desk's notifications through the one notification client.
class SessionBusNotificationTaps : public DeskNotificationTaps {
public:
    explicit SessionBusNotificationTaps(std::shared_ptr<DesktopNotifications> notifications)
        : notifications_(std::move(notifications))
    {
    }

    void setTapHandler(std::function<void(const QString& identifier)> handler) override
    {
        if (notifications_)
            notifications_->setTapHandler(std::move(handler));
    }

private:
    std::shared_ptr<DesktopNotifications> notifications_;
};

QCoro::Task<bool> notConnected()
{
    co_return false;
}

// The desk from its first object to its last: each goes when this returns. The clock stays, for
// the work that ends after.
int runDesk(QApplication& application, ContinuousClock& continuous)
{
    const bool fixture = qEnvironmentVariable("RAVLIN_DESKTOP_TESTING") == QLatin1StringView("1");
    const QStringList arguments = QApplication::arguments();
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != QLatin1StringView(AutostartEntry::loginArgument))
            links.append(arguments[i]);
    }

    FileSystem& fileSystem = PosixFileSystem::instance();
    // The start-up refuses root and an effective user other than the real one. Nothing is written
    // before it either: a file made now would belong to the wrong user and lock the owner out.
    const bool ordinaryUser = [] {
        try {
            static_cast<void>(StartupIdentity::live().home());
            return true;
        } catch (...) {
            return false;
        }
    }();
    // One copy per user: a second launch hands its links to the copy that runs and ends. The
    // offline fixture, like the start-up, runs beside anything.
    std::optional<RunningCopyHandover> handover;
    if (!fixture && ordinaryUser) {
        RunningCopyLock& lock = RunningCopyLock::live();
        bool another = false;
        bool held = false;
        try {
            another = lock.otherCopyIsRunning();
            held = !another;
        } catch (const DesktopStorageMigrationError&) {
            // The start-up meets the same folder and shows the owner what is wrong with it.
        }
        if (another) {
            // Nothing here reads the quit signals: a kill during the wait ends this copy at once.
            QuitSignalSource::unblockQuitSignals();
            if (RunningCopyHandover::handOver(lock.folder(), links, std::chrono::seconds(10)))
                return 0;
            std::fputs("Pelorin Desk is already open, but it did not answer. Close it and try again.\n", stderr);
            return 1;
        }
        if (held) {
            handover.emplace(lock.folder());
            handover->listen();
        }
    }

    // One notification client for the whole desk: the question alerts post through it and the
    // delegate hears its taps. The offline fixture posts nothing.
    std::shared_ptr<DesktopNotifications> notifications;
    std::shared_ptr<LauncherBadge> badge;
    std::optional<QString> bus;
    if (!fixture) {
        bus = SessionBusNotificationPermission::sessionBusAddress(QProcessEnvironment::systemEnvironment());
        notifications = std::make_shared<DesktopNotifications>(bus);
        badge = std::make_shared<LauncherBadge>(bus);
    }
    SessionBusNotificationTaps notificationTaps(notifications);

    // One copy of the preferences for the whole app, so no two writers overwrite each other. The
    // offline fixture reads and writes none of the owner's: its choices last while it runs.
    std::shared_ptr<PreferencesStore> preferences;
    std::function<bool()> synchronize = [] { return true; };
    if (fixture) {
        preferences = std::make_shared<InMemoryPreferencesStore>();
    } else {
        auto file = std::make_shared<JsonFilePreferencesStore>(JsonFilePreferencesStore::defaultFilePath());
        synchronize = [file] { return file->synchronize(); };
        preferences = std::move(file);
    }
    AppearanceSetting appearance(*preferences);
    PortalColorScheme systemScheme;
    // The one start-at-login item of the app, shared by every screen that shows the setting.
    DeskLoginItem loginItem(LoginServicePreference(*preferences),
                            DeskLoginItem::Operations::live(AutostartEntry::forCurrentUser()));
    DesktopStartupShell::Parts startupParts = DesktopStartupShell::installed(
        preferences, std::move(synchronize),
        std::make_shared<DeskLiveStores>(notifications, badge));
    startupParts.loginItem = &loginItem;
    DesktopStartupShell startup(std::move(startupParts));
    SystemDesktopServices services;
    DesktopScreens screens;
    screens.setAppearance(&appearance);
    RealWallClock wall;

    DeskLaunchRecorder::Options launchOptions = DeskLaunchRecorder::liveOptions(fileSystem, fixture);
    if (!ordinaryUser)
        launchOptions.file.reset();
    DeskLaunchRecorder launchRecorder(std::move(launchOptions));
    DeskQuitRecorder quitRecorder(DeskQuitRecorder::Options{
        std::int32_t(::getpid()),
        SupportDiagnostics::Release::current().commit,
        deskQuitLogSink(),
        [&launchRecorder] { launchRecorder.markQuitRecorded(); },
    });
    // The app's one background service: the companion agent's registration with the desktop
    // session, shared by every screen that shows or changes it.
    LocalBackgroundService backgroundService(LocalBackgroundServiceSystem::current().operations());
    // A login launch waits for the workspace, restores the local connection and resumes this
    // computer's service through the coordinator.
    DeskServiceResumes::System resumeSystem = DeskServiceResumes::live(continuous);
    resumeSystem.backgroundServiceOn = [&backgroundService] {
        backgroundService.refresh();
        return backgroundService.state() == LocalBackgroundService::State::enabled;
    };
    DeskServiceResumes resumes(std::move(resumeSystem));
    ConnectionBackgroundService::Parts localServiceParts;
    localServiceParts.startsAtLogin = [&loginItem] { return loginItem.enabled(); };
    localServiceParts.connectAfterRestart = [&startup, &resumes] {
        DeskShellCoordinator* shell = startup.coordinator();
        DeskServiceResume* resume = shell ? resumes.resumingFor(*shell) : nullptr;
        return resume ? resume->connectLocalAfterRestart() : notConnected();
    };
    // The setup model, its card and the start-at-login switch of the desk coordinator the start-up
    // made; no model while there is none, nor in the sample desk, whose card only shows.
    localServiceParts.setup = [&startup] {
        DesktopCoordinator* coordinator = startup.desktopCoordinator();
        return coordinator && !coordinator->fixture() ? QPointer<LocalGatewaySetup>(&coordinator->localGatewaySetup())
                                                      : QPointer<LocalGatewaySetup>();
    };
    localServiceParts.makeSetupCard = [&startup, &services](ConnectionLocalService::CardActions actions, bool displayOnly,
                                                            QWidget* parent) -> ConnectionLocalService::SetupCard* {
        DesktopCoordinator* coordinator = startup.desktopCoordinator();
        LocalSetupCard::Parts parts;
        if (coordinator && !displayOnly)
            parts.gateway = coordinator->localGatewaySetupModel();
        parts.fixture = displayOnly;
        parts.actions = std::move(actions);
        parts.services = &services;
        return new LocalSetupCard(std::move(parts), parent);
    };
    localServiceParts.makeLoginServiceView = [&loginItem](bool displayOnly, QWidget* parent) -> QWidget* {
        return new LoginServiceSettingView(loginItem, displayOnly, nullptr, parent);
    };
    ConnectionBackgroundService localService(backgroundService, std::move(localServiceParts));
    screens.setLocalService(&localService);
    // The notice that the service did not start at login goes through the one notification client,
    // so its click is routed like any other.
    DesktopNoticePoster loginNotices(
        notifications, fixture ? nullptr
                               : std::make_shared<SessionBusNotificationPermission>(
                                     QProcessEnvironment::systemEnvironment()));
    DeskLoginLaunch loginLaunch(DeskLoginLaunch::Parts{
        arguments, nullptr, &loginNotices,
        [&resumes](DeskShellCoordinator& coordinator) { return resumes.resumingFor(coordinator); }});
    DesktopAppDelegate::Hooks hooks;
    hooks.launch = &launchRecorder;
    hooks.quit = &quitRecorder;
    hooks.login = &loginLaunch;
    hooks.notifications = &notificationTaps;
    // The notice of unfinished work at quit: left with a keeper of its own, which outlives the desk
    // and starts it again on a click. At most 2 s for the service's answer, since no loop turns
    // after it.
    const QString program = QCoreApplication::applicationFilePath();
    DeskUnfinishedSummary::Binding unfinishedSummary(
        *preferences, [bus, program](const DeskUnfinishedSummary::Request& request) {
            return bus && !bus->isEmpty() &&
                   RelaunchNotice::leave(program, *bus, {request.identifier, request.title, request.body},
                                         std::chrono::seconds(2));
        });
    hooks.unfinished = &DeskUnfinishedSummary::shared();

    VantraDesktopApp app(VantraDesktopApp::Parts{
        startup,
        DeskShellContext{screens, services, wall, nullptr},
        OrdinaryDesktopContent::Appearance{appearance, systemScheme},
        *preferences,
        hooks,
        [](const char* name) { return qEnvironmentVariable(name); },
    });
    loginLaunch.setPresence(&app);

    // A logout, a shutdown or a kill asks the app to quit like its Quit command, so the quit is
    // recorded and the saved state written.
    QuitSignalSource quitSignals;
    quitSignals.connectTo(quitRecorder, wall, &app, [&app] { app.quit(QStringLiteral("signal")); });
    PowerOffWatcher powerOff(QDBusConnection::systemBus());
    QObject::connect(&powerOff, &PowerOffWatcher::poweringOff, &app,
                     [&quitRecorder, &wall] { quitRecorder.notePowerOff(wall.now()); });
    if (handover) {
        QObject::connect(&*handover, &RunningCopyHandover::linksReceived, &app, [&app](const QStringList& received) {
            for (const QString& link : received)
                app.openUrl(link);
            app.reveal();
        });
    }

    QObject::connect(&application, &QGuiApplication::commitDataRequest, &app,
                     [&app](QSessionManager&) { app.delegate().sessionMayEnd(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app,
                     [&app] { app.delegate().applicationWillTerminate(); });

#ifdef PELORIN_TEST_SETTINGS
    // Tests only: the gateway double trusted as a computer on this machine.
    if (auto pins = DeskLoopbackPin::fromEnvironment(QProcessEnvironment::systemEnvironment()); !pins.empty()) {
        QObject::connect(&startup, &DeskStartup::changed, &app, [&startup, pins, trusted = false]() mutable {
            if (!trusted && startup.desktopCoordinator()) {
                DeskLoopbackPin::trust(pins, startup.transports());
                trusted = true;
            }
        });
    }
#endif

    app.launch(false);
    DesktopMainWindow* window = app.mainWindow();
#ifdef PELORIN_TEST_SETTINGS
    // Tests only: the start-up benchmark's report of the first paint and of each first full read.
    DeskStartReport::fromEnvironment(QProcessEnvironment::systemEnvironment(), window, startup, &app);
#endif
    window->show();
#ifdef PELORIN_TEST_SETTINGS
    const QString probe = DeskWidgetTreeProbe::folderFromEnvironment();
    if (!probe.isEmpty()) {
        new DeskWidgetTreeProbe(window, probe);
        QObject::connect(&app, &VantraDesktopApp::settingsWindowMade, &app, [probe](QWidget* settings) {
            new DeskWidgetTreeProbe(settings, QDir(probe).filePath(QStringLiteral("settings")));
        });
    }
    // Tests only: a settings pane in a window of its own.
    DeskTestPane::fromEnvironment(QProcessEnvironment::systemEnvironment(), startup, probe, &app);
#endif
    // Links handed to the program, such as a phone handoff.
    for (const QString& link : links)
        app.openUrl(link);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    InstalledEnvironment::startCleanIfInstalled(argv);
    InstalledEnvironment::keepOthersOutIfInstalled();
    // Qt would load plugins from a folder its arguments name.
    argc = InstalledEnvironment::withoutPluginFoldersIfInstalled(argc, argv);
    // The keeper of a notice left at an earlier quit: no window and no display, and signals at
    // their defaults, until the notice is clicked or goes.
    if (argc > 1 && QLatin1StringView(argv[1]) == RelaunchNotice::keepArgument) {
        QCoreApplication keeper(argc, argv);
        return RelaunchNotice::keep(QCoreApplication::arguments());
    }
    // Before any thread exists, so that every thread leaves them to the quit signal source.
    QuitSignalSource::blockQuitSignals();
    keepLargeBlocksForReuse();
    if (!hasDisplay()) {
        std::fputs("Pelorin Desk needs a display, and none was found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "To run it without one, start it under a virtual display: xvfb-run -a VantraDesktop\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantraDesktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelorin Desk"));
    QApplication::setDesktopFileName(QStringLiteral("vantra-desktop"));
    PelorinAppStyle::install();
    PelorinTabOrder::install();
    installAccessiblePickers();
    PelorinDialogPlacement::install();
    // What would stall the main loop waits until the owner rests.
    const DeskOwnerInput ownerInput(OwnerRest::process());

    RealContinuousClock continuous;
    const int code = runDesk(application, continuous);
    // Everything the desk made has gone; let the work its owners cancelled end first.
    endCancelledWork(std::chrono::seconds(2));
    return code;
}
