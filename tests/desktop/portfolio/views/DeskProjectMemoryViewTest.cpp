/*
 * Exercises the project memory view against sample scenes for what is visible, against a live
 * store for what presses do, and through its static functions for the texts. In the live tests an
 * answer is queued on the recording gateway first, then a load or a press makes the store ask for
 * it, and settling the virtual clock brings the result back into the view. The gateway keeps what
 * it was asked, so a test can compare the request as well as the screen. An answer has to be
 * queued before the action that needs it. The last test paints the scenes in both colour schemes
 * and checks that the images are not blank.
 */
#include "desktop/portfolio/views/DeskProjectMemoryView.h"

#include "design/PelorinScreen.h"
#include "design/PelorinText.h"
#include "desktop/portfolio/views/DeskProjectMemorySamples.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/portfolio/MemoryGateway.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin::memory_test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using memory_samples::SampleMemoryScene;
using memory_samples::sampleHost;
using memory_samples::sampleMemory;
using memory_samples::sampleProject;

// The first label under the view showing exactly this text, or null.
QLabel* labelWith(const QWidget& view, const QString& text)
{
    // Searches the whole tree below the view, hidden labels included, so finding a label does not
    // mean that it shows.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Asks whether the label would be visible if the view were, because these views are mostly never
// put on screen and isVisible would be false throughout. A missing label counts as not shown.
bool shows(const QWidget& view, const QString& text)
{
    const QLabel* label = labelWith(view, text);
    return label && label->isVisibleTo(&view);
}

// Finds a descendant by object name and type together. A wrong type gives null just as a wrong
// name does.
template <class W>
W* named(const QWidget& view, const QString& name)
{
    return view.findChild<W*>(name);
}

// The view over a store with a sample scene, drawn once.
struct SampleView {
    explicit SampleView(SampleMemoryScene scene)
        : store(memory_samples::sampleMemoryStore(scene)),
          view(std::make_unique<DeskProjectMemoryView>(sampleProject(), *store))
    {
    }

    // Declared before the view, which is built on it: members are initialised in this order and
    // destroyed in reverse, so the view goes first.
    std::unique_ptr<DeskProjectMemoryStore> store;
    std::unique_ptr<DeskProjectMemoryView> view;
};

// A view over a store whose computer is a recording gateway on a virtual clock.
class DeskProjectMemoryViewTest : public ::testing::Test {
protected:
    // The view refers to the store, so it goes first. The last settle lets work they left on the
    // clock run out while the clock and the gateway still exist.
    void TearDown() override
    {
        view.reset();
        store.reset();
        clock.settle();
    }

    // Queues one answer and runs a load to its end. The answer must come without a delay, since
    // settling does not move time forward. An envelope without memory still counts as a successful
    // read: the project simply has no brief yet.
    void loadWith(MemoryAnswer answer)
    {
        gateway->reads.push_back({std::move(answer)});
        auto outcome = test::started(store->load(sampleHost(), sampleProject().projectId));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }
    // The owner's press; what it starts runs to its end.
    void press(QAbstractButton* button)
    {
        ASSERT_TRUE(button);
        // Qt silently ignores click() on a disabled button, so without this check a test would
        // fail later and far from the cause. A failed ASSERT leaves only this helper, and the test
        // goes on.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
        clock.settle();
    }

    VirtualClock clock;
    // Order matters here: the gateway needs the clock, the store's factory copies the gateway
    // pointer, and the view needs the store.
    std::shared_ptr<MemoryGateway> gateway = std::make_shared<MemoryGateway>(clock);
    // Each host gets its own reading object, but they share one gateway, so all calls land in one
    // list in the order they were made. The lambda holds its own pointer to the gateway and does
    // not depend on the fixture.
    std::unique_ptr<DeskProjectMemoryStore> store = std::make_unique<DeskProjectMemoryStore>(
        [gateway = gateway](const Host& host) { return std::make_shared<RecordingMemoryReading>(gateway, host); });
    std::unique_ptr<DeskProjectMemoryView> view = std::make_unique<DeskProjectMemoryView>(sampleProject(), *store);
};

// ---- what shows ----------------------------------------------------------------------------------

TEST(DeskProjectMemoryViewStateTest, BeforeTheFirstReadOnlyTheFormShowsAndSaveWaits)
{
    SampleView sample(SampleMemoryScene::notRead);
    const QWidget& view = *sample.view;
    EXPECT_EQ(view.objectName(), u"projectMemory.section"_s);
    EXPECT_TRUE(shows(view, u"Project Brief & Goals"_s));
    // With no memory read there is no revision to name, so the tooltip repeats the title; with a
    // brief it gives the revision.
    EXPECT_EQ(sample.view->titleText()->toolTip(), u"Project Brief & Goals"_s);
    EXPECT_TRUE(named<QPushButton>(view, u"projectMemory.refresh"_s)->isEnabled());
    // The issue label exists from the start and is merely hidden, which is why it can be looked up
    // here.
    EXPECT_FALSE(named<QLabel>(view, u"projectMemory.issue"_s)->isVisibleTo(&view));
    // Not having read is different from having read that there is none: the sentence must wait for
    // an answer.
    EXPECT_FALSE(shows(view, u"No Project Brief has been recorded for this project."_s));
    EXPECT_FALSE(named<QLabel>(view, u"projectMemory.original"_s)->isVisibleTo(&view));
    EXPECT_TRUE(shows(view, u"Create original scope"_s));
    EXPECT_TRUE(sample.view->enforceSwitch()->isVisibleTo(&view));
    // The first entry of a project can only be its original scope, so there is no kind to pick yet
    // and the enforce switch stands there instead.
    EXPECT_FALSE(sample.view->kindPicker()->isVisibleTo(&view));
    EXPECT_TRUE(sample.view->advancedToggle()->isVisibleTo(&view));
    EXPECT_FALSE(sample.view->taskField()->isVisibleTo(&view));
    const auto* draft = named<QPlainTextEdit>(view, u"projectMemory.draft"_s);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->accessibleName(), u"Create original scope"_s);
    const auto* save = named<QPushButton>(view, u"projectMemory.save"_s);
    EXPECT_EQ(save->text(), u"Save original scope"_s);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(shows(view, u"History"_s));
}

