// The app and its windows offscreen: who prepares the workspace, the start-up screen and its
// retry, phone handoffs that arrive early, "Refresh All", Copy Diagnostics and the settings
// window as a desk window.

#include "design/AppearanceSetting.h"
#include "design/FixedColorScheme.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "design/WindowRoom.h"
#include "desktop/shell/DeskCommandGroups.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DeskWindowRegistration.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/shell/DesktopStartupView.h"
#include "desktop/app/VantraDesktopApp.h"
#include "desktop/support/DeskLinkButton.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/desktop/shell/ScriptedStartup.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// Both links name the same host and differ only in projectSlug, so a test can tell which one
// arrived by comparing the slug.
const QString handoffA = QStringLiteral("vantra://open?hostId=AAAAAAAA-0000-4000-8000-0000000000AA&projectSlug=alpha");
const QString handoffB = QStringLiteral("vantra://open?hostId=AAAAAAAA-0000-4000-8000-0000000000AA&projectSlug=beta");

// Members are built in the order they are declared and destroyed in reverse. The app comes last,
// so what it is given exists before it and outlives it. The fixture launches nothing; a test sets
// up its script first and then calls launch().
class AppTest : public testing::Test {
protected:
    // The last part answers each name it is asked for with a null string.
    AppTest()
        : appearance(preferences),
          app(VantraDesktopApp::Parts{startup,
                                      DeskShellContext{screens, services, clock.wall(), &announcer},
                                      OrdinaryDesktopContent::Appearance{appearance, scheme},
                                      preferences,
                                      DesktopAppDelegate::Hooks{},
                                      [](const char*) { return QString(); }})
    {
    }

    // Time in these tests moves only when they ask. After launch(), settle() runs the waiting work
    // and leaves the start-up preparing, while advance(1s) carries the scripted preparation to its
    // end.
    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    AppearanceSetting appearance;
    FixedColorScheme scheme;
    DesktopScreens screens;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    // Takes the clock by its constructor, so it has to stay declared after it. Its runs member
    // counts the preparations, and fake() gives the coordinator once a preparation has succeeded.
    ScriptedStartup startup{clock};
    VantraDesktopApp app;
};

// Two counters tell the two kinds of work apart: runs stays at 1 through both windows and a
// reopening, while restores goes from 1 to 2 when the settings window opens on a workspace that is
// already prepared.
TEST_F(AppTest, TheFirstWindowPreparesAndLaterWindowsOnlyRestore)
{
    app.launch();
    clock.settle();
    EXPECT_EQ(startup.runs, 1);
    EXPECT_EQ(startup.state(), DesktopStartupState::preparing());
    OrdinaryDesktopContent* content = app.mainWindow()->content();
    EXPECT_TRUE(content->startupView()->isVisible());
    EXPECT_TRUE(content->startupView()->progressBlock()->isVisible());
    EXPECT_FALSE(app.mainWindow()->refreshAllAction()->isEnabled());

    // Opened while preparing: the settings window shows the start-up screen too.
    app.openSettings();
    clock.settle();
    EXPECT_TRUE(app.settingsWindow()->content()->startupView()->isVisible());

    // The start-up screen stays until the desk is whole, which it then replaces once.
    std::vector<bool> wholeWhenShown;
    // The state is sampled inside the signal, because checking afterwards would miss a desk shown
    // half built. Each emission adds an element, so a list of exactly one true means that the desk
    // was whole and that it was shown once.
    QObject::connect(content, &OrdinaryDesktopContent::deskShown, [&] {
        wholeWhenShown.push_back(content->rootView() && content->rootView()->isBuilt() &&
                                 !content->startupView()->isVisible());
    });
    clock.advance(1s);
    ASSERT_TRUE(startup.fake());
    EXPECT_EQ(startup.runs, 1);
    EXPECT_EQ(wholeWhenShown, std::vector<bool>{true});
    EXPECT_TRUE(content->rootView() && content->rootView()->isVisible());
    EXPECT_TRUE(app.settingsWindow()->content()->settingsPlace()->isVisible());
    EXPECT_TRUE(app.mainWindow()->refreshAllAction()->isEnabled());
    // The first window's task restores; the settings window's ended while preparing.
    EXPECT_EQ(startup.fake()->restores, 1);

    // The window is closed first so that openSettings() has to show it anew, which starts another
    // window task.
    app.settingsWindow()->close();
    app.openSettings();
    clock.settle();
    EXPECT_EQ(startup.runs, 1);
    EXPECT_EQ(startup.fake()->restores, 2);
}

