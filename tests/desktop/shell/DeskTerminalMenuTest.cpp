// The terminal's commands in a desk window's File menu: where they sit, that no shortcut of the
// window is taken twice, and that they act on the window's terminal only while it is in front.

#include "design/AppearanceSetting.h"
#include "design/FixedColorScheme.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskCommandGroups.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/app/VantraDesktopApp.h"
#include "desktop/terminal/views/TerminalCommands.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/desktop/shell/ScriptedStartup.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gmock/gmock.h>

#include <map>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// A terminal layer over a given store, in place of the workspace view.
class StoreTerminalSurface : public DeskTerminalSurface {
public:
    // Keeps only a reference: the store belongs to the fixture and has to outlive each surface
    // made over it.
    StoreTerminalSurface(TerminalWorkspaceStore& store, QWidget* parent) : DeskTerminalSurface(parent), store_(store) {}
    // Being in front or not is left to the shell under test; the store needs no word of it here.
    void setActive(bool) override {}
    TerminalWorkspaceStore* workspace() const override { return &store_; }

private:
    TerminalWorkspaceStore& store_;
};

class StoreTerminalScreens : public DesktopScreens {
public:
    explicit StoreTerminalScreens(TerminalWorkspaceStore& store) : store_(store) {}
    // Each call makes a new surface under the given parent, but all of them lead to the same
    // store. That is what lets a test compare the terminal the menu acts on with its own store.
    DeskTerminalSurface* terminal(DeskShellCoordinator&, QWidget* parent) override
    {
        return new StoreTerminalSurface(store_, parent);
    }

private:
    TerminalWorkspaceStore& store_;
};

// Starts the whole application object with fakes for its services, start-up and preferences.
// Members are built in the order they are declared, not in that of the initialiser list, and `app`
// refers to most of the others. It therefore has to stay last, which also makes it the first to be
// destroyed.
class TerminalMenuTest : public testing::Test {
protected:
    TerminalMenuTest()
        : store(makeStore()),
          screens(*store),
          appearance(preferences),
          app(VantraDesktopApp::Parts{startup,
                                      DeskShellContext{screens, services, clock.wall(), &announcer},
                                      OrdinaryDesktopContent::Appearance{appearance, scheme},
                                      preferences,
                                      DesktopAppDelegate::Hooks{},
                                      [](const char*) { return QString(); }})
    {
    }

    // The sample workspace: two tabs of three idle panes.
    std::unique_ptr<TerminalWorkspaceStore> makeStore()
    {
        // A copy of the environment, so the added variable reaches this store alone and not the
        // process or the shared parts.
        QProcessEnvironment environment = parts.environment();
        environment.insert(QStringLiteral("RAVLIN_TERMINAL_NAVIGATION_TESTING"), QStringLiteral("1"));
        auto made = parts.make(true, environment);
        // The tabs come from restore(), so it is waited for here. Tests index into record().tabs
        // and would otherwise find them missing.
        awaitTask(made->restore());
        return made;
    }

    // Finds an action by object name: "tab2" looks for terminal.command.tab2. An unknown name
    // gives null, and callers use the result without checking, so the names must match exactly.
    QAction* terminalAction(const QString& name) const
    {
        return app.mainWindow()->findChild<QAction*>(QStringLiteral("terminal.command.") + name);
    }

    TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store;
    StoreTerminalScreens screens;
    // An alias for the clock inside `parts`, so the store, the start-up and the shell share one
    // time and a single advance() moves them all. It must stay below `parts`.
    VirtualClock& clock = parts.clock;
    InMemoryPreferencesStore preferences;
    AppearanceSetting appearance;
    FixedColorScheme scheme;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    ScriptedStartup startup{clock};
    VantraDesktopApp app;
};

