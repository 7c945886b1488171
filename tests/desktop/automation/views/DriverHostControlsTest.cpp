/*
 * Drives the host automation screen with clicks and key presses, then checks what it shows and
 * what it sends. The fixture joins a real driver store and runtime store to scripted doubles on
 * one virtual clock, so the delays a test needs pass without real waiting. A test sets its
 * answers, calls make() to build the stores and the screen, usually calls read() to fetch the
 * automation state, and then acts on a widget. Results are read from call counters in the doubles'
 * state, from the order of the panels and from the announcer.
 */
#include "desktop/automation/views/DriverHostControls.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/automation/views/DriverHostHeader.h"
#include "desktop/automation/views/DriverHostPanels.h"
#include "desktop/automation/views/DriverPanel.h"
#include "desktop/automation/views/DriverRecoveryPanel.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/ScriptedDriverRuntime.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/platform/support/QtPrinters.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Panel = DriverHostControlsState::Panel;

const Host hostStudio{QUuid(u"{6f1d2c3a-0000-4000-8000-0000000000aa}"_s), u"Studio"_s, u"https://studio.example:8443"_s};
const RuntimeIdentity launcher{u"h"_s, u"driver-control"_s, u"launcher"_s, u"boot-1"_s};

// The recovery setting is a map, and this fills just its "default" entry. The same shape serves as
// the status the driver reports and as its answer to a configuration write.
DriverConfig configWith(bool recovery)
{
    DriverConfig config;
    config.mode = DriverMode::manual;
    config.settleCrossGenerationRecovery = std::map<QString, bool>{{u"default"_s, recovery}};
    return config;
}

// The host id and base URL are those of hostStudio, the host the fixture's driver store is built
// for, so the saved operation belongs to the screen under test.
SavedRuntimeOperation openStart(const QString& id)
{
    SavedRuntimeOperation op;
    op.hostID = hostStudio.id;
    op.baseURL = hostStudio.baseURL;
    op.request.id = id;
    op.request.target = launcher;
    op.request.action = u"run.start"_s;
    op.request.expiresAt = 1'797'501'720'000.0;
    return op;
}

// The computer's runtime service whose receipt reads take a second on the virtual clock, so a
// check is still running when the owner clicks again.
class SlowReceipts final : public RuntimeServing {
public:
    SlowReceipts(test::RecordingRuntime remote, MonotonicClock& clock) : remote_(std::move(remote)), clock_(clock) {}

    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken cancel) const override
    {
        return remote_.runtimeStatus(std::move(cancel));
    }
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString> cursor,
                                                                               CancellationToken cancel) const override
    {
        return remote_.runtimeSessions(std::move(cursor), std::move(cancel));
    }
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after,
                                                                          CancellationToken cancel) const override
    {
        return remote_.runtimeEvents(after, std::move(cancel));
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id,
                                                                         CancellationToken cancel) const override
    {
        return slowRead(remote_, &clock_, std::move(id), std::move(cancel));
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken cancel) const override
    {
        return remote_.runtimeSubmit(std::move(operation), std::move(cancel));
    }

private:
    // Static, with the runtime and the id taken by value: the coroutine frame keeps its own
    // copies, so a read suspended in the sleep does not depend on the SlowReceipts object still
    // existing. The clock is just pointed to and must outlive the read.
    static QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> slowRead(test::RecordingRuntime remote,
                                                                          MonotonicClock* clock, QString id,
                                                                          CancellationToken cancel)
    {
        // The sleep comes before the read, so the read counter moves only once the clock has
        // passed the second.
        co_await clock->sleepFor(std::chrono::seconds(1), cancel);
        co_return co_await remote.runtimeReceipt(std::move(id), std::move(cancel));
    }

    test::RecordingRuntime remote_;
    MonotonicClock& clock_;
};

// The screen over a real driver store and runtime store (saved state in memory); the computer's
// driver answers what the test scripted, its runtime service records every post and read.
class DriverHostControlsTest : public ::testing::Test {
protected:
    // Scripts the driver but builds nothing, so a test can still replace the status or prepare
    // saved operations and receipts before it calls make().
    void SetUp() override
    {
        DriverRuntimeOptions options;
        options.launcher = launcher;
        options.release = u"1"_s;
        driver->state->options.value = options;
        driver->state->status.value = DriverStatus{configWith(false), std::nullopt};
    }