// The preparations started when a widget of the main window was painted for the first time.
class FirstPaintWatch : public QObject {
public:
    // A filter on the application sees an event before the widget it is meant for, so one object
    // can watch the main window and its children. It has to be installed before launch() to catch
    // the first paint.
    FirstPaintWatch(VantraDesktopApp& app, ScriptedStartup& startup) : app_(app), startup_(startup)
    {
        qApp->installEventFilter(this);
    }

    // Stays empty until a paint is seen, which keeps "never painted" apart from "painted with 0
    // preparations started".
    std::optional<int> runsAtFirstPaint;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The main window may not exist yet when events arrive, hence the null check. Comparing
        // window() counts a child's paint as the main window's, and isWidgetType() has to come
        // first because it makes the cast valid.
        if (event->type() == QEvent::Paint && !runsAtFirstPaint && watched->isWidgetType() && app_.mainWindow() &&
            static_cast<QWidget*>(watched)->window() == app_.mainWindow())
            runsAtFirstPaint = startup_.runs;
        // Returning false passes the event on, so watching does not change what is painted.
        return false;
    }

private:
    // Held by reference: the watch must not outlive the app or the start-up. As a local of the
    // test body it is gone before the fixture's members are.
    VantraDesktopApp& app_;
    ScriptedStartup& startup_;
};

// Building the desk holds the main thread; the start-up screen is on the display first.
TEST_F(AppTest, TheStartUpScreenIsPaintedBeforeTheWorkspaceIsPrepared)
{
    FirstPaintWatch watch(app, startup);
    app.launch();
    // launch() returns with no preparation started; that waits for the event loop, which settle()
    // turns next.
    EXPECT_EQ(startup.runs, 0);
    clock.settle();
    // Has to be an ASSERT, since the next line reads the optional.
    ASSERT_TRUE(watch.runsAtFirstPaint);
    EXPECT_EQ(*watch.runsAtFirstPaint, 0);
    EXPECT_EQ(startup.runs, 1);
    EXPECT_TRUE(app.mainWindow()->content()->startupView()->isVisible());
    clock.advance(1s);
    EXPECT_TRUE(app.mainWindow()->content()->rootView()->isVisible());
}

// Eats every paint of the main window, as a display that never shows it would leave it.
class PaintSwallow : public QObject {
public:
    explicit PaintSwallow(VantraDesktopApp& app) : app_(app) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A true result ends the event here, so the paint reaches neither the widget nor a filter
        // that would be asked later.
        return event->type() == QEvent::Paint && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->window() == app_.mainWindow();
    }

private:
    VantraDesktopApp& app_;
};

// A window shown but never painted (minimised at once, on a display that leaves it out) still has
// its workspace prepared, a moment later.
TEST_F(AppTest, AWindowThatIsNeverPaintedStillPrepares)
{
    app.launch(false);
    app.mainWindow()->show();
    // Asked before the window's own watch, which was installed as it showed.
    PaintSwallow swallow(app);
    // Real time, unlike the rest of the fixture: the loop turns the event loop in steps of 10 ms
    // without moving the virtual clock. The 10 s are a ceiling, and the loop ends as soon as a run
    // is counted.
    QDeadlineTimer deadline(10s);
    while (startup.runs == 0 && !deadline.hasExpired())
        QTest::qWait(10);
    EXPECT_EQ(startup.runs, 1) << "no preparation within 10 s of the window's show";
    // The preparation itself still runs on the virtual clock, so it has to be advanced before the
    // desk exists.
    clock.advance(1s);
    EXPECT_TRUE(app.mainWindow()->content()->rootView());
}

