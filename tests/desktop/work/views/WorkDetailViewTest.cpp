// The Work detail pane over a hand-drawn model and a real coordinator on recording stores: its
// empty and missing states, the tab bar, every tab's content and what its buttons ask for.

#include "desktop/work/views/WorkDetailView.h"

#include "client/store/HostStore.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/portfolio/views/DeskPortfolioDetail.h"
#include "desktop/work/views/WorkDetailGallery.h"
#include "desktop/work/views/WorkDetailTabs.h"
#include "desktop/work/views/WorkEvidenceRow.h"
#include "desktop/work/views/WorkFact.h"
#include "desktop/work/views/WorkQuestionsTab.h"
#include "desktop/work/views/WorkRecentWorkPanel.h"
#include "desktop/work/views/WorkSessionFacts.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/work/views/WorkDetailFixture.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using testing::ElementsAre;

// Every text the widget shows, in tree order.
QStringList shownTexts(const QWidget* root)
{
    // Only QLabel text is gathered. What a button or a progress bar shows is not in the list, so
    // the tests reach those widgets by object name instead.
    QStringList texts;
    // isVisibleTo(root) asks whether the label would be seen if root were, so a widget that was
    // never put on screen still gives its texts. A label that is hidden itself, or sits under a
    // hidden parent below root, is left out.
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(const_cast<QWidget*>(root)) && !label->text().isEmpty())
            texts << label->text();
    return texts;
}

// A fresh pane for each test. Both of its signals are written into one list of strings, so a test
// can check what was asked for and in which order.
class WorkDetailViewTest : public CoordinatorHarness {
protected:
    WorkDetailViewTest()
    {
        // This has to run before the view is made, because the view is handed *coordinator.
        build();
        // The second argument is the portfolio work. It is null here; the one test that needs it
        // builds a pane of its own.
        view = std::make_unique<WorkDetailView>(*coordinator, nullptr, nullptr, nullptr);
        view->resize(720, 640);
        // A chosen tab is logged by its raw value, as in tab:history.
        QObject::connect(view.get(), &WorkDetailView::tabChosen, [this](WorkDetailTab tab) {
            events << u"tab:"_s + rawValue(tab);
        });
        // A request that names no item is logged as open:none, so it can be told from one that
        // never came.
        QObject::connect(view.get(), &WorkDetailView::openRequested, [this](const std::optional<WorkItemID>& item) {
            events << u"open:"_s + (item ? item->key() : u"none"_s);
        });
    }

    ~WorkDetailViewTest() override
    {
        // The pane goes first, while the coordinator it was given still exists: this body runs
        // before the members and the base class are torn down. The flush then carries out the
        // deletes the pane left behind.
        view.reset();
        flushDeletes();
    }

