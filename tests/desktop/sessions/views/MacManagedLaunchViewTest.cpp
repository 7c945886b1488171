/*
 * Drives the real view and its binder offscreen, with a recording runtime and a virtual clock in
 * place of a network and real time. The fixture's open builds the sheet, pick and ready act as the
 * user would, and settle runs waiting work and brings the result to the view. Tests then read the
 * widgets and the counters for option reads, posts and dismissals. The view and the binder are
 * null until open has run, so it comes first, and anything the first load should find has to be
 * set before it.
 */
#include "client/core/async/VirtualClock.h"
#include "design/DesktopNotice.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/sessions/views/MacManagedLaunchBinder.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::RecordingPersistence;
using test::RecordingRuntime;

const Host sheetStudio{QUuid::fromString(u"7a1d3c5e-0000-4000-8000-00000000000a"_s), u"studio"_s,
                       u"https://studio.example:8443"_s};

RuntimeIdentity sheetLauncherIdentity()
{
    return {u"h"_s, u"managed-zorevu-launcher"_s, u"launcher"_s, u"boot-1"_s};
}

// This record in the runtime's session list is what lets the sheet offer a start: with the list
// cleared, Start is hidden and the unavailable text shows.
RuntimeSession sheetLauncher()
{
    RuntimeSession session;
    session.identity = sheetLauncherIdentity();
    session.metadata = JSONValue::objectOf({{u"actions"_s, JSONValue(JSONValue::Array{JSONValue(u"session.start"_s)})}});
    session.active = true;
    return session;
}

// The computer's launch options, as its managed runtime answers them.
class SheetOptionsReader final : public ManagedRuntimeServing {
public:
    // The count is shared because the binder's api callback makes a new reader on each call. A
    // plain member would start again at zero and be lost with its reader.
    explicit SheetOptionsReader(std::shared_ptr<int> reads) : reads_(std::move(reads)) {}

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override
    {
        ++*reads_;
        ManagedLaunchOptions options;
        // Only the second account brings a model list of its own, which lets a test pick
        // zorevu-fast there and then see the choice dropped on a change of account.
        options.accounts = {{u"default"_s, std::nullopt}, {u"work"_s, std::vector<QString>{u"zorevu-fast"_s}}};
        options.projects = {{u"desk"_s, u"Desk"_s}};
        options.models = {u"zorevu-large"_s};
        options.modelSelection = u"account"_s;
        co_return options;
    }
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity, std::optional<qint64>, CancellationToken) override
    {
        // Only the options matter to this sheet. The other calls fail instead of returning an
        // empty page, so that a use of them would not pass for a real answer.
        co_return Unexpected{GatewayFailure{}};
    }
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{}};
    }

private:
    std::shared_ptr<int> reads_;
};

class NoFolderChooser final : public FolderChooser {
public:
    // The same answer as a cancelled dialog, given at once, so no test can hang on a modal window.
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
};

// One paired computer with one launcher; the sheet made as a presenter makes it, shown offscreen.
class MacManagedLaunchViewTest : public ::testing::Test {
protected:
    MacManagedLaunchViewTest()
    {
        remote().sessions = {sheetLauncher()};
        // The lambda holds its own shared pointer to the same runtime that remote() reads, so a
        // test can change the sessions or count the posts after the store is made. The return type
        // is spelled out because the captured pointer has the derived type.
        runtime = std::make_shared<RuntimeStore>(
            std::make_shared<RecordingPersistence>(),
            [api = runtimeAPI](const Host&) -> std::shared_ptr<RuntimeServing> { return api; }, clock.monotonic());
        // Wall time and monotonic time come from one virtual clock, so the two cannot drift apart.
        runtime->setWallClock(clock.wall());
    }

    void open(std::vector<Host> paired = {sheetStudio}, std::optional<QUuid> preset = sheetStudio.id)
    {
        paired_ = std::move(paired);
        MacManagedLaunchBinder::Inputs inputs;
        // The list and the revision are read through this on each call, not copied, so a test can
        // change the member and have the next update see it.
        inputs.desk.pairedHosts = [this] { return paired_; };
        inputs.desk.runtime = runtime;
        inputs.desk.connectionRevision = [this] { return revision; };
        inputs.desk.token = [](const QUuid&) { return std::optional(u"token"_s); };
        inputs.desk.driver = [](const QUuid&) -> DriverRuntimeStore* { return nullptr; };
        inputs.desk.screenAppeared = [](QUuid) -> QCoro::Task<> { co_return; };
        inputs.desk.screenDisappeared = [](const QUuid&) {};
        inputs.desk.wall = &clock.wall();
        inputs.api = [reads = optionReads](const Host&) -> std::shared_ptr<ManagedRuntimeServing> {
            return std::make_shared<SheetOptionsReader>(reads);
        };
        // No computer is known as this one, so none of them counts as local.
        inputs.localHostID = [] { return std::optional<QUuid>(); };
        inputs.onCreated = [this](const Host& host, const RuntimeIdentity& target) {
            created.push_back({host, target});
        };
        inputs.hostID = preset;
        inputs.dismiss = [this] { ++dismissed; };
        view = std::make_unique<MacManagedLaunchView>();
        // The inputs are moved away here, so every callback has to be set before this line.
        binder = new MacManagedLaunchBinder(*view, std::move(inputs), chooser, announcer);
        view->resize(520, 720);
        view->show();
        settle();
    }