// There is one waiting place and the latest handoff wins: alpha is stored, beta replaces it, and
// the ordinary web link leaves beta alone. The desk then receives a list of one, beta.
TEST_F(AppTest, AHandoffWhilePreparingIsAppliedOnceWhenTheDeskIsReady)
{
    app.launch();
    clock.settle();
    app.openUrl(handoffA);
    app.openUrl(handoffB);
    app.openUrl(QStringLiteral("https://example.com/not-a-handoff"));
    ASSERT_TRUE(app.pendingHandoff());
    EXPECT_EQ(app.pendingHandoff()->projectSlug(), QStringLiteral("beta"));
    clock.advance(1s);
    ASSERT_TRUE(startup.fake());
    ASSERT_EQ(startup.fake()->handoffs.size(), 1u);
    EXPECT_EQ(startup.fake()->handoffs.front().projectSlug(), QStringLiteral("beta"));
    // The waiting place is emptied on delivery, so the same handoff cannot be applied a second
    // time.
    EXPECT_FALSE(app.pendingHandoff());

    // Once ready, a handoff goes straight through.
    app.openUrl(handoffA);
    EXPECT_FALSE(app.pendingHandoff());
    ASSERT_EQ(startup.fake()->handoffs.size(), 2u);
    // The scheme matches, but this is a pair link and not an open link, so the count of handoffs
    // stays at 2.
    app.openUrl(QStringLiteral("vantra://pair?url=x"));
    EXPECT_EQ(startup.fake()->handoffs.size(), 2u);
}

// The script holds one outcome, so the first run is blocked and the second, started by the retry,
// succeeds.
TEST_F(AppTest, BlockedUntilTheOwnerTriesAgain)
{
    startup.outcomes = {DesktopStartupIssue::invalidStorage};
    app.launch();
    clock.advance(1s);
    EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::invalidStorage));
    DesktopStartupView* screen = app.mainWindow()->content()->startupView();
    EXPECT_TRUE(screen->issueBlock()->isVisible());
    EXPECT_EQ(screen->issueTitle()->text(), QStringLiteral("Your saved workspace needs recovery"));
    EXPECT_TRUE(screen->showInFolderButton()->isVisible());
    EXPECT_FALSE(app.mainWindow()->refreshAllAction()->isEnabled());
    // QAction ignores trigger() while it is disabled, so this press must pass without effect;
    // there is no coordinator yet that could refresh.
    app.mainWindow()->refreshAllAction()->trigger();

    // The ways out.
    screen->showInFolderButton()->click();
    // The services only record what they are asked to open, so the test can compare the folder
    // with the start-up's own.
    EXPECT_EQ(services.folders, QStringList{startup.stateFolder()});
    screen->contactSupportButton()->click();
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened.front().scheme(), QStringLiteral("mailto"));

    // A handoff waits while blocked.
    app.openUrl(handoffA);
    EXPECT_TRUE(app.pendingHandoff());

    screen->retryButton()->click();
    // The press only asks for the retry; settling lets the second run begin without finishing it,
    // so the progress block can be seen on the same screen object.
    clock.settle();
    EXPECT_EQ(startup.runs, 2);
    EXPECT_TRUE(screen->progressBlock()->isVisible());
    // A second press while preparing starts nothing.
    app.mainWindow()->content()->retry();
    clock.advance(1s);
    EXPECT_EQ(startup.runs, 2);
    ASSERT_TRUE(startup.fake());
    EXPECT_TRUE(app.mainWindow()->content()->rootView()->isVisible());
    // The handoff taken while blocked survived the failed run and the retry, and reached the desk
    // once.
    EXPECT_EQ(startup.fake()->handoffs.size(), 1u);
    // The retry does not restore the local connection; the next start-up task will.
    EXPECT_EQ(startup.fake()->restores, 0);

    EXPECT_TRUE(app.mainWindow()->refreshAllAction()->isEnabled());
    app.mainWindow()->refreshAllAction()->trigger();
    EXPECT_EQ(startup.fake()->refreshes, 1);
}

