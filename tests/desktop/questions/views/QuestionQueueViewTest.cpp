// The questions sheet over the real workspace, inbox and advice store, reading the gateway double
// over real TLS on 127.0.0.1.

#include "desktop/questions/views/QuestionQueueView.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/questions/views/ProjectQuestionsEntry.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/questions/QuestionStoresOverTls.h"
#include "tests/gateway-double/AttentionDocuments.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin::question_queue_view_test {

using namespace Qt::StringLiterals;
using test::GatewayDouble;

// A question proven live at `verifiedAt`.
QJsonObject liveQuestion(const QString& id, double verifiedAt, const QString& project = {})
{
    // The one time serves as both the update and the proof of life, so a caller can't build a
    // question that changed after it was last verified. The summary carries the id, which lets a
    // test recognise a row by its text: q2 reads "Which one, q2?".
    return test::attention::waitingQuestion({.id = id,
                                             .summary = "Which one, " + id + "?",
                                             .updatedAt = verifiedAt,
                                             .verifiedAt = verifiedAt,
                                             .project = project});
}

// Joins the stores of the base fixture to a visible sheet. A test usually sets the feed, runs an
// inbox refresh, calls makeView() and then settle(), and only then reads the content. The doubles
// below are shared with the view, so a test sees what the view opened or announced.
class QuestionQueueViewTest : public test::QuestionStoresOverTls {
protected:
    // The view is built on a reference to the workspace, so it has to be gone before the base
    // fixture takes its stores down.
    void TearDown() override
    {
        view.reset();
        QuestionStoresOverTls::TearDown();
    }

    // Builds the view on whatever the stores hold at that moment, so it may come before or after a
    // refresh. Without an address the sheet starts with no website entry.
    void makeView(std::optional<QUrl> webDeckURL = std::nullopt)
    {
        // The environment hands the view the recording doubles in place of the real desktop and
        // screen reader.
        QuestionQueueView::Environment environment;
        environment.services = services;
        environment.announcer = announcer;
        view = std::make_unique<QuestionQueueView>(*workspace, std::move(webDeckURL), nullptr, environment);
        view->resize(900, 640);
        // The view must really be shown: isVisible() is false for children of a hidden parent, and
        // a hidden sheet doesn't rebuild its rows.
        view->show();
    }