    // Widgets placed in a shown pane appear, and replaced ones go, on the next turn of the loop.
    static void flushDeletes()
    {
        // Two calls are needed. With no event loop running, the plain call leaves DeferredDelete
        // events in the queue, so they are asked for by type afterwards.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Works on the same pane however often it is called, so a loop over cases also runs the change
    // from one case's state to the next. The pane gets its model before the selection that is
    // looked up in it.
    void show(WorkPlaceModel model, std::optional<WorkItemID> item, WorkDetailTab tab = WorkDetailTab::progress)
    {
        view->setModel(shared(std::move(model)));
        view->setSelection({std::move(item), tab});
        view->show();
        flushDeletes();
    }

    // Gives null when no descendant has both this name and the type T, which is how the tests show
    // that something is not drawn. It does not look at visibility: a hidden widget is found too.
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    // Flushes first, so it can be called straight after setModel or setSelection: labels of
    // replaced content are gone by then and do not mix with the new ones.
    QStringList texts() const
    {
        flushDeletes();
        return shownTexts(view.get());
    }

    WorkDetailSample sample;
    // Held by pointer so that it can be made after build() and destroyed ahead of the other
    // members.
    std::unique_ptr<WorkDetailView> view;
    // Requests in the order they were emitted. Nothing empties the list between steps unless the
    // test does so itself.
    QStringList events;
};

// An absent selection gives the empty state, an id that the model lacks gives the missing one. In
// both the header and the content are null, so no part of an earlier item is left standing beside
// the message.
TEST_F(WorkDetailViewTest, ShowsTheEmptyOrMissingStateUntilTheItemResolves)
{
    const QString key = sample.projectKey();
    // One unknown id for each of the four kinds of item. The project case uses the known slug
    // atlas under the other host: a project key is made from host and slug together, so the right
    // slug on the wrong computer is still missing.
    struct Case {
        const char* name;
        std::optional<WorkItemID> item;
        const char* identifier;
    } cases[] = {
        {"nothing chosen", std::nullopt, "workplace.detail.empty"},
        {"session gone", WorkItemID::session(u"AAAA/nope"_s), "workplace.detail.missing"},
        {"task gone from a present project", WorkItemID::task(key, u"t-gone"_s), "workplace.detail.missing"},
        {"project gone", WorkItemID::project(WorkPlaceModel::projectKey(sample.beta.id, u"atlas"_s)),
         "workplace.detail.missing"},
        {"terminal gone", WorkItemID::terminal(QUuid::createUuid()), "workplace.detail.missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(sample.model(), c.item);
        EXPECT_NE(find(QString::fromLatin1(c.identifier)), nullptr);
        EXPECT_EQ(view->header(), nullptr);
        EXPECT_EQ(view->content(), nullptr);
    }
    // Read after the loop, so this speaks of the last case, the terminal.
    EXPECT_TRUE(texts().contains(u"No longer reported"_s));

    // The selection stays: a later model that holds the item shows it again.
    WorkPlaceModel later = sample.model();
    later.tasks[key].push_back(WorkDetailSample::task("t-gone", "Came back", DeskTaskMotion::queued));
    // The pane is first put into the missing state with a model that lacks t-gone. From here on
    // only setModel is called, so the title below can come only from the selection the pane kept.
    show(sample.model(), WorkItemID::task(key, u"t-gone"_s));
    ASSERT_NE(find(u"workplace.detail.missing"_s), nullptr);
    view->setModel(shared(later));
    // There is no flush in between: setModel has to take the message out of the tree itself, not
    // only mark it for later deletion.
    EXPECT_EQ(find(u"workplace.detail.missing"_s), nullptr);
    ASSERT_NE(find<QLabel>(u"workplace.detail.title"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"workplace.detail.title"_s)->text(), u"Came back"_s);
}

TEST_F(WorkDetailViewTest, TabBarCountsTheItemsWaitingQuestions)
{
    // Two questions wait on the project, and the open tab is History, so the count has to show on
    // a tab that is not the chosen one.
    WorkPlaceModel model = sample.model();
    model.questions = {sample.question("q1", "Which parser?"), sample.question("q2", "Merge now?")};
    show(model, WorkItemID::project(sample.projectKey()), WorkDetailTab::history);

    QStringList shown;
    QStringList spoken;
    // The texts are collected in the order of allWorkDetailTabs, and the check inside the loop
    // allows History alone to be checked.
    for (const WorkDetailTab tab : allWorkDetailTabs) {
        auto* button = find<QAbstractButton>(u"workplace.tab."_s + rawValue(tab));
        ASSERT_NE(button, nullptr);
        shown << button->text();
        spoken << button->accessibleName();
        EXPECT_EQ(button->isChecked(), tab == WorkDetailTab::history);
    }
    // The third entry is WorkDetailTab::terminal, which reads Sessions when the item is a project.
    EXPECT_EQ(shown, (QStringList{u"Progress"_s, u"History"_s, u"Sessions"_s, u"Questions 2"_s}));
    // The spoken name says what the number means: the bare 2 on the button becomes "2 waiting" for
    // a screen reader.
    EXPECT_EQ(spoken, (QStringList{u"Progress"_s, u"History"_s, u"Sessions"_s, u"Questions, 2 waiting"_s}));

    // A terminal has no questions, whatever waits elsewhere.
    view->setSelection({WorkItemID::terminal(sample.terminalID), WorkDetailTab::progress});
    // The model still holds both questions. With none for this item, the number and the word
    // waiting are dropped rather than shown as 0.
    EXPECT_EQ(find<QAbstractButton>(u"workplace.tab.questions"_s)->text(), u"Questions"_s);
    EXPECT_EQ(find<QAbstractButton>(u"workplace.tab.questions"_s)->accessibleName(), u"Questions"_s);
}

TEST_F(WorkDetailViewTest, EveryTabIsShownWholeHoweverNarrowTheColumn)
{
    // Down to a detail column narrower than the one beside the list and the open assistant.
    WorkPlaceModel model = sample.model();
    model.questions = {sample.question("q1", "Which parser?"), sample.question("q2", "Merge now?")};
    // The same pane is made narrower step by step, so the bar has to lay itself out again and
    // cannot rely on the width it was built with.
    for (const int width : {720, 420, 300, 200}) {
        SCOPED_TRACE(width);
        view->resize(width, 640);
        show(model, WorkItemID::project(sample.projectKey()));
        // The deletes at the end of show() can post layout requests of their own. They are worked
        // off here, before any size is read.
        QCoreApplication::sendPostedEvents();
        QWidget* bar = find(u"workplace.detail.tabs"_s);
        ASSERT_NE(bar, nullptr);
        for (const WorkDetailTab tab : allWorkDetailTabs) {
            auto* button = find<QAbstractButton>(u"workplace.tab."_s + rawValue(tab));
            ASSERT_NE(button, nullptr);
            // The button's place is mapped into the pane's coordinates, so it can be held against
            // view->rect() however deep the bar nests it.
            const QRect at(button->mapTo(view.get(), QPoint()), button->size());
            // Both checks are needed. A bar that squeezes its buttons keeps them inside the pane
            // but makes them narrower than their size hint; a bar that runs over the edge keeps
            // their full width but fails the second check.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " is cut";
            EXPECT_TRUE(view->rect().contains(at)) << button->text().toStdString() << " runs out of the column";
        }
    }
}

TEST_F(WorkDetailViewTest, ChoosingATabAsksThePlaceAndKeepsTheItem)
{
    show(sample.model(), WorkItemID::project(sample.projectKey()));
    // The address is kept to show at the end that a change of tab does not rebuild the header.
    QWidget* header = view->header();
    find<QAbstractButton>(u"workplace.tab.history"_s)->click();
    EXPECT_THAT(events, ElementsAre(u"tab:history"_s));
    // The place decides: until it answers, the open tab stays.
    EXPECT_TRUE(find<QAbstractButton>(u"workplace.tab.progress"_s)->isChecked());
    // Qt checks a checkable button by itself when it is clicked, so this fails unless the bar
    // holds that back until a new selection comes in.
    EXPECT_FALSE(find<QAbstractButton>(u"workplace.tab.history"_s)->isChecked());
    // This plays the place's answer: the same item with the tab that was asked for.
    view->setSelection({WorkItemID::project(sample.projectKey()), WorkDetailTab::history});
    EXPECT_TRUE(find<QAbstractButton>(u"workplace.tab.history"_s)->isChecked());
    EXPECT_EQ(view->header(), header);
}

TEST_F(WorkDetailViewTest, HeaderOfEachKind)
{
    WorkPlaceModel model = sample.model();
    // The eyebrow is compared by its start only, which leaves open what follows SESSION or the
    // words about this computer. For the project it joins the kind, the priority and the host's
    // name, in capitals.
    struct Case {
        WorkItemID item;
        QString title;
        QString eyebrowStart;
    } cases[] = {
        {WorkItemID::project(sample.projectKey()), u"Atlas"_s, u"PROJECT · PRIORITY 3 · ALPHA"_s},
        {WorkItemID::session(sample.session().id()), u"Parser work"_s, u"SESSION"_s},
        {WorkItemID::task(sample.projectKey(), u"t-run"_s), u"Parse the ledger"_s, u"TASK · ATLAS"_s},
        {WorkItemID::terminal(sample.terminalID), u"atlas shell"_s, u"TERMINAL ON THIS "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.key().toStdString());
        show(model, c.item);
        EXPECT_EQ(find<QLabel>(u"workplace.detail.title"_s)->text(), c.title);
        EXPECT_TRUE(find<QLabel>(u"workplace.detail.eyebrow"_s)->text().startsWith(c.eyebrowStart))
            << find<QLabel>(u"workplace.detail.eyebrow"_s)->text().toStdString();
    }
    // The task's subtitle is its motion.
    show(model, WorkItemID::task(sample.projectKey(), u"t-run"_s));
    EXPECT_EQ(find<QLabel>(u"workplace.detail.subtitle"_s)->text(), u"Running"_s);
}

TEST_F(WorkDetailViewTest, TaskProgressBarClampsAndRounds)
{
    // 130 is cut to 100, -5 is raised to 0 and 49.5 rounds up to 50. A task that reported nothing
    // gets no bar at all, which keeps it apart from one that reported 0.
    struct Case {
        std::optional<double> reported;
        int value;
        const char* label;
    } cases[] = {{130, 100, "100% complete"}, {-5, 0, "0% complete"}, {49.5, 50, "50% complete"},
                 {std::nullopt, 0, nullptr}};
    for (const Case& c : cases) {
        // -1000 stands for no report in the trace; no case uses it as a value.
        SCOPED_TRACE(c.reported.value_or(-1000));
        WorkPlaceModel model = sample.model();
        // Entry 0 is the sample's t-run, the same task the selection below names.
        model.tasks[sample.projectKey()][0].reportedPercent = c.reported;
        show(model, WorkItemID::task(sample.projectKey(), u"t-run"_s));
        auto* progress = find(u"workplace.task.progress"_s);
        // A null label means that no bar is expected. The case's value of 0 is not compared then.
        if (!c.label) {
            EXPECT_EQ(progress, nullptr);
            continue;
        }
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->findChild<QProgressBar*>()->value(), c.value);
        // With a maximum of 100 the bar's value is the percentage itself, so it has to agree with
        // the label.
        EXPECT_EQ(progress->findChild<QProgressBar*>()->maximum(), 100);
        EXPECT_TRUE(shownTexts(progress).contains(QString::fromLatin1(c.label)));
    }
}

TEST_F(WorkDetailViewTest, TaskFactsLeaveOutWhatWasNotReported)
{
    WorkPlaceModel model = sample.model();
    // A reference into model, so the edits have to be made before show() takes its copy.
    DeskPortfolioTask& task = model.tasks[sample.projectKey()][0];
    // This is one of the two placeholder texts that WorkFact::make turns into no fact, so the
    // label Priority has to vanish along with its value.
    task.priority = u"Not reported"_s;
    task.blocker = u"Waiting on keys"_s;
    show(model, WorkItemID::task(sample.projectKey(), u"t-run"_s));
    // Only the content is read, so no text in the header can satisfy or spoil the checks.
    const QStringList shown = shownTexts(view->content());
    EXPECT_THAT(shown, testing::IsSupersetOf({u"Status"_s, u"Build"_s, u"Worker"_s, u"zr-1"_s, u"Next"_s,
                                               u"Blocker"_s, u"Waiting on keys"_s, u"Activity"_s}));
    EXPECT_FALSE(shown.contains(u"Priority"_s));
    EXPECT_FALSE(shown.contains(u"Model"_s));
    EXPECT_FALSE(shown.contains(u"Review"_s));
}

TEST_F(WorkDetailViewTest, OpenSessionKeepsTheTabAndOpenItsSessionSwitchesFirst)
{
    // The request is logged with the item's key, so the expected text is built from the same key.
    const QString sessionKey = WorkItemID::session(sample.session().id()).key();
    show(sample.model(), WorkItemID::task(sample.projectKey(), u"t-run"_s));
    auto* open = find<QPushButton>(u"workplace.task.openSession"_s);
    ASSERT_NE(open, nullptr);
    open->click();
    // ElementsAre allows nothing beside the one request: had the button asked for a tab as well,
    // the session would not open on the tab shown now.
    EXPECT_THAT(events, ElementsAre(u"open:"_s + sessionKey));

    // Emptied so that the next check sees the second click alone.
    events.clear();
    view->setSelection({WorkItemID::task(sample.projectKey(), u"t-run"_s), WorkDetailTab::terminal});
    EXPECT_TRUE(texts().contains(u"This task runs in a session. Its terminal is on the session."_s));
    find<QPushButton>(u"workplace.task.openSessionTerminal"_s)->click();
    // Order counts here. The tab is asked for first and the session second, so the terminal tab is
    // already the one wanted when the session is opened.
    EXPECT_THAT(events, ElementsAre(u"tab:terminal"_s, u"open:"_s + sessionKey));
}

TEST_F(WorkDetailViewTest, TaskWithoutItsSessionOffersNoWayToIt)
{
    WorkPlaceModel noSession = sample.model();
    // The t-run row itself is untouched; only the session it points to is gone from the model.
    noSession.sessions.clear();
    // A row that names no session and a row whose session cannot be found have to look the same: a
    // note on the terminal tab and no button on either tab.
    struct Case {
        const char* name;
        WorkPlaceModel model;
        QString task;
    } cases[] = {{"row without a session", sample.model(), u"t-queue"_s},
                 {"session not in the model", noSession, u"t-run"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.model, WorkItemID::task(sample.projectKey(), c.task));
        EXPECT_EQ(find(u"workplace.task.openSession"_s), nullptr);
        // Only the selection changes here, so the terminal tab is drawn from the model that show()
        // put in.
        view->setSelection({WorkItemID::task(sample.projectKey(), c.task), WorkDetailTab::terminal});
        EXPECT_TRUE(texts().contains(u"No session is reported for this task yet."_s));
        EXPECT_EQ(find(u"workplace.task.openSessionTerminal"_s), nullptr);
    }
}

TEST_F(WorkDetailViewTest, ProjectCountsAndHistory)
{
    WorkPlaceModel model = sample.model();
    const QString key = sample.projectKey();
    // One done and one cancelled task are added to the sample's verified one, so the three
    // finished motions are on hand together. The counts below must pass over all three.
    model.tasks[key].push_back(WorkDetailSample::task("t-done", "Draft notes", DeskTaskMotion::done));
    model.tasks[key].push_back(WorkDetailSample::task("t-cancel", "Old idea", DeskTaskMotion::cancelled));
    show(model, WorkItemID::project(key));
    auto* counts = find<QLabel>(u"workplace.project.counts"_s);
    ASSERT_NE(counts, nullptr);
    // The project now holds five tasks, but only t-run and t-queue are counted; finished ones
    // belong to the history tab.
    EXPECT_EQ(counts->text(), u"1 running · 1 up next"_s);

    view->setSelection({WorkItemID::project(key), WorkDetailTab::history});
    QStringList evidence;
    // findChildren walks the tree in order, so the list below checks the order of the rows as well
    // as which tasks have one.
    for (const WorkEvidenceRow* row : view->findChildren<WorkEvidenceRow*>())
        evidence << row->task().taskId;
    EXPECT_EQ(evidence, (QStringList{u"t-ver"_s, u"t-done"_s, u"t-cancel"_s}));
    EXPECT_NE(view->findChild<WorkRecentWorkPanel*>(), nullptr);
    EXPECT_FALSE(texts().contains(u"Nothing finished is reported for this project yet."_s));

    // Nothing finished: the note, and still the recent work; all finished and no folder: no counts.
    WorkPlaceModel open = sample.model();
    // With the verified task taken out, only unfinished ones are left. The two tasks added above
    // were never in this fresh copy.
    open.tasks[key].removeIf([](const DeskPortfolioTask& task) { return task.motion == DeskTaskMotion::verified; });
    // The history tab is still selected, so the new model alone has to swap the rows for the note.
    view->setModel(shared(open));
    EXPECT_TRUE(texts().contains(u"Nothing finished is reported for this project yet."_s));
    EXPECT_NE(view->findChild<WorkRecentWorkPanel*>(), nullptr);
    WorkPlaceModel done = sample.model();
    done.tasks[key] = {WorkDetailSample::task("t-done", "Draft notes", DeskTaskMotion::done)};
    show(done, WorkItemID::project(key), WorkDetailTab::progress);
    // The label stays in the tree and is only hidden when there is nothing to count, so visibility
    // is checked and not a null pointer.
    EXPECT_FALSE(find<QLabel>(u"workplace.project.counts"_s)->isVisibleTo(view.get()));
}

TEST_F(WorkDetailViewTest, ProjectTerminalsTabSaysWhereTheProjectIs)
{
    // The project is on Alpha. The note turns on localHostID: equal to the project's host, it is
    // the folder that is not known yet; another host, or none at all, counts as another computer,
    // so an unknown computer is not taken for this one.
    struct Case {
        const char* name;
        std::optional<QUuid> localHostID;
        QString note;
    } cases[] = {
        {"this computer without the folder", sample.alpha.id,
         u"This computer hasn’t said which folder this project is in, so its terminals can’t be found yet."_s},
        {"another computer", sample.beta.id, u"This project is on Alpha. Terminals here run on this computer only."_s},
        {"this computer unknown", std::nullopt,
         u"This project is on Alpha. Terminals here run on this computer only."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPlaceModel model = sample.model();
        model.localHostID = c.localHostID;
        show(model, WorkItemID::project(sample.projectKey()), WorkDetailTab::terminal);
        // When the note is not there, the failure prints the texts that were shown instead.
        EXPECT_TRUE(texts().contains(c.note)) << texts().join(u" | "_s).toStdString();
    }
}

TEST_F(WorkDetailViewTest, SessionWithoutRouteOrFolderHereSaysWhy)
{
    // A sample session turned into a detected process. Only its kind is edited, so the other note
    // has to come from the kind.
    UnifiedSession detected = sample.session("inv:proc");
    detected.inventory.edit(0).kind = InventoryKind::detectedProcess;
    struct Case {
        const char* name;
        UnifiedSession session;
        QString note;
    } cases[] = {
        {"agent session elsewhere", sample.session("inv:two"),
         u"To reply to this session, open its original app. Its text can’t be read from here."_s},
        {"detected process", detected, u"A running process was observed. Desk can’t read or control it."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPlaceModel model = sample.model();
        // This computer is made beta, so a session on Alpha has no folder that could be opened
        // here.
        model.localHostID = sample.beta.id;
        // Stored under its own id, which is also the id the selection names.
        model.sessions.emplace(c.session.id(), c.session);
        show(model, WorkItemID::session(c.session.id()), WorkDetailTab::terminal);
        EXPECT_TRUE(texts().contains(c.note)) << texts().join(u" | "_s).toStdString();
    }
}

TEST_F(WorkDetailViewTest, SessionHistoryNotesWhenNothingWasReported)
{
    UnifiedSession quiet = sample.session("inv:quiet");
    // Without a description summary() may still find something else to say, so the test asks it
    // below and does not assume an answer.
    quiet.inventory.edit(0).description.reset();
    WorkPlaceModel model = sample.model();
    model.sessions.emplace(quiet.id(), quiet);
    show(model, WorkItemID::session(quiet.id()), WorkDetailTab::history);
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains(u"Reported by"_s));
    EXPECT_TRUE(shown.contains(u"Reading"_s));
    // Exactly one of the two is shown: the activity when there is a summary, the note when there
    // is none.
    EXPECT_EQ(shown.contains(u"Last known activity"_s), quiet.summary().has_value());
    EXPECT_EQ(shown.contains(u"This computer has not reported any history for this session."_s),
              !quiet.summary().has_value());
}

TEST_F(WorkDetailViewTest, TerminalTabsShowItsFactsAndDatesInTheGivenLocale)
{
    WorkPlaceModel model = sample.model();
    // Refers into model, so the edits further down change model itself and reach the pane with the
    // next setModel.
    TerminalSessionRecord& record = model.terminals.at(sample.terminalID);
    // Made without a time zone, this is local time, so 09:05 is expected wherever the test runs.
    record.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5));
    record.receipt->confirmedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 6));
    // Set on the pane before anything is drawn. The German short form turns 1 March 2026 into
    // 01.03.26, which shows that the pane's own locale is used and not the system's.
    view->setLocale(QLocale(QLocale::German, QLocale::Germany));
    show(model, WorkItemID::terminal(sample.terminalID), WorkDetailTab::history);
    EXPECT_THAT(texts(), testing::IsSupersetOf({u"Opened"_s, u"01.03.26 09:05"_s, u"Confirmed running"_s,
                                                 u"01.03.26 09:06"_s}));

    // Without a receipt there is no time to give, so the whole fact has to go and not just its
    // value.
    record.receipt.reset();
    view->setModel(shared(model));
    EXPECT_FALSE(texts().contains(u"Confirmed running"_s));

    // Being checked wins over closed here.
    record.closedFromWorkspace = true;
    view->setModel(shared(model));
    view->setSelection({WorkItemID::terminal(sample.terminalID), WorkDetailTab::progress});
    EXPECT_THAT(texts(), testing::IsSupersetOf({u"Folder"_s, u"/srv/atlas"_s, u"State"_s, u"Being checked"_s}));
}

