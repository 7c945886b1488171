#pragma once

#include "desktop/shell/DeskCommandState.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace pelorin {

class DeskShellCoordinator;
class TerminalCommandGroups;

// The desk's own menu items in a main window's menu bar: "New Zorevu Session" at the head of the
// File menu, the terminal's commands after it, and the "Go" menu with the three places and the
// questions sheet. They act on the coordinator of their window, and follow it: without one every
// item is disabled. The terminal's commands act on the terminal in front of the window, if any.
//
// Shortcuts leave the keys a terminal's shell needs alone: the new session is Ctrl+Shift+N, and
// the places are Ctrl+Alt with their number.
class DeskCommandGroups : public QObject {
    Q_OBJECT
public:
    // Adds the items to the menus; `fileMenu` gets the new-session item at its head.
    DeskCommandGroups(QMenuBar* menuBar, QMenu* fileMenu);

    void setCoordinator(DeskShellCoordinator* coordinator);
    DeskShellCoordinator* coordinator() const { return coordinator_; }

    QMenu* goMenu() const { return go_; }
    QAction* newSessionAction() const { return newSession_; }
    // Today, Work, Settings, in the order of the sections.
    const std::vector<QAction*>& sectionActions() const { return sections_; }
    QAction* questionsAction() const { return questions_; }
    TerminalCommandGroups* terminalCommands() const { return terminal_; }

    // The new-session request: the Work place's sessions pane, no sheet, and the one-shot flag the
    // Work place answers with its launch sheet. Nothing without a paired computer.
    static void requestNewSession(DeskShellCoordinator& coordinator);

private:
    void refresh();

    QPointer<DeskShellCoordinator> coordinator_;
    QMetaObject::Connection changed_;
    QMenu* go_;
    QAction* newSession_;
    std::vector<QAction*> sections_;
    QAction* questions_;
    TerminalCommandGroups* terminal_;
};

} // namespace pelorin
