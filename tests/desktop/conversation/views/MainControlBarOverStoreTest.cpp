// The main control bar bound to a real conversation store, offscreen: the hide rule, the count of
// bars on screen that keeps a Velka conversation's approvals read, the pickers' writes, attach,
// and the announcements it speaks only while it is on screen.

#include "desktop/conversation/views/MainVurezereztorBar.h"

#include "design/DesktopNotice.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/conversation/views/MainControlChoicesView.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

const char* barOndrelLauncher = R"({"actions":["ondrel.start"],"accounts":["a1","a2"],"capabilities":["effort"],
    "models":[{"id":"m1","efforts":{"a1":["low","high"]}},{"id":"m2"}]})";

HostedRuntimeSession ondrelLauncherRow()
{
    return hosted(studio, runtimeSession("ondrel-lead-launcher", "l", barOndrelLauncher));
}

HostedRuntimeSession leadRow()
{
    return hosted(studio, runtimeSession("ravlin-lead", "lead-s", leadMetadata));
}

// A window of its own, as the desk's column or sheet holds the pane.
struct BarWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MainVurezereztorBar* bar = nullptr;
};

class BarOverStore : public LeadConversationFixture {
protected:
    void TearDown() override
    {
        windows.clear();
        LeadConversationFixture::TearDown();
    }

    BarWindow& open()
    {
        BarWindow& w = windows.emplace_back();
        auto* column = new QVBoxLayout(w.window.get());
        w.bar = makeMainControlBar(*store, w.window.get(), announcer);
        column->addWidget(w.bar);
        w.window->resize(640, 400);
        w.window->show();
        return w;
    }

    // Runs the binders' queued updates of this turn.
    static void nextTurn() { QCoreApplication::sendPostedEvents(); }

    RecordingAnnouncer announcer;
    std::deque<BarWindow> windows;
};

TEST_F(BarOverStore, TheHideRuleTakesTheBarOffScreenAndOutOfTheCount)
{
    setRows({leadRow()});
    BarWindow& w = open();
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_FALSE(store->mainControlsVisible());

    setRows({ondrelLauncherRow()});
    nextTurn();
    EXPECT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(store->mainControlsVisible());
    EXPECT_TRUE(w.bar->choiceGrid()->isVisible());

    setRows({leadRow()});
    nextTurn();
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_FALSE(store->mainControlsVisible());

    // A notice alone brings it back, with only its captions.
    store->attachSelectedMain();
    nextTurn();
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(store->mainControlsVisible());
    ASSERT_TRUE(w.bar->startNotice());
    EXPECT_EQ(w.bar->startNotice()->objectName(), u"conversation.startNotice"_s);
    EXPECT_FALSE(w.bar->choiceGrid()->isVisibleTo(w.bar));
    EXPECT_FALSE(w.bar->stopButton()->isVisibleTo(w.bar));
}

TEST_F(BarOverStore, ABarLeavingKeepsTheCountWhileAnotherShows)
{
    setRows({leadRow(), ondrelLauncherRow()});
    BarWindow& first = open();
    BarWindow& second = open();
    ASSERT_TRUE(first.bar->isVisible() && second.bar->isVisible());
    EXPECT_TRUE(store->mainControlsVisible());

    // Its window closed: the other bar still shows the approvals.
    first.window->close();
    EXPECT_TRUE(store->mainControlsVisible());
    // The column turned into a sheet: the column's bar goes while the sheet's shows.
    first.window->show();
    delete second.bar;
    EXPECT_TRUE(store->mainControlsVisible());
    first.window->hide();
    EXPECT_FALSE(store->mainControlsVisible());
    first.window->show();
    EXPECT_TRUE(store->mainControlsVisible());
    first.window.reset();
    EXPECT_FALSE(store->mainControlsVisible());
}

