// Answering and reviewing the main agent's approvals over real TLS on 127.0.0.1: the gateway double
// serves the main session and its approvals, takes each answer and serves the whole request.

#include "desktop/conversation/LeadConversationStore.h"

#include "client/networking/RavlinLeadHistory.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/conversation/ConversationFixtures.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"

#include <gtest/gtest.h>

namespace pelorin::test {

namespace approvals_over_tls_test {

// Every test starts from one listed approval, `ap-1`, that has travelled the whole way: put into
// the gateway double as session metadata, fetched by a runtime refresh, then picked up by the
// store once a main choice binds it to that session.
class MainApprovalsOverTls : public LeadStoreOverTls {
protected:
    void SetUp() override
    {
        LeadStoreOverTls::SetUp();
        // A fatal assertion in the base set-up returns only from the base method, so without this
        // check the code below would go on with a gateway that may not be up.
        if (HasFatalFailure())
            return;
        // Ten minutes ahead of the real clock, so the approval cannot run out while a test waits
        // on the network.
        const qint64 expiry = QDateTime::currentMSecsSinceEpoch() + 600'000;
        // `agentId` is an explicit null, which the posted answer has to carry back.
        // `inputTruncated` is what makes an Allow depend on a review.
        const QJsonArray pending{
            QJsonObject{{"approvalId", "ap-1"}, {"turnId", "turn-1"}, {"toolName", "Bash"}, {"agentId", QJsonValue()},
                        {"expiresAt", double(expiry)}, {"input", QJsonObject{{"command", "make"}}},
                        {"inputTruncated", true}}};
        const QJsonObject metadata{{"ondrel-lead", QJsonObject{{"pendingApprovals", pending}}}};
        gateway->control("POST", "/lead/sessions",
                         QJsonObject{{"kinds", QJsonArray{"ondrel-lead"}}, {"metadata", metadata}});
        open({}, [this](const Host& host) -> std::shared_ptr<LeadHistoryServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
        // The metadata has to be in the double before this refresh, because the refresh is what
        // brings the session row and its approvals to the store.
        settle(runtime->refresh(local));
        ASSERT_EQ(runtime->rows().size(), 1u) << runtime->issues().size();
        // As the app's factory assigns it.
        store->approvals().setInputReader([this](const Host& host) -> std::shared_ptr<MainApprovalInputServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
        // Approvals are listed for the chosen session only, so this comes after the refresh has
        // produced its row.
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        ASSERT_EQ(store->approvals().mainApprovals().size(), 1u);
    }

    // The approval is taken by value and so lives in the coroutine frame. The store and `out` are
    // references and must outlive the task.
    static QCoro::Task<> readInto(LeadConversationStore& store, LeadConversationStore::MainApproval approval,
                                  std::optional<MainApprovalReviewRead>& out)
    {
        out = co_await store.approvals().reviewInput(std::move(approval));
    }

    // Settles the read before the local `out` goes away. If nothing was written, it returns a copy
    // with no input and a false flag, a result no case here expects, instead of the `unavailable`
    // that several of them do.
    MainApprovalReviewRead review()
    {
        std::optional<MainApprovalReviewRead> out;
        settle(readInto(*store, store->approvals().mainApprovals().front(), out));
        return out.value_or(MainApprovalReviewRead::copy(std::nullopt, false));
    }

};

TEST_F(MainApprovalsOverTls, TwoPressesPostOneAnswerAndAnAcceptedOneIsNotConfirmed)
{
    // The computer keeps the answer accepted: its outcome stays open.
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "approval.respond"}, {"state", "accepted"}, {"hold", true}});
    // One copy of the record serves both presses, as when the same shown approval is pressed
    // twice.
    const auto approval = store->approvals().mainApprovals().front();
    const auto first = started(store->approvals().respondToMainApproval(approval, false, false));
    // Started before the first has been waited for, so the second press meets an answer that is
    // still open.
    const auto second = started(store->approvals().respondToMainApproval(approval, false, false));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));

    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    const auto& saved = runtime->saved().operations;
    ASSERT_EQ(saved.size(), 1u);
    // The null agent is sent as a key with a null value, not left out.
    EXPECT_EQ(saved[0].request.payload, jsonOf(R"({"approvalId":"ap-1","agentId":null,"decision":"deny"})"));
    ASSERT_TRUE(saved[0].receipt);
    EXPECT_EQ(saved[0].receipt->state, RuntimeOperationState::accepted);
    const QString notConfirmed = "Approval response is not confirmed. Check the status before trying again.";
    EXPECT_EQ(store->startNotice(), notConfirmed);
    // The announcement number is 2 because both presses speak: the first for a receipt that is
    // merely accepted, the second because an answer is already open. Both get the same sentence.
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{2, notConfirmed}));
}