TEST(DeskProjectMemoryViewStateTest, AProjectWithoutABriefSaysSoAndOffersToCreateIt)
{
    SampleView sample(SampleMemoryScene::noBrief);
    const QWidget& view = *sample.view;
    EXPECT_TRUE(shows(view, u"No Project Brief has been recorded for this project."_s));
    // The scene comes with the switch on and a draft typed in, so this also checks that a new view
    // takes both over from the store.
    EXPECT_TRUE(sample.view->enforceSwitch()->isChecked());
    EXPECT_EQ(named<QPlainTextEdit>(view, u"projectMemory.draft"_s)->toPlainText(),
              u"A booking site for the harbour's visitors."_s);
    // The read succeeded and the draft has text, which is what Save needs.
    EXPECT_TRUE(named<QPushButton>(view, u"projectMemory.save"_s)->isEnabled());
}

TEST(DeskProjectMemoryViewStateTest, ABriefShowsItsScopeGuardrailsGoalsAndHistory)
{
    SampleView sample(SampleMemoryScene::brief);
    const QWidget& view = *sample.view;
    // Built by the same sample function, so the expected texts follow the sample when it changes.
    const DeskProjectMemory memory = sampleMemory();
    EXPECT_EQ(sample.view->titleText()->toolTip(), u"Revision 7"_s);
    EXPECT_EQ(named<QLabel>(view, u"projectMemory.original"_s)->text(), memory.original.text);
    EXPECT_TRUE(shows(view, u"Required for future work on this project"_s));
    EXPECT_TRUE(shows(view, u"Guardrails"_s));
    const QLabel* guardrail = labelWith(view, memory.guardrails[0].text);
    ASSERT_TRUE(guardrail);
    // A guardrail names the revision in which it was recorded, 3, and not the memory's current 7.
    EXPECT_EQ(guardrail->toolTip(), u"Revision 3"_s);
    EXPECT_FALSE(shows(view, u"No goals recorded."_s));
    // Each goal has its own Record button, named with the goal's id, so one goal can be recorded
    // without touching the others.
    for (const auto& goal : memory.goals) {
        EXPECT_TRUE(shows(view, goal.text));
        EXPECT_TRUE(named<QPushButton>(view, u"projectMemory.goal.record."_s + goal.id));
    }
    EXPECT_TRUE(named<QPushButton>(view, u"projectMemory.olderGoals"_s)->isVisibleTo(&view));
    EXPECT_TRUE(shows(view, u"Add to project memory"_s));
    // Enforcing belongs to the original scope. Once that exists the switch gives way to the kind
    // picker.
    EXPECT_FALSE(sample.view->enforceSwitch()->isVisibleTo(&view));
    EXPECT_TRUE(sample.view->kindPicker()->isVisibleTo(&view));
    EXPECT_EQ(sample.view->kindPicker()->currentText(), u"Acceptance"_s);
    EXPECT_EQ(named<QPushButton>(view, u"projectMemory.save"_s)->text(), u"Append change"_s);

    EXPECT_TRUE(shows(view, u"History"_s));
    for (const auto& entry : memory.entries) {
        // The expected line comes from the view's own function with its default locale and time
        // zone, so the comparison holds on any machine. The exact wording is tested separately in
        // HistoryLines.
        const QLabel* line = labelWith(view, DeskProjectMemoryView::historyLine(entry));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->toolTip(), u"Revision "_s + QString::number(entry.revision));
    }
    EXPECT_TRUE(shows(view, u"Task T-42"_s));
    EXPECT_TRUE(shows(view, u"Commit 9f2c1ab"_s));
    EXPECT_TRUE(shows(view, u"Links https://studio.example/pr/42"_s));
    EXPECT_TRUE(sample.view->olderHistoryButton()->isVisibleTo(&view));
}