    // The order matters: the clock lets waiting tasks finish, Qt then delivers the events they
    // posted, and the update comes last so that the view shows what both have changed.
    void settle()
    {
        clock.settle();
        QCoreApplication::processEvents();
        binder->update();
    }

    // Chooses by the key stored with a row and not by its label or place, so a reordered list does
    // not break a test. A failed ASSERT leaves only this helper, and the test goes on.
    void pick(QComboBox* picker, const QString& key)
    {
        const int index = picker->findData(key);
        ASSERT_GE(index, 0) << key.toStdString();
        picker->setCurrentIndex(index);
        // Qt emits activated only when a user picks a row, not on setCurrentIndex, so the signal
        // is sent by hand.
        emit picker->activated(index);
        settle();
    }

    void ready()
    {
        // Account and project go first: the message field is disabled until both are chosen, and
        // its text is kept as the draft of that pair.
        pick(view->accountPicker(), u"default"_s);
        pick(view->projectPicker(), u"desk"_s);
        view->promptField()->setPlainText(u"Fix the build"_s);
        settle();
    }

    RecordingRuntime::State& remote() { return *runtimeAPI->state; }

    // Declared first and so destroyed last, because the runtime store and the sheet use its
    // clocks.
    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> runtimeAPI = std::make_shared<RecordingRuntime>();
    std::shared_ptr<RuntimeStore> runtime;
    std::shared_ptr<int> optionReads = std::make_shared<int>(0);
    std::vector<Host> paired_;
    qint64 revision = 1;
    NoFolderChooser chooser;
    RecordingAnnouncer announcer;
    std::unique_ptr<MacManagedLaunchView> view;
    MacManagedLaunchBinder* binder = nullptr;
    std::vector<std::pair<Host, RuntimeIdentity>> created;
    int dismissed = 0;
};

TEST_F(MacManagedLaunchViewTest, OpensOnThePresetComputerAndLoadsItsOptions)
{
    open();
    EXPECT_EQ(*optionReads, 1);
    EXPECT_EQ(view->computerPicker()->currentText(), u"studio"_s);
    // The prompt row and the two accounts of the reader. The ASSERT guards the item texts read
    // below.
    ASSERT_EQ(view->accountPicker()->count(), 3);
    EXPECT_EQ(view->accountPicker()->itemText(1), u"Your Zorevu login"_s);
    EXPECT_EQ(view->projectPicker()->itemText(1), u"Desk"_s);
    EXPECT_FALSE(view->promptField()->isEnabled()) << "no account or project yet";
    // isVisibleTo asks whether the widget would show if the sheet did, so the answer does not
    // depend on a real window on the screen.
    EXPECT_TRUE(view->startButton()->isVisibleTo(view.get())) << "the computer offers a launcher";
    EXPECT_FALSE(view->startButton()->isEnabled());
}

