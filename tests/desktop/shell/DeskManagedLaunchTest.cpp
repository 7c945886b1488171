/*
 * Drives the new session sheet and the wait that follows it from outside: a test raises the
 * request on the coordinator, or reports a created session directly, then reads the sheet, the
 * window's widgets and the coordinator's location. open() has to run before the coordinator or the
 * launch is used, as it builds both. The wait is timed by a clock the tests advance by hand, and
 * it ends when the inventory announces a session with the created identity.
 */
#include "design/DesktopEmpty.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// A desk window over a coordinator of recording fakes: File › New Zorevu Session and the wait
// for a session the sheet handed over.
class DeskManagedLaunchTest : public CoordinatorHarness {
protected:
    // The coordinator is built first because the launch takes a reference to it. The window is
    // shown as well, since a hidden one would leave requests alone.
    void open()
    {
        build();
        window.resize(640, 480);
        window.show();
        launch = new DeskManagedLaunch(*coordinator, [] { return std::optional<QUuid>(); }, announcer, window);
    }

    // The identity used both for the handover and for the later report, so that the two match. A
    // test that needs a stranger changes only the third part, native-1 to native-2.
    RuntimeIdentity created() const { return {u"hx"_s, u"managed-zorevu"_s, u"native-1"_s, u"g1"_s}; }

    // Builds a session as the inventory would list it, with the identity present twice: in its
    // runtime record and as an alias made of "runtime:" and the identity's id.
    UnifiedSession reported(const RuntimeIdentity& identity) const
    {
        UnifiedSession session;
        session.host = alpha;
        RuntimeSession record;
        record.identity = identity;
        session.runtimeRecords = {record};
        session.aliases = {u"runtime:"_s + identity.id()};
        return session;
    }

    // Empty both when the title does not exist and when it is hidden. Visibility is taken relative
    // to the window, so the answer does not depend on whether the window itself is shown.
    QString waitingTitle() const
    {
        auto* title = window.findChild<PelorinText*>(u"sessions.waiting.created.title"_s);
        return title && title->isVisibleTo(&window) ? title->text() : QString();
    }

    QWidget window;
    RecordingAnnouncer announcer;
    DeskManagedLaunch* launch = nullptr;
};