TEST(DeskProjectMemoryViewStateTest, AFailedRefreshShowsItsSentenceBesideTheBrief)
{
    SampleView sample(SampleMemoryScene::readFailed);
    const QWidget& view = *sample.view;
    const auto* issue = named<PelorinText>(view, u"projectMemory.issue"_s);
    ASSERT_TRUE(issue);
    EXPECT_TRUE(issue->isVisibleTo(&view));
    // Compared with the client error's own message, so the wording is kept in one place.
    EXPECT_EQ(issue->text(), DeskPortfolioClientError::unavailable().message());
    EXPECT_EQ(issue->colorRole(), PelorinColorRole::attention);
    // A failed refresh must not take away the brief that was read before.
    EXPECT_TRUE(named<QLabel>(view, u"projectMemory.original"_s)->isVisibleTo(&view));
    // Not loaded: nothing may be written against what may be stale.
    EXPECT_FALSE(named<QPushButton>(view, u"projectMemory.save"_s)->isEnabled());
}

TEST_F(DeskProjectMemoryViewTest, SaveFollowsTheDraftAndTheStoresBusyState)
{
    loadWith(DeskProjectMemoryEnvelope{});
    auto* save = named<QPushButton>(*view, u"projectMemory.save"_s);
    auto* draft = named<QPlainTextEdit>(*view, u"projectMemory.draft"_s);
    EXPECT_FALSE(save->isEnabled());
    // Only spaces and line breaks: a draft like this counts as empty and cannot be saved.
    draft->setPlainText(u"  \n \n"_s);
    clock.settle();
    EXPECT_FALSE(save->isEnabled());
    draft->setPlainText(u"A brief."_s);
    clock.settle();
    EXPECT_EQ(store->draft(), u"A brief."_s);
    EXPECT_TRUE(save->isEnabled());

    // The 100 ms delay keeps the save under way after settling, which is the only way to look at
    // the busy state here.
    gateway->saves.push_back({DeskProjectMemoryEnvelope{sampleMemory(1)}, 100ms});
    save->click();
    clock.settle();
    EXPECT_TRUE(store->busy());
    EXPECT_FALSE(save->isEnabled());
    // The answer arrives and brings revision 1, so the form turns from creating the scope to
    // appending. Save stays off, now because the draft was cleared and no longer because the store
    // is busy.
    clock.advance(100ms);
    EXPECT_EQ(save->text(), u"Append change"_s);
    EXPECT_TRUE(draft->toPlainText().isEmpty());
    EXPECT_FALSE(save->isEnabled());
}