// Three copies are made at three stages: while preparing, with two computers paired and none
// answering, and with one of the two answering. Each adds one entry to services.copied, so the
// indexes 0, 1 and 2 follow the stages.
TEST_F(AppTest, CopyDiagnosticsTellsWhatTheDeskKnows)
{
    app.launch();
    clock.settle();
    app.mainWindow()->copyDiagnosticsAction()->trigger();
    ASSERT_EQ(services.copied.size(), 1u);
    EXPECT_EQ(services.copied[0].split(u'\n').size(), 3);
    EXPECT_TRUE(services.copied[0].endsWith(QStringLiteral("Desk hasn’t finished starting.")));
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_TRUE(services.messages[0].startsWith(QStringLiteral("Diagnostics copied | Paste them into your email")));

    // Has to be set before the clock is advanced, because it fills in the coordinator that the
    // running preparation is about to hand over.
    startup.prepareCoordinator = [](FakeShellCoordinator& coordinator) {
        coordinator.paired_ = {studio, laptop};
    };
    clock.advance(1s);
    app.mainWindow()->copyDiagnosticsAction()->trigger();
    EXPECT_TRUE(services.copied[1].endsWith(
        QStringLiteral("This computer’s service: not set up\nComputers connected: 0 of 2")));

    FakeShellCoordinator& coordinator = *startup.fake();
    coordinator.lastUpdated_ = clock.wall().now();
    // The local host is now known but is not among those answering, which turns "not set up" into
    // "not connected". Only the laptop answers, out of two paired, hence 1 of 2.
    coordinator.localHost_ = studio.id;
    coordinator.answering_ = {laptop.id};
    app.mainWindow()->copyDiagnosticsAction()->trigger();
    EXPECT_TRUE(services.copied[2].endsWith(
        QStringLiteral("This computer’s service: not connected\nComputers connected: 1 of 2")));
    // Never a computer's name or address.
    for (const QString& text : services.copied) {
        EXPECT_FALSE(text.contains(QStringLiteral("Studio")));
        EXPECT_FALSE(text.contains(QStringLiteral("example")));
    }
}

TEST_F(AppTest, TheSettingsWindowIsADeskWindow)
{
    app.launch();
    clock.advance(1s);
    app.openSettings();
    clock.settle();
    FakeShellCoordinator& coordinator = *startup.fake();
    DeskWindowRegistration* registration = app.settingsWindow()->content()->settingsRegistration();
    ASSERT_TRUE(registration);
    // Copied by value before the window closes, so the later comparisons do not depend on the
    // registration still being there.
    const QUuid id = registration->windowID();
    EXPECT_EQ(coordinator.attached.back(), id);
    // Its designed size, within the room of the screen it opens on (the offscreen screen is 800×600;
    // the live scale table holds the designed size on a large screen).
    EXPECT_EQ(app.settingsWindow()->size(), WindowRoom::bounded(*app.settingsWindow(), DesktopSettingsWindow::fixedSize));

    app.settingsWindow()->close();
    clock.settle();
    // Comparing the whole list shows that closing detached this window once and nothing else.
    EXPECT_EQ(coordinator.detached, std::vector<QUuid>{id});
    // Opened again with its state kept: the same identity attaches again.
    app.openSettings();
    clock.settle();
    EXPECT_EQ(coordinator.attached.back(), id);
    // The last entry alone would also match if one opening attached twice; a count of 2 means one
    // attachment for each of the two openings.
    EXPECT_EQ(std::count(coordinator.attached.begin(), coordinator.attached.end(), id), 2);
}

