// The conversation's owner-request client over real TLS on the gateway double: a submit posts
// once and is checked against its receipt, and the three reads give the receipts the computer keeps.

#include "client/networking/RavlinOwnerRequests.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

class RavlinOwnerRequestsTest : public test::LocalGatewayTest {
protected:
    // The client is handed out through its interface, so the tests use just what a caller of
    // MainOwnerRequestSubmitting can reach.
    std::shared_ptr<MainOwnerRequestSubmitting> requests() { return std::make_shared<RavlinOwnerRequests>(api()); }

    // Every call makes a new id, so two requests in one test never count as the same one. A test
    // that needs the id later must keep the returned request.
    static OwnerSubmitRequest ownerRequest(QString text = QStringLiteral("Ship it"))
    {
        return OwnerSubmitRequest{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), std::move(text), {},
                                  std::nullopt};
    }

    // Reads the double's own count of posts for this id, not the client's view. An id it has not
    // seen has no entry, and toInt then gives 0.
    static int posts(const QString& id)
    {
        return gateway->control("GET", "/chat/requests").value("posts").toObject().value(id).toInt();
    }
};

TEST_F(RavlinOwnerRequestsTest, ASubmitPostsOnceAndTheReadsFindItsReceipt)
{
    const auto client = requests();
    const OwnerSubmitRequest request = ownerRequest();
    const auto receipt = test::finish(client->submitOwnerRequest(request, {}));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->clientRequestId, request.clientRequestId);
    EXPECT_EQ(posts(request.clientRequestId), 1);

    // The receipt's own id, not the client request id, is the key for both single reads. The first
    // must return the receipt unchanged, while the decision is compared by id alone.
    const auto reread = test::finish(client->ownerRequestReceipt(receipt->id, {}));
    ASSERT_TRUE(reread) << reread.error().description.toStdString();
    EXPECT_EQ(*reread, *receipt);
    const auto decided = test::finish(client->reconcileOwnerDecision(receipt->id, {}));
    ASSERT_TRUE(decided) << decided.error().description.toStdString();
    EXPECT_EQ(decided->id, receipt->id);
    const auto page = test::finish(client->ownerRequestPage(0, 20, {}));
    ASSERT_TRUE(page) << page.error().description.toStdString();
    ASSERT_EQ(page->requests.size(), 1u);
    EXPECT_EQ(page->requests[0].id, receipt->id);
    EXPECT_EQ(page->requests[0].message.text, QStringLiteral("Ship it"));
    EXPECT_EQ(posts(request.clientRequestId), 1) << "reads post nothing";
}

TEST_F(RavlinOwnerRequestsTest, RefusalsKeepWhatTheComputerSaid)
{
    const auto client = requests();
    // With times set to 0 the fault stays on: both the submit and the page read after it get a
    // 404, until the reset below clears it.
    gateway->control("POST", "/chat/fault", {{"kind", "notFound"}, {"times", 0}});
    const auto submitted = test::finish(client->submitOwnerRequest(ownerRequest(), {}));
    ASSERT_FALSE(submitted);
    // A failed submit carries either an API error or an outbox error, so the status lies two
    // variants deep. The page read fails with the API error itself and gives its status directly.
    const auto* error = std::get_if<RavlinAPIError>(&submitted.error().error);
    ASSERT_TRUE(error);
    const auto* http = std::get_if<RavlinAPIError::Http>(&error->reason);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->status, 404);
    EXPECT_FALSE(submitted.error().accepted);
    const auto page = test::finish(client->ownerRequestPage(0, 20, {}));
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().httpStatus, 404);
    gateway->reset();

    // A receipt for another request: the computer holds this one, so it is never posted again.
    gateway->control("POST", "/chat/fault", {{"kind", "foreignReceipt"}});
    const auto foreign = test::finish(client->submitOwnerRequest(ownerRequest(), {}));
    ASSERT_FALSE(foreign);
    // The accepted flag separates this failure from the 404 above: there the request was not
    // taken, here it was, although the receipt can't be used.
    EXPECT_TRUE(foreign.error().accepted);
    EXPECT_EQ(std::get<OwnerOutboxError>(foreign.error().error), OwnerOutboxError::wrongReceipt);
}

TEST_F(RavlinOwnerRequestsTest, UnusableRequestsAndTheSampleComputerSendNothing)
{
    const auto client = requests();
    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
        // None of these ids can name a receipt. In a URL path, "." and ".." are resolved away, so
        // a request built from them could end at another address.
        EXPECT_FALSE(test::finish(client->ownerRequestReceipt(id, {})));
        EXPECT_FALSE(test::finish(client->reconcileOwnerDecision(id, {})));
    }
    const auto blank = test::finish(client->submitOwnerRequest(ownerRequest(QStringLiteral(" ")), {}));
    ASSERT_FALSE(blank);
    EXPECT_EQ(std::get<OwnerOutboxError>(blank.error().error), OwnerOutboxError::invalidPayload);

    const auto sample = std::make_shared<RavlinOwnerRequests>(RavlinAPI(Host::demo(), secrets, hub.dataTransport(local)));
    EXPECT_FALSE(test::finish(sample->submitOwnerRequest(ownerRequest(), {})));
    EXPECT_FALSE(test::finish(sample->reconcileOwnerDecision(QStringLiteral("r1"), {})));
    EXPECT_FALSE(test::finish(sample->ownerRequestPage(0, 20, {})));
    // The log covers the whole test, so it also proves that the bad ids and the blank text were
    // refused before a request went out.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

} // namespace
} // namespace pelorin