TEST_F(DeskProjectMemoryViewTest, TheFormWritesEveryFieldIntoTheSave)
{
    loadWith(DeskProjectMemoryEnvelope{sampleMemory(7)});
    auto* kind = view->kindPicker();
    // Looked up by the stored key and not by the capitalised text on screen.
    kind->setCurrentIndex(kind->findData(u"guardrail"_s));
    // Choosing by code does not emit activated, so the signal is sent by hand as if the owner had
    // picked the item.
    emit kind->activated(kind->currentIndex());
    press(view->advancedToggle());
    EXPECT_TRUE(view->taskField()->isVisibleTo(view.get()));
    view->taskField()->setFocus();
    view->taskField()->insert(u"T-7"_s);
    view->commitField()->insert(u"c0ffee"_s);
    // One link on each line; the write carries them as a list of two, in the same order.
    view->linksField()->setPlainText(u"https://a.example\nhttps://b.example"_s);
    named<QPlainTextEdit>(*view, u"projectMemory.draft"_s)->setPlainText(u"No trackers."_s);
    clock.settle();

    gateway->saves.push_back({DeskProjectMemoryEnvelope{sampleMemory(8)}});
    press(named<QPushButton>(*view, u"projectMemory.save"_s));
    ASSERT_EQ(gateway->writes().size(), 1u);
    const DeskProjectMemoryWrite write = gateway->writes()[0];
    EXPECT_EQ(write.kind, u"guardrail"_s);
    EXPECT_EQ(write.text, u"No trackers."_s);
    EXPECT_EQ(write.taskId, u"T-7"_s);
    EXPECT_EQ(write.commitSha, u"c0ffee"_s);
    EXPECT_EQ(write.evidence, (std::vector<QString>{u"https://a.example"_s, u"https://b.example"_s}));
    // The write names the revision it was based on, 7 as loaded, and not the 8 that the answer
    // brings.
    EXPECT_EQ(write.expectedRevision, 7);
    // Accepted: the form is empty again and picks a goal.
    EXPECT_TRUE(view->taskField()->text().isEmpty());
    EXPECT_TRUE(view->linksField()->toPlainText().isEmpty());
    // The accepted save also drops the picked kind: "guardrail" falls back to "goal".
    EXPECT_EQ(kind->currentData().toString(), u"goal"_s);
}

TEST_F(DeskProjectMemoryViewTest, TheEnforceSwitchGoesWithTheOriginalScope)
{
    loadWith(DeskProjectMemoryEnvelope{});
    // One click turns the switch on, since it starts off in a store without memory.
    view->enforceSwitch()->click();
    EXPECT_TRUE(store->enforce());
    named<QPlainTextEdit>(*view, u"projectMemory.draft"_s)->setPlainText(u"The brief."_s);
    clock.settle();
    gateway->saves.push_back({DeskProjectMemoryEnvelope{sampleMemory(1)}});
    press(named<QPushButton>(*view, u"projectMemory.save"_s));
    ASSERT_EQ(gateway->writes().size(), 1u);
    // No kind was picked: with no brief recorded the save goes out as the original scope by
    // itself.
    EXPECT_EQ(gateway->writes()[0].kind, u"original"_s);
    EXPECT_EQ(gateway->writes()[0].enforce, true);
}