    // The view as the workspace stands: its update of this turn and the layout after it delivered,
    // without waiting for anything else.
    static void settle()
    {
        // Delivering one event can post another, such as a layout request after an update, so one
        // pass may not be enough. The fixed number of passes also means that a request held open
        // by the gateway can't block the test here.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The feed reads each listener saw, in order.
    static QStringList feedReads()
    {
        // Counts reads of the list alone. The path must match in full, so a detail read at
        // /v1/attention/q1 is left out, while a query after the path makes no difference.
        QStringList listeners;
        for (const QJsonValue& value : gateway->requests()) {
            const QJsonObject request = value.toObject();
            if (request.value("method").toString() == u"GET" &&
                QUrl(request.value("url").toString()).path() == u"/v1/attention")
                listeners << request.value("listener").toString();
        }
        return listeners;
    }

    std::shared_ptr<test::RecordingDesktopServices> services = std::make_shared<test::RecordingDesktopServices>();
    std::shared_ptr<RecordingAnnouncer> announcer = std::make_shared<RecordingAnnouncer>();
    std::unique_ptr<QuestionQueueView> view;
};

// The detail of a live question with two choices, answerable for ten minutes.
QJsonObject answerableDetail(const QJsonObject& row, double now)
{
    const QJsonObject which = test::attention::choiceQuestion("which", "Which one?", {{"a", "A"}, {"b", "B"}});
    return test::attention::answerableDetail(row, {which}, now + 600'000);
}

TEST_F(QuestionQueueViewTest, WhileAnAnswerIsOnItsWayRowsAreDisabledAndKeysDoNothing)
{
    // Milliseconds since the epoch, held as a double because that is how JSON carries numbers;
    // values of this size are still exact.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const QJsonObject q1 = liveQuestion("q1", now);
    setFeed({q1, liveQuestion("q2", now)});
    // Only q1 gets a detail, as it is the only question this test opens and answers.
    gateway->control("POST", "/attention/details", QJsonObject{{"details", QJsonObject{{"q1", answerableDetail(q1, now)}}}});
    run(inbox->refresh({local}));
    const std::vector<HostedAttention> rows = inbox->confirmedDecisions();
    ASSERT_EQ(rows.size(), 2u);
    // Opening the row loads its detail. The draft needs that loaded question to check its choice
    // against, hence the assertion on the next line.
    run(workspace->select(rows[0].id()));
    ASSERT_TRUE(workspace->question());
    AttentionDraft draft = workspace->draft();
    draft.select(u"choice-1"_s, *workspace->question());
    workspace->setDraft(draft);
    // Proves the answer was ready to go, so that what is disabled later comes from the send and
    // not from an incomplete draft.
    ASSERT_TRUE(workspace->canSend());

    makeView();
    settle();
    QuestionQueueContent* content = view->content();
    ASSERT_TRUE(content->row(rows[1].id()));
    // The baseline for the check below: the row that isn't open can be pressed until the send
    // starts.
    EXPECT_TRUE(content->row(rows[1].id())->isEnabled());

    // The answer's fresh read of the detail never comes back, so the send stays open.
    script(u"/v1/attention/q1"_s, QJsonObject{{"stall", "beforeHeaders"}});
    // Started but not awaited. Running it to its end would hang, since the stalled read never
    // answers.
    const auto sent = test::started(workspace->submit());
    ASSERT_TRUE(workspace->sending());
    settle();
    EXPECT_FALSE(content->state().rowsEnabled);
    // The open row is disabled along with the other one, not just the rows that would lead away
    // from the answer.
    for (const HostedAttention& row : rows) {
        QAbstractButton* button = content->row(row.id());
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isEnabled());
    }
    // Three ways to leave the open question are tried. The keys go to the list itself and not to a
    // row, so disabled buttons alone don't prove that the keys are ignored.
    QTest::mouseClick(content->row(rows[1].id()), Qt::LeftButton);
    QTest::keyClick(content->list(), Qt::Key_Down);
    QTest::keyClick(content->list(), Qt::Key_Up);
    settle();
    EXPECT_EQ(workspace->selectedID(), rows[0].id());
    // Opening a row by key is announced, so silence shows that no key press was taken up even
    // briefly.
    EXPECT_TRUE(announcer->announced().isEmpty());
    // Confirms that the send was still open through all the checks above; had it ended, they would
    // prove nothing about a send under way.
    EXPECT_FALSE(sent->done);
}

TEST_F(QuestionQueueViewTest, AProjectFilterLimitsEverySectionAndCountsWhatItShows)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Two questions belong to mobile-app and one to web-site, so the filter must bring the count
    // from 3 down to 2.
    setFeed({liveQuestion("q1", now, "mobile-app"), liveQuestion("q2", now, "web-site"),
             liveQuestion("q3", now, "mobile-app")});
    run(inbox->refresh({local}));
    ASSERT_EQ(inbox->confirmedDecisions().size(), 3u);
    makeView();
    settle();
    QuestionQueueContent* content = view->content();
    EXPECT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 3"_s});
    EXPECT_EQ(content->state().detail.kind, QuestionQueueDetail::Case::chooseOne);

    workspace->setProjectDestination(ProjectQuestionsDestination{local, u"mobile-app"_s});
    settle();
    EXPECT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 2"_s});
    // The middle question is the web-site one. A row that the filter leaves out has no button at
    // all, rather than a hidden one.
    EXPECT_FALSE(content->row(inbox->confirmedDecisions().at(1).id()));
    EXPECT_EQ(content->state().detail.kind, QuestionQueueDetail::Case::project);

    // The same slug on a computer saved under another name is another destination.
    Host renamed = local;
    // Only the name differs from the computer the questions came from, which is enough for the
    // destination to match none of them.
    renamed.name = u"Renamed"_s;
    workspace->setProjectDestination(ProjectQuestionsDestination{renamed, u"mobile-app"_s});
    settle();
    // A section with nothing to show loses its header too, instead of staying with a count of 0.
    EXPECT_TRUE(content->sectionHeaders().isEmpty());
}

// With many computers the questions change at every read; a sheet not shown rebuilds none of its
// rows, and shown again it lists what changed meanwhile.
TEST_F(QuestionQueueViewTest, HiddenTheRowsWaitAndShownAgainTheyAreWhatChangedMeanwhile)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    setFeed({liveQuestion("q1", now), liveQuestion("q2", now)});
    run(inbox->refresh({local}));
    makeView();
    settle();
    QuestionQueueContent* content = view->content();
    ASSERT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 2"_s});

    // Hidden before the feed changes, so the refresh below reaches a sheet that is already out of
    // sight.
    view->hide();
    setFeed({liveQuestion("q1", now), liveQuestion("q2", now), liveQuestion("q3", now)});
    run(inbox->refresh({local}));
    settle();
    // The inbox holds three questions by now; the old count of 2 shows that the view put off its
    // rebuild.
    EXPECT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 2"_s}) << "a hidden sheet drew again";

    view->show();
    settle();
    EXPECT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 3"_s});
    // The count alone could be right over old rows, so each current question must also have its
    // button.
    for (const HostedAttention& row : inbox->confirmedDecisions())
        EXPECT_TRUE(content->row(row.id())) << row.id().toStdString();
}