TEST_F(MainApprovalsOverTls, AnAllowOfACutRequestIsRefusedUntilItWasReviewed)
{
    const auto approval = store->approvals().mainApprovals().front();
    // The arguments are allow, then reviewed. The listed input is cut and not yet reviewed, so the
    // store stops before any post.
    settle(store->approvals().respondToMainApproval(approval, true, false));
    EXPECT_TRUE(answerPosts().empty());
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    // The same record goes through once reviewed is true, so the refusal above left nothing open
    // that would block a later answer.
    settle(store->approvals().respondToMainApproval(approval, true, true));
    EXPECT_EQ(answerPosts(), std::vector<int>{1});
    EXPECT_EQ(store->startNotice(), "Approval response sent.");
}

TEST_F(MainApprovalsOverTls, TheWholeRequestIsReadFromThisComputerOnly)
{
    // Each reply changes what the double serves for the next read. The size limit is tested on
    // both sides: the wrapper `{"text":""}` takes 11 bytes, so 79,989 letters make exactly 80,000,
    // which is accepted, while 80,001 is not. A reply without input still counts as a copy, but as
    // one that is not whole, even though its own flag says false.
    const struct {
        const char* name;
        QJsonObject reply;
        MainApprovalReviewRead read;
    } cases[] = {
        {"whole", {{"input", QJsonObject{{"command", "make all"}}}, {"inputTruncated", false}},
         MainApprovalReviewRead::copy(jsonOf(R"({"command":"make all"})"), false)},
        {"secrets removed", {{"input", QJsonObject{{"command", "make"}}}, {"inputTruncated", true}},
         MainApprovalReviewRead::copy(jsonOf(R"({"command":"make"})"), true)},
        {"no input", {{"inputTruncated", false}}, MainApprovalReviewRead::copy(std::nullopt, true)},
        {"another approval", {{"approvalId", "ap-2"}, {"input", QJsonObject{}}}, MainApprovalReviewRead::unavailable()},
        {"80,000 bytes", {{"size", 80'000}}, MainApprovalReviewRead::copy(jsonOf(QStringLiteral(R"({"text":"%1"})")
                                                                                     .arg(QString(79'989, 'x'))
                                                                                     .toUtf8()
                                                                                     .constData()),
                                                                              false)},
        {"80,001 bytes", {{"size", 80'001}}, MainApprovalReviewRead::unavailable()},
        {"redirected", {{"redirect", true}}, MainApprovalReviewRead::unavailable()},
    };
    // The same approval is reviewed each time with a different result, so an earlier reading must
    // not be reused.
    for (const auto& c : cases) {
        gateway->control("POST", "/lead/approval-input", c.reply);
        EXPECT_EQ(review(), c.read) << c.name;
    }
    const QJsonArray reads = gateway->control("GET", "/lead/approval-reads").value("reads").toArray();
    // One read per case, refused and redirected ones included: a failure is not retried.
    ASSERT_EQ(reads.size(), qsizetype(std::size(cases)));
    // The query names session, generation, turn and approval in that order. No agent pair appears,
    // since this approval's agent is null.
    EXPECT_EQ(reads[0].toArray(),
              (QJsonArray{QJsonArray{"nativeId", "ondrel-lead-1"}, QJsonArray{"generation", "1"},
                          QJsonArray{"turnId", "turn-1"}, QJsonArray{"approvalId", "ap-1"}}));
    // The redirect was not followed: the token never went to another listener.
    EXPECT_TRUE(gateway->requestsAt(GatewayDouble::Listener::foreign).isEmpty());
}

TEST_F(MainApprovalsOverTls, WithoutAReaderOfItsOwnTheHistoryClientReadsTheWholeRequest)
{
    // An empty function removes the reader assigned in `SetUp`, which leaves the history client
    // given to `open` as the one able to read.
    store->approvals().setInputReader({});
    gateway->control("POST", "/lead/approval-input",
                     QJsonObject{{"input", QJsonObject{{"command", "make all"}}}, {"inputTruncated", false}});
    EXPECT_EQ(review(), MainApprovalReviewRead::copy(jsonOf(R"({"command":"make all"})"), false));
    // The single recorded read shows that the input came from the gateway and not from the inline
    // copy, whose command is `make`.
    EXPECT_EQ(gateway->control("GET", "/lead/approval-reads").value("reads").toArray().size(), 1);
}

} // namespace approvals_over_tls_test
} // namespace pelorin::test
