// The application delegate: the order of its steps at launch and quit, fixture mode, and where a
// tapped notification takes the desk.

#include "desktop/shell/DeskStartup.h"
#include "desktop/app/DesktopAppDelegate.h"
#include "client/core/async/VirtualClock.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"
#include "tests/desktop/shell/ReadyStartup.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// One journal for every hook, so the order across them shows.
struct Hooks : DeskLaunchRecording,
               DeskQuitRecording,
               DeskLoginLaunching,
               DeskUnfinishedSummaryNotice,
               DeskNotificationTaps,
               DeskApplicationPresence {
    // Arguments are written into the entry, as in "quitRequest:menu" or "login:1", so comparing
    // the list checks order and values at once.
    QStringList journal;
    bool loginItem = false;
    // Empty until a launch hands over its handler; a test then calls it in place of a real tap.
    std::function<void(const QString&)> tap;

    // A launch is expected to journal this twice. The entries are alike, so the journal does not
    // tell which record started first.
    void start(WallClock::time_point) override { journal << QStringLiteral("start"); }
    void recordQuitRequest(const std::optional<QString>& source, WallClock::time_point) override
    {
        // A request without a source reads "quitRequest:-", which keeps it apart from every named
        // source.
        journal << QStringLiteral("quitRequest:") + source.value_or(QStringLiteral("-"));
    }
    void recordTermination(WallClock::time_point) override { journal << QStringLiteral("termination"); }
    bool launchedAsLoginItem() const override { return loginItem; }
    QCoro::Task<> run(QPointer<DeskStartup>, bool hidden) override
    {
        journal << QStringLiteral("login:%1").arg(hidden);
        co_return;
    }
    void postAtQuit(WallClock::time_point) override { journal << QStringLiteral("unfinished"); }
    void requestOpen() override { journal << QStringLiteral("openSummary"); }
    void setTapHandler(std::function<void(const QString&)> handler) override
    {
        journal << QStringLiteral("taps");
        tap = std::move(handler);
    }
    void hide() override { journal << QStringLiteral("hide"); }
    void reveal() override { journal << QStringLiteral("reveal"); }
};

class AppDelegateTest : public testing::Test {
protected:
    // Replaces the delegate of any earlier call, so a reference from that call is dead afterwards.
    // The preference is only ever switched on here: passing false leaves a stored true in place,
    // and a loop over cases has to remove it itself.
    DesktopAppDelegate& make(bool fixture, bool startAtLogin)
    {
        if (startAtLogin)
            preferences.setValue(QString::fromLatin1(DesktopAppDelegate::startAtLoginKey), true);
        const QString value = fixture ? QStringLiteral("1") : QStringLiteral("0");
        delegate = std::make_unique<DesktopAppDelegate>(
            startup, preferences, clock.wall(),
            DesktopAppDelegate::Hooks{&hooks, &hooks, &hooks, &hooks, &hooks, &hooks},
            [value](const char* name) {
                // Answers for this one variable and gives an empty string for any other, so the
                // test's real environment plays no part. The value is captured by copy because the
                // delegate keeps the lookup after this function returns.
                return QLatin1String(name) == QLatin1String("RAVLIN_DESKTOP_TESTING") ? value : QString();
            });
        return *delegate;
    }

    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    ReadyStartup startup;
    FakeShellCoordinator coordinator;
    Hooks hooks;
    // Declared last and so destroyed first, while the startup, preferences, clock and hooks it was
    // given still exist.
    std::unique_ptr<DesktopAppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchStepsInOrder)
{
    struct Case {
        bool fixture;
        bool startAtLogin;
        bool loginItem;
        QStringList journal;
    };
    // Starting at login takes the preference, not just the login item: the first case has only the
    // item and runs nothing. With the preference but a start by hand, the run is told 0 and
    // nothing hides. With both, the app hides before the run is told 1.
    const std::vector<Case> cases{
        {false, false, true, {"start", "start", "taps"}},
        {false, true, false, {"start", "start", "taps", "login:0"}},
        {false, true, true, {"start", "start", "taps", "hide", "login:1"}},
        // On the fixture: the records start, but no taps are routed and nothing runs at login.
        {true, true, true, {"start", "start"}},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the journal and the stored preference of the case before
        // must go first.
        hooks.journal.clear();
        hooks.loginItem = c.loginItem;
        preferences.remove(QString::fromLatin1(DesktopAppDelegate::startAtLoginKey));
        make(c.fixture, c.startAtLogin).applicationDidFinishLaunching();
        // Lets work left for a later turn finish, so the journal is complete when compared.
        clock.settle();
        EXPECT_EQ(hooks.journal, c.journal) << hooks.journal.join(u',').toStdString();
    }
}

