// The owner outbox sending through the computer's chat/requests on the gateway double, over real
// TLS on 127.0.0.1: one post per request, and nothing sent again unless asked.

#include "client/store/OwnerOutbox.h"

#include "base/InMemoryFileSystem.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/RavlinOwnerRequests.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/OwnerOutboxSamples.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {

namespace {

using GatewayEntryState = OwnerOutboxEntry::State;

const QString gatewayScope = QStringLiteral("double|main");

// Each test gets a fresh outbox over files in memory, while the gateway double is reached through
// the base fixture. The helpers work in one scope: stage makes a request, fault prepares the
// double, sendAndWait drives the send to its end, and state and posts then compare what the outbox
// stored with what the double counted.
class OwnerOutboxGatewayTest : public test::LocalGatewayTest {
protected:
    // Waits up to 30 seconds for the send to end. The outcome's value is an optional within an
    // optional: the outer one is empty while the send has not finished, the inner one when it
    // ended without a receipt; both come back as nullopt.
    std::optional<OwnerRequestReceipt> sendAndWait(const QString& id, const RavlinAPI& through)
    {
        const auto outcome = test::started(outbox.send(gatewayScope, id, ownerDispatchThrough(through)));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(30)));
        return outcome->value ? *outcome->value : std::nullopt;
    }
    std::optional<OwnerRequestReceipt> sendAndWait(const QString& id) { return sendAndWait(id, api()); }

    QString stage(const QString& text)
    {
        return outbox.stage(gatewayScope, text, {}, std::nullopt, test::upperUuid()).value();
    }

    GatewayEntryState state(const QString& id)
    {
        for (const auto& e : outbox.entries(gatewayScope)) {
            if (e.request.clientRequestId == id)
                return e.state;
        }
        ADD_FAILURE() << "no entry";
        return GatewayEntryState::saved;
    }

    // The count comes from the double itself, keyed by client request identifier; an identifier it
    // has no count for reads as 0, since toInt on a missing value gives 0.
    static int posts(const QString& id)
    {
        return gateway->control("GET", "/chat/requests").value("posts").toObject().value(id).toInt();
    }

    // Set it before the send it should affect. It is used up by one post: after a reset, the next
    // send of the same request is accepted.
    static void fault(const char* kind, int delayMs = 0)
    {
        gateway->control("POST", "/chat/fault", {{"kind", kind}, {"delayMs", delayMs}});
    }

    // The outbox's files are given a pointer to fs, so fs is declared first and destroyed last.
    InMemoryFileSystem fs;
    OwnerOutbox outbox{std::make_shared<test::CountingFiles>(fs)};
};

TEST_F(OwnerOutboxGatewayTest, OnePostPerRequestAndTheReceiptIsStored)
{
    const QString id = stage(QStringLiteral("Ship the release notes"));
    const auto receipt = sendAndWait(id);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->clientRequestId, id);
    EXPECT_EQ(receipt->tracking, QStringLiteral("pending-classification"));
    EXPECT_EQ(state(id), GatewayEntryState::accepted);
    EXPECT_EQ(posts(id), 1);
    // The body went out in snake_case, without empty keys.
    const QJsonObject body =
        QJsonDocument::fromJson(onlyRequest().value("body").toString().toUtf8()).object();
    EXPECT_EQ(body.keys(), (QStringList{"client_request_id", "text"}));
    // Sending an accepted request again posts nothing.
    EXPECT_FALSE(sendAndWait(id));
    EXPECT_EQ(posts(id), 1);
}

// The conversation's owner-request client as the dispatch: the same one post, and a 404 still asks
// for an update.
TEST_F(OwnerOutboxGatewayTest, TheConversationsClientDispatchesLikeTheGatewayClient)
{
    const QString id = stage(QStringLiteral("Ship it"));
    const QString missing = stage(QStringLiteral("Ship it later"));
    const auto send = [&](const QString& which) {
        // The dispatch is given shared ownership of the client, as nothing else here keeps it
        // alive during the send.
        auto dispatch = ownerDispatchThrough(std::make_shared<RavlinOwnerRequests>(api()));
        const auto outcome = test::started(outbox.send(gatewayScope, which, std::move(dispatch)));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(30)));
        return outcome->value ? *outcome->value : std::nullopt;
    };
    const auto receipt = send(id);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->clientRequestId, id);
    EXPECT_EQ(state(id), GatewayEntryState::accepted);
    EXPECT_EQ(posts(id), 1);

    fault("notFound");
    EXPECT_FALSE(send(missing));
    EXPECT_EQ(state(missing), GatewayEntryState::updateRequired);
}

