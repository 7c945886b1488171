// The approval strip and its review sheet over a real conversation store over TLS on 127.0.0.1:
// the gateway double serves a main session with a cut approval, the whole request and the answers.

#include "desktop/conversation/views/MainApprovalReview.h"
#include "desktop/conversation/views/MainApprovalStrip.h"

#include "client/core/async/InFlight.h"
#include "client/networking/RavlinLeadHistory.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace pelorin::test {
namespace approval_strip_over_tls_test {

using namespace Qt::StringLiterals;

// The gateway is given its pending approvals first; then the store is opened and refreshed, and a
// strip is shown over it. Tests press the strip's or the sheet's buttons and check the outcome on
// both sides: the operations the store saved and the requests the gateway counted. A derived
// fixture changes the approvals by overriding pending().
class ApprovalStripOverTls : public LeadStoreOverTls {
protected:
    void SetUp() override
    {
        LeadStoreOverTls::SetUp();
        // A fatal failure in the base ends only the base's SetUp(), so without this check the code
        // below would go on with a gateway or store that may not exist.
        if (HasFatalFailure())
            return;
        // The session is posted before the store opens, so the first refresh already finds the
        // approvals. The virtual call reaches a derived pending() because gtest runs SetUp() after
        // construction.
        const QJsonObject metadata{{"ondrel-lead", QJsonObject{{"pendingApprovals", pending()}}}};
        gateway->control("POST", "/lead/sessions",
                         QJsonObject{{"kinds", QJsonArray{"ondrel-lead"}}, {"metadata", metadata}});
        open({}, [this](const Host& host) -> std::shared_ptr<LeadHistoryServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
        settle(runtime->refresh(local));
        // Set before the strip exists, so a review opened by any test already has a reader to ask.
        store->approvals().setInputReader([this](const Host& host) -> std::shared_ptr<MainApprovalInputServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
        store->setProviderHistory([this](const Host& host) -> std::shared_ptr<MainProviderHistoryServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        // Checked before any widget is built, so a listing that failed is reported here and not as
        // a timeout of the wait below.
        const auto listed = qsizetype(store->approvals().mainApprovals().size());
        ASSERT_EQ(listed, pending().size());

        window = std::make_unique<QWidget>();
        window->resize(640, 400);
        strip = new MainApprovalStrip(*store, window.get());
        window->show();
        ASSERT_TRUE(
            spinUntil([&] { return strip->isVisible() && qsizetype(strip->view()->state().main.size()) == listed; }));
    }

    static QJsonObject pendingApproval(const char* id, const char* tool, QJsonObject input, bool truncated)
    {
        // Ten minutes ahead, so that no approval expires during a test. The time is taken anew at
        // each call, so two calls of pending() can differ in it; SetUp() compares only their
        // sizes. A millisecond time is well below 2^53 and so is exact as a double.
        const qint64 expiry = QDateTime::currentMSecsSinceEpoch() + 600'000;
        return QJsonObject{{"approvalId", id},         {"turnId", "turn-1"},        {"toolName", tool},
                           {"agentId", QJsonValue()}, {"expiresAt", double(expiry)}, {"input", input},
                           {"inputTruncated", truncated}};
    }

    // A request the strip cannot show whole: only its review can allow it.
    virtual QJsonArray pending() const
    {
        return {pendingApproval("ap-1", "Bash", {{"command", "make"}}, true)};
    }

    void TearDown() override
    {
        // The strip was built on the store, so its window goes first, while the store still
        // exists. As a child of the window the strip is deleted with it, and the raw pointer must
        // not be used afterwards.
        window.reset();
        LeadStoreOverTls::TearDown();
    }

    // Gives null when no such button exists, which tests use to show that an action is not
    // offered. Where several rows have the button, it returns just one of them.
    QPushButton* stripButton(const char* identifier) const
    {
        return strip->view()->findChild<QPushButton*>(QString::fromLatin1(identifier));
    }

    // Opens the review from the strip's button, as the owner does.
    MainApprovalReviewSheet* openReview()
    {
        QPushButton* review = stripButton("conversation.approval.review");
        // gtest's ASSERT macros need a function that returns void, so this one records the failure
        // and returns null by hand. Callers must check the result before using it.
        EXPECT_TRUE(review);
        if (!review)
            return nullptr;
        review->click();
        EXPECT_TRUE(strip->reviewing());
        return strip->reviewSheet();
    }

    // True once the read has ended, whether or not it brought anything. A null sheet counts as not
    // read, so a wait on a sheet that has gone times out and does not crash.
    static bool read(MainApprovalReviewSheet* sheet)
    {
        return sheet && sheet->state().area != MainApprovalReviewState::Area::reading;
    }

    // Counted by the gateway, so it shows the requests that really arrived, not what the store
    // believes it sent.
    static int approvalReads()
    {
        return int(gateway->control("GET", "/lead/approval-reads").value("reads").toArray().size());
    }

    std::optional<QString> sentDecision() const
    {
        const auto answers = saved("approval.respond");
        // A second saved answer gives no decision, just as none at all does, so comparing the
        // result also proves that there was exactly one.
        if (answers.size() != 1)
            return std::nullopt;
        const JSONValue* decision = answers[0].request.payload.member(u"decision"_s);
        return decision && decision->string() ? std::optional(*decision->string()) : std::nullopt;
    }

    // Everything sent has come back and been handled.
    static void quiet()
    {
        // Replies may still have queued events when the count reaches zero, so one more round of
        // events follows. Tests call this before checking that nothing, or nothing more, was sent;
        // checked sooner, a late request could go unnoticed.
        ASSERT_TRUE(spinUntil([] { return InFlight::count() == 0; }));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    // Not owned here: the window is the strip's parent and deletes it.
    MainApprovalStrip* strip = nullptr;
};

TEST_F(ApprovalStripOverTls, ACutApprovalIsReadOnceAndAllowedOnlyAfterTheAcknowledgement)
{
    // The strip offers no Allow for a request it cannot show whole.
    EXPECT_FALSE(stripButton("conversation.approval.allow"));
    ASSERT_TRUE(stripButton("conversation.approval.deny"));

    // Both replies are prepared before the click that needs them, because opening the sheet starts
    // the read at once. This one is still cut, so the sheet has details to show but asks for the
    // acknowledgement.
    gateway->control("POST", "/lead/approval-input",
                     QJsonObject{{"input", QJsonObject{{"command", "make"}}}, {"inputTruncated", true}});
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    // A closed sheet may be deleted while the test still holds it; QPointer then turns null where
    // a raw pointer would dangle.
    QPointer<MainApprovalReviewSheet> sheet = openReview();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->allowButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return read(sheet); }));

    EXPECT_EQ(sheet->state().area, MainApprovalReviewState::Area::details);
    EXPECT_TRUE(sheet->acknowledgementBlock()->isVisible());
    EXPECT_FALSE(sheet->allowButton()->isEnabled());
    sheet->allowButton()->click();  // disabled: nothing
    EXPECT_TRUE(sheet->isVisible());

    // Ticked, cleared and ticked again: Allow must follow the box both ways, not stay enabled
    // after the first tick.
    sheet->acknowledge()->click();
    EXPECT_TRUE(sheet->allowButton()->isEnabled());
    sheet->acknowledge()->click();
    EXPECT_FALSE(sheet->allowButton()->isEnabled());
    sheet->acknowledge()->click();
    ASSERT_TRUE(sheet->allowButton()->isEnabled());
    // Return picks no answer for the owner.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    sheet->allowButton()->click();
    // The sheet closes before the store has answered.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(strip->reviewing());

    // Allowed as reviewed: the store refuses a cut request's Allow otherwise.
    ASSERT_TRUE(spinUntil([&] { return !answerPosts().empty() && store->startNotice(); }));
    // Waiting for quiet gives a second post time to show up, so the count below proves there was
    // just one.
    quiet();
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(sentDecision(), u"allow"_s);
    EXPECT_EQ(store->startNotice(), u"Approval response sent."_s);
    // Ticking the box and allowing use the copy already read; neither asks the gateway again.
    EXPECT_EQ(approvalReads(), 1);
}

TEST_F(ApprovalStripOverTls, DenyFromTheReviewDeniesAndEscapeSendsNothing)
{
    QPointer<MainApprovalReviewSheet> sheet = openReview();
    ASSERT_TRUE(spinUntil([&] { return read(sheet); }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Closing may already have deleted the sheet, so a null pointer is as good as a hidden one.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
    EXPECT_FALSE(strip->reviewing());
    quiet();
    EXPECT_TRUE(answerPosts().empty());
    EXPECT_FALSE(store->startNotice());

    // Prepared only now, since Escape must not have sent anything that needs a receipt.
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    sheet = openReview();
    ASSERT_TRUE(sheet);
    // A new sheet starts afresh, and Deny needs no read.
    EXPECT_EQ(sheet->state().area, MainApprovalReviewState::Area::reading);
    sheet->denyButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !answerPosts().empty() && store->startNotice(); }));
    quiet();
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(sentDecision(), u"deny"_s);
}

TEST_F(ApprovalStripOverTls, AReadEndingAfterTheSheetClosedChangesNothing)
{
    QPointer<MainApprovalReviewSheet> first = openReview();
    ASSERT_TRUE(first);
    // Closed before the read could answer.
    first->closeButton()->click();
    EXPECT_FALSE(strip->reviewing());
    // Waiting for the gateway to count the read proves that it was really sent. Then quiet() lets
    // its reply come in with no sheet to receive it, which is the case under test.
    ASSERT_TRUE(spinUntil([] { return approvalReads() == 1; }));
    quiet();
    // Deletion can come in a later turn of the event loop than the close, so it is waited for and
    // not checked at once.
    ASSERT_TRUE(spinUntil([&] { return !first; }));  // the closed sheet is gone
    EXPECT_FALSE(strip->reviewSheet());
    EXPECT_FALSE(strip->reviewing());
    EXPECT_FALSE(store->startNotice());
    EXPECT_TRUE(answerPosts().empty());

    // The next review reads for itself.
    gateway->control("POST", "/lead/approval-input",
                     QJsonObject{{"input", QJsonObject{{"command", "make all"}}}, {"inputTruncated", false}});
    QPointer<MainApprovalReviewSheet> second = openReview();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->state().area, MainApprovalReviewState::Area::reading);
    ASSERT_TRUE(spinUntil([&] { return read(second); }));
    EXPECT_TRUE(second->state().canAllow);
    EXPECT_NE(second->state().details.indexOf(u"make all"_s), -1);
    // Two reads in all: the second sheet starts in the reading state and takes nothing over from
    // the first, whose answer came too late.
    EXPECT_EQ(approvalReads(), 2);
}

