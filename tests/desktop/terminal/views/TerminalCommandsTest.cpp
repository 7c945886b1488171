/*
 * Checks the terminal menu's commands first as a plain table, where a set of facts decides which
 * are enabled, and then by running them on a store restored from a sample workspace. The helpers
 * list names in menu order, so tests compare whole lists and notice a command too many as well as
 * one too few. On the store, closing a pane and ending a session wait for the event loop, so those
 * tests call settle() before they look at the result. One test stands apart and follows the
 * keyboard between ordinary controls and terminal panes in a window.
 */
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalCommands.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using test::TerminalStoreParts;

const std::vector<TerminalCommand>& allTerminalCommands()
{
    return TerminalCommandGroups::commands();
}

// The name must be in the table, since the result is read through the iterator found. The
// reference points into the table itself.
const TerminalCommand& terminalCommand(const QString& name)
{
    const auto& all = allTerminalCommands();
    const auto found = std::ranges::find(all, name, &TerminalCommand::name);
    EXPECT_NE(found, all.end()) << name.toStdString();
    return *found;
}

// The names of the commands a state enables, in menu order.
std::vector<QString> enabledCommands(const TerminalCommandFacts& facts)
{
    std::vector<QString> names;
    for (const TerminalCommand& command : allTerminalCommands()) {
        if (command.enabled(facts))
            names.push_back(command.name);
    }
    return names;
}

// Keeps menu order, so the result can be compared directly with enabledCommands(). A misspelt name
// in the list leaves out nothing, and the comparison then fails on the command that was meant.
std::vector<QString> everyCommandBut(std::initializer_list<QString> left)
{
    std::vector<QString> names;
    for (const TerminalCommand& command : allTerminalCommands()) {
        if (std::ranges::find(left, command.name) == left.end())
            names.push_back(command.name);
    }
    return names;
}

// The enabled names must stand in menu order, because vectors are compared element by element.
struct EnablementCase {
    std::string name;
    TerminalCommandFacts facts;
    std::vector<QString> enabled;
};

TEST(TerminalCommands, TheMenuHasTwentySevenCommandsInFiveGroups)
{
    const auto& all = allTerminalCommands();
    EXPECT_EQ(all.size(), 27u);
    // The flag itself is the predicate, so this counts the commands that have a separator before
    // them.
    EXPECT_EQ(std::ranges::count_if(all, &TerminalCommand::separatorBefore), 5);
}

TEST(TerminalCommands, EnablementFollowsTheStoreGates)
{
    // Filled by position: five flags, then the number of tabs. The second flag is the one that is
    // off without tmux. An empty {} has every flag off, and then even the commands that leave the
    // terminal are disabled.
    TerminalCommandFacts ready{true, true, true, true, true, 3};
    TerminalCommandFacts noTabs{true, true, true, false, false, 0};
    TerminalCommandFacts questionPending{true, true, false, false, true, 3};
    TerminalCommandFacts noTmux{true, false, true, true, true, 1};

    // With three tabs, tab1 to tab3 and tab9 stay on, as tab9 means the last tab, and five of the
    // 27 commands are off. With one tab and no tmux, the four that create sessions and tab2 to
    // tab8 are off: 11 names, which leaves 16.
    const std::vector<EnablementCase> cases = {
        {"no store: the terminal is not in front", {}, {}},
        {"no tabs", noTabs, {u"newTab"_s, u"newTabWithSheet"_s, u"leaveForward"_s, u"leaveBackward"_s}},
        {"no tabs and nothing can be created", {true, false, true, false, false, 0},
         {u"leaveForward"_s, u"leaveBackward"_s}},
        {"a question is pending: only Find and the way out", questionPending,
         {u"leaveForward"_s, u"leaveBackward"_s, u"find"_s}},
        {"three tabs: numbers past three are off, the last tab is on", ready,
         everyCommandBut({u"tab4"_s, u"tab5"_s, u"tab6"_s, u"tab7"_s, u"tab8"_s})},
        {"one tab without tmux: navigation, but no new sessions", noTmux,
         everyCommandBut({u"newTab"_s, u"newTabWithSheet"_s, u"splitHorizontally"_s, u"splitVertically"_s,
                          u"tab2"_s, u"tab3"_s, u"tab4"_s, u"tab5"_s, u"tab6"_s, u"tab7"_s, u"tab8"_s})},
        {"eight tabs: every number", {true, true, true, true, true, 8}, everyCommandBut({})},
    };
    for (const EnablementCase& c : cases) {
        // Names the row in a failure message, since the rows share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enabledCommands(c.facts), c.enabled);
    }
}

