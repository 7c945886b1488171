#include "desktop/app/DesktopMainWindow.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinAppearanceModifier.h"
#include "design/PelorinScreen.h"
#include "design/WindowRoom.h"
#include "desktop/app/VantraDesktopApp.h"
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

DesktopMainWindow::DesktopMainWindow(VantraDesktopApp& app, QWidget* parent) : QMainWindow(parent), app_(app)
{
    setObjectName(QStringLiteral("desktop.mainWindow"));
    setWindowTitle(QStringLiteral("Pelorin Desk"));
    setAttribute(Qt::WA_DeleteOnClose);
    content_ = new OrdinaryDesktopContent(app.startup(), app.context(), app.appearance(), false, this);
    setCentralWidget(content_);
    // The menu bar takes the desk's look too.
    pelorinScreen(this);
    pelorinAppearance(this, &app.appearance().setting, &app.appearance().system);

    QMenu* file = menuBar()->addMenu(tr("File"));
    file->setObjectName(QStringLiteral("desk.menu.file"));
    refreshAll_ = file->addAction(tr("Refresh All"));
    refreshAll_->setObjectName(QStringLiteral("desk.command.refreshAll"));
    refreshAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    connect(refreshAll_, &QAction::triggered, this, [this] { app_.refreshAll(); });
    file->addSeparator();
    settings_ = file->addAction(tr("Settings…"));
    settings_->setObjectName(QStringLiteral("desk.command.settings"));
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_, &QAction::triggered, this, [this] { app_.openSettings(); });
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"));
    quit->setObjectName(QStringLiteral("desk.command.quit"));
    // Ctrl+Q is the terminal's own (flow control); the desk's commands take the Shift form.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [this] { app_.quit(QStringLiteral("menu")); });

    // The desk's own items: "New Zorevu Session" at the head of File, then the Go menu.
    commands_ = new DeskCommandGroups(menuBar(), file);

    help_ = menuBar()->addMenu(tr("Help"));
    help_->setObjectName(QStringLiteral("desk.menu.help"));
    DesktopServices& services = app.context().services;
    connect(help_->addAction(tr("Pelorin Desk Help")), &QAction::triggered, this,
            [&services] { services.openUrl(SupportLinks::help()); });
    connect(help_->addAction(tr("Privacy Policy")), &QAction::triggered, this,
            [&services] { services.openUrl(SupportLinks::privacy()); });
    connect(help_->addAction(tr("Contact Support")), &QAction::triggered, this,
            [&services] { services.openUrl(SupportLinks::support()); });
    if (!app.context().announcer)
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
    Announcer& announcer = app.context().announcer ? *app.context().announcer : *ownAnnouncer_;
    QAction* copyAddress = help_->addAction(tr("Copy Support Email Address"));
    copyAddress->setObjectName(QStringLiteral("desk.command.copySupportAddress"));
    connect(copyAddress, &QAction::triggered, this,
            [&services, &announcer] { SupportAddressRow::copyAddress(services, announcer); });
    copyDiagnostics_ = help_->addAction(tr("Copy Diagnostics"));
    copyDiagnostics_->setObjectName(QStringLiteral("desk.command.copyDiagnostics"));
    connect(copyDiagnostics_, &QAction::triggered, this, [this] { app_.copyDiagnostics(this); });

    // The desk's own first and smallest sizes, within the screen's room: at 1.5× or 2× they would
    // pass the screen's edge.
    const QSize room = WindowRoom::of(*this);
    content_->setMinimumSize(minimumContentSize.boundedTo(room - QSize(0, menuBar()->sizeHint().height())));
    resize(defaultSize.boundedTo(room));

    connect(&app.startup(), &DeskStartup::changed, this, &DesktopMainWindow::followStartup);
    followStartup();
    connect(content_, &OrdinaryDesktopContent::deskShown, this, &DesktopMainWindow::lendCommandsToSheet);
    lendCommandsToSheet();
    connect(content_, &OrdinaryDesktopContent::deskShown, this, &DesktopMainWindow::followFocusedTerminal);
    followFocusedTerminal();
}

void DesktopMainWindow::followFocusedTerminal()
{
    DesktopRootView* root = content_->rootView();
    if (root && root != followedRoot_) {
        followedRoot_ = root;
        connect(root, &DesktopRootView::focusedTerminalChanged, this, &DesktopMainWindow::followFocusedTerminal);
    }
    // The terminal's commands act on the window's workspace only while it is in front.
    DeskTerminalSurface* focused = root ? root->focusedTerminal() : nullptr;
    commands_->terminalCommands()->setTerminal(focused ? focused->workspace() : nullptr);
}

QList<QAction*> DesktopMainWindow::menuCommands() const
{
    QList<QAction*> commands;
    for (QAction* entry : menuBar()->actions()) {
        if (QMenu* menu = entry->menu()) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && !action->menu())
                    commands.append(action);
            }
        }
    }
    return commands;
}

void DesktopMainWindow::lendCommandsToSheet()
{
    // The questions sheet is window-modal: while it is open the window, its menu bar and the
    // shortcuts that belong to them take no keys. The sheet carries the same commands, so a
    // shortcut pressed there acts on the window (Ctrl+Alt+2 closes the sheet and shows Work).
    DesktopRootView* root = content_->rootView();
    if (root && root->sheet())
        root->sheet()->addActions(menuCommands());
}

void DesktopMainWindow::followStartup()
{
    DeskShellCoordinator* coordinator = app_.startup().coordinator();
    if (commands_->coordinator() != coordinator)
        commands_->setCoordinator(coordinator);
    refreshAll_->setEnabled(coordinator != nullptr);
}

} // namespace pelorin