TEST_F(DeskProjectMemoryViewTest, RecordFollowsThePickedStatusPerGoal)
{
    loadWith(DeskProjectMemoryEnvelope{sampleMemory(7)});
    auto* booking = named<QPushButton>(*view, u"projectMemory.goal.record.g-booking"_s);
    auto* a11y = named<QPushButton>(*view, u"projectMemory.goal.record.g-a11y"_s);
    ASSERT_TRUE(booking && a11y);
    QComboBox* picker = view->goalPicker(u"g-booking"_s);
    ASSERT_TRUE(picker);
    // The picker starts at the status the goal already has, so there is nothing to record.
    EXPECT_EQ(picker->currentText(), u"Review"_s);
    EXPECT_FALSE(booking->isEnabled());

    // The pick belongs to one goal: the other keeps its button off and its picker at
    // "Outstanding".
    view->pickStatus(u"g-booking"_s, u"complete"_s);
    EXPECT_TRUE(booking->isEnabled());
    EXPECT_FALSE(a11y->isEnabled());
    EXPECT_EQ(view->goalPicker(u"g-a11y"_s)->currentText(), u"Outstanding"_s);
    // Picking the goal's present status again takes the offer back.
    view->pickStatus(u"g-booking"_s, u"review"_s);
    EXPECT_FALSE(booking->isEnabled());

    // The picker itself, as the owner uses it.
    picker->setCurrentIndex(picker->findData(u"blocked"_s));
    emit picker->activated(picker->currentIndex());
    view->pickStatus(u"g-a11y"_s, u"complete"_s);
    // Picks are kept by goal id, so the later pick for g-a11y does not overwrite this one.
    EXPECT_EQ(view->goalStatuses().at(u"g-booking"_s), u"blocked"_s);
    EXPECT_EQ(view->goalStatuses().at(u"g-a11y"_s), u"complete"_s);
    EXPECT_TRUE(booking->isEnabled());

    DeskProjectMemory after = sampleMemory(8);
    // The answer has to carry the new status, because the view compares the pick with what the
    // store now holds.
    after.goals[0].status = u"blocked"_s;
    gateway->saves.push_back({DeskProjectMemoryEnvelope{after}});
    press(booking);
    // Two goals have a changed pick, yet one press writes only the goal whose button was pressed.
    ASSERT_EQ(gateway->writes().size(), 1u);
    EXPECT_EQ(gateway->writes()[0].goalId, u"g-booking"_s);
    EXPECT_EQ(gateway->writes()[0].status, u"blocked"_s);
    // The goal now has the picked status: nothing more to record; the pick stays.
    EXPECT_FALSE(booking->isEnabled());
    EXPECT_EQ(view->goalStatuses().at(u"g-booking"_s), u"blocked"_s);
    EXPECT_TRUE(shows(*view, u"Blocked"_s));
}

TEST_F(DeskProjectMemoryViewTest, RefreshAndOlderPagesAskTheStore)
{
    loadWith(DeskProjectMemoryEnvelope{sampleMemory(7)});
    // Refresh and older history both take their answers from reads, while older goals use
    // goalPages. Each answer is queued just before the press that uses it, so the two kinds of
    // read cannot be mixed up.
    gateway->reads.push_back({DeskProjectMemoryEnvelope{sampleMemory(7)}});
    press(named<QPushButton>(*view, u"projectMemory.refresh"_s));
    gateway->goalPages.push_back({DeskProjectMemoryEnvelope{sampleMemory(7)}});
    press(named<QPushButton>(*view, u"projectMemory.olderGoals"_s));
    DeskProjectMemory older = sampleMemory(7);
    older.entries = {memory_samples::sampleEntry(4, QString(), u"Older"_s)};
    // Without a cursor there is no further page, which is what hides the button at the end of the
    // test.
    older.nextBefore.reset();
    gateway->reads.push_back({DeskProjectMemoryEnvelope{older}});
    press(view->olderHistoryButton());

    // The first of the four calls is the one made by loadWith, so the presses start at index 1.
    ASSERT_EQ(gateway->calls.size(), 4u);
    EXPECT_EQ(gateway->calls[1].kind, MemoryCall::Kind::read);
    // Refresh and older history are the same kind of call. Only the cursor tells them apart: none
    // here, 5 for the older page below.
    EXPECT_FALSE(gateway->calls[1].before);
    EXPECT_EQ(gateway->calls[2].kind, MemoryCall::Kind::goals);
    // Goals page with a cursor of their own, 2 in the sample, separate from the history's 5.
    EXPECT_EQ(gateway->calls[2].before, 2);
    EXPECT_EQ(gateway->calls[3].kind, MemoryCall::Kind::read);
    EXPECT_EQ(gateway->calls[3].before, 5);
    EXPECT_EQ(gateway->calls[3].host, sampleHost());
    EXPECT_TRUE(shows(*view, u"Older"_s));
    EXPECT_FALSE(view->olderHistoryButton()->isVisibleTo(view.get()));
}

