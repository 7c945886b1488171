/*
 * Builds the desk content and menus once, then keeps the commands in step with the start-up. A
 * start-up change swaps the coordinator behind them; a newly shown desk lends them to its sheet
 * and retargets the terminal ones.
 */
#pragma once

#include "design/Announcer.h"
#include "desktop/loginitem/DeskAppHooks.h"
#include "desktop/app/DesktopAppDelegate.h"
#include "desktop/shell/DeskShellContext.h"
#include "desktop/shell/OrdinaryDesktopContent.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "desktop/support/SupportDiagnostics.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;

namespace pelorin {

class DeskCommandGroups;
class DesktopRootView;
class VantraDesktopApp;

// A main desk window: "Pelorin Desk", its menus, and the desk content.
class DesktopMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1260, 820};
    // Cut to the screen's room less the menu bar: 600 high room with a 30 high bar gives 570.
    static constexpr QSize minimumContentSize{880, 600};

    DesktopMainWindow(VantraDesktopApp& app, QWidget* parent = nullptr);

    OrdinaryDesktopContent* content() const { return content_; }
    DeskCommandGroups* commands() const { return commands_; }
    QAction* refreshAllAction() const { return refreshAll_; }
    QAction* settingsAction() const { return settings_; }
    QAction* copyDiagnosticsAction() const { return copyDiagnostics_; }
    QMenu* helpMenu() const { return help_; }
    // Every command of the window's menus.
    QList<QAction*> menuCommands() const;

private:
    void followStartup();
    void lendCommandsToSheet();
    void followFocusedTerminal();

    VantraDesktopApp& app_;
    // Null when the context brings an announcer; otherwise the copy-address action keeps a
    // reference to it, so it must not be replaced.
    std::unique_ptr<Announcer> ownAnnouncer_;
    OrdinaryDesktopContent* content_;
    DeskCommandGroups* commands_;
    QAction* refreshAll_;
    QAction* settings_;
    QAction* copyDiagnostics_;
    QMenu* help_;
    // Keeps followFocusedTerminal(), which runs again on each focus change, from connecting twice
    // to one root.
    QPointer<DesktopRootView> followedRoot_;
};

} // namespace pelorin