TEST_F(QuestionQueueViewTest, APressSelectsTheCompositeRowID)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    setFeed({liveQuestion("q1", now), liveQuestion("q2", now)});
    run(inbox->refresh({local}));
    makeView();
    settle();
    QuestionQueueContent* content = view->content();
    EXPECT_EQ(content->sectionHeaders(), QStringList{u"Waiting for you \u00b7 2"_s});

    // The row is looked up by the id the inbox gives it, while the button's object name uses the
    // item's own id. The selection must hold the former.
    const QString id = inbox->confirmedDecisions().at(1).id();
    QAbstractButton* row = content->row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->objectName(), u"question.q2"_s);  // the item's own id
    QTest::mouseClick(row, Qt::LeftButton);
    // The press starts work that finishes in a later turn of the event loop, so the selection is
    // waited for and not read at once.
    ASSERT_TRUE(test::spinUntil([&] { return workspace->selectedID() == id; }));
    settle();
    EXPECT_EQ(content->state().detail.kind, QuestionQueueDetail::Case::question);
    EXPECT_EQ(content->detailPane()->objectName(), u"question.detailView"_s);

    // The open row reads as selected, the other as not.
    QAccessibleInterface* open = QAccessible::queryAccessibleInterface(content->row(id));
    QAccessibleInterface* other = QAccessible::queryAccessibleInterface(content->row(inbox->confirmedDecisions().at(0).id()));
    // Both interfaces are needed below, and a null one would crash the test instead of failing it.
    ASSERT_TRUE(open && other);
    EXPECT_TRUE(open->state().selected);
    EXPECT_FALSE(other->state().selected);
    // Only the start is compared, because the accessible name goes on after the summary.
    EXPECT_TRUE(open->text(QAccessible::Name).startsWith(u"Which one, q2?"_s));
}

TEST_F(QuestionQueueViewTest, ArrowKeysOpenTheNextRowAndAnnounceIt)
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    setFeed({liveQuestion("q1", now), liveQuestion("q2", now)});
    run(inbox->refresh({local}));
    makeView();
    settle();
    const std::vector<HostedAttention> rows = inbox->confirmedDecisions();
    ASSERT_EQ(rows.size(), 2u);
    QuestionQueueList* list = view->content()->list();

    QTest::keyClick(list, Qt::Key_Up);  // nothing open: the last row
    ASSERT_TRUE(test::spinUntil([&] { return workspace->selectedID() == rows[1].id(); }));
    // Waited for separately, as the announcement may arrive in a later turn than the selection.
    ASSERT_TRUE(test::spinUntil([&] { return announcer->announced().size() == 1; }));
    EXPECT_EQ(announcer->announced().front(), rows[1].item.summary);

    QTest::keyClick(list, Qt::Key_Left);  // ignored
    QTest::keyClick(list, Qt::Key_Up);
    // Up from the last row opens the one before it, and the Left pressed in between has no effect
    // on that.
    ASSERT_TRUE(test::spinUntil([&] { return workspace->selectedID() == rows[0].id(); }));
}

TEST_F(QuestionQueueViewTest, RefreshReReadsEachStaleComputerOnceInFirstAppearanceOrder)
{
    // A second trusted computer, reached through the otherLeaf listener. Both serve the same feed,
    // so two questions on two computers give four rows, told apart by their computer.
    const Host studio = trustStudio();
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    setFeed({liveQuestion("q1", now), liveQuestion("q2", now)});
    run(inbox->refresh({local, studio}));
    ASSERT_EQ(inbox->rows().size(), 4u);

    // Both computers fail their next read: their rows stay, stale.
    for (const auto listener : {GatewayDouble::Listener::gateway, GatewayDouble::Listener::otherLeaf})
        gateway->control("POST", "/attention/fault",
                         QJsonObject{{"fault", "missing"}, {"port", gateway->port(listener)}});
    run(inbox->refresh({local, studio}));
    makeView();
    settle();
    const QuestionQueueState& state = view->content()->state();
    // The checks on the list below depend on these two: failed reads must keep the rows and name
    // both computers as stale.
    ASSERT_TRUE(state.staleNotice);
    ASSERT_EQ(state.staleHosts.size(), 2u);
    EXPECT_TRUE(view->content()->staleNotice()->isVisible());
    for (const QuestionQueueRowState& row : state.order) {
        QAbstractButton* button = view->content()->row(row.id);
        ASSERT_TRUE(button);
        // Its clock is drawn, and heard between the headline and where it comes from.
        EXPECT_EQ(button->accessibleName(), row.headline + u", Last known, "_s + row.meta);
    }

    // Built from the order the state lists the stale computers in, then turned into listener
    // names, which is what the gateway records for a read.
    QStringList expected;
    for (const Host& host : state.staleHosts)
        expected << GatewayDouble::nameOf(host == studio ? GatewayDouble::Listener::otherLeaf
                                                         : GatewayDouble::Listener::gateway);
    // The two refreshes above have already left reads in the record, so only what comes after this
    // point is compared.
    const qsizetype before = feedReads().size();
    QAbstractButton* refresh = view->content()->refreshButton();
    EXPECT_EQ(refresh->objectName(), u"questions.stale.refresh"_s);
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Waiting for the loading to end as well lets any extra read show up before the comparison.
    ASSERT_TRUE(test::spinUntil([&] { return feedReads().size() >= before + 2 && !inbox->isLoading(); }));
    // The whole tail must match, so a computer read twice, left out or read in the other order
    // fails here.
    EXPECT_EQ(feedReads().mid(before), expected);
}