TEST_F(AppDelegateTest, QuitRecordsFlushesAndPostsTheUnfinishedNotice)
{
    startup.coordinator_ = &coordinator;
    DesktopAppDelegate& normal = make(false, false);
    EXPECT_TRUE(normal.applicationShouldTerminate(QStringLiteral("menu")));
    coordinator.calls.clear();
    normal.applicationWillTerminate();
    EXPECT_EQ(hooks.journal, (QStringList{"quitRequest:menu", "termination", "unfinished"}));
    // The count is never reset in this test: 1 here, 2 after the fixture's quit, and still 2 once
    // there is no coordinator.
    EXPECT_EQ(coordinator.flushes, 1);

    hooks.journal.clear();
    DesktopAppDelegate& fixture = make(true, false);
    fixture.applicationWillTerminate();
    // On the fixture the end is still recorded and flushed, but no unfinished notice is posted. No
    // quit request shows because this delegate was never asked.
    EXPECT_EQ(hooks.journal, (QStringList{"termination"}));
    EXPECT_EQ(coordinator.flushes, 2);

    // Without a coordinator there is nothing to flush, and the rest still happens.
    startup.coordinator_ = nullptr;
    hooks.journal.clear();
    make(false, false).applicationWillTerminate();
    EXPECT_EQ(hooks.journal, (QStringList{"termination", "unfinished"}));
    EXPECT_EQ(coordinator.flushes, 2);
}

TEST_F(AppDelegateTest, TheSessionsAskIsRecordedOnlyWhenTheAppEnds)
{
    // The journal is not cleared between the two looks, so atEnd repeats whatever atAsk already
    // held.
    struct Case {
        const char* name;
        std::function<void(DesktopAppDelegate&)> before;
        QStringList atAsk;
        QStringList atEnd;
    };
    const std::vector<Case> cases{
        // A logout that goes on ends the app: the end is the session's.
        {"logout", [](DesktopAppDelegate& d) { d.sessionMayEnd(); }, {}, {"quitRequest:session", "termination"}},
        // A cancelled logout leaves nothing; the owner's later quit is the owner's.
        {"cancelled, then the menu",
         [](DesktopAppDelegate& d) {
             d.sessionMayEnd();
             d.applicationShouldTerminate(QStringLiteral("menu"));
         },
         {"quitRequest:menu"},
         {"quitRequest:menu", "quitRequest:session", "termination"}},
        {"no session", [](DesktopAppDelegate&) {}, {}, {"termination"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.journal.clear();
        // Fixture mode keeps the "unfinished" entry out, which leaves only the quit records to
        // compare.
        DesktopAppDelegate& delegate = make(true, false);
        c.before(delegate);
        EXPECT_EQ(hooks.journal, c.atAsk) << hooks.journal.join(u',').toStdString();
        delegate.applicationWillTerminate();
        EXPECT_EQ(hooks.journal, c.atEnd) << hooks.journal.join(u',').toStdString();
    }
}

// An empty moved means the desk must stay where it is, not that the move goes unchecked.
struct TapCase {
    const char* identifier;
    bool withCoordinator;
    std::optional<DeskLocation> moved;
    bool openSummary;
};

class NotificationTapTest : public AppDelegateTest, public testing::WithParamInterface<TapCase> {};

TEST_P(NotificationTapTest, RoutesTheTapAndRevealsTheApp)
{
    const TapCase& c = GetParam();
    // The desk starts at Work, a place no case leads to, so each expected move is a real change.
    coordinator.place_ = DeskPlace::work;
    if (c.withCoordinator)
        startup.coordinator_ = &coordinator;
    make(false, false).applicationDidFinishLaunching();
    // Drops the launch's own entries, so the emptiness checked right after the tap speaks for the
    // tap alone.
    hooks.journal.clear();
    // Calling an empty std::function would throw, so a launch that set no handler fails here
    // instead.
    ASSERT_TRUE(hooks.tap);
    hooks.tap(QString::fromLatin1(c.identifier));
    // The tap returns at once; the desk moves on a later turn.
    EXPECT_TRUE(hooks.journal.isEmpty());
    EXPECT_TRUE(coordinator.moves.empty());
    clock.settle();
    if (c.moved) {
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(coordinator.moves.size(), 1u);
        EXPECT_EQ(coordinator.moves.front(), *c.moved);
    } else {
        EXPECT_TRUE(coordinator.moves.empty());
    }
    // Compared with the expected value both ways, so a summary opened without cause fails too.
    EXPECT_EQ(hooks.journal.contains(QStringLiteral("openSummary")), c.openSummary);
    // Revealing comes last, after any summary was asked for, and happens even when the identifier
    // leads nowhere.
    EXPECT_EQ(hooks.journal.last(), QStringLiteral("reveal"));
}

const DeskLocation questions{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions};
const DeskLocation today{DeskPlace::today};
const DeskLocation connection{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt};

// The ending decides: "questions.waiting.A1B2" leads to the questions sheet, while
// "questions.waiting" without one goes to the connection settings. Without a coordinator nothing
// moves, yet the unfinished summary is still opened.
INSTANTIATE_TEST_SUITE_P(
    Taps, NotificationTapTest,
    testing::Values(TapCase{"questions.waiting.A1B2", true, questions, false},
                    TapCase{"questions.waiting.A1B2", false, std::nullopt, false},
                    TapCase{"work.unfinished.summary", true, today, true},
                    TapCase{"work.unfinished.summary", false, std::nullopt, true},
                    TapCase{"questions.waiting", true, connection, false},
                    TapCase{"localService.startAtLogin.refused", true, connection, false},
                    TapCase{"something.else", false, std::nullopt, false}));

} // namespace
} // namespace pelorin::test
