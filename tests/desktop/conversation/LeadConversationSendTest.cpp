// Sending to the lead over real TLS on 127.0.0.1: the gateway double takes each message, the real
// runtime store saves it before posting it, and the store shows what came back.

#include "desktop/conversation/LeadConversationStore.h"

#include "client/networking/RavlinLeadHistory.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/LeadStoreOverTls.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::test {

namespace {

class LeadSendOverTls : public LeadStoreOverTls {
protected:
    void SetUp() override
    {
        LeadStoreOverTls::SetUp();
        if (HasFatalFailure())
            return;
        lead = bindRunningLead({elsewhere});
    }

    QString scope() const { return LeadConversationText::draftScope(local, "lead-thread"); }

    RuntimeSession lead;
    Host elsewhere{QUuid::createUuid(), QStringLiteral("Elsewhere"), QStringLiteral("https://elsewhere.invalid:7443")};
};

TEST_F(LeadSendOverTls, ADoublePressPostsOneMessageAndAcceptanceClearsTheDraft)
{
    store->setDraft("Check the nightly build.");
    ASSERT_TRUE(store->sender().canSend()) << store->sender().sendUnavailableReason().value_or("").toStdString();
    const auto first = started(store->sender().send());
    EXPECT_TRUE(store->sender().sending());
    EXPECT_FALSE(store->canType());
    const auto second = started(store->sender().send());
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));

    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.begin()->second, 1);
    const auto deliveries = store->sender().deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].text, "Check the nightly build.");
    EXPECT_EQ(store->sender().status(), "Accepted. " + deliveries[0].state.detail());
    EXPECT_EQ(store->draft(), "");
    EXPECT_FALSE(store->sender().sending());
}

TEST_F(LeadSendOverTls, ADraftEditedDuringTheSendIsKept)
{
    store->setDraft("first words");
    const auto send = started(store->sender().send());
    runtime->setDraft("second thoughts", scope());
    ASSERT_TRUE(spinUntil([&] { return send->done; }));
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(store->draft(), "second thoughts");
}

TEST_F(LeadSendOverTls, ALostReplyIsNotConfirmedAndBlocksTheNextSend)
{
    script("/v1/runtime/operations", QJsonObject{{"reset", true}});
    store->setDraft("hello");
    settle(store->sender().send());
    ASSERT_TRUE(store->sender().status());
    EXPECT_TRUE(store->sender().status()->startsWith("Not confirmed. ")) << store->sender().status()->toStdString();
    EXPECT_EQ(store->draft(), "hello");
    EXPECT_FALSE(store->sender().canSend());
    ASSERT_TRUE(store->sender().blockingDelivery());
    EXPECT_TRUE(store->sender().sendUnavailableReason()->startsWith("An earlier message "));
}

TEST_F(LeadSendOverTls, ARebindDuringTheSendLeavesTheNewConversationsStatusAlone)
{
    store->setDraft("to this computer");
    const auto send = started(store->sender().send());
    store->setHostSelection(elsewhere.id);
    EXPECT_FALSE(store->sender().sending());
    ASSERT_TRUE(spinUntil([&] { return send->done; }));
    EXPECT_FALSE(store->sender().status());
    EXPECT_EQ(posts().size(), 1u);
    // Accepted, so the unchanged draft of the conversation it was sent from is cleared all the same.
    EXPECT_EQ(runtime->draft(scope()), "");
}

TEST_F(LeadSendOverTls, ARefusedMessageKeepsTheDraftAndDoesNotBlockTheNext)
{
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "lead.send"}, {"state", "rejected"}, {"reason", "lead_not_running"}});
    store->setDraft("hello");
    settle(store->sender().send());
    const auto deliveries = store->sender().deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(store->sender().status(), "Not sent. " + deliveries[0].state.detail());
    EXPECT_EQ(store->draft(), "hello");
    EXPECT_TRUE(store->sender().canSend());

    // A message the computer leaves accepted does not block the next one either.
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "lead.send"}, {"state", "accepted"},
                                                           {"hold", true}});
    settle(store->sender().send());
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_TRUE(store->sender().status()->startsWith("Accepted. "));
    store->setDraft("again");
    EXPECT_TRUE(store->sender().canSend());
}