TEST_F(DeskProjectMemoryViewTest, EmptyListsSayWhatIsMissing)
{
    DeskProjectMemory bare = sampleMemory(3);
    bare.enforce = false;
    bare.guardrails.clear();
    bare.goals.clear();
    // Cleared along with the goals, since this flag is what offers the older ones.
    bare.goalsHasMore = false;
    bare.entries.clear();
    // A cursor is set on purpose although there are no entries, so the last check shows that the
    // cursor alone does not bring up the button.
    bare.nextBefore = 1;
    loadWith(DeskProjectMemoryEnvelope{bare});
    EXPECT_FALSE(shows(*view, u"Required for future work on this project"_s));
    EXPECT_FALSE(shows(*view, u"Guardrails"_s));
    EXPECT_TRUE(shows(*view, u"No goals recorded."_s));
    EXPECT_FALSE(named<QPushButton>(*view, u"projectMemory.olderGoals"_s)->isVisibleTo(view.get()));
    // No history block, so no older history either, cursor or not.
    EXPECT_FALSE(shows(*view, u"History"_s));
    EXPECT_FALSE(view->olderHistoryButton()->isVisibleTo(view.get()));
}

// ---- texts ---------------------------------------------------------------------------------------

TEST(DeskProjectMemoryViewTextTest, HistoryLines)
{
    // The kind, source and time go into a sample entry; line is the text expected from them.
    struct Case {
        QString kind;
        QString source;
        QString at;
        QString line;
    };
    const QString dot = u" \u00B7 "_s;
    // The cases cover the fallbacks. An empty kind reads "Change", and a kind without a name of
    // its own is made from its key, as scope_change gives "Scope Change". A source starting with
    // "owner:" reads as added from the desk, even with nothing after the colon; others appear as
    // they are. A time that cannot be read is shown unchanged. 23:30 at two hours behind UTC is
    // 1:30 the next day, so the date moves to Mar 5.
    const std::vector<Case> cases{
        {u"original"_s, u"owner:mac-desk"_s, u"2025-03-04T15:12:09.123Z"_s,
         u"Original scope"_s + dot + u"Added from Pelorin Desk"_s + dot + u"Mar 4, 2025, 3:12\u202FPM"_s},
        {u"goal_status"_s, u"owner:phone"_s, u"2025-03-04T15:12:09Z"_s,
         u"Goal status"_s + dot + u"Added from Pelorin Desk"_s + dot + u"Mar 4, 2025, 3:12\u202FPM"_s},
        {QString(), u"agent:builder"_s, u"yesterday"_s, u"Change"_s + dot + u"agent:builder"_s + dot + u"yesterday"_s},
        {u"scope_change"_s, u"mac-desk"_s, u"2025-03-04 15:12"_s,
         u"Scope Change"_s + dot + u"mac-desk"_s + dot + u"2025-03-04 15:12"_s},
        {u"guardrail"_s, u"owner:"_s, u"2025-03-04T23:30:00-02:00"_s,
         u"Guardrail"_s + dot + u"Added from Pelorin Desk"_s + dot + u"Mar 5, 2025, 1:30\u202FAM"_s},
    };
    // Locale and time zone are both fixed, or the expected dates would depend on the machine that
    // runs the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        DeskProjectMemoryEntry entry = memory_samples::sampleEntry(1, c.kind, u"text"_s, c.source);
        entry.at = c.at;
        QString line = DeskProjectMemoryView::historyLine(entry, english, QTimeZone::utc());
        // Locale data differ in the space before AM and PM.
        line.replace(u' ', u'\u202F');
        QString expected = c.line;
        // The same replacement on both sides makes every plain space a narrow one, so a difference
        // in the kind of space is ignored while a missing space still fails.
        expected.replace(u' ', u'\u202F');
        EXPECT_EQ(line, expected) << c.kind.toStdString();
    }
}