TEST_F(QuestionQueueViewTest, ShowAllQuestionsLiftsTheProjectFilter)
{
    // No feed is read in this test: the filter and its button show even when there are no
    // questions.
    makeView();
    workspace->setProjectDestination(ProjectQuestionsDestination{local, u"mobile-app"_s});
    settle();
    QuestionQueueContent* content = view->content();
    QAbstractButton* showAll = content->showAllButton();
    ASSERT_TRUE(showAll->isVisible());
    EXPECT_EQ(showAll->objectName(), u"handoff.project.clear"_s);
    EXPECT_EQ(content->state().detail.kind, QuestionQueueDetail::Case::project);
    auto* title = content->findChild<QWidget*>(u"handoff.project.title"_s);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->toolTip(), u"mobile-app"_s);

    QTest::mouseClick(showAll, Qt::LeftButton);
    // Checked before settle(), because the press clears the destination at once; only the redraw
    // waits for the event loop.
    EXPECT_FALSE(workspace->projectDestination());
    settle();
    EXPECT_FALSE(showAll->isVisible());
    // With the filter gone the empty queue shows through, so the detail changes from the project
    // to nothing waiting.
    EXPECT_EQ(content->state().detail.kind, QuestionQueueDetail::Case::nothingWaiting);
}

TEST_F(QuestionQueueViewTest, TheWebsiteLinkFollowsTheAddressEachTimeTheSheetIsShown)
{
    makeView();
    settle();
    EXPECT_FALSE(view->content()->projectEntry());

    std::optional<QUrl> advertised = QUrl(u"https://deck.example:8443/q?x=1"_s);
    // The view is given a function rather than a fixed address. It captures the variable by
    // reference, so later assignments are what the next call returns.
    view->followWebDeckURL([&advertised] { return advertised; });
    settle();
    ProjectQuestionsEntry* entry = view->content()->projectEntry();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isVisible());
    QTest::mouseClick(entry->openButton(), Qt::LeftButton);
    ASSERT_EQ(services->opened.size(), 1u);
    // The address opens whole, with its port and query, although the caption names only the host.
    EXPECT_EQ(services->opened[0], QUrl(u"https://deck.example:8443/q?x=1"_s));

    // Another computer is selected while the sheet is away; it shows its own address when back.
    view->hide();
    // Assigning the variable signals nothing to the view; showing the sheet again is what makes it
    // ask.
    advertised = QUrl(u"https://other.example/"_s);
    view->show();
    settle();
    ASSERT_TRUE(view->content()->projectEntry());
    EXPECT_EQ(view->content()->projectEntry()->url(), QUrl(u"https://other.example/"_s));

    view->hide();
    // An address withdrawn while the sheet is away removes the entry, rather than leaving the last
    // one in place.
    advertised = std::nullopt;
    view->show();
    settle();
    EXPECT_FALSE(view->content()->projectEntry());
}

TEST(QuestionQueueWebsiteCaptionTest, HostOnlyOrTheWholeAddress)
{
    // The host stands without port, path or query, in lower case as QUrl normalises it, and an
    // IPv6 host without its brackets. A urn has no host, so the whole address is named instead.
    const struct {
        const char* url;
        const char* caption;
    } cases[] = {
        {"https://deck.example:8443/questions?from=desk",
         "Open your questions website. Opens deck.example in your browser."},
        {"https://DECK.Example/", "Open your questions website. Opens deck.example in your browser."},
        {"https://[::1]:7443/", "Open your questions website. Opens ::1 in your browser."},
        {"urn:pelorin:questions", "Open your questions website. Opens urn:pelorin:questions in your browser."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ProjectQuestionsEntry::caption(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.caption));
    }
}

} // namespace pelorin::question_queue_view_test
