/*
 * Holds the initialization exchange to exact bytes and failure codes. A request is written and
 * decoded back, a reply is encoded and decoded down to the status inside it, and that status is
 * checked alone and against the request it answers. A bad request comes out as invalidRequest and
 * a bad reply as responseUnconfirmed, unless a well-formed reply carries a failure of its own. The
 * tests share one valid request and one valid status for the same operation, and work on altered
 * copies or texts of them.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchWire.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace {

using namespace testing;

const CompanionInitializationRequest initializationRequest{.schema = 2, .operationID = uuid('1')};
const CompanionInitializationStatus status{.operationID = uuid('1'), .hostID = hostID, .revision = digest('d')};

TEST(CompanionInitialization, ExactBytesAndRoundTrips)
{
    const auto written = initializationRequest.write();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({"operationID":"11111111-1111-1111-1111-111111111111","schema":2})");
    EXPECT_EQ(CompanionInitializationRequest::decode(*written).value(), initializationRequest);

    const auto reply = CompanionInitializationWire::encodeReply({.schema = 2, .status = status, .error = {}});
    EXPECT_EQ(reply, R"({"schema":2,"status":{"hostID":")" + hostID
                         + R"(","operationID":"11111111-1111-1111-1111-111111111111","revision":")" + digest('d')
                         + R"("}})");
    EXPECT_EQ(CompanionInitializationReply::decode(reply).value(), status);
    EXPECT_TRUE(status.validate(initializationRequest));
}

TEST(CompanionInitializationRequest, Refusals)
{
    const std::string canonical = *initializationRequest.write();
    // The sample UUID has digits only, so the first text swaps in one with lower-case letters to
    // show that case matters. The second holds the same values as the canonical text, and the
    // order of its members alone gets it refused. The spaces bring the length to 8193 bytes, one
    // past 8192.
    const std::string refused[] = {
        replaced(canonical, "11111111-1111-1111-1111-111111111111", "abcdef11-1111-1111-1111-111111111111"),
        R"({"schema":2,"operationID":"11111111-1111-1111-1111-111111111111"})",
        replaced(canonical, R"("schema":2)", R"("schema": 2)"),
        replaced(canonical, R"("schema":2)", R"("extra":1,"schema":2)"),
        replaced(canonical, R"("schema":2)", R"("schema":3)"),
        R"({"operationID":"00000000-0000-0000-0000-000000000000","schema":2})",
        "",
        canonical + std::string(8193 - canonical.size(), ' '),
        "not json",
    };
    for (const std::string& document : refused)
        EXPECT_EQ(CompanionInitializationRequest::decode(document).error(), CompanionFailure::invalidRequest)
            << document;

    // The app does not send a zero operation in the first place.
    EXPECT_EQ((CompanionInitializationRequest{.schema = 2, .operationID = Uuid{}}.write().error()),
              CompanionFailure::invalidRequest);
}

TEST(CompanionInitializationStatus, Validate)
{
    auto zeroHost = status;
    zeroHost.hostID = zeroText;
    auto upperHost = status;
    upperHost.hostID = "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF";
    auto shortRevision = status;
    shortRevision.revision = std::string(63, 'd');
    auto zeroOperation = status;
    zeroOperation.operationID = Uuid{};
    // These are faulty in themselves, so adding the request to the check does not change the code.
    for (const auto& bad : {zeroHost, upperHost, shortRevision, zeroOperation}) {
        EXPECT_EQ(bad.validate().error(), CompanionFailure::responseUnconfirmed);
        EXPECT_EQ(bad.validate(initializationRequest).error(), CompanionFailure::responseUnconfirmed);
    }

    // A status for another operation is sound by itself and fails only when compared with the
    // request.
    auto otherOperation = status;
    otherOperation.operationID = uuid('2');
    EXPECT_TRUE(otherOperation.validate());
    EXPECT_EQ(otherOperation.validate(initializationRequest).error(), CompanionFailure::responseUnconfirmed);
    // An unusable request is the asker's own fault.
    EXPECT_EQ(status.validate({.schema = 1, .operationID = uuid('1')}).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(status.validate({.schema = 2, .operationID = Uuid{}}).error(), CompanionFailure::invalidRequest);
}

TEST(CompanionInitializationReply, Envelope)
{
    const std::string statusText = R"({"hostID":")" + hostID
                                   + R"(","operationID":"11111111-1111-1111-1111-111111111111","revision":")"
                                   + digest('d') + R"("})";
    struct Case {
        std::string document;
        CompanionFailure failure;
    };
    // A reply needs either a status or an error, not both and not neither. The first two cases
    // hold the same members, but only the sorted one has its setupMissing read, so a carried
    // failure counts only in a canonical envelope. With the zero host the envelope is right and
    // the status inside fails its own check.
    const Case cases[] = {
        {R"({"error":"setupMissing","schema":2})", CompanionFailure::setupMissing},
        {R"({"schema":2,"error":"setupMissing"})", CompanionFailure::responseUnconfirmed},
        {R"({"error":"setupMissing","schema":2,"status":)" + statusText + "}", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2})", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"status":)" + replaced(statusText, hostID, zeroText) + "}",
         CompanionFailure::responseUnconfirmed},
        {std::string(CompanionLaunchWire::unavailableDocument), CompanionFailure::unavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionInitializationReply::decode(c.document).error(), c.failure) << c.document;
}

} // namespace
} // namespace pelorin