TEST_F(OwnerOutboxGatewayTest, NotFoundAsksForAnUpdate)
{
    const QString id = stage(QStringLiteral("Ship it"));
    fault("notFound");
    EXPECT_FALSE(sendAndWait(id));
    EXPECT_EQ(state(id), GatewayEntryState::updateRequired);
    // The double does not count a post it answers with 404, so 0 here does not mean that nothing
    // was sent.
    EXPECT_EQ(posts(id), 0);
}

TEST_F(OwnerOutboxGatewayTest, ResetOrForeignReceiptLeavesItUnconfirmedUntilResent)
{
    for (const char* kind : {"reset", "foreignReceipt"}) {
        SCOPED_TRACE(kind);
        const QString id = stage(QString::fromUtf8(kind));
        fault(kind);
        EXPECT_FALSE(sendAndWait(id));
        // In both cases the double has counted the post, but the outbox got no receipt it can
        // match to the request. It can't tell whether the request was taken up, so it keeps it
        // unconfirmed.
        EXPECT_EQ(state(id), GatewayEntryState::unconfirmed);
        EXPECT_EQ(posts(id), 1);

        // Only an explicit resend posts, with the same identifier; the gateway answers with its
        // first receipt.
        const auto receipt = sendAndWait(id);
        ASSERT_TRUE(receipt);
        EXPECT_EQ(receipt->clientRequestId, id);
        EXPECT_EQ(posts(id), 2);
        EXPECT_EQ(state(id), GatewayEntryState::accepted);
    }
}

TEST_F(OwnerOutboxGatewayTest, HeldReplyKeepsTheNextSendWaiting)
{
    const QString first = stage(QStringLiteral("first"));
    const QString second = stage(QStringLiteral("second"));
    // The delay opens a window in which the first post has arrived but its reply has not, and the
    // checks on the second request must fall within it.
    fault("hold", 300);
    const auto one = test::started(outbox.send(gatewayScope, first, ownerDispatchThrough(api())));
    const auto two = test::started(outbox.send(gatewayScope, second, ownerDispatchThrough(api())));
    ASSERT_TRUE(test::spinUntil([&] { return posts(first) == 1; }));
    EXPECT_EQ(posts(second), 0);
    // A waiting request is still saved; it turns unconfirmed when its turn comes, just before its
    // dispatch.
    EXPECT_EQ(state(second), GatewayEntryState::saved);
    ASSERT_TRUE(test::spinUntil([&] { return one->done && two->done; }));
    EXPECT_EQ(state(first), GatewayEntryState::accepted);
    EXPECT_EQ(state(second), GatewayEntryState::accepted);
}

TEST_F(OwnerOutboxGatewayTest, ReceiptReadAgainGoesThroughUpdateReceipt)
{
    const QString id = stage(QStringLiteral("Ship it"));
    const auto receipt = sendAndWait(id);
    ASSERT_TRUE(receipt);
    // Changes the receipt on the double's side, with a time 5 later than the stored one, so that
    // the outbox takes it as newer.
    gateway->control("POST", "/chat/receipt",
                     {{"id", receipt->id}, {"tracking", "failed"}, {"reason", "main_turn_rejected"},
                      {"updatedAt", *receipt->updatedAt + 5}});
    const auto reread = test::started(api().ownerRequestReceipt<OwnerRequestReceipt>(receipt->id));
    ASSERT_TRUE(test::spinUntil([&] { return reread->done; }));
    ASSERT_TRUE(reread->value && *reread->value);
    EXPECT_FALSE(outbox.updateReceipt(gatewayScope, id, **reread->value));
    const OwnerOutboxEntry entry = outbox.entries(gatewayScope).front();
    EXPECT_EQ(entry.title(), QStringLiteral("Assignment needs attention"));
    EXPECT_EQ(entry.detail(), QStringLiteral("The assistant rejected this request."));

    // A reading older than the stored one is refused.
    gateway->control("POST", "/chat/receipt", {{"id", receipt->id}, {"updatedAt", *receipt->updatedAt - 5}});
    const auto older = test::started(api().ownerRequestReceipt<OwnerRequestReceipt>(receipt->id));
    ASSERT_TRUE(test::spinUntil([&] { return older->done; }));
    ASSERT_TRUE(older->value && *older->value);
    // The stored time is now 5 above the first receipt's and this one 5 below it, so it is 10
    // behind and must not overwrite the entry.
    EXPECT_EQ(outbox.updateReceipt(gatewayScope, id, **older->value), OwnerOutboxError::wrongReceipt);
}