    void make(RuntimeSavedState saved = {})
    {
        // The saved state has to be in place before the runtime store that loads it is used; a
        // test that needs an unresolved operation passes it in here.
        persistence->loaded = std::move(saved);
        runtime = std::make_shared<RuntimeStore>(
            persistence,
            [this](const Host&) -> std::shared_ptr<RuntimeServing> {
                // The flag is looked at when the store asks for a service, not when make() runs,
                // so a test can switch to slow receipts later. Either way the service gets a copy
                // of remote, while the tests count on the original, so copies must share the state
                // behind it.
                if (slowReceipts)
                    return std::make_shared<SlowReceipts>(remote, clock.monotonic());
                return std::make_shared<test::RecordingRuntime>(remote);
            },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        store = std::make_unique<DriverRuntimeStore>(hostStudio, runtime, driver, clock.wall());
        screen = std::make_unique<DriverHostControls>(*store, services, announcer, clock.wall());
        screen->resize(720, 1200);
        // Qt reports a child as visible only when its ancestors are shown too, so the isVisible()
        // checks in the tests depend on this call.
        screen->show();
    }

    void read()
    {
        QCoro::waitFor(store->refresh(std::nullopt));
        clock.settle();
    }

    // Gives null when the operation has no check button. The tests ask again after each change
    // instead of keeping the old pointer, because the panel may have replaced the button.
    QPushButton* checkButton(const QString& id) const { return screen->operationsPanel()->checkButton(id); }

    // The order of the members matters. The clock comes first because the driver's initializer
    // uses it, and destruction runs in reverse, so the screen goes before the announcer, services
    // and stores it was built on, and the clock goes last.
    VirtualClock clock;
    std::shared_ptr<test::RecordingPersistence> persistence = std::make_shared<test::RecordingPersistence>();
    test::RecordingRuntime remote;
    bool slowReceipts = false;
    std::shared_ptr<test::ScriptedDriverRuntime> driver = std::make_shared<test::ScriptedDriverRuntime>(clock.monotonic());
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DriverRuntimeStore> store;
    test::RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    std::unique_ptr<DriverHostControls> screen;
};

TEST_F(DriverHostControlsTest, ShowingReadsNothingAndOnlyCheckAutomationReads)
{
    make();
    clock.settle();
    // Call counts cannot be negative, so a sum of zero proves that none of the three reads
    // happened.
    EXPECT_EQ(driver->state->options.calls + driver->state->status.calls + driver->state->runs.calls, 0);
    EXPECT_EQ(screen->header()->mode()->text(), u"Unverified"_s);
    EXPECT_TRUE(screen->header()->warning()->isVisible());
    // No options yet: the notice stands in for the four panels, the sent operations last.
    EXPECT_EQ(screen->order(), (std::vector<Panel>{Panel::optionsNotice, Panel::operations}));
    ASSERT_NE(screen->optionsNotice(), nullptr);
    EXPECT_EQ(screen->optionsNotice()->message(),
              u"Automation on Studio has not reported its accounts, profiles or runs yet."_s);

    screen->header()->refreshButton()->click();
    clock.settle();
    EXPECT_EQ(driver->state->options.calls, 1);
    EXPECT_EQ(screen->header()->mode()->text(), u"Manual"_s);
    EXPECT_FALSE(screen->header()->warning()->isVisible());
    EXPECT_EQ(screen->order(), (std::vector<Panel>{Panel::start, Panel::runs, Panel::accounts, Panel::profiles,
                                                   Panel::recovery, Panel::operations}));
    EXPECT_TRUE(screen->frame(Panel::operations)->isVisible());
    // The notice object outlives its use: it has left the order and is hidden, yet the pointer is
    // still valid to ask.
    EXPECT_FALSE(screen->optionsNotice()->isVisible());
}

TEST_F(DriverHostControlsTest, ReturnInTheRecoveryConfirmationKeepsItOffAndSendsNothing)
{
    make();
    read();
    QCheckBox* toggle = screen->recoveryPanel()->toggle();
    ASSERT_TRUE(toggle->isVisible());
    ASSERT_TRUE(toggle->isEnabled());

    toggle->click();
    QMessageBox* box = screen->recoveryPanel()->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), u"Allow recovery after restarts?"_s);
    EXPECT_EQ(box->defaultButton()->text(), u"Don't allow recovery"_s);
    // A QCheckBox flips itself when clicked, so an unchecked box here means that the panel holds
    // back the new state while the question is open.
    EXPECT_FALSE(toggle->isChecked());

    // Return presses the default button, which was just checked to be the refusing one. Were the
    // default ever swapped, this key press would send the change, and the call count at the end
    // would show it.
    QTest::keyClick(box, Qt::Key_Return);
    clock.settle();
    EXPECT_EQ(screen->recoveryPanel()->confirmation(), nullptr);
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    ASSERT_NE(screen->recoveryPanel()->confirmation(), nullptr);
    QTest::keyClick(screen->recoveryPanel()->confirmation(), Qt::Key_Escape);
    clock.settle();

    // Checked once after both rounds, so it covers Return as well as Escape.
    EXPECT_EQ(driver->state->config.calls, 0);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(DriverHostControlsTest, AllowingRecoverySendsOneWrite)
{
    make();
    read();
    // This is the driver's answer to the write, set after read() so that the screen starts with
    // recovery off. It agrees with what is asked, and a confirmed change leaves the announcer
    // silent.
    driver->state->config.value = configWith(true);
    screen->recoveryPanel()->toggle()->click();
    ASSERT_NE(screen->recoveryPanel()->allowButton(), nullptr);
    screen->recoveryPanel()->allowButton()->click();
    clock.settle();

    EXPECT_EQ(driver->state->config.calls, 1);
    EXPECT_EQ(driver->state->recoveryAsked, true);
    EXPECT_TRUE(screen->recoveryPanel()->toggle()->isChecked());
    EXPECT_TRUE(announcer.announced().isEmpty());
}

