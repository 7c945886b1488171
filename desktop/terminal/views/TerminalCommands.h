#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace pelorin {

class TerminalWorkspaceStore;

// What the terminal commands read of the focused workspace, gathered once per evaluation. No
// store (the terminal is not in front of the key desk window) leaves everything false.
struct TerminalCommandFacts {
    bool present = false;
    bool canCreateSessions = false;
    bool canPerformWorkspaceActions = false;
    bool canNavigatePanes = false;
    bool hasSelectedTab = false;
    int tabCount = 0;

    static TerminalCommandFacts of(const TerminalWorkspaceStore* store);
    bool operator==(const TerminalCommandFacts&) const = default;
};

// One terminal command as the menu shows it, when it can be chosen, and what it does. Actions
// read the store again when they run; those that wait for the store start a task of their own
// after the menu has returned, and each use starts its own.
struct TerminalCommand {
    QString name;  // the action's object name is "terminal.command." and this
    QString title;
    QString accessibleName;
    QKeySequence shortcut;  // empty: reached through the menu only
    bool separatorBefore = false;
    std::function<bool(const TerminalCommandFacts&)> enabled;
    std::function<void(TerminalWorkspaceStore&)> run;
};

// The terminal's commands in the File menu, acting on the focused desk window's terminal store:
// new tabs and splits, tab and pane navigation, the way out of the terminal (a shell keeps Tab),
// closing and reconnecting the focused pane, the find bar, and asking to end the focused session.
// Without a store every command is disabled.
// It keeps nothing but the store it is given, and follows that store's changes.
class TerminalCommandGroups : public QObject {
    Q_OBJECT
public:
    // Inserts the commands into `menu` before `before`, or at its end.
    TerminalCommandGroups(QMenu* menu, QAction* before, QObject* parent = nullptr);

    // The 27 commands in menu order.
    static const std::vector<TerminalCommand>& commands();

    // The store the focused desk window publishes while the terminal is in front, or none.
    void setTerminal(TerminalWorkspaceStore* store);
    TerminalWorkspaceStore* terminal() const;

    // One action per command, in menu order.
    const std::vector<QAction*>& actions() const { return actions_; }

    // Where Ctrl+Tab (forward) or Ctrl+Shift+Tab takes the keyboard from `from`: the next or the
    // previous control of its window, in reading order and round its end, that lies in no terminal
    // pane and can take it now; none when there is no such control.
    static QWidget* controlOutsidePanes(QWidget* from, bool forward);

    // Asks the focused pane's view to show its find bar; false when there is no store, no
    // selected tab, no view for the pane, or the view does not take the request.
    static bool showHistoryFind(TerminalWorkspaceStore* store);

private:
    void refresh();

    QPointer<TerminalWorkspaceStore> terminal_;
    QMetaObject::Connection changed_;
    std::vector<QAction*> actions_;
};

} // namespace pelorin