TEST(TerminalCommands, ShortcutsAreDistinctAndSomeCommandsHaveNone)
{
    // insert() reports false for a shortcut already in the set, which is how a duplicate shows.
    // Commands without a shortcut are kept out of the set, or the second of them would count as a
    // duplicate of the first.
    std::set<QString> seen;
    std::vector<QString> without;
    for (const TerminalCommand& command : allTerminalCommands()) {
        if (command.shortcut.isEmpty()) {
            without.push_back(command.name);
            continue;
        }
        // count() is the number of key presses in the sequence, so a shortcut typed in two steps
        // would fail.
        EXPECT_EQ(command.shortcut.count(), 1) << command.name.toStdString();
        EXPECT_TRUE(seen.insert(command.shortcut.toString()).second)
            << command.shortcut.toString().toStdString() << " twice";
    }
    EXPECT_EQ(without, (std::vector<QString>{u"focusNext"_s, u"focusPrevious"_s, u"endSession"_s}));
}

// Ctrl+Tab and Ctrl+Shift+Tab from a shell: the keyboard goes on in reading order, round the
// window's end, past every terminal pane and every control that cannot take it now.
TEST(TerminalCommands, TheWayOutOfATerminalPassesItsPanes)
{
    // The window is never shown, so isVisible() is false for every child. A control still counts
    // as reachable until it is hidden itself, as the last row does with "before".
    QWidget window;
    window.resize(300, 200);
    // The window owns the widgets made here and deletes them at the end of the test.
    const auto button = [&](const QString& name, QRect at) {
        auto* made = new QPushButton(name, &window);
        made->setObjectName(name);
        made->setGeometry(at);
        return made;
    };
    QPushButton* before = button(u"before"_s, {0, 0, 50, 20});
    auto* left = new TerminalEmulatorView(&window);
    left->setGeometry(0, 30, 100, 100);
    auto* right = new TerminalEmulatorView(&window);
    right->setGeometry(110, 30, 100, 100);
    QPushButton* after = button(u"after"_s, {0, 140, 50, 20});
    auto* label = new QWidget(&window);  // takes no keyboard, so it is in no order
    label->setGeometry(60, 0, 50, 20);

    // The rows run in order on the same widgets, and what meanwhile changes stays changed. "after"
    // is disabled in the seventh row and still disabled in the eighth, so hiding "before" there
    // leaves no control to go to and the answer is null. Moving those rows up would break the
    // others.
    const struct {
        const char* name;
        QWidget* from;
        bool forward;
        std::function<void()> meanwhile;
        QWidget* to;
    } rows[] = {
        {"forward from the first shell passes the second", left, true, [] {}, after},
        {"forward from the second shell", right, true, [] {}, after},
        {"backward from the second shell passes the first", right, false, [] {}, before},
        {"forward from the last control goes round to the first", after, true, [] {}, before},
        {"backward from the first control goes round to the last", before, false, [] {}, after},
        {"from a widget outside the order, forward starts at the first", label, true, [] {}, before},
        {"a control that cannot take the keyboard is passed over", left, true, [&] { after->setEnabled(false); },
         before},
        {"nothing else takes it: none", left, false, [&] { before->hide(); }, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.meanwhile();
        EXPECT_EQ(TerminalCommandGroups::controlOutsidePanes(row.from, row.forward), row.to);
    }
}

// A view that records the find actions the menu sends it.
class FindRecordingTerminalView : public TerminalEmulatorView {
public:
    std::vector<int> findActions;
    void performFindPanelAction(int tag) override { findActions.push_back(tag); }
};

// Starts each test with the sample workspace restored: two tabs, the first of them selected with
// the panes session(1) and session(2) side by side and the keyboard in session(1). The store is
// declared after the parts that made it, so it is destroyed before them.
class TerminalCommandsOnStore : public testing::Test {
protected:
    TerminalCommandsOnStore()
    {
        // The variable has to be in place before make() receives the environment. Waiting for
        // restore() means the test body starts with the tabs already loaded.
        QProcessEnvironment environment = parts.environment();
        environment.insert(u"RAVLIN_TERMINAL_NAVIGATION_TESTING"_s, u"1"_s);
        store = parts.make(true, environment);
        test::awaitTask(store->restore());
    }

    // Runs the command without asking whether it is enabled, so a test can also run one that the
    // menu would show as off, such as tab3 with two tabs.
    void run(const QString& name) { terminalCommand(name).run(*store); }
    // What the commands left for after the menu.
    void settle() { QCoreApplication::processEvents(); }
    // Needs a selected tab, so it must not be called once the tabs are closed.
    QUuid focused() const { return store->selectedTab()->focusedPane; }

    // The digit completes the last group of twelve, so session(1) ends in 000000000001. Only 0 to
    // 9 fit: a longer number makes the text malformed, and fromString then returns a null id.
    static QUuid session(int n) { return QUuid::fromString(u"5E1D0A42-0000-4000-8000-00000000000"_s + QString::number(n)); }

    TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store;
};

TEST_F(TerminalCommandsOnStore, FactsAreReadFromTheStore)
{
    // The sample workspace: two tabs, tmux never probed, so nothing can be created.
    const TerminalCommandFacts facts = TerminalCommandFacts::of(store.get());
    EXPECT_EQ(facts, (TerminalCommandFacts{true, false, true, true, true, 2}));

    // A pending question stops movement between panes but leaves the tab selected. Facts are a
    // snapshot, so they are read again after the change.
    store->setPendingEndConfirmation(session(1));
    EXPECT_FALSE(TerminalCommandFacts::of(store.get()).canNavigatePanes);
    EXPECT_TRUE(TerminalCommandFacts::of(store.get()).hasSelectedTab);
    EXPECT_EQ(TerminalCommandFacts::of(nullptr), TerminalCommandFacts{});
}

TEST_F(TerminalCommandsOnStore, DirectionalFocusStopsAtTheEdge)
{
    ASSERT_EQ(focused(), session(1));
    run(u"focusLeft"_s);
    EXPECT_EQ(focused(), session(1));
    // A move that finds no neighbour must not ask for the keyboard either, so there is no request
    // at all yet.
    EXPECT_FALSE(store->keyboardFocusRequest());

    run(u"focusRight"_s);
    EXPECT_EQ(focused(), session(2));
    ASSERT_TRUE(store->keyboardFocusRequest());
    EXPECT_EQ(store->keyboardFocusRequest()->paneID, session(2));
    // Kept to compare later: the pane alone could not show whether the three moves below, which
    // lead nowhere, had made a new request for the same pane.
    const QUuid request = store->keyboardFocusRequest()->id;

    run(u"focusRight"_s);
    run(u"focusUp"_s);
    run(u"focusDown"_s);
    EXPECT_EQ(focused(), session(2));
    EXPECT_EQ(store->keyboardFocusRequest()->id, request);
}

TEST_F(TerminalCommandsOnStore, NumberedTabsCountFromOneAndNineIsTheLast)
{
    const QUuid first = store->record().tabs[0].id;
    const QUuid second = store->record().tabs[1].id;
    // Nine is the last tab and not the ninth: with two tabs it selects the second. tab3 has no tab
    // to select and leaves the selection alone.
    run(u"tab9"_s);
    EXPECT_EQ(store->selectedTabID(), second);
    run(u"tab1"_s);
    EXPECT_EQ(store->selectedTabID(), first);
    run(u"tab3"_s);
    EXPECT_EQ(store->selectedTabID(), first);
    run(u"nextTab"_s);
    EXPECT_EQ(store->selectedTabID(), second);
    // From the last tab, next goes round to the first, and previous goes round the other way.
    run(u"nextTab"_s);
    EXPECT_EQ(store->selectedTabID(), first);
    run(u"previousTab"_s);
    EXPECT_EQ(store->selectedTabID(), second);
}

TEST_F(TerminalCommandsOnStore, CloseAndEndActOnThePaneFocusedWhenTheyRun)
{
    run(u"closePane"_s);
    run(u"endSession"_s);
    // Nothing yet: both run after the menu has returned, and by then another pane has focus.
    EXPECT_EQ(store->record().tabs[0].panes.size(), 2u);
    EXPECT_FALSE(store->pendingEndConfirmation());
    // Focus moves from session(1) to session(2) while both commands wait. The close then takes
    // session(2), focus falls back to session(1), and the end asks about that one. Commands that
    // had noted the pane when they were chosen would both have acted on session(1).
    store->requestKeyboardFocus(session(2));
    settle();

    const TerminalTabRecord& tab = store->record().tabs[0];
    EXPECT_EQ(tab.panes, std::vector<QUuid>{session(1)});
    // The closed pane's session is kept, not ended.
    const auto closed = std::ranges::find(store->record().sessions, session(2), &TerminalSessionRecord::id);
    ASSERT_NE(closed, store->record().sessions.end());
    EXPECT_FALSE(closed->isEnded());
    // End asks about the pane focused once the close had run.
    EXPECT_EQ(store->pendingEndConfirmation(), session(1));
}

TEST_F(TerminalCommandsOnStore, ActionsFindingNoTabDoNothing)
{
    run(u"closePane"_s);
    run(u"endSession"_s);
    run(u"reconnect"_s);
    // Loops over a copy, because closeTab changes the list of tabs in the record.
    for (const TerminalTabRecord& tab : std::vector(store->record().tabs))
        store->closeTab(tab.id);
    ASSERT_TRUE(store->record().tabs.empty());
    settle();
    // With no tab left, the waiting commands must neither ask a question nor leave a message about
    // a pane that has gone.
    EXPECT_FALSE(store->pendingEndConfirmation());
    EXPECT_FALSE(store->statusMessage());
}

TEST_F(TerminalCommandsOnStore, FindReachesOnlyAViewThatIsThere)
{
    EXPECT_FALSE(TerminalCommandGroups::showHistoryFind(nullptr));
    // The focused pane has no view yet.
    EXPECT_FALSE(TerminalCommandGroups::showHistoryFind(store.get()));

    FindRecordingTerminalView view;
    store->paneClients().views[session(2)] = &view;
    // The view belongs to session(2) while the keyboard is in session(1), so Find must not fall
    // back to a view that happens to exist.
    EXPECT_FALSE(TerminalCommandGroups::showHistoryFind(store.get()));
    store->paneClients().views[session(1)] = &view;
    // A question pending does not hold Find back.
    store->setPendingEndConfirmation(session(3));
    run(u"find"_s);
    // Exactly one action: the earlier attempts that returned false sent this view nothing.
    EXPECT_EQ(view.findActions, std::vector<int>{int(TerminalFindAction::showFindInterface)});
    EXPECT_TRUE(TerminalCommandGroups::showHistoryFind(store.get()));

    // A view that went is not asked.
    store->paneClients().views[session(1)] = nullptr;
    EXPECT_FALSE(TerminalCommandGroups::showHistoryFind(store.get()));
}

} // namespace
} // namespace pelorin