TEST_F(MacManagedLaunchViewTest, WithoutAPresetNothingLoadsUntilAComputerIsChosen)
{
    open({sheetStudio}, std::nullopt);
    EXPECT_EQ(*optionReads, 0);
    EXPECT_EQ(view->computerPicker()->currentIndex(), 0);
    EXPECT_FALSE(view->accountPicker()->isVisibleTo(view.get()));
    // A computer's row is keyed by its id in text form without braces; with braces the key would
    // not be found.
    pick(view->computerPicker(), sheetStudio.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(*optionReads, 1);
    EXPECT_TRUE(view->accountPicker()->isVisibleTo(view.get()));
}

TEST_F(MacManagedLaunchViewTest, ChoosingTheDefaultLoginShowsTheSharedPlanAndClearsTheModel)
{
    open();
    // The account with its own model list goes first, as there has to be a chosen model for the
    // later change to clear.
    pick(view->accountPicker(), u"work"_s);
    ASSERT_TRUE(view->modelPicker()->isVisibleTo(view.get()));
    pick(view->modelPicker(), u"zorevu-fast"_s);
    EXPECT_EQ(binder->sheet().store().model(), u"zorevu-fast"_s);
    auto* shared = view->findChild<QWidget*>(u"managed.launch.sharedPlan"_s);
    EXPECT_FALSE(shared->isVisibleTo(view.get()));

    pick(view->accountPicker(), u"default"_s);
    EXPECT_FALSE(binder->sheet().store().model()) << "a new account starts on its default model";
    EXPECT_TRUE(shared->isVisibleTo(view.get()));
}

TEST_F(MacManagedLaunchViewTest, TheFirstMessageIsKeptAsTheDraftOfItsAccountAndProject)
{
    open();
    ready();
    EXPECT_EQ(binder->sheet().prompt(), u"Fix the build"_s);
    EXPECT_TRUE(view->startButton()->isEnabled());

    pick(view->accountPicker(), u"work"_s);
    // Drafts belong to a pair of account and project. Only the account changes here, and that is
    // enough for an empty field; going back brings the text again.
    EXPECT_EQ(view->promptField()->toPlainText(), QString()) << "another account has its own draft";
    EXPECT_FALSE(view->startButton()->isEnabled());
    pick(view->accountPicker(), u"default"_s);
    EXPECT_EQ(view->promptField()->toPlainText(), u"Fix the build"_s);

    view->promptField()->setPlainText(u"  \n "_s);
    settle();
    EXPECT_FALSE(view->startButton()->isEnabled()) << "a blank message starts nothing";
}

TEST_F(MacManagedLaunchViewTest, StartSendsOneSessionStartEvenWhenPressedAgain)
{
    open();
    ready();
    // The three presses follow each other without settle, so the first request has had no answer
    // when the others arrive. The sheet itself has to drop them, or the post count would be more
    // than one.
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    QTest::keyClick(view->promptField(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(remote().totalPosts(), 1);
    // The ASSERT keeps begin() from being read on an empty container.
    ASSERT_EQ(remote().receipts.size(), 1u);
    EXPECT_EQ(remote().receipts.begin()->second.action, u"session.start"_s);
    EXPECT_FALSE(view->startButton()->isEnabled()) << "the start is still open on the launcher";
}

TEST_F(MacManagedLaunchViewTest, ControlReturnStartsFromTheFirstMessage)
{
    open();
    ready();
    view->promptField()->setFocus();
    QTest::keyClick(view->promptField(), Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(remote().totalPosts(), 1);
    EXPECT_EQ(view->promptField()->toPlainText(), u"Fix the build"_s) << "the shortcut types no line break";
}

TEST_F(MacManagedLaunchViewTest, EscapeAndDoneCloseOnlyWhileNothingIsBeingSent)
{
    open();
    ready();
    QTest::keyClick(view->promptField(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(created.empty()) << "closing hands nothing over";

    // While a start is being sent the sheet cannot be closed.
    MacManagedLaunchViewState::State busy = view->state();
    // The state is set on the view directly, which avoids holding a request open. No settle
    // follows, because it calls the binder's update, which works from the binder's own facts and
    // not from this edited state.
    busy.doneEnabled = false;
    view->setState(busy);
    QTest::keyClick(view->promptField(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
    EXPECT_FALSE(view->doneButton()->isEnabled());
}

TEST_F(MacManagedLaunchViewTest, AConnectionChangeLoadsAgainAndKeepsTheChoice)
{
    open();
    pick(view->accountPicker(), u"work"_s);
    // The binder reads the revision through its callback, so the next update sees 2 instead of 1
    // and loads again. The read count goes from one to two, and the account must survive that
    // second load.
    ++revision;
    binder->update();
    settle();
    EXPECT_EQ(*optionReads, 2);
    EXPECT_EQ(view->accountPicker()->currentData().toString(), u"work"_s);
}

TEST_F(MacManagedLaunchViewTest, WithoutALauncherTheComputerSaysSoAndOffersNoStart)
{
    // Must come before open, since the constructor has already put a launcher in the list and open
    // runs the first load.
    remote().sessions.clear();
    open();
    auto* unavailable = view->findChild<QWidget*>(u"managed.launch.unavailable"_s);
    ASSERT_NE(unavailable, nullptr);
    EXPECT_TRUE(unavailable->isVisibleTo(view.get()));
    EXPECT_FALSE(view->startButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->checkButton()->isVisibleTo(view.get()));
}

} // namespace
} // namespace pelorin
