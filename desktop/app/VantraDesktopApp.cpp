#include "desktop/app/VantraDesktopApp.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinAppearanceModifier.h"
#include "design/PelorinScreen.h"
#include "design/WindowRoom.h"
#include "desktop/shell/DeskCommandGroups.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"
#include "desktop/terminal/views/TerminalCommands.h"
#include "platform/notifications/RelaunchNotice.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

// ---- the main window --------------------------------------------------------------------------

// ---- the settings window ----------------------------------------------------------------------

DesktopSettingsWindow::DesktopSettingsWindow(VantraDesktopApp& app, QWidget* parent)
    // A window of the dialog type: the one the platform marks transient for the desk window.
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("desktop.settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleTreatment(this, AccessibleTreatment::window);
    setFixedSize(WindowRoom::bounded(*this, fixedSize));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new OrdinaryDesktopContent(app.startup(), app.context(), app.appearance(), true, this);
    layout->addWidget(content_);
    // Closed from the keyboard as a settings window is: Escape, or the window's close key. A list
    // open in it (a menu's) takes its own Escape first.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto* closing = new QAction(this);
        closing->setShortcut(key);
        closing->setShortcutContext(Qt::WindowShortcut);
        connect(closing, &QAction::triggered, this, &QWidget::close);
        addAction(closing);
    }
}

void DesktopSettingsWindow::showOver(QWidget* desk)
{
    // Transient for the desk window, without being its child (closing the desk window still
    // leaves the app's own last-window rule to decide), and centred over where the desk window is
    // each time it opens; while it stays open it stays where the owner put it.
    winId();
    if (desk && windowHandle() && desk->windowHandle()) {
        windowHandle()->setTransientParent(desk->windowHandle());
        // Kept on the desk window's screen.
        if (!isVisible())
            WindowRoom::centreOver(*this, *desk);
    }
    show();
    raise();
    activateWindow();
}

// ---- the app ----------------------------------------------------------------------------------

VantraDesktopApp::VantraDesktopApp(Parts parts, QObject* parent)
    : QObject(parent), startup_(parts.startup), context_(parts.context), appearance_(parts.appearance)
{
    if (!parts.hooks.presence)
        parts.hooks.presence = this;
    delegate_ = std::make_unique<DesktopAppDelegate>(startup_, parts.preferences, context_.wall, parts.hooks,
                                                     std::move(parts.environment));
    hadCoordinator_ = startup_.coordinator() != nullptr;
    connect(&startup_, &DeskStartup::changed, this, &VantraDesktopApp::startupChanged);
}

VantraDesktopApp::~VantraDesktopApp()
{
    delete settingsWindow_;
    delete main_;
}

void VantraDesktopApp::launch(bool showWindow)
{
    if (!main_) {
        main_ = new DesktopMainWindow(*this);
        if (showWindow)
            main_->show();
    }
    // Qt's own quit on the last window would pass the delegate by, leaving the quit unexplained:
    // the app quits there itself, as the owner's quit. The desk holds no quit locks, so the
    // signal always means the end.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        connect(application, &QGuiApplication::lastWindowClosed, this, &VantraDesktopApp::lastWindowClosed,
                Qt::UniqueConnection);
    }
    delegate_->applicationDidFinishLaunching();
}

void VantraDesktopApp::lastWindowClosed()
{
    quit(QStringLiteral("menu"));
}

void VantraDesktopApp::openSettings()
{
    if (!settingsWindow_) {
        settingsWindow_ = new DesktopSettingsWindow(*this);
        emit settingsWindowMade(settingsWindow_);
    }
    settingsWindow_->showOver(main_);
}

void VantraDesktopApp::openUrl(const QString& link)
{
    if (const auto notice = RelaunchNotice::openedIdentifier(link)) {
        delegate_->notificationOpened(*notice);
        return;
    }
    receiveHandoff(DesktopHandoffRoute::fromUrl(link));
}

void VantraDesktopApp::receiveHandoff(const std::optional<DesktopHandoffRoute>& route)
{
    if (!route)
        return;
    if (DeskShellCoordinator* coordinator = startup_.coordinator())
        coordinator->receiveHandoff(*route);
    else
        pendingHandoff_ = route;
}

void VantraDesktopApp::startupChanged()
{
    const bool has = startup_.coordinator() != nullptr;
    const bool appeared = has && !hadCoordinator_;
    hadCoordinator_ = has;
    if (appeared && pendingHandoff_) {
        const auto route = std::exchange(pendingHandoff_, std::nullopt);
        receiveHandoff(route);
    }
}

void VantraDesktopApp::refreshAll()
{
    if (DeskShellCoordinator* coordinator = startup_.coordinator())
        coordinator->refreshEverything();
}

std::optional<SupportDiagnostics::Connection> VantraDesktopApp::connectionSummary(
    const DeskShellCoordinator* coordinator, WallClock::time_point now)
{
    if (!coordinator)
        return std::nullopt;
    const auto paired = coordinator->pairedHosts();
    SupportDiagnostics::Connection connection;
    const auto local = coordinator->localHostID();
    const auto host = std::ranges::find_if(paired, [&](const Host& h) { return local && h.id == *local; });
    if (host == paired.end())
        connection.localService = SupportDiagnostics::LocalService::notSetUp;
    else if (coordinator->isConnected(*host, now))
        connection.localService = SupportDiagnostics::LocalService::connected;
    else
        connection.localService = SupportDiagnostics::LocalService::notConnected;
    connection.connected = int(std::ranges::count_if(
        paired, [&](const Host& h) { return coordinator->isConnected(h, now); }));
    connection.total = int(paired.size());
    return connection;
}

void VantraDesktopApp::copyDiagnostics(QWidget* window)
{
    const SupportDiagnostics diagnostics{SupportDiagnostics::Release::current(),
                                         connectionSummary(startup_.coordinator(), context_.wall.now())};
    context_.services.copyText(diagnostics.text());
    context_.services.showMessage(window, tr("Diagnostics copied"), SupportDiagnostics::copiedMessage());
}

void VantraDesktopApp::quit(const QString& source)
{
    if (delegate_->applicationShouldTerminate(source))
        QCoreApplication::quit();
}

void VantraDesktopApp::hide()
{
    for (QWidget* window : {static_cast<QWidget*>(main_.data()), static_cast<QWidget*>(settingsWindow_.data())}) {
        if (window && window->isVisible())
            window->showMinimized();
    }
    // A main window not shown yet comes up minimised, so a desk opened at login stays reachable.
    if (main_ && !main_->isVisible())
        main_->setWindowState(main_->windowState() | Qt::WindowMinimized);
}

void VantraDesktopApp::reveal()
{
    if (!main_) {
        main_ = new DesktopMainWindow(*this);
    }
    if (main_->isMinimized())
        main_->showNormal();
    else
        main_->show();
    main_->raise();
    main_->activateWindow();
}

} // namespace pelorin
