/*
 * Builds one fixed table of terminal commands, each with its texts, shortcut, enabled test and run
 * function, and turns it into actions in a menu. A snapshot of the store's state decides which
 * actions are enabled, and it is taken again whenever the store is replaced or reports a change. A
 * triggered action finds its command by index and runs it on the store held at that moment, so the
 * action list and the table must keep the same order. Steps that start tasks or close panes are
 * put off until the menu handler has returned. The helpers for leaving the terminal and opening
 * the find bar are static and work without a menu.
 */
#include "desktop/terminal/views/TerminalCommands.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinTabOrder.h"
#include "desktop/terminal/TerminalNavigation.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalPaneContainer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

using Facts = TerminalCommandFacts;

// Used by both new-tab commands and, through canSplit, by both splits, so a condition added here
// reaches all four.
bool canStartSessions(const Facts& f)
{
    return f.present && f.canPerformWorkspaceActions && f.canCreateSessions;
}

// Asks for the pane flag on top of starting a session, so splits can be disabled while new tabs
// are still enabled.
bool canSplit(const Facts& f)
{
    return canStartSessions(f) && f.canNavigatePanes;
}

// Does not look at hasSelectedTab, so an enabled command can still meet a store with no selected
// tab; the steps that need a focused pane test for it themselves.
bool canNavigate(const Facts& f)
{
    return f.present && f.canNavigatePanes;
}

// Runs after the menu action has returned, on the store it was chosen for; nothing if the
// store has gone by then.
void afterMenu(TerminalWorkspaceStore& store, std::function<void(TerminalWorkspaceStore&)> step)
{
    // The store is also the timer's context object, and Qt drops the call when that object is
    // destroyed. This is what keeps the raw captured pointer valid when the step runs.
    QTimer::singleShot(0, &store, [store = &store, step = std::move(step)] { step(*store); });
}

// The QPointer is taken by value so the coroutine keeps its own copy while it is suspended. It is
// tested once at the start, and the store is not touched after the await.
QCoro::Task<> awaitQuickNewTab(QPointer<TerminalWorkspaceStore> store)
{
    if (store)
        co_await store->quickNewTab();
}

QCoro::Task<> awaitQuickSplit(QPointer<TerminalWorkspaceStore> store, TerminalSplitDirection direction)
{
    if (store)
        co_await store->quickSplit(direction);
}

// The pane's id is fixed when the task starts, so moving the focus during the wait does not change
// which pane is reconnected.
QCoro::Task<> awaitReconnect(QPointer<TerminalWorkspaceStore> store, QUuid paneID)
{
    if (store)
        co_await store->reconnect(paneID);
}

// The focused pane of the selected tab, read when the action runs.
std::optional<QUuid> focusedPane(const TerminalWorkspaceStore& store)
{
    // Without a selected tab the result is empty, and the callers then do nothing.
    const std::optional<TerminalTabRecord> tab = store.selectedTab();
    return tab ? std::optional(tab->focusedPane) : std::nullopt;
}

// The neighbour is worked out from the tab's layout, not from widget positions; the store is then
// asked to move the keyboard there.
void focusToward(TerminalWorkspaceStore& store, TerminalPaneDirection direction)
{
    const std::optional<TerminalTabRecord> tab = store.selectedTab();
    if (!tab)
        return;
    // At an edge of the layout nothing moves: there is no wrap-around.
    if (const auto next = TerminalNavigation::neighbor(tab->layout, tab->focusedPane, direction))
        store.requestKeyboardFocus(*next);
}

// Whether `widget` is a shell or lies in a terminal pane, whose keys belong to the program.
bool inTerminalPane(const QWidget* widget)
{
    // The walk starts at the widget itself and stops before its window, so a dialog opened from a
    // pane does not count as part of that pane. A null widget gives false.
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const TerminalPaneContainer*>(w) || qobject_cast<const TerminalEmulatorView*>(w))
            return true;
    }
    return false;
}