TEST_F(DeskManagedLaunchTest, ANewSessionRequestIsConsumedAndOpensOneWindowModalSheet)
{
    open();
    coordinator->setNewSessionRequested(true);
    // The flag is down again as soon as the setter returns: the launch takes the request within
    // that call.
    EXPECT_FALSE(coordinator->newSessionRequested());
    ASSERT_NE(launch->sheet(), nullptr);
    EXPECT_EQ(launch->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(launch->sheet()->isVisible());

    // A second request while the sheet is open is consumed too, rather than left raised to open
    // another sheet later.
    coordinator->setNewSessionRequested(true);
    EXPECT_FALSE(coordinator->newSessionRequested());
    EXPECT_EQ(window.findChildren<QDialog*>().size(), 1) << "an open sheet stays the only one";
}

TEST_F(DeskManagedLaunchTest, AHiddenWindowLeavesTheRequestToAVisibleOne)
{
    open();
    window.hide();
    coordinator->setNewSessionRequested(true);
    // The request stays raised, since a launch whose window is hidden neither opens a sheet nor
    // clears the flag.
    EXPECT_TRUE(coordinator->newSessionRequested());
    EXPECT_EQ(launch->sheet(), nullptr);
}

// File › New Zorevu Session moves the window to Work's sessions as its sheet opens; the sheet closed
// without starting anything leaves the window where the command found it, unless the owner took it
// elsewhere meanwhile or the sheet did not come from the command.
TEST_F(DeskManagedLaunchTest, ASheetClosedUnusedLeavesTheWindowWhereTheCommandFoundIt)
{
    // A location names only the pane that belongs to its place: a work pane for Work, a settings
    // pane for Settings, neither for Today.
    const DeskLocation terminal{DeskPlace::work, DeskWorkPane::terminal, std::nullopt, std::nullopt};
    const DeskLocation automation{DeskPlace::settings, std::nullopt, DeskSettingsPane::automation, std::nullopt};
    const DeskLocation sessions{DeskPlace::work, DeskWorkPane::sessions, std::nullopt, std::nullopt};
    const DeskLocation today{DeskPlace::today, std::nullopt, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        DeskLocation from;
        bool fromTheCommand;
        std::function<void()> meanwhile;
        DeskLocation after;
    } rows[] = {
        {"from a terminal", terminal, true, [] {}, terminal},
        {"from Settings", automation, true, [] {}, automation},
        {"the owner went to Today meanwhile", terminal, true, [&] { coordinator->go(today); }, today},
        {"a session was handed over", terminal, true, [&] { launch->created(alpha, created()); }, sessions},
        {"not opened by the command", terminal, false, [] {}, sessions},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one launch, so a wait begun by the handover row must not reach the next
        // one.
        launch->stopWaiting();
        coordinator->go(row.from);
        // These steps stand for the menu command: from the starting place to Work's sessions, then
        // the request that opens the sheet.
        coordinator->go(sessions);
        coordinator->setNewSessionRequested(true);
        ASSERT_NE(launch->sheet(), nullptr);
        // Tells the launch where to return to, once the sheet is open. The last row leaves this
        // out and so stays at the sessions, although it began at the terminal too.
        if (row.fromTheCommand)
            launch->cameFrom(row.from);
        row.meanwhile();
        launch->sheet()->reject();
        // Lets events queued by the closing run before the location is read.
        QCoreApplication::processEvents();
        // The coordinator has a work pane and a settings pane to report whatever the place, so
        // only the current place's pane is copied. Otherwise a return to Settings could differ
        // from the expected location by a work pane that is not on show.
        const DeskLocation now{coordinator->place(),
                               coordinator->place() == DeskPlace::work ? std::optional(coordinator->workPane())
                                                                        : std::nullopt,
                               coordinator->place() == DeskPlace::settings
                                   ? std::optional(coordinator->settingsPane())
                                   : std::nullopt,
                               coordinator->deskSheet()};
        EXPECT_EQ(now, row.after);
        EXPECT_EQ(launch->sheet(), nullptr);
    }
}

TEST_F(DeskManagedLaunchTest, WaitsForTheCreatedSessionTimesOutAndStillSelectsItLater)
{
    open();
    launch->created(alpha, created());
    ASSERT_TRUE(launch->waitingFor());
    EXPECT_EQ(waitingTitle(), u"Waiting for the created session"_s);
    EXPECT_EQ(window.findChild<PelorinText*>(u"sessions.waiting.created.message"_s)->text(),
              u"Your new Zorevu session was created on Alpha. It appears here as soon as that computer reports it; no other session is selected in its place."_s);
    EXPECT_EQ(window.findChild<QPushButton*>(u"sessions.waiting.tryAgain"_s), nullptr);

    // Stops one second short of the limit; the next advance of two seconds ends one second past
    // it.
    clock.advance(DeskManagedLaunch::createdWait - std::chrono::seconds(1));
    EXPECT_FALSE(launch->waitingFor()->timedOut);
    EXPECT_TRUE(announcer.announced().isEmpty());
    clock.advance(std::chrono::seconds(2));
    // Timing out changes the title, announces it once and offers another try, but the launch still
    // waits for the same session.
    ASSERT_TRUE(launch->waitingFor());
    EXPECT_TRUE(launch->waitingFor()->timedOut);
    EXPECT_EQ(waitingTitle(), u"The session didn\u2019t appear"_s);
    EXPECT_EQ(announcer.announced(), QStringList{DeskManagedLaunch::timedOutAnnouncement()});
    ASSERT_NE(window.findChild<QPushButton*>(u"sessions.waiting.tryAgain"_s), nullptr);

    // A session of another identity is not taken for it.
    factory->inventory->sessions = {reported({u"hx"_s, u"managed-zorevu"_s, u"native-2"_s, u"g1"_s})};
    // The list above is written straight into the fake, so the launch hears of it through this
    // announcement.
    factory->inventory->announce();
    EXPECT_TRUE(launch->waitingFor());

    // The right session is added behind the stranger, so picking the first one listed would fail
    // the test.
    factory->inventory->sessions.push_back(reported(created()));
    factory->inventory->announce();
    EXPECT_FALSE(launch->waitingFor());
    EXPECT_FALSE(launch->waitingPane()->isVisibleTo(&window));
    EXPECT_EQ(coordinator->place(), DeskPlace::work);
    EXPECT_EQ(coordinator->workPane(), DeskWorkPane::sessions);
    ASSERT_TRUE(coordinator->currentSession());
    EXPECT_EQ(coordinator->currentSession()->id(), reported(created()).id());
}

TEST_F(DeskManagedLaunchTest, TryAgainOpensTheSheetAgainAndTheWaitGoesOn)
{
    open();
    launch->created(alpha, created());
    // The button is there only once the wait has timed out, so the clock has to pass the limit
    // first.
    clock.advance(DeskManagedLaunch::createdWait + std::chrono::seconds(1));
    auto* retry = window.findChild<QPushButton*>(u"sessions.waiting.tryAgain"_s);
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_NE(launch->sheet(), nullptr);
    EXPECT_TRUE(launch->waitingFor()) << "the pending session stays until a new one is created";
}

TEST_F(DeskManagedLaunchTest, AComputerNoLongerPairedDropsTheWaitWithoutAMessage)
{
    open();
    // Id and address are those of the paired computer and only the name differs, yet the launch
    // does not take it for that computer and drops the wait at once.
    const Host renamed{alpha.id, u"Alpha (old)"_s, alpha.baseURL};
    launch->created(renamed, created());
    EXPECT_FALSE(launch->waitingFor());
    EXPECT_FALSE(launch->waitingPane()->isVisibleTo(&window));
    EXPECT_TRUE(announcer.announced().isEmpty());
}

} // namespace
} // namespace pelorin::test