TEST_F(ApprovalStripOverTls, DenyFromTheStripSendsOneDenial)
{
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    QPushButton* deny = stripButton("conversation.approval.deny");
    ASSERT_TRUE(deny);
    deny->click();
    ASSERT_TRUE(spinUntil([&] { return !answerPosts().empty() && store->startNotice(); }));
    quiet();
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(sentDecision(), u"deny"_s);
    // A denial needs no view of the whole request, so the cut approval is never read.
    EXPECT_EQ(approvalReads(), 0);
}

// A request the strip shows whole, and a question it cannot answer.
class StripAnswersOverTls : public ApprovalStripOverTls {
protected:
    // Neither request is cut, so any button missing from the question's row is due to its kind and
    // not to a missing part. The order matters, as row(1) has to be the question.
    QJsonArray pending() const override
    {
        return {pendingApproval("ap-1", "Bash", {{"command", "make"}}, false),
                pendingApproval("ap-2", "AskUserQuestion", {{"questions", QJsonArray{}}}, false)};
    }

    QWidget* row(int index) const
    {
        // Searching only direct children keeps out nested widgets of the same name, so the index
        // counts the approval rows in child order. An index past the end gives null.
        const auto rows = strip->view()->findChildren<QWidget*>(u"main.approval"_s, Qt::FindDirectChildrenOnly);
        return index < rows.size() ? rows[index] : nullptr;
    }