// The shell keeps Tab, so the keyboard leaves it with Ctrl+Tab, as it leaves any control that
// keeps Tab; from the focused pane's view when nothing of the desk holds the keyboard.
void leaveTerminal(TerminalWorkspaceStore& store, bool forward)
{
    QWidget* from = QApplication::focusWidget();
    if (!from) {
        const std::optional<QUuid> pane = focusedPane(store);
        const auto& views = store.paneClients().views;
        const auto view = pane ? views.find(*pane) : views.end();
        // A pane without an entry and an entry whose view is gone both end up as null here, and
        // the keyboard then stays where it is.
        from = view == views.end() ? nullptr : qobject_cast<QWidget*>(view->second.data());
        if (!from)
            return;
    }
    // The Tab reasons make the target react as it does to an ordinary Tab move; a QLineEdit, for
    // example, selects its text.
    if (QWidget* to = TerminalCommandGroups::controlOutsidePanes(from, forward))
        to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The lambdas capture nothing or plain values such as n and direction, and no store, so one table
// can serve several menus and outlive the stores it acts on.
std::vector<TerminalCommand> makeCommands()
{
    std::vector<TerminalCommand> commands;
    const auto add = [&commands](QString name, QString title, QString label, QKeySequence shortcut,
                                 std::function<bool(const Facts&)> enabled,
                                 std::function<void(TerminalWorkspaceStore&)> run, bool separatorBefore = false) {
        // The values go in by position and must follow the member order of TerminalCommand: the
        // separator flag stands before the two functions there, although it is the last argument
        // here.
        commands.push_back({std::move(name), std::move(title), std::move(label), shortcut, separatorBefore,
                            std::move(enabled), std::move(run)});
    };

    // Ctrl with a letter alone is a control character in a terminal (Ctrl+T is 0x14), so the
    // letter shortcuts in this table add Shift and leave those keys to the program.
    add(u"newTab"_s, u"New Terminal Tab"_s, u"New Terminal Tab"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
        canStartSessions, [](TerminalWorkspaceStore& store) {
            // The store is alive when this step runs; the QPointer covers the time from here until
            // the task has started.
            afterMenu(store, [](TerminalWorkspaceStore& s) { spawn(&awaitQuickNewTab, QPointer(&s)); });
        });
    // Unlike newTab, this calls the store inside the action itself, with no delay and no task.
    add(u"newTabWithSheet"_s, u"New Terminal Tab…"_s, u"New Terminal Tab with title and folder…"_s,
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_T), canStartSessions,
        [](TerminalWorkspaceStore& store) { store.requestNewTab(); });
    // Alt is all that tells this shortcut from the one for the vertical split.
    add(u"splitHorizontally"_s, u"Split Focused Terminal Horizontally"_s, u"Split focused terminal horizontally"_s,
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D), canSplit, [](TerminalWorkspaceStore& store) {
            afterMenu(store, [](TerminalWorkspaceStore& s) {
                spawn(&awaitQuickSplit, QPointer(&s), TerminalSplitDirection::horizontal);
            });
        });
    add(u"splitVertically"_s, u"Split Focused Terminal Vertically"_s, u"Split focused terminal vertically"_s,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), canSplit, [](TerminalWorkspaceStore& store) {
            afterMenu(store, [](TerminalWorkspaceStore& s) {
                spawn(&awaitQuickSplit, QPointer(&s), TerminalSplitDirection::vertical);
            });
        });

    // The closing true opens a new group in the menu; the first command of each later group passes
    // it too.
    add(u"nextTab"_s, u"Select Next Terminal Tab"_s, u"Select next terminal tab"_s,
        QKeySequence(Qt::CTRL | Qt::Key_PageDown), canNavigate,
        [](TerminalWorkspaceStore& store) { store.selectAdjacentTab(1); }, true);
    add(u"previousTab"_s, u"Select Previous Terminal Tab"_s, u"Select previous terminal tab"_s,
        QKeySequence(Qt::CTRL | Qt::Key_PageUp), canNavigate,
        [](TerminalWorkspaceStore& store) { store.selectAdjacentTab(-1); });
    // For n = 3 this gives "tab3" on Alt+3, enabled from three tabs on. For n = 9 it gives "tab9",
    // enabled with any number of tabs; the action passes 9 as it stands, so it is the store that
    // has to read it as the last tab.
    for (int n = 1; n <= 9; ++n) {
        const bool last = n == 9;
        // Qt's digit key codes are consecutive, so Key_0 + 3 is Key_3.
        add(u"tab"_s + QString::number(n),
            last ? u"Select Last Terminal Tab"_s : u"Select Terminal Tab %1"_s.arg(n),
            last ? u"Select last terminal tab"_s : u"Select terminal tab %1"_s.arg(n),
            QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(Qt::Key_0 + n))),
            // The last tab is always there to select; a numbered one only when that many exist.
            [n, last](const Facts& f) { return canNavigate(f) && (last || f.tabCount >= n); },
            [n](TerminalWorkspaceStore& store) { store.selectTab(n); });
    }

    // These texts go through fromLatin1 below, so they must stay within Latin-1; the ellipsis used
    // in other titles would not survive it.
    const struct {
        const char* name;
        const char* title;
        const char* label;
        Qt::Key key;
        TerminalPaneDirection direction;
    } directions[] = {
        {"focusLeft", "Focus Terminal Pane Left", "Focus terminal pane to the left", Qt::Key_Left,
         TerminalPaneDirection::left},
        {"focusRight", "Focus Terminal Pane Right", "Focus terminal pane to the right", Qt::Key_Right,
         TerminalPaneDirection::right},
        {"focusUp", "Focus Terminal Pane Above", "Focus terminal pane above", Qt::Key_Up, TerminalPaneDirection::up},
        {"focusDown", "Focus Terminal Pane Below", "Focus terminal pane below", Qt::Key_Down,
         TerminalPaneDirection::down},
    };
    for (const auto& d : directions) {
        // Copied out because the lambda outlives the local array that d refers to.
        const TerminalPaneDirection direction = d.direction;
        add(QString::fromLatin1(d.name), QString::fromLatin1(d.title), QString::fromLatin1(d.label),
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, d.key)),
            canNavigate, [direction](TerminalWorkspaceStore& store) { focusToward(store, direction); },
            direction == TerminalPaneDirection::left);
    }
    // Both of these have an empty shortcut. The step is left to the store, while the four
    // directions above look up a neighbour in the layout.
    add(u"focusNext"_s, u"Focus Next Terminal Pane"_s, u"Focus next terminal pane"_s, QKeySequence(), canNavigate,
        [](TerminalWorkspaceStore& store) { store.focusAdjacentPane(1); });
    add(u"focusPrevious"_s, u"Focus Previous Terminal Pane"_s, u"Focus previous terminal pane"_s, QKeySequence(),
        canNavigate, [](TerminalWorkspaceStore& store) { store.focusAdjacentPane(-1); });
    // Ctrl+Tab is no key a shell can tell from Tab, so it is free to lead out of the terminal.
    add(u"leaveForward"_s, u"Focus Next Control Outside Terminal"_s,
        u"Move the keyboard out of the terminal to the next control"_s, QKeySequence(Qt::CTRL | Qt::Key_Tab),
        [](const Facts& f) { return f.present; }, [](TerminalWorkspaceStore& store) { leaveTerminal(store, true); });
    // Both ways out need only a store and not canNavigatePanes, so the keyboard can leave the
    // terminal even while pane commands are disabled.
    add(u"leaveBackward"_s, u"Focus Previous Control Outside Terminal"_s,
        u"Move the keyboard out of the terminal to the previous control"_s,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [](const Facts& f) { return f.present; },
        [](TerminalWorkspaceStore& store) { leaveTerminal(store, false); });

    add(
        u"closePane"_s, u"Close Terminal Pane"_s, u"Close terminal pane, keeping the session running"_s,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W), canNavigate,
        [](TerminalWorkspaceStore& store) {
            // The focused pane is looked up inside the delayed step, so it is the one focused when
            // the step runs.
            afterMenu(store, [](TerminalWorkspaceStore& s) {
                if (const auto pane = focusedPane(s))
                    s.closePane(*pane);
            });
        },
        true);
    add(u"reconnect"_s, u"Reconnect Focused Terminal"_s, u"Reconnect focused terminal"_s,
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_R), canNavigate, [](TerminalWorkspaceStore& store) {
            afterMenu(store, [](TerminalWorkspaceStore& s) {
                if (const auto pane = focusedPane(s))
                    spawn(&awaitReconnect, QPointer(&s), *pane);
            });
        });

    // Find works on the scroll-back only, so a pending question does not hold it back.
    add(
        u"find"_s, u"Find in Terminal…"_s, u"Find in terminal"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        [](const Facts& f) { return f.present && f.hasSelectedTab; },
        [](TerminalWorkspaceStore& store) { TerminalCommandGroups::showHistoryFind(&store); }, true);

    // Only asks: the workspace view shows the confirmation, and ending happens there.
    add(
        u"endSession"_s, u"End Focused Terminal Session…"_s, u"End focused terminal session"_s, QKeySequence(),
        canNavigate,
        [](TerminalWorkspaceStore& store) {
            // Without a selected tab no question is raised.
            afterMenu(store, [](TerminalWorkspaceStore& s) {
                if (const auto pane = focusedPane(s))
                    s.setPendingEndConfirmation(*pane);
            });
        },
        true);
    // The count is 27: 4 that start sessions, 2 + 9 for tabs, 4 + 2 for pane focus, 2 ways out,
    // then close, reconnect, find and end.
    return commands;
}

} // namespace

