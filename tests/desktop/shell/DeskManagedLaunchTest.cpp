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
    void open()
    {
        build();
        window.resize(640, 480);
        window.show();
        launch = new DeskManagedLaunch(*coordinator, [] { return std::optional<QUuid>(); }, announcer, window);
    }

    RuntimeIdentity created() const { return {u"hx"_s, u"managed-zorevu"_s, u"native-1"_s, u"g1"_s}; }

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
    EXPECT_FALSE(coordinator->newSessionRequested());
    ASSERT_NE(launch->sheet(), nullptr);
    EXPECT_EQ(launch->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(launch->sheet()->isVisible());

    coordinator->setNewSessionRequested(true);
    EXPECT_FALSE(coordinator->newSessionRequested());
    EXPECT_EQ(window.findChildren<QDialog*>().size(), 1) << "an open sheet stays the only one";
}

TEST_F(DeskManagedLaunchTest, AHiddenWindowLeavesTheRequestToAVisibleOne)
{
    open();
    window.hide();
    coordinator->setNewSessionRequested(true);
    EXPECT_TRUE(coordinator->newSessionRequested());
    EXPECT_EQ(launch->sheet(), nullptr);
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

    clock.advance(DeskManagedLaunch::createdWait - std::chrono::seconds(1));
    EXPECT_FALSE(launch->waitingFor()->timedOut);
    EXPECT_TRUE(announcer.announced().isEmpty());
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(launch->waitingFor());
    EXPECT_TRUE(launch->waitingFor()->timedOut);
    EXPECT_EQ(waitingTitle(), u"The session didn\u2019t appear"_s);
    EXPECT_EQ(announcer.announced(), QStringList{DeskManagedLaunch::timedOutAnnouncement()});
    ASSERT_NE(window.findChild<QPushButton*>(u"sessions.waiting.tryAgain"_s), nullptr);

    // A session of another identity is not taken for it.
    factory->inventory->sessions = {reported({u"hx"_s, u"managed-zorevu"_s, u"native-2"_s, u"g1"_s})};
    factory->inventory->announce();
    EXPECT_TRUE(launch->waitingFor());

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
    const Host renamed{alpha.id, u"Alpha (old)"_s, alpha.baseURL};
    launch->created(renamed, created());
    EXPECT_FALSE(launch->waitingFor());
    EXPECT_FALSE(launch->waitingPane()->isVisibleTo(&window));
    EXPECT_TRUE(announcer.announced().isEmpty());
}

} // namespace
} // namespace pelorin::test