TEST_F(AppTest, TheMainWindowIsThePelorinDeskWindow)
{
    app.launch();
    clock.advance(1s);
    DesktopMainWindow* window = app.mainWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pelorin Desk"));
    // The offscreen screen is smaller than the designed first size: the window and its smallest
    // size are held within the screen's room (the live scale table holds the designed sizes).
    const QSize room = WindowRoom::of(*window);
    // boundedTo() takes the smaller width and the smaller height, so a size equals its bounded
    // self only when neither side is too large. For example, 900x500 within 800x600 gives 800x500,
    // which differs and would fail.
    EXPECT_EQ(window->size().boundedTo(room), window->size()) << "past the screen's room " << room.width() << "x" << room.height();
    EXPECT_EQ(window->size().boundedTo(DesktopMainWindow::defaultSize), window->size());
    EXPECT_EQ(window->content()->minimumSize().boundedTo(DesktopMainWindow::minimumContentSize),
              window->content()->minimumSize());
    EXPECT_EQ(window->refreshAllAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    QStringList help;
    // Collects the texts in menu order, so the comparison below holds the order as well as the
    // wording.
    for (QAction* action : window->helpMenu()->actions())
        help << action->text();
    EXPECT_EQ(help, (QStringList{"Pelorin Desk Help", "Privacy Policy", "Contact Support",
                                 "Copy Support Email Address", "Copy Diagnostics"}));
    // The menu commands must act on the coordinator that the start-up produced, not on one of
    // their own.
    EXPECT_EQ(window->commands()->coordinator(), startup.coordinator());
}

// While the questions sheet is open the keys go to the sheet, yet the main window's shortcuts
// still have to work. Choosing a place also closes the sheet, whereas refreshing leaves it open.
TEST_F(AppTest, MenuShortcutsReachTheWindowThroughTheQuestionsSheet)
{
    startup.prepareCoordinator = [](FakeShellCoordinator& coordinator) { coordinator.paired_ = {studio}; };
    app.launch();
    clock.advance(1s);
    FakeShellCoordinator* coordinator = startup.fake();
    ASSERT_TRUE(coordinator);
    DesktopMainWindow* window = app.mainWindow();
    QDialog* sheet = window->content()->rootView()->sheet();

    struct Case {
        QKeyCombination keys;
        DeskPlace place;
    };
    // Each round starts at today. The second case also ends there, so its place check would pass
    // without the key doing anything; the closed sheet is what shows that the shortcut arrived.
    for (const Case& c : {Case{Qt::CTRL | Qt::ALT | Qt::Key_2, DeskPlace::work},
                          Case{Qt::CTRL | Qt::ALT | Qt::Key_1, DeskPlace::today},
                          Case{Qt::CTRL | Qt::ALT | Qt::Key_3, DeskPlace::settings}}) {
        // The sheet is opened again in each round because the shortcut before it closed it.
        coordinator->go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        clock.settle();
        ASSERT_TRUE(sheet->isVisible());
        // Qt matches shortcuts against the active window, so the sheet has to be active before the
        // key is sent; otherwise the test would not show that the key passes through it.
        QApplication::setActiveWindow(sheet);
        ASSERT_EQ(QApplication::activeWindow(), sheet);
        QTest::keyClick(sheet, c.keys.key(), c.keys.keyboardModifiers());
        clock.settle();
        EXPECT_EQ(coordinator->place(), c.place) << QKeySequence(c.keys).toString().toStdString();
        EXPECT_FALSE(coordinator->deskSheet());
        EXPECT_FALSE(sheet->isVisible());
    }

    // The File menu's commands too.
    coordinator->go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    clock.settle();
    QApplication::setActiveWindow(sheet);
    // Taken just before the key, so the check counts this press alone, whatever refreshed earlier.
    const int refreshes = coordinator->refreshes;
    QTest::keyClick(sheet, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(coordinator->refreshes, refreshes + 1);
    EXPECT_TRUE(sheet->isVisible());
}

// Keeps only the quit requests. A request without a source is stored as "-", so it still counts
// and cannot be mistaken for a named one.
struct QuitJournal : DeskQuitRecording {
    QStringList requests;
    void start(WallClock::time_point) override {}
    void recordQuitRequest(const std::optional<QString>& source, WallClock::time_point) override
    {
        requests << source.value_or(QStringLiteral("-"));
    }
    void recordTermination(WallClock::time_point) override {}
};

TEST_F(AppTest, ClosingTheLastWindowIsTheOwnersQuit)
{
    // Declared before the app that holds a pointer to it, so it outlives that app.
    QuitJournal quits;
    DesktopAppDelegate::Hooks hooks;
    hooks.quit = &quits;
    // A second app built from the same parts but with the journal hooked in. The fixture's own app
    // is not launched in this test.
    VantraDesktopApp recorded(VantraDesktopApp::Parts{startup,
                                                      DeskShellContext{screens, services, clock.wall(), &announcer},
                                                      OrdinaryDesktopContent::Appearance{appearance, scheme},
                                                      preferences,
                                                      hooks,
                                                      [](const char*) { return QString(); }});
    // Before the launch Qt's own rule stands and nothing is recorded.
    emit qGuiApp->lastWindowClosed();
    EXPECT_TRUE(quits.requests.isEmpty());

    recorded.launch(false);
    // A second launch must not listen twice: one signal below has to give one "menu" entry, not
    // two.
    recorded.launch(false);
    // The launch has switched off Qt's own rule, under which the application would quit without
    // the request being recorded.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // The signal is sent by hand, so no window has to be shown or closed.
    emit qGuiApp->lastWindowClosed();
    EXPECT_EQ(quits.requests, QStringList{QStringLiteral("menu")});
    // The setting belongs to the whole process, so Qt's default is put back for the tests that run
    // after this one.
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

} // namespace
} // namespace pelorin::test