TEST_F(WorkDetailViewTest, NewerModelKeepsTheShownTabAndUpdatesIt)
{
    const WorkItemID item = WorkItemID::task(sample.projectKey(), u"t-run"_s);
    show(sample.model(), item);
    // The addresses tell an update in place from a rebuild. A rebuilt tab would lose what lives in
    // its widgets, such as the keyboard focus or a scroll position.
    QWidget* header = view->header();
    QWidget* content = view->content();
    QWidget* button = find(u"workplace.task.openSession"_s);

    WorkPlaceModel later = sample.model();
    // Only the clock moves. With the same facts in the model, even the button has to be the same
    // object afterwards.
    later.now = later.now.addSecs(5);
    view->setModel(shared(later));
    EXPECT_EQ(view->content(), content);
    EXPECT_EQ(find(u"workplace.task.openSession"_s), button);

    // Now a text in the header and one in the content change. Both must be written into the
    // widgets that are already there.
    later.tasks[sample.projectKey()][0].title = u"Parse the whole ledger"_s;
    later.tasks[sample.projectKey()][0].worker = u"zr-2"_s;
    view->setModel(shared(later));
    EXPECT_EQ(view->header(), header);
    EXPECT_EQ(view->content(), content);
    EXPECT_EQ(find<QLabel>(u"workplace.detail.title"_s)->text(), u"Parse the whole ledger"_s);
    EXPECT_TRUE(texts().contains(u"zr-2"_s));

    // The content belongs to the tab and is replaced with it; the header belongs to the item and
    // stays.
    view->setSelection({item, WorkDetailTab::history});
    EXPECT_NE(view->content(), content);
    EXPECT_EQ(view->header(), header);
}