TEST_F(DriverHostControlsTest, TurningRecoveryOffSendsAtOnceAndAnUnconfirmedChangeIsAnnounced)
{
    // Replaces the status from SetUp before the first read, so the toggle starts checked and the
    // click is a request to turn recovery off.
    driver->state->status.value = DriverStatus{configWith(true), std::nullopt};
    make();
    read();
    // The computer keeps answering "on".
    driver->state->config.value = configWith(true);
    QCheckBox* toggle = screen->recoveryPanel()->toggle();
    ASSERT_TRUE(toggle->isChecked());

    toggle->click();
    EXPECT_EQ(screen->recoveryPanel()->confirmation(), nullptr);
    clock.settle();

    EXPECT_EQ(driver->state->config.calls, 1);
    EXPECT_EQ(driver->state->recoveryAsked, false);
    // The request asked for false and the answer still says true, so the toggle returns to the
    // computer's value, and the mismatch produces the sentence, shown in the header and announced
    // exactly once.
    EXPECT_TRUE(toggle->isChecked());
    const QString sentence = u"The computer did not confirm the change to recovery after restarts."_s;
    EXPECT_EQ(screen->header()->errorText()->text(), sentence);
    EXPECT_TRUE(screen->header()->errorText()->isVisible());
    EXPECT_EQ(announcer.announced(), QStringList{sentence});
}

TEST_F(DriverHostControlsTest, CheckOriginalOperationOnlyRereadsByTheOriginalId)
{
    RuntimeSavedState saved;
    saved.operations = {openStart(u"op-start-1"_s)};
    make(saved);
    read();
    // Set only after read(): a slow receipt read during that first refresh would wait for a second
    // that read() never advances.
    slowReceipts = true;

    // Open: the sent operations stand right under the header.
    ASSERT_FALSE(screen->order().empty());
    EXPECT_EQ(screen->order().front(), Panel::operations);
    QPushButton* check = checkButton(u"op-start-1"_s);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), u"Check original operation"_s);

    // The refresh may already have read this receipt, so the test compares with the count before
    // the click instead of expecting a fixed number.
    const int readsBefore = remote.state->reads[u"op-start-1"_s];
    check->click();
    // A second click while the first check runs starts nothing.
    QPushButton* again = checkButton(u"op-start-1"_s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), u"Checking\u2026"_s);
    EXPECT_FALSE(again->isEnabled());
    again->click();
    // click() does nothing on a disabled button, so it cannot show whether the handler itself
    // refuses a repeat. Invoking the signal directly goes past the disabled state and reaches the
    // handler while the first check is still asleep.
    QMetaObject::invokeMethod(again, "clicked", Qt::DirectConnection, Q_ARG(bool, false));
    // Two seconds is more than the one second that the receipt read sleeps, so the first check is
    // sure to wake and finish.
    clock.advance(std::chrono::seconds(2));
    clock.settle();

    EXPECT_EQ(remote.state->reads[u"op-start-1"_s], readsBefore + 1);
    EXPECT_EQ(remote.state->totalPosts(), 0);
    EXPECT_TRUE(screen->checking().empty());
    // The read failed (the computer never took it): still unconfirmed, offered again, with the note.
    QPushButton* after = checkButton(u"op-start-1"_s);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->isEnabled());
    EXPECT_EQ(after->text(), u"Check original operation"_s);
    EXPECT_EQ(screen->order().front(), Panel::operations);
}

TEST_F(DriverHostControlsTest, AResolvedOperationMovesTheSentOperationsToTheEnd)
{
    RuntimeSavedState saved;
    saved.operations = {openStart(u"op-start-2"_s)};
    // The receipt is scripted before the stores exist, so whichever read comes first finds the
    // operation completed.
    remote.state->receipts.emplace(u"op-start-2"_s,
                                   RuntimeReceipt{u"op-start-2"_s, launcher, u"run.start"_s,
                                                  RuntimeOperationState::completed, std::nullopt, JSONValue(), 0, 0});
    make(saved);
    // Before any read the saved operation counts as unresolved, which puts its panel in front; the
    // later checks show the same panel at the back.
    EXPECT_EQ(screen->order().front(), Panel::operations);
    read();
    screen->render();
    // The runtime store's own refresh or the check reads the receipt; either way it settles once.
    if (QPushButton* check = checkButton(u"op-start-2"_s)) {
        check->click();
        clock.settle();
    }
    EXPECT_EQ(screen->order().back(), Panel::operations);
    // Guards against the panel being added at the end while its old place in front is kept.
    EXPECT_EQ(std::count(screen->order().begin(), screen->order().end(), Panel::operations), 1);
    EXPECT_EQ(checkButton(u"op-start-2"_s), nullptr);
    EXPECT_EQ(remote.state->totalPosts(), 0);
}

} // namespace
} // namespace pelorin