TEST_F(LeadSendOverTls, CheckingADeliveryOnlyReadsIt)
{
    store->setDraft("hello");
    settle(store->sender().send());
    const auto deliveries = store->sender().deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    const QString id = deliveries[0].id();
    settle(store->sender().checkDelivery(id));
    EXPECT_EQ(posts(), (std::map<QString, int>{{id, 1}}));
    EXPECT_EQ(store->sender().status(), "Queued. " + store->sender().deliveries()[0].state.detail());

    // An id that is not one of this conversation's leaves the line as it was.
    settle(store->sender().checkDelivery("00000000-0000-4000-8000-00000000dead"));
    EXPECT_TRUE(store->sender().status()->startsWith("Queued. "));
}

// The line under the composer tells what the sent message's card tells: once the computer
// reports the queue outcome, by whatever read, the line no longer says it was only accepted.
TEST_F(LeadSendOverTls, TheLineFollowsTheSentMessagesStateAsItsCardDoes)
{
    store->setDraft("hello");
    settle(store->sender().send());
    ASSERT_EQ(store->sender().deliveries().size(), 1u);
    const QString id = store->sender().deliveries()[0].id();
    ASSERT_TRUE(store->sender().status());
    EXPECT_TRUE(store->sender().status()->startsWith("Accepted. ")) << store->sender().status()->toStdString();

    // The outcome read by the runtime itself, not by the line's own check.
    settle(runtime->reconcile(id, local));
    ASSERT_EQ(store->sender().deliveries().size(), 1u);
    ASSERT_TRUE(store->sender().status());
    EXPECT_EQ(store->sender().status(), "Queued. " + store->sender().deliveries()[0].state.detail());
}

// A main agent's history over TLS: the gateway's provider-history read by the conversation's
// identity, and its refusal in the owner's words.
TEST_F(LeadSendOverTls, AMainAgentsHistoryIsReadByItsIdentity)
{
    store = std::make_unique<LeadConversationStore>(
        *runtime, *inbox, *inventory, [] { return QDateTime::currentDateTimeUtc(); },
        [this](const Host& host) -> std::shared_ptr<LeadHistoryServing> {
            return std::make_shared<RavlinLeadHistory>(api(host));
        });
    RuntimeSession main;
    main.identity = RuntimeIdentity{"gw-double", "ondrel-lead", "ondrel-1", "1"};
    main.metadata = jsonOf(R"({"state":"running","account":"ondrel-account","conversationId":"ondrel-conversation",
                               "actions":["turn.send"]})");
    RuntimeStoreTestSeam::setRows(*runtime, {HostedRuntimeSession{local, main, {}, false}});
    store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
    gateway->control("POST", "/lead/conversation",
                     QJsonObject{{"route", "provider"}, {"providerId", "ondrel-lead"}, {"accountId", "ondrel-account"},
                                 {"conversationId", "ondrel-conversation"}, {"threadId", "ondrel-conversation"},
                                 {"account", "ondrel-account"}, {"count", 4}});
    settle(store->refreshLatest(false));
    EXPECT_EQ(store->transcript().messages.size(), 4u);
    EXPECT_FALSE(store->historyMessage());
    const QJsonArray reads = gateway->control("GET", "/lead/history-reads").value("provider").toArray();
    ASSERT_EQ(reads.size(), 1);

    // A refusal over a shown conversation keeps it and says so; over none it names the code.
    gateway->control("POST", "/lead/history-fault",
                     QJsonObject{{"route", "provider"}, {"kind", "refuse"}, {"status", 404},
                                 {"code", "lead_thread_missing"}});
    settle(store->refreshLatest(true));
    EXPECT_EQ(store->transcript().messages.size(), 4u);
    EXPECT_EQ(store->historyMessage(), "History could not be refreshed. The messages shown may be stale.");
    EXPECT_TRUE(store->historyStale());
}

} // namespace

} // namespace pelorin::test