TEST_F(WorkDetailViewTest, ProjectDetailKeepsWhatTheOwnerOpenedAcrossModels)
{
    // Declared ahead of the pane, so the owner and what it holds are destroyed after the pane that
    // was given the work.
    QObject owner;
    DeskPortfolioWork* work = gallery::workDetailSampleWork(clock, &owner);
    WorkDetailView pane(*coordinator, work, nullptr, nullptr);
    const QString key = gallery::workDetailSampleProjectKey();
    pane.setModel(gallery::workDetailSampleModel(work));
    pane.setSelection({WorkItemID::project(key), WorkDetailTab::progress});
    pane.show();
    clock.settle();
    auto* detail = pane.findChild<DeskPortfolioDetail*>();
    ASSERT_NE(detail, nullptr);
    ASSERT_FALSE(detail->inputs().tasks.empty());
    // A copy of the id, since the detail's inputs are replaced by the next model.
    const QString taskId = detail->inputs().tasks.front().taskId;
    detail->setTaskOpen(taskId, true);

    // The place's next drawing, a little later, with one task fewer.
    WorkPlaceModel later = *gallery::workDetailSampleModel(work);
    later.now = later.now.addSecs(5);
    // The last task is dropped, while the opened one was taken from the front of the detail's
    // list.
    later.tasks[key].pop_back();
    pane.setModel(shared(later));
    clock.settle();
    // The detail must be the same object, because which tasks are open is asked of the detail and
    // is not part of the model.
    EXPECT_EQ(pane.findChild<DeskPortfolioDetail*>(), detail);
    EXPECT_TRUE(detail->isTaskOpen(taskId));
    // The new tasks and the new time have to have arrived; otherwise the open task would prove
    // only that the model had been ignored.
    EXPECT_EQ(detail->inputs().tasks.size(), later.tasks[key].size());
    EXPECT_EQ(detail->inputs().now, later.now);

    // Another tab and back: built afresh.
    pane.setSelection({WorkItemID::project(key), WorkDetailTab::history});
    pane.setSelection({WorkItemID::project(key), WorkDetailTab::progress});
    // The first detail has to be really gone before the lookup, or findChild could return it in
    // place of the new one.
    flushDeletes();
    EXPECT_NE(pane.findChild<DeskPortfolioDetail*>(), nullptr);
    EXPECT_FALSE(pane.findChild<DeskPortfolioDetail*>()->isTaskOpen(taskId));
}

