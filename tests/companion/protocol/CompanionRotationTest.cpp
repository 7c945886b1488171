/*
 * Pins the exact JSON text of the rotation messages and the rules by which they are refused. One
 * valid request and one valid status are built at file scope; the tests round-trip them, or copy
 * them and spoil one member. A spoiled request ends in invalidRequest, whether it is validated,
 * written or decoded, while a reply that breaks the rules ends in responseUnconfirmed. Request and
 * status share a rotation ID and a host but carry different revisions, 'd' and 'f', because a
 * status answers its request only with a new revision.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionRotation.h"

#include <gtest/gtest.h>

#include <string>

namespace pelorin {
namespace {

using namespace testing;

// hostID is an inline variable defined in the included header, so it is initialized before this
// constant copies it.
const CompanionRotationRequest rotationRequest{
    .schema = 2, .rotationID = uuid('3'), .expectedHostID = hostID, .expectedRevision = digest('d')};
const CompanionRotationStatus rotated{.rotationID = uuid('3'), .hostID = hostID, .revision = digest('f')};

TEST(CompanionRotation, ExactBytesAndRoundTrips)
{
    const auto written = rotationRequest.write();
    ASSERT_TRUE(written);
    // Keys come out in alphabetical order without white space, whatever order the members were set
    // in.
    EXPECT_EQ(*written, R"({"expectedHostID":")" + hostID + R"(","expectedRevision":")" + digest('d')
                            + R"(","rotationID":"33333333-3333-3333-3333-333333333333","schema":2})");
    EXPECT_EQ(CompanionRotationRequest::decode(*written).value(), rotationRequest);

    const auto reply = CompanionRotationWire::encodeReply({.schema = 2, .status = rotated, .error = {}});
    // An empty error leaves its key out altogether; it is not written as null.
    EXPECT_EQ(reply, R"({"schema":2,"status":{"hostID":")" + hostID + R"(","revision":")" + digest('f')
                         + R"(","rotationID":"33333333-3333-3333-3333-333333333333"}})");
    EXPECT_EQ(CompanionRotationReply::decode(reply).value(), rotated);
    // Rotation ID and host match the request, and the revision moved from 'd' to 'f'.
    EXPECT_TRUE(rotated.validate(rotationRequest));
}

TEST(CompanionRotationRequest, Validate)
{
    auto zeroRotation = rotationRequest;
    zeroRotation.rotationID = Uuid{};
    auto zeroHost = rotationRequest;
    zeroHost.expectedHostID = zeroText;
    auto upperHost = rotationRequest;
    // The same digits as hostID, so letter case is the only thing wrong with it.
    upperHost.expectedHostID = "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF";
    auto badRevision = rotationRequest;
    // The length is right at 64; only the upper case makes it a bad revision.
    badRevision.expectedRevision = std::string(64, 'D');
    auto schema1 = rotationRequest;
    schema1.schema = 1;
    for (const auto& bad : {zeroRotation, zeroHost, upperHost, badRevision, schema1}) {
        EXPECT_EQ(bad.validate().error(), CompanionFailure::invalidRequest);
        // Writing applies the same checks, so an invalid request never becomes bytes.
        EXPECT_EQ(bad.write().error(), CompanionFailure::invalidRequest);
    }
    const auto canonical = *rotationRequest.write();
    // Decoding takes only the text that writing would produce: one trailing space, one unknown
    // key, or the same members in another order is enough for a refusal.
    for (const std::string& document :
         {canonical + " ", replaced(canonical, R"("schema":2)", R"("schema":2,"x":0)"),
          R"({"schema":2,"rotationID":"33333333-3333-3333-3333-333333333333","expectedHostID":")" + hostID
              + R"(","expectedRevision":")" + digest('d') + R"("})"})
        EXPECT_EQ(CompanionRotationRequest::decode(document).error(), CompanionFailure::invalidRequest) << document;

    // UUID values travel in upper case only; host ids and revisions in lower case only.
    auto lettered = rotationRequest;
    // uuid('3') has no letters and so cannot show a case rule; uuid('c') can.
    lettered.rotationID = uuid('c');
    const auto letteredText = *lettered.write();
    EXPECT_EQ(CompanionRotationRequest::decode(letteredText).value(), lettered);
    for (const std::string& document :
         {replaced(letteredText, lettered.rotationID.upperText(), lettered.rotationID.lowerText()),
          replaced(letteredText, digest('d'), std::string(63, 'd') + "D")})
        EXPECT_EQ(CompanionRotationRequest::decode(document).error(), CompanionFailure::invalidRequest) << document;
}

TEST(CompanionRotationReply, Envelope)
{
    // This text is valid as it stands, so the cases below that embed it fail only for the one
    // change each makes.
    const std::string statusText = R"({"hostID":")" + hostID + R"(","revision":")" + digest('f')
                                   + R"(","rotationID":"33333333-3333-3333-3333-333333333333"})";
    struct Case {
        std::string document;
        CompanionFailure failure;
    };
    // The first two documents carry an error that decoding hands back. The others are unconfirmed:
    // a reply needs exactly one of error and status, a null status counts as present, and the
    // schema, the error name and the members of the status must hold as well.
    const Case cases[] = {
        {R"({"error":"rotationLimit","schema":2})", CompanionFailure::rotationLimit},
        {std::string(CompanionLaunchWire::unavailableDocument), CompanionFailure::unavailable},
        {"", CompanionFailure::responseUnconfirmed},
        {R"({"error":"rotationLimit","schema":2,"status":)" + statusText + "}", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2})", CompanionFailure::responseUnconfirmed},
        {R"({"error":"unavailable","schema":3})", CompanionFailure::responseUnconfirmed},
        {R"({"error":"unavailable","schema":2,"status":null})", CompanionFailure::responseUnconfirmed},
        {R"({"error":"rotationForbidden","schema":2})", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"status":)" + replaced(statusText, digest('f'), std::string(63, 'f') + "F") + "}",
         CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"status":)" + replaced(statusText, hostID, "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF") + "}",
         CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"status":)" + replaced(statusText, "33333333-3333-3333-3333-333333333333", zeroText) + "}",
         CompanionFailure::responseUnconfirmed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionRotationReply::decode(c.document).error(), c.failure) << c.document;
    // The byte 0xff is not valid UTF-8 and the revision is empty, so this status cannot be sent.
    // The encoder still returns a document, the fixed one that the second case above decodes as
    // unavailable.
    EXPECT_EQ(CompanionRotationWire::encodeReply({.schema = 2, .status = CompanionRotationStatus{.rotationID = uuid('3'),
                                                                                                 .hostID = "\xff",
                                                                                                 .revision = ""},
                                                  .error = {}}),
              CompanionLaunchWire::unavailableDocument);
}

TEST(CompanionRotationStatus, AnswersOnlyItsOwnRequestWithANewToken)
{
    auto unchanged = rotated;
    // Giving back the revision the request expected, 'd', would mean that nothing was rotated.
    unchanged.revision = rotationRequest.expectedRevision;
    auto otherRotation = rotated;
    otherRotation.rotationID = uuid('4');
    auto otherHost = rotated;
    otherHost.hostID = otherHostID;
    for (const auto& status : {unchanged, otherRotation, otherHost}) {
        // Each status is well formed by itself, so the refusal below comes from the comparison
        // with the request alone.
        EXPECT_TRUE(status.validate());
        EXPECT_EQ(status.validate(rotationRequest).error(), CompanionFailure::responseUnconfirmed);
    }
}

} // namespace
} // namespace pelorin