// The enabled tests all require present, so the default facts returned for a null store disable
// even the last-tab command, which ignores tabCount.
TerminalCommandFacts TerminalCommandFacts::of(const TerminalWorkspaceStore* store)
{
    if (!store)
        return {};
    TerminalCommandFacts facts;
    facts.present = true;
    facts.canCreateSessions = store->canCreateSessions();
    facts.canPerformWorkspaceActions = store->canPerformWorkspaceActions();
    facts.canNavigatePanes = store->canNavigatePanes();
    facts.hasSelectedTab = store->selectedTab().has_value();
    // An int, to be compared with the int n of the numbered tab commands.
    facts.tabCount = int(store->record().tabs.size());
    return facts;
}

const std::vector<TerminalCommand>& TerminalCommandGroups::commands()
{
    // Built on the first call and not changed afterwards, so the indexes held by the action
    // handlers stay valid.
    static const std::vector<TerminalCommand> all = makeCommands();
    return all;
}

// The menu must not be null, while `before` may be. The actions are children of this object and
// leave the menu when it is destroyed; the separators are created by the menu and belong to it.
TerminalCommandGroups::TerminalCommandGroups(QMenu* menu, QAction* before, QObject* parent) : QObject(parent)
{
    // The group stands apart from the items around it.
    if (!menu->actions().isEmpty() && menu->actions().constFirst() != before)
        menu->insertSeparator(before);
    for (std::size_t i = 0; i < commands().size(); ++i) {
        const TerminalCommand& command = commands()[i];
        if (command.separatorBefore)
            menu->insertSeparator(before);
        auto* action = new QAction(command.title, this);
        action->setObjectName(u"terminal.command."_s + command.name);
        action->setShortcut(command.shortcut);
        // A menu item is read by its title; the longer label says what the command really does.
        action->setStatusTip(command.accessibleName);
        action->setToolTip(command.accessibleName);
        // Captures the index, not a store, and reads terminal_ when triggered. A later setTerminal
        // therefore redirects the existing actions without connecting them again.
        connect(action, &QAction::triggered, this, [this, i] {
            if (terminal_)
                commands()[i].run(*terminal_);
        });
        // Each action lands directly ahead of `before`, so going forward through the table keeps
        // its order; with a null `before` it is appended.
        menu->insertAction(before, action);
        actions_.push_back(action);
    }
    // At the end of the menu nothing follows the group, so no closing separator is needed.
    if (before)
        menu->insertSeparator(before);
    // No store is set yet, so this disables every action until setTerminal supplies one.
    refresh();
}