TEST_F(OwnerOutboxGatewayTest, SampleComputerSendsNothing)
{
    const QString id = stage(QStringLiteral("Ship it"));
    const RavlinAPI sample(Host::demo(), secrets, hub.dataTransport(local));
    EXPECT_FALSE(sendAndWait(id, sample));
    // Nothing reaches the gateway for the demo host, yet the entry ends unconfirmed, because the
    // outbox writes that state ahead of the dispatch.
    EXPECT_EQ(state(id), GatewayEntryState::unconfirmed);
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(OwnerOutboxGatewayTest, QueuePagesAndTheDecisionReadTheStoredReceipts)
{
    const QString first = stage(QStringLiteral("first"));
    const QString second = stage(QStringLiteral("second"));
    const auto one = sendAndWait(first);
    // The order of the sends fixes the order of the queue: first must be posted before second for
    // the page below.
    ASSERT_TRUE(one && sendAndWait(second));

    // Asks from cursor 0 for one request. Two are stored, so hasMore is set, and the next cursor
    // is the seq of the message just returned.
    const auto page = test::started(api().ownerRequestPage<OwnerRequestQueuePage>(0, 1));
    ASSERT_TRUE(test::spinUntil([&] { return page->done; }));
    ASSERT_TRUE(page->value && *page->value) << "queue page";
    const OwnerRequestQueuePage& read = **page->value;
    ASSERT_EQ(read.requests.size(), 1u);
    EXPECT_EQ(read.requests[0].id, one->id);
    EXPECT_EQ(read.requests[0].message.text, QStringLiteral("first"));
    EXPECT_TRUE(read.hasMore);
    EXPECT_EQ(read.nextCursor, one->message.seq);

    const auto decided = test::started(api().reconcileOwnerDecision<OwnerRequestResponse>(one->id));
    ASSERT_TRUE(test::spinUntil([&] { return decided->done; }));
    ASSERT_TRUE(decided->value && *decided->value);
    EXPECT_EQ(**decided->value, *one);
    // The decision gave the stored receipt unchanged, and updateReceipt takes it, since an equal
    // time is not older.
    EXPECT_FALSE(outbox.updateReceipt(gatewayScope, first, **decided->value));
}

// The client's submit bound to these records: the sample computer refuses first, an invalid
// request never goes out, the receipt is checked, and a 404 stays the client's HTTP failure.
TEST_F(OwnerOutboxGatewayTest, SubmitChecksBeforeAndAfterPosting)
{
    const auto submitted = [&](const RavlinAPI& through, OwnerSubmitRequest request) {
        const auto outcome = test::started(through.submitOwnerRequest<OwnerRequestResponse>(std::move(request)));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(30)));
        return *outcome->value;
    };

    const RavlinAPI sample(Host::demo(), secrets, hub.dataTransport(local));
    OwnerSubmitRequest invalid = test::ownerRequest(QStringLiteral(" "));
    // The request is invalid as well, so getting demoReadOnly shows that the host is checked
    // before the payload.
    const auto demo = submitted(sample, invalid);
    ASSERT_FALSE(demo);
    EXPECT_EQ(std::get<RavlinAPIError>(demo.error().error), RavlinAPIError::demoReadOnly());

    const auto refused = submitted(api(), invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<OwnerOutboxError>(refused.error().error), OwnerOutboxError::invalidPayload);
    // accepted is false here, where nothing went out, and true below, where the gateway replied
    // with a receipt that names another request.
    EXPECT_FALSE(refused.error().accepted);
    EXPECT_TRUE(gateway->requests().isEmpty());

    fault("foreignReceipt");
    const auto foreign = submitted(api(), test::ownerRequest());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(std::get<OwnerOutboxError>(foreign.error().error), OwnerOutboxError::wrongReceipt);
    EXPECT_TRUE(foreign.error().accepted);

    fault("notFound");
    const auto missing = submitted(api(), test::ownerRequest());
    ASSERT_FALSE(missing);
    // The 404 arrives as the client's own error type, unlike the two outbox errors above.
    const auto* http = std::get_if<RavlinAPIError>(&missing.error().error);
    ASSERT_TRUE(http);
    ASSERT_TRUE(std::holds_alternative<RavlinAPIError::Http>(http->reason));
    EXPECT_EQ(std::get<RavlinAPIError::Http>(http->reason).status, 404);
}

} // namespace

} // namespace pelorin
