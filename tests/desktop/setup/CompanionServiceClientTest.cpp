// The desk's client over the companion's documents: replies are read by the protocol's readers
// and must answer their own request.

#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/CompanionServiceClient.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/platform/support/AwaitTask.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::FakeCompanion;

// A companion whose every reply is the given document, sent twice to show the second is dropped.
class FixedReplies : public FakeCompanion {
public:
    std::string document;
    int sent = 0;
    void inspect(Reply reply) override { twice(std::move(reply)); }
    void authorizeLocalOwner(std::string, Reply reply) override { twice(std::move(reply)); }
    void rotateOwnerCredential(std::string, Reply reply) override { twice(std::move(reply)); }

private:
    void twice(Reply reply)
    {
        ++sent;
        reply(document);
        reply(R"({"schema":2,"error":"unavailable"})");
    }
};

const std::string host = "3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77";
const std::string revision(64, 'a');

TEST(CompanionServiceClientTest, InspectionsAndRefusalsAreReadByTheProtocol)
{
    auto service = std::make_shared<FixedReplies>();
    CompanionServiceClient client(service);
    service->document = CompanionWire::encode(CompanionInspection{2, host, revision, std::nullopt});
    const auto inspection = awaitTask(client.inspect());
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->hostID, host);
    service->document = R"({"schema":2,"error":"setupMissing"})";
    EXPECT_EQ(awaitTask(client.inspect()).error(), CompanionFailure::setupMissing);
    service->document = R"({"schema":2})";
    EXPECT_EQ(awaitTask(client.inspect()).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionServiceClientTest, AnOwnerConnectionMustAnswerItsOwnRequest)
{
    auto companion = std::make_shared<FakeCompanion>();
    companion->gateway = FakeCompanion::Gateway{host, revision, std::string(64, 'b'), {}};
    CompanionServiceClient client(companion);
    const CompanionOwnerRequest request{2, *Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a11"), host, revision};
    // The endpoint the fake hands over is empty, which no request accepts.
    EXPECT_EQ(awaitTask(client.authorize(request)).error(), CompanionFailure::responseUnconfirmed);
    ASSERT_EQ(companion->authorizations.size(), 1u);
    EXPECT_EQ(companion->authorizations[0], request.operationID);

    auto invalid = request;
    invalid.expectedHostID = "not-a-host";
    EXPECT_EQ(awaitTask(client.authorize(invalid)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(companion->authorizations.size(), 1u) << "an invalid request is not sent";
}

TEST(CompanionServiceClientTest, ARotationStatusMustNameTheRequestAndANewRevision)
{
    auto service = std::make_shared<FixedReplies>();
    CompanionServiceClient client(service);
    const Uuid rotation = *Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a11");
    const CompanionRotationRequest request{2, rotation, host, revision};
    const auto reply = [](CompanionRotationStatus status) {
        return CompanionRotationWire::encodeReply(CompanionRotationReply{2, status, std::nullopt});
    };
    service->document = reply({rotation, host, std::string(64, 'c')});
    EXPECT_TRUE(awaitTask(client.rotateOwnerCredential(request)));
    service->document = reply({rotation, host, revision});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::responseUnconfirmed);
    service->document = reply({*Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a12"), host, std::string(64, 'c')});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::responseUnconfirmed);
    service->document = CompanionRotationWire::encodeReply(CompanionRotationReply{2, std::nullopt, CompanionFailure::rotationLimit});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::rotationLimit);

    const int sent = service->sent;
    CompanionRotationRequest zero = request;
    zero.rotationID = Uuid{};
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(zero)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(service->sent, sent);
}

TEST(CompanionServiceClientTest, ALaterReplyResumesTheCallerFromTheMainLoop)
{
    auto companion = std::make_shared<FakeCompanion>();
    companion->gateway = FakeCompanion::Gateway{host, revision, std::string(64, 'b'), {}};
    companion->deferReplies = true;
    CompanionServiceClient client(companion);
    QTimer::singleShot(0, [companion] { companion->releaseReplies(); });
    const auto inspection = awaitTask(client.inspect());
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->revision, revision);
}

} // namespace
} // namespace pelorin