void TerminalCommandGroups::setTerminal(TerminalWorkspaceStore* store)
{
    if (terminal_ == store)
        return;
    // Cut before the new connection is made, so the former store can no longer trigger refresh. On
    // the first call the handle is empty and this does nothing.
    QObject::disconnect(changed_);
    terminal_ = store;
    if (store)
        changed_ = connect(store, &TerminalWorkspaceStore::changed, this, &TerminalCommandGroups::refresh);
    // Comes after terminal_ is set, because refresh reads the facts from it.
    refresh();
}

TerminalWorkspaceStore* TerminalCommandGroups::terminal() const
{
    return terminal_.data();
}

// One snapshot serves all actions, so they are judged on the same state. The actions pair with the
// commands by index.
void TerminalCommandGroups::refresh()
{
    const TerminalCommandFacts facts = TerminalCommandFacts::of(terminal_.data());
    for (std::size_t i = 0; i < actions_.size(); ++i)
        actions_[i]->setEnabled(commands()[i].enabled(facts));
}

QWidget* TerminalCommandGroups::controlOutsidePanes(QWidget* from, bool forward)
{
    if (!from)
        return nullptr;
    // The order is asked for anew on each call, so controls added or removed since the last one
    // are taken into account.
    const std::vector<QWidget*> order = PelorinTabOrder::readingOrder(from->window());
    if (order.empty())
        return nullptr;
    // Where the keyboard stands in the order: the stop itself, or the one holding it.
    auto at = std::ranges::find(order, from);
    if (at == order.end())
        at = std::ranges::find_if(order, [from](const QWidget* stop) { return stop->isAncestorOf(from); });
    // Signed, because the index arithmetic below goes negative when moving backward.
    const auto count = std::ptrdiff_t(order.size());
    // From nowhere in the order, forward starts at the first stop and backward at the last.
    const std::ptrdiff_t start = at == order.end() ? (forward ? -1 : count) : at - order.begin();
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // In C++ the remainder keeps the sign, hence the second + count. With 4 stops, going back
        // from 0 gives -1, then 3. From nowhere, forward starts at -1 and reaches 0, and backward
        // starts at 4 and reaches 3. Since step runs up to count, each stop is looked at once, the
        // starting one last.
        const std::ptrdiff_t i = (((start + (forward ? step : -step)) % count) + count) % count;
        QWidget* stop = order[std::size_t(i)];
        // Skipping `from` makes a lone control yield none instead of itself. isVisibleTo asks
        // whether the stop is hidden within its window, whether or not the window itself is shown.
        if (stop != from && !inTerminalPane(stop) && stop->isEnabled() && stop->isVisibleTo(stop->window()))
            return stop;
    }
    return nullptr;
}

bool TerminalCommandGroups::showHistoryFind(TerminalWorkspaceStore* store)
{
    if (!store)
        return false;
    const std::optional<QUuid> pane = focusedPane(*store);
    if (!pane)
        return false;
    const auto& views = store->paneClients().views;
    const auto view = views.find(*pane);
    // An entry with an empty pointer counts as no view.
    if (view == views.end() || !view->second)
        return false;
    auto* emulator = qobject_cast<TerminalEmulatorView*>(view->second.data());
    if (!emulator)
        return false;
    // The pane's view answers by showing its find bar.
    emulator->performFindPanelAction(int(TerminalFindAction::showFindInterface));
    // True says that the request was handed over, not that the bar is on screen.
    return true;
}

} // namespace pelorin