TEST_F(BarOverStore, PickersWriteTheChoiceAndAttachAsksTheStore)
{
    setRows({ondrelLauncherRow()});
    BarWindow& w = open();
    MainControlChoiceGrid* grid = w.bar->choiceGrid();
    QComboBox* assistant = grid->assistant()->control();
    ASSERT_EQ(assistant->objectName(), u"conversation.main"_s);
    ASSERT_EQ(assistant->count(), 2);
    EXPECT_EQ(assistant->itemText(0), u"Choose an assistant"_s);

    emit assistant->activated(0);  // the placeholder chooses nothing
    EXPECT_FALSE(store->mainChoice());
    emit assistant->activated(1);
    ASSERT_TRUE(store->mainChoice());
    EXPECT_EQ(store->mainChoice()->sessionProvider, u"ondrel-lead"_s);
    EXPECT_EQ(store->hostSelection(), std::optional(studio.id));
    EXPECT_EQ(assistant->count(), 1);  // drawn again at once, without the placeholder

    QComboBox* account = grid->account()->control();
    emit account->activated(account->findData(u"a2"_s));
    EXPECT_EQ(store->mainChoice()->accountID, u"a2"_s);
    emit account->activated(account->findData(u"a1"_s));
    ASSERT_TRUE(grid->model()->isVisibleTo(w.bar));
    QComboBox* model = grid->model()->control();
    emit model->activated(model->findData(u"m1"_s));
    EXPECT_EQ(store->mainChoice()->modelID, u"m1"_s);

    ASSERT_TRUE(grid->effort()->isVisibleTo(w.bar));
    QComboBox* effort = grid->effort()->control();
    ASSERT_EQ(effort->objectName(), u"main.effort"_s);
    emit effort->activated(effort->findData(u"high"_s));
    EXPECT_EQ(store->mainChoice()->effortID, u"high"_s);
    EXPECT_EQ(effort->currentText(), u"High"_s);
    emit effort->activated(0);  // "Default"
    EXPECT_FALSE(store->mainChoice()->effortID);

    // Nothing of that conversation is reported yet: Attach shows and says so.
    ASSERT_TRUE(w.bar->attachButton()->isVisible());
    w.bar->attachButton()->click();
    EXPECT_EQ(store->startNotice(), u"This computer is not reporting that conversation. Nothing was attached."_s);
    EXPECT_EQ(w.bar->startNotice()->message(), *store->startNotice());

    // Once it is, Attach binds it and goes.
    auto main = runtimeSession("ondrel-lead", "main-1", R"({"state":"running","account":"a1"})");
    setRows({ondrelLauncherRow(), hosted(studio, main)});
    nextTurn();
    w.bar->attachButton()->click();
    ASSERT_TRUE(store->resolution().resolved());
    EXPECT_EQ(store->resolution().resolved()->session.identity.provider, u"ondrel-lead"_s);
    EXPECT_FALSE(w.bar->attachButton()->isVisibleTo(w.bar));
    // A running conversation shows no choice grid; this one offers no effort to change.
    nextTurn();
    EXPECT_FALSE(w.bar->choiceGrid()->isVisibleTo(w.bar));
    EXPECT_FALSE(w.bar->runningEffortField()->isVisibleTo(w.bar));
}

TEST_F(BarOverStore, AnnouncementsAreSpokenOnlyWhileTheBarIsOnScreen)
{
    setRows({leadRow(), ondrelLauncherRow()});
    store->attachSelectedMain();  // something to say before the bar shows
    const QString refused = *store->startNotice();
    BarWindow& w = open();
    EXPECT_TRUE(announcer.announced().isEmpty());

    // Each refusal is a new announcement, even in the same words.
    const auto stopped = started(store->stopSelectedMain(LeadConversationStore::StopConfirmationTarget{}));
    clock.settle();
    ASSERT_TRUE(stopped->done);
    const QString changed = u"The selected conversation changed. Stop was not sent."_s;
    EXPECT_EQ(announcer.announced(), QStringList{changed});
    nextTurn();
    EXPECT_EQ(announcer.announced(), QStringList{changed});  // the same value is not spoken twice
    const auto again = started(store->stopSelectedMain(LeadConversationStore::StopConfirmationTarget{}));
    clock.settle();
    EXPECT_EQ(announcer.announced(), (QStringList{changed, changed}));

    // Off screen it says nothing, and what changed meanwhile is not said when it comes back.
    w.window->hide();
    const auto hidden = started(store->stopSelectedMain(LeadConversationStore::StopConfirmationTarget{}));
    clock.settle();
    w.window->show();
    nextTurn();
    EXPECT_EQ(announcer.announced().size(), 2);
    EXPECT_FALSE(refused.isEmpty());
}

// A Velka conversation's pending approvals come only with its history, which is read without force
// only while a bar shows them.
class VelkaBarOverStore : public BarOverStore {
protected:
    void SetUp() override
    {
        runtimeAPI = [this](const Host&) { return service; };
        BarOverStore::SetUp();
        service->state->postState = RuntimeOperationState::completed;
        service->state->postResult = jsonOf(R"({"threadId":"vt","providerGeneration":"p1","turns":[],
                                                "truncated":false,"pendingApprovals":[]})");
        report("turn-1");
        store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
    }

    void report(const char* turn)
    {
        auto session = runtimeSession("velka-main", "main", R"({"state":"running","threadId":"vt","account":"va",
            "providerGeneration":"p1","actions":["turn.send","history.read","stop"]})");
        session.turnId = QString::fromUtf8(turn);
        service->state->status.hostId = session.identity.hostId;
        service->state->sessions = {session};
        const auto read = started(runtime->refresh(studio));
        clock.settle();
        ASSERT_TRUE(read->done);
    }

    int historyReads() const { return service->state->totalPosts(); }

    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
};

TEST_F(VelkaBarOverStore, TheBarComingOnScreenReadsOnceAndASecondBarKeepsReadsGoing)
{
    BarWindow& column = open();
    clock.settle();
    ASSERT_TRUE(column.bar->isVisible());
    EXPECT_EQ(historyReads(), 1);

    BarWindow& sheet = open();
    clock.settle();
    EXPECT_EQ(historyReads(), 1);  // nothing changed since the first read

    // The column's window closes while the sheet shows: a new turn is still read without force.
    column.window->close();
    report("turn-2");
    refresh();
    EXPECT_EQ(historyReads(), 2);

    // With no bar on screen only a forced refresh reads.
    sheet.window->close();
    report("turn-3");
    refresh();
    EXPECT_EQ(historyReads(), 2);
}

} // namespace
} // namespace pelorin::test
