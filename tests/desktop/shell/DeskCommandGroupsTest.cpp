// The desk's menu items: what is enabled for the focused coordinator, and what each one does.

#include "desktop/shell/DeskCommandGroups.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {


// Each test gets its own menu bar and command groups with no coordinator set, so a test decides
// itself when one arrives.
class CommandGroupsTest : public testing::Test {
protected:
    CommandGroupsTest()
    {
        file = bar.addMenu(QStringLiteral("File"));
        // File already holds an item when the groups are built, so a test can tell an item put
        // first from one appended.
        file->addAction(QStringLiteral("Refresh All"));
        commands = new DeskCommandGroups(&bar, file);
    }

    // The states come in one fixed order: new session, Today, Work, Settings, questions. So
    // {false, false, true, true, false} means that just Work and Settings are enabled.
    std::vector<bool> enabled() const
    {
        std::vector<bool> states{commands->newSessionAction()->isEnabled()};
        for (QAction* action : commands->sectionActions())
            states.push_back(action->isEnabled());
        states.push_back(commands->questionsAction()->isEnabled());
        return states;
    }

    QMenuBar bar;
    QMenu* file;
    DeskCommandGroups* commands;
};

TEST_F(CommandGroupsTest, ItemsTitlesAndShortcuts)
{
    EXPECT_EQ(file->actions().first(), commands->newSessionAction());
    EXPECT_EQ(commands->newSessionAction()->text(), QStringLiteral("New Zorevu Session"));
    EXPECT_EQ(commands->newSessionAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    QStringList titles;
    QStringList keys;
    for (QAction* action : commands->sectionActions()) {
        titles << action->text();
        // toString() gives the portable form, so the expected keys read the same on every
        // platform.
        keys << action->shortcut().toString();
    }
    // Lists compare in order, so this checks the order of the sections as well as their titles.
    EXPECT_EQ(titles, (QStringList{"Today", "Work", "Settings"}));
    EXPECT_EQ(keys, (QStringList{"Ctrl+Alt+1", "Ctrl+Alt+2", "Ctrl+Alt+3"}));
    EXPECT_EQ(commands->goMenu()->title(), QStringLiteral("Go"));
    EXPECT_TRUE(commands->questionsAction()->shortcut().isEmpty());
}

TEST_F(CommandGroupsTest, EnablementFollowsTheCoordinator)
{
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false}));

    FakeShellCoordinator coordinator;
    commands->setCoordinator(&coordinator);
    // Without a paired computer Work and Settings are already enabled; new session, Today and
    // questions still wait for one.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true, false}));

    coordinator.paired_ = {studio};
    // The line above only writes a field of the fake; the items follow once the change is
    // announced.
    coordinator.announce();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));

    // Null detaches the groups: all five items go back to disabled although the coordinator still
    // exists and is still paired.
    commands->setCoordinator(nullptr);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false}));
}

TEST_F(CommandGroupsTest, WorkWithoutAComputerShowsTheTerminal)
{
    FakeShellCoordinator coordinator;
    commands->setCoordinator(&coordinator);
    commands->sectionActions()[0]->trigger();  // disabled: nothing happens
    commands->sectionActions()[1]->trigger();
    EXPECT_EQ(coordinator.place_, DeskPlace::work);
    EXPECT_EQ(coordinator.workPane_, DeskWorkPane::terminal);
}

TEST_F(CommandGroupsTest, GoItemsCloseAnOpenSheet)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    // The sheet is open before the coordinator is set, so no announcement is needed here.
    coordinator.sheet_ = DeskSheet::questions;
    commands->setCoordinator(&coordinator);
    commands->sectionActions()[1]->trigger();
    EXPECT_EQ(coordinator.place_, DeskPlace::work);
    EXPECT_EQ(coordinator.sheet_, std::nullopt);

    // The window is at Today already, so the place does not change; the open sheet has to close
    // all the same.
    coordinator.place_ = DeskPlace::today;
    coordinator.sheet_ = DeskSheet::assistant;
    commands->sectionActions()[0]->trigger();
    EXPECT_EQ(coordinator.place_, DeskPlace::today);
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
}

TEST_F(CommandGroupsTest, NewSessionOpensTheSessionsPaneAndRaisesTheRequest)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    coordinator.place_ = DeskPlace::settings;
    coordinator.sheet_ = DeskSheet::assistant;
    commands->setCoordinator(&coordinator);
    commands->newSessionAction()->trigger();
    EXPECT_EQ(coordinator.workPane_, DeskWorkPane::sessions);
    EXPECT_EQ(coordinator.place_, DeskPlace::work);
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
    EXPECT_TRUE(coordinator.newSession_);
    // The calls compare in order: a single go makes the whole move, and the request is raised only
    // after it.
    EXPECT_EQ(coordinator.calls, (QStringList{"go", "newSession=1"}));

    // Reached without a paired computer (the item shows disabled): nothing.
    FakeShellCoordinator unpaired;
    // Called directly, past the action's disabled state, so the function has to check for a paired
    // computer itself. An empty call list shows that it neither moved the window nor raised the
    // request.
    DeskCommandGroups::requestNewSession(unpaired);
    EXPECT_TRUE(unpaired.calls.isEmpty());
}

TEST_F(CommandGroupsTest, QuestionsKeepsThePanes)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    coordinator.place_ = DeskPlace::settings;
    coordinator.settingsPane_ = DeskSettingsPane::routing;
    commands->setCoordinator(&coordinator);
    commands->questionsAction()->trigger();
    EXPECT_EQ(coordinator.place_, DeskPlace::today);
    EXPECT_EQ(coordinator.sheet_, DeskSheet::questions);
    // Only the place and the sheet change; the pane chosen in Settings is kept although the window
    // has left Settings.
    EXPECT_EQ(coordinator.settingsPane_, DeskSettingsPane::routing);
}

} // namespace
} // namespace pelorin::test