TEST(DeskProjectMemoryViewTextTest, ListsAreShownCapitalised)
{
    EXPECT_EQ(DeskProjectMemoryView::capitalised(u"goal"_s), u"Goal"_s);
    // The rest of each word is lowered too, not just the first letter raised.
    EXPECT_EQ(DeskProjectMemoryView::capitalised(u"OUTSTANDING"_s), u"Outstanding"_s);
    EXPECT_EQ(DeskProjectMemoryView::capitalised(u"scope change"_s), u"Scope Change"_s);
    // The order is part of the check. "original" is not in the list, because it is written by the
    // form for a project without a brief and never picked.
    EXPECT_EQ(DeskProjectMemoryView::kinds(),
              (std::vector<QString>{u"goal"_s, u"scope"_s, u"guardrail"_s, u"acceptance"_s, u"architecture"_s,
                                    u"history"_s}));
    EXPECT_EQ(DeskProjectMemoryView::statuses(),
              (std::vector<QString>{u"outstanding"_s, u"blocked"_s, u"review"_s, u"complete"_s}));
}

// ---- pictures ------------------------------------------------------------------------------------

// The view on a desk screen in each scheme, as the owner would see it. The pictures are written to
// PELORIN_MEMORY_PICTURES when it names a folder, for a person to look at.
TEST(DeskProjectMemoryViewPictureTest, EveryScenePaintsInBothSchemes)
{
    // Empty when the variable is not set. The pictures are then still painted and checked, but not
    // saved.
    const QString folder = qEnvironmentVariable("PELORIN_MEMORY_PICTURES");
    const std::vector<std::pair<QString, SampleMemoryScene>> scenes{{u"notRead"_s, SampleMemoryScene::notRead},
                                                                    {u"noBrief"_s, SampleMemoryScene::noBrief},
                                                                    {u"brief"_s, SampleMemoryScene::brief},
                                                                    {u"readFailed"_s, SampleMemoryScene::readFailed}};
    for (const auto& [name, scene] : scenes) {
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            // A new store and view for each scheme, so a toggle clicked in one picture does not
            // carry over into the next.
            SampleView sample(scene);
            QWidget screen;
            // Lets the widget go through showing and layout without a window appearing on the
            // screen.
            screen.setAttribute(Qt::WA_DontShowOnScreen);
            pelorinScreen(&screen);
            auto* column = new QVBoxLayout(&screen);
            column->setContentsMargins(16, 16, 16, 16);
            // Stops the layout from setting size limits on the screen, whose width and height are
            // fixed by hand below.
            column->setSizeConstraint(QLayout::SetNoConstraint);
            column->addWidget(sample.view.get());
            setColorScheme(&screen, scheme);
            screen.setFixedWidth(560);
            screen.show();
            // Opens the advanced fields in the fullest scene, so that they are painted as well.
            if (scene == SampleMemoryScene::brief)
                sample.view->advancedToggle()->click();
            QApplication::processEvents();
            column->activate();
            // Wrapped text makes the height depend on the width, so it is asked for at the fixed
            // 560 after the first round of events has applied styles and layout. The size hint
            // serves when nothing wraps.
            screen.setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(560)
                                                              : column->totalSizeHint().height());
            QApplication::processEvents();
            // Twice the pixels with a ratio of 2: a screen 560 wide gives an image 1120 wide,
            // drawn at the same layout size but sharper.
            QImage image(screen.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            // A new QImage holds undefined pixels. Without the fill, leftovers could pass for a
            // picture in the check below.
            image.fill(Qt::transparent);
            screen.render(&image);
            bool varied = false;
            // Compares against the top left pixel and stops at the first one that differs, so a
            // full scan happens only for an image of a single colour.
            for (int y = 0; y < image.height() && !varied; ++y)
                for (int x = 0; x < image.width() && !varied; ++x)
                    varied = image.pixel(x, y) != image.pixel(0, 0);
            EXPECT_TRUE(varied) << name.toStdString();
            // The names are made of scene and scheme, for example projectMemory.brief.dark.png, so
            // the pictures do not overwrite each other.
            if (!folder.isEmpty())
                image.save(QDir(folder).filePath(u"projectMemory.%1.%2.png"_s.arg(
                    name, scheme == ColorScheme::dark ? u"dark"_s : u"light"_s)));
            // Adding the view to the layout made the screen its parent, while the sample still
            // owns it. The screen is destroyed first and would delete its children, so the view
            // has to be taken out here or it would be deleted twice.
            column->removeWidget(sample.view.get());
            sample.view->setParent(nullptr);
        }
    }
}

} // namespace
} // namespace pelorin::memory_test