    // Looks for the visible text within one row, so buttons with the same title in another row
    // cannot be mistaken for it. Returns null when the row has no such button.
    static QPushButton* titled(QWidget* row, const QString& title)
    {
        for (QPushButton* button : row->findChildren<QPushButton*>())
            if (button->text() == title)
                return button;
        return nullptr;
    }

    static int providerReads()
    {
        return int(gateway->control("GET", "/lead/history-reads").value("provider").toArray().size());
    }
};

TEST_F(StripAnswersOverTls, AWholeRequestIsAllowedFromTheStripWithoutAReview)
{
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    QPushButton* allow = stripButton("conversation.approval.allow");
    ASSERT_TRUE(allow);
    allow->click();
    ASSERT_TRUE(spinUntil([&] { return !answerPosts().empty() && store->startNotice(); }));
    quiet();
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(sentDecision(), u"allow"_s);
    EXPECT_EQ(approvalReads(), 0);
}

TEST_F(StripAnswersOverTls, AQuestionCanBeReadAgainOrDeniedButNeverAllowed)
{
    QWidget* question = row(1);
    ASSERT_TRUE(question);
    EXPECT_FALSE(titled(question, u"Allow"_s));
    EXPECT_FALSE(titled(question, u"Review details"_s));

    // Opening the store may already have read the provider's history, so the test looks for growth
    // over this count, not for a fixed number.
    const int before = providerReads();
    titled(question, u"Refresh"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return providerReads() > before; }));
    quiet();
    // Refresh only reads; the question must still be unanswered afterwards.
    EXPECT_TRUE(answerPosts().empty());

    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    // Looked up again because the refresh may have replaced the row's widgets, which would leave
    // the earlier pointer dangling.
    question = row(1);
    ASSERT_TRUE(question);
    titled(question, u"Deny"_s)->click();
    ASSERT_TRUE(spinUntil([&] { return !answerPosts().empty() && store->startNotice(); }));
    quiet();
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(sentDecision(), u"deny"_s);
    // Two approvals are pending, so the decision alone would not show which one was denied; the id
    // must be the question's.
    const JSONValue* answered = saved("approval.respond")[0].request.payload.member(u"approvalId"_s);
    ASSERT_TRUE(answered && answered->string());
    EXPECT_EQ(*answered->string(), u"ap-2"_s);
}

} // namespace approval_strip_over_tls_test
} // namespace pelorin::test