TEST_F(WorkDetailViewTest, QuestionsTabListsCardsAndAnswerHandsOver)
{
    WorkPlaceModel model = sample.model();
    // q1 has a summary and is marked stale by the last argument; q2 has neither. Each extra line
    // is therefore checked both present and absent.
    model.questions = {sample.question("q1", "Which parser?", "Two are ready.", true),
                       sample.question("q2", "Merge now?")};
    show(model, WorkItemID::project(sample.projectKey()), WorkDetailTab::questions);
    auto* tab = view->findChild<WorkQuestionsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(find(u"workplace.question.card.q1"_s), nullptr);
    EXPECT_NE(find(u"workplace.question.stale.q1"_s), nullptr);
    EXPECT_NE(find(u"workplace.question.summary.q1"_s), nullptr);
    EXPECT_EQ(find(u"workplace.question.stale.q2"_s), nullptr);
    EXPECT_EQ(find(u"workplace.question.summary.q2"_s), nullptr);
    auto* answer = find<QPushButton>(u"workplace.question.q2"_s);
    ASSERT_NE(answer, nullptr);
    // The question is part of the spoken name, so several Answer buttons can be told apart without
    // seeing their cards.
    EXPECT_EQ(answer->accessibleName(), u"Answer Merge now?"_s);

    // The other host is selected first, so that finding alpha selected afterwards can only be the
    // click's doing.
    coordinator->hosts().select(sample.beta);
    answer->click();
    EXPECT_EQ(coordinator->hosts().selectedHostId(), sample.alpha.id);
    // The click gives no answer in the pane. It leaves the question and its project in the
    // questions store, then the work place opens the questions sheet on them.
    ASSERT_EQ(factory->questions->selections.size(), 1u);
    EXPECT_EQ(factory->questions->selections[0].first,
              u"AAAAAAAA-0000-4000-8000-000000000001|https://alpha.example:8443|q2|r1"_s);
    EXPECT_EQ(factory->questions->selections[0].second,
              (ProjectQuestionsDestination{sample.alpha, u"atlas"_s}));
    EXPECT_EQ(coordinator->place(), DeskPlace::work);
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::questions);
}