TEST_F(TerminalMenuTest, TheTerminalGroupFollowsNewSessionInTheFileMenu)
{
    app.launch();
    // Start-up is scripted on the virtual clock, so time has to pass before the menu is looked at.
    clock.advance(1s);
    QMenu* file = app.mainWindow()->menuBar()->findChild<QMenu*>(QStringLiteral("desk.menu.file"));
    ASSERT_TRUE(file);
    QStringList titles;
    // Separators become "-", so that the grouping can be compared together with the titles.
    for (QAction* action : file->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    ASSERT_GE(titles.size(), 4);
    EXPECT_EQ(titles.mid(0, 4), (QStringList{"New Zorevu Session", "-", "New Terminal Tab", "New Terminal Tab…"}));
    // The end of the terminal group is found by counting back from the item that follows it, so
    // the number of commands in between can change without touching this test.
    const qsizetype refresh = titles.indexOf(QStringLiteral("Refresh All"));
    ASSERT_GT(refresh, 0);
    EXPECT_EQ(titles[refresh - 1], QStringLiteral("-"));
    EXPECT_EQ(titles[refresh - 2], QStringLiteral("End Focused Terminal Session…"));
}

TEST_F(TerminalMenuTest, NoShortcutOfTheWindowIsTakenTwice)
{
    app.launch();
    clock.advance(1s);
    // Maps each shortcut, as text, to the title of the first action that has it.
    std::map<QString, QString> owners;
    int terminalShortcuts = 0;
    for (QAction* action : app.mainWindow()->menuCommands()) {
        // Actions without a shortcut would all share the empty key and be reported as clashing.
        if (action->shortcut().isEmpty())
            continue;
        terminalShortcuts += action->objectName().startsWith(QStringLiteral("terminal.")) ? 1 : 0;
        // emplace() leaves an existing entry alone and returns it, so on a clash `taken` is the
        // earlier owner and the message can name both.
        const auto [taken, added] = owners.emplace(action->shortcut().toString(), action->text());
        EXPECT_TRUE(added) << action->shortcut().toString().toStdString() << ": " << taken->second.toStdString()
                           << " and " << action->text().toStdString();
    }
    // Shows that the terminal's commands were among those compared. If they were missing from the
    // window, the loop above would find no clash and prove nothing.
    EXPECT_EQ(terminalShortcuts, 24);
}

TEST_F(TerminalMenuTest, CommandsActOnTheTerminalOnlyWhileItIsInFront)
{
    app.launch();
    clock.advance(1s);
    FakeShellCoordinator* coordinator = startup.fake();
    ASSERT_TRUE(coordinator);
    DesktopMainWindow* window = app.mainWindow();
    TerminalCommandGroups* commands = window->commands()->terminalCommands();

    coordinator->go(DeskLocation{DeskPlace::settings, std::nullopt, std::nullopt, std::nullopt});
    clock.settle();
    // Away from the terminal the commands have no store at all, so they cannot act on one that is
    // out of sight.
    EXPECT_FALSE(commands->terminal());
    for (QAction* action : commands->actions())
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();

    // No computer is paired: Work is the terminal.
    coordinator->go(DeskLocation{DeskPlace::work, std::nullopt, std::nullopt, std::nullopt});
    clock.settle();
    ASSERT_EQ(window->content()->rootView()->focusedTerminal()->workspace(), store.get());
    EXPECT_EQ(commands->terminal(), store.get());
    // The sample has two tabs, so the command for the second is enabled and the one for a third is
    // not.
    EXPECT_TRUE(terminalAction(QStringLiteral("tab2"))->isEnabled());
    EXPECT_FALSE(terminalAction(QStringLiteral("tab3"))->isEnabled());
    // Sessions cannot be made in the sample workspace.
    EXPECT_FALSE(terminalAction(QStringLiteral("newTab"))->isEnabled());

    // The shortcut reaches the store through the window.
    window->show();
    // Qt matches shortcuts in the active window, so without this the key press would reach no
    // action.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_2, Qt::AltModifier);
    // Tabs count from 0 and the keys from 1, so Alt+2 selects tabs[1].
    EXPECT_EQ(store->selectedTabID(), store->record().tabs[1].id);

    // A question pending: only Find stays.
    store->setPendingEndConfirmation(store->record().tabs[0].focusedPane);
    EXPECT_FALSE(terminalAction(QStringLiteral("tab1"))->isEnabled());
    EXPECT_TRUE(terminalAction(QStringLiteral("find"))->isEnabled());
    // The question is withdrawn before the place changes. Otherwise tab1 would already be disabled
    // for that reason, and the check after the switch would show nothing about the place.
    store->setPendingEndConfirmation(std::nullopt);

    coordinator->go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, std::nullopt});
    clock.settle();
    EXPECT_FALSE(commands->terminal());
    EXPECT_FALSE(terminalAction(QStringLiteral("tab1"))->isEnabled());
    QTest::keyClick(window, Qt::Key_1, Qt::AltModifier);
    // Alt+1 would have selected tabs[0]. The second tab is still selected, so the shortcut is dead
    // as well as the menu item being grey.
    EXPECT_EQ(store->selectedTabID(), store->record().tabs[1].id);
}

} // namespace
} // namespace pelorin::test