TEST_F(WorkDetailViewTest, EmptyQuestionsTabSaysWhyForEachKind)
{
    // A task gets the project's message, since the questions it lists are those of its project.
    // Sessions and terminals each have wording of their own.
    struct Case {
        WorkItemID item;
        QString message;
    } cases[] = {
        {WorkItemID::project(sample.projectKey()), u"No questions waiting on this project."_s},
        {WorkItemID::task(sample.projectKey(), u"t-run"_s), u"No questions waiting on this project."_s},
        {WorkItemID::session(sample.session().id()), u"This session isn’t waiting on you."_s},
        {WorkItemID::terminal(sample.terminalID), u"Terminals don’t ask questions."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.key().toStdString());
        show(sample.model(), c.item, WorkDetailTab::questions);
        auto* empty = find<QLabel>(u"workplace.questions.empty"_s);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->text(), c.message);
    }
}

// ---- the small views --------------------------------------------------------------------------

TEST(WorkFactTest, LeavesOutPlaceholdersOnly)
{
    // A value is left out when it is absent or is exactly one of two placeholder texts. Other
    // capitals, a longer sentence or an empty text are taken as real values and shown.
    struct Case {
        std::optional<QString> value;
        bool shown;
    } cases[] = {{std::nullopt, false},       {u"Not reported"_s, false}, {u"Not recorded"_s, false},
                 {u"not reported"_s, true},   {u"Not Recorded"_s, true},  {u""_s, true},
                 {u"Not reported yet"_s, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or(u"(none)"_s).toStdString());
        // make gives null instead of an empty fact, so a caller has to check before placing it. No
        // parent is given here, so the test owns the result.
        std::unique_ptr<WorkFact> fact(WorkFact::make(u"Model"_s, c.value));
        ASSERT_EQ(fact != nullptr, c.shown);
        if (fact) {
            EXPECT_EQ(fact->valueText()->text(), *c.value);
            // The case with the empty text gets here too: such a fact must still take up height.
            EXPECT_GT(fact->valueText()->minimumSizeHint().height(), 0);
            EXPECT_TRUE(fact->valueText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
}

// Keeps the addresses it is asked to open and reports success without opening anything. The other
// services do nothing, and showFolder reports failure.
class RecordingDesktop : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
    std::vector<QUrl> opened;
};

TEST(WorkEvidenceRowTest, ChipLinkAndWarning)
{
    // One desktop serves all the cases, so its list grows across them.
    auto desktop = std::make_shared<RecordingDesktop>();
    DeskPortfolioTask verified = WorkDetailSample::task("t1", "Ship", DeskTaskMotion::verified);
    verified.verifiedLabel = u"Tests passed"_s;
    verified.prURL = DeskPortfolioPullRequestLink(QUrl(u"https://code.example/pr/7"_s));
    DeskPortfolioTask insecure = WorkDetailSample::task("t2", "Draft", DeskTaskMotion::done);
    // No link is set on this task; the flag alone has to bring up the warning.
    insecure.insecurePullRequest = true;
    DeskPortfolioTask plain = WorkDetailSample::task("t3", "Old", DeskTaskMotion::cancelled);

    struct Case {
        DeskPortfolioTask task;
        QString chip;
        PelorinChip::Tone tone;
        bool verifiedFact;
        QString pullRequest;  // the link's text or the warning; empty for neither
    } cases[] = {
        {verified, u"Verified"_s, PelorinChip::Tone::success, true, u"Pull request"_s},
        {insecure, u"Reported done"_s, PelorinChip::Tone::neutral, false, WorkEvidenceRow::insecurePullRequestText()},
        {plain, u"Cancelled"_s, PelorinChip::Tone::neutral, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task.taskId.toStdString());
        // The row is never shown. shownTexts still works, because it asks about visibility
        // relative to the row.
        WorkEvidenceRow row(c.task, desktop);
        EXPECT_EQ(row.chip()->text(), c.chip);
        EXPECT_EQ(row.chip()->tone(), c.tone);
        EXPECT_EQ(shownTexts(&row).contains(u"Verified"_s), c.verifiedFact);
        if (c.pullRequest.isEmpty()) {
            EXPECT_EQ(row.pullRequest(), nullptr);
            continue;
        }
        ASSERT_NE(row.pullRequest(), nullptr);
        // The kind of widget carries the meaning: a link is a button that opens, the warning is a
        // plain label that cannot be clicked.
        if (auto* link = qobject_cast<QPushButton*>(row.pullRequest())) {
            EXPECT_EQ(link->text(), c.pullRequest);
            link->click();
            // Exactly one, as only the first case has a link to click.
            ASSERT_EQ(desktop->opened.size(), 1u);
            EXPECT_EQ(desktop->opened[0], QUrl(u"https://code.example/pr/7"_s));
        } else {
            EXPECT_EQ(qobject_cast<QLabel*>(row.pullRequest())->text(), c.pullRequest);
        }
    }
}

TEST(WorkSessionFactsTest, DetectedProcessAndStaleReading)
{
    WorkDetailSample sample;
    UnifiedSession agent = sample.session();
    UnifiedSession detected = sample.session("inv:proc");
    // The same change of kind as for the pane, here given to the facts view directly.
    detected.inventory.edit(0).kind = InventoryKind::detectedProcess;
    {
        WorkSessionFacts facts(agent, sample.now);
        EXPECT_THAT(shownTexts(&facts), testing::IsSupersetOf({u"Status"_s, u"Provider"_s, u"Account"_s, u"team"_s,
                                                               u"Model"_s, u"Project"_s, u"What you can do"_s,
                                                               u"Computer"_s, u"Alpha"_s}));
        EXPECT_EQ(facts.staleNotice(), nullptr);
    }
    {
        // For a detected process the usual facts give way to an explanation, its details and the
        // computer it was seen on.
        WorkSessionFacts facts(detected, sample.now);
        const QStringList shown = shownTexts(&facts);
        EXPECT_TRUE(shown.contains(WorkSessionFacts::detectedProcessText()));
        EXPECT_TRUE(shown.contains(u"Details"_s));
        EXPECT_TRUE(shown.contains(u"Computer"_s));
        for (const char* left : {"Doing now", "Status", "Provider", "Account", "Model", "Project", "What you can do"})
            EXPECT_FALSE(shown.contains(QString::fromLatin1(left))) << left;
    }

    // Left at its defaults: only the presence of a runtime record matters here.
    RuntimeSession runtime;
    // The notice appears when no source is fresh. A source counts as fresh when it has records and
    // is not marked stale, so one fresh source is enough to keep the notice away, even beside a
    // stale one.
    UnifiedSession staleRuntimeFreshInventory = agent;
    staleRuntimeFreshInventory.runtimeRecords = {runtime};
    staleRuntimeFreshInventory.runtimeStale = true;
    UnifiedSession staleInventory = agent;
    staleInventory.inventoryStale = true;
    UnifiedSession empty = agent;
    empty.inventory.clear();
    // Built from the session without sources, so the single runtime record is the only thing that
    // can keep the notice away.
    UnifiedSession freshRuntimeOnly = empty;
    freshRuntimeOnly.runtimeRecords = {runtime};
    struct Case {
        const char* name;
        UnifiedSession session;
        bool notice;
    } cases[] = {{"fresh inventory", agent, false},
                 {"stale runtime, fresh inventory", staleRuntimeFreshInventory, false},
                 {"stale inventory only", staleInventory, true},
                 {"no sources", empty, true},
                 {"fresh runtime only", freshRuntimeOnly, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkSessionFacts facts(c.session, sample.now);
        // An assertion, so that a missing notice ends the test before it is used below.
        ASSERT_EQ(facts.staleNotice() != nullptr, c.notice);
        if (c.notice) {
            EXPECT_EQ(facts.staleNotice()->kind(), PelorinNotice::Kind::warning);
            EXPECT_EQ(facts.staleNotice()->message(), WorkSessionFacts::staleText());
        }
    }
}

} // namespace
} // namespace pelorin::test
