/*
 * Covers the owner exchange and the inspection of a host. An owner request names an operation, a
 * host and a revision; the reply is decoded together with that request and yields a connection
 * only if all three agree and the endpoint inside is valid. Inspection has a similar envelope,
 * with a host and revision or an error. These documents are written in declared order but may be
 * read in another order and with white space, as long as the set of members is right.
 */
#include "CompanionSamples.h"

#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin {
namespace {

using namespace testing;

// Agrees with sampleConnection() in operation, host and revision, so the sample answers this
// request and a change to either side breaks the match.
const CompanionOwnerRequest ownerRequest{
    .schema = 2, .operationID = uuid('4'), .expectedHostID = hostID, .expectedRevision = digest('d')};

CompanionOwnerConnection sampleConnection()
{
    return CompanionOwnerConnection{.operationID = uuid('4'),
                                    .hostID = hostID,
                                    .revision = digest('d'),
                                    .endpoint = sampleEndpoint(),
                                    .token = digest('9')};
}

std::string ownerRequestText(const std::string& operation = "44444444-4444-4444-4444-444444444444")
{
    return R"({"schema":2,"operationID":")" + operation + R"(","expectedHostID":")" + hostID
           + R"(","expectedRevision":")" + digest('d') + R"("})";
}

TEST(CompanionOwnerRequest, WritesInMemberOrderAndReadsBack)
{
    const auto written = ownerRequest.write();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, ownerRequestText());
    EXPECT_EQ(CompanionOwnerRequest::decode(*written).value(), ownerRequest);
    // The operation may arrive in either case; the other members keep their own rules.
    EXPECT_EQ(CompanionOwnerRequest::decode(ownerRequestText("44444444-4444-4444-4444-44444444444a")).value().operationID,
              CompanionOwnerRequest::decode(ownerRequestText("44444444-4444-4444-4444-44444444444A")).value().operationID);
    // Members in another order and "/" escaped or not: this family compares key sets, not bytes.
    EXPECT_TRUE(CompanionOwnerRequest::decode(R"({"expectedRevision":")" + digest('d') + R"(","expectedHostID":")"
                                              + hostID
                                              + R"(","operationID":"44444444-4444-4444-4444-444444444444","schema":2})"));
}

TEST(CompanionOwnerRequest, Refusals)
{
    struct Case {
        const char* what;
        std::string document;
        bool readerRefuses; // the JSON reader's own refusal, which the agent answers as invalidRequest
    };
    const std::string good = ownerRequestText();
    // The flag tells a text that cannot be turned into a request from one that can be read but
    // breaks a rule. A UUID of eight digits stops the reader, while the zero UUID is read and then
    // refused. Likewise "2" in quotes is the wrong type, but the number 1 is just the wrong
    // schema. An array is valid JSON, so it is not the reader that refuses it.
    const Case cases[] = {
        {"a fifth member", replaced(good, R"("schema":2,)", R"("schema":2,"extra":true,)"), false},
        {"no expectedRevision", replaced(good, R"(,"expectedRevision":")" + digest('d') + "\"", ""), false},
        {"upper-case host", replaced(good, hostID, "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF"), false},
        {"revision of 63", replaced(good, digest('d'), std::string(63, 'd')), false},
        {"schema 1", replaced(good, R"("schema":2)", R"("schema":1)"), false},
        {"the zero operation", ownerRequestText(zeroText), false},
        {"not JSON", "schema=2", true},
        {"an array", "[]", false},
        {"an operation that is no UUID", ownerRequestText("44444444"), true},
        {"schema as text", replaced(good, R"("schema":2)", R"("schema":"2")"), true},
    };
    for (const Case& c : cases) {
        const auto decoded = CompanionOwnerRequest::decode(c.document);
        ASSERT_FALSE(decoded) << c.what;
        // An empty failure marks the reader's refusal. orElse fills in the code for that case and
        // must leave a failure that is already set as it is.
        EXPECT_EQ(!decoded.error().failure, c.readerRefuses) << c.what;
        EXPECT_EQ(decoded.error().orElse(CompanionFailure::invalidRequest), CompanionFailure::invalidRequest) << c.what;
    }
    auto zero = ownerRequest;
    zero.operationID = Uuid{};
    EXPECT_EQ(zero.write().error(), CompanionFailure::invalidRequest);
}

TEST(CompanionOwnerRequest, SizeLimit)
{
    const std::string good = ownerRequestText();
    // Trailing spaces are allowed, so only the length separates this text from the refused one a
    // byte longer.
    const std::string atLimit = good + std::string(CompanionOwnerRequest::limit - good.size(), ' ');
    EXPECT_TRUE(CompanionOwnerRequest::decode(atLimit));
    EXPECT_EQ(CompanionOwnerRequest::decode(atLimit + " ").error().failure, CompanionFailure::invalidRequest);
}

TEST(CompanionInspection, Reader)
{
    const CompanionInspection ready{.schema = 2, .hostID = hostID, .revision = digest('d'), .error = std::nullopt};
    EXPECT_TRUE(ready.available());
    EXPECT_EQ(CompanionInspection::decode(CompanionWire::encode(ready)).value(), ready);

    struct Case {
        std::string document;
        CompanionFailure failure;
    };
    // Without the braces, so that the cases can put other members before and after it.
    const std::string members = R"("hostID":")" + hostID + R"(","revision":")" + digest('d') + "\"";
    // A carried error is passed on only from an envelope that is right in every other way: with
    // schema 1, or beside a host and revision, setupMissing turns into responseUnconfirmed. So
    // does a code that names no known failure. In the last case the padding sits inside the
    // object, where JSON allows it, and is 65,536 bytes before any member is counted.
    const Case cases[] = {
        {R"({"schema":2,"error":"setupMissing"})", CompanionFailure::setupMissing},
        {R"({"error":"unavailable","schema":2})", CompanionFailure::unavailable},
        {"{\"schema\":1," + members + "}", CompanionFailure::responseUnconfirmed},
        {"{\"schema\":2," + members + R"(,"error":"setupMissing"})", CompanionFailure::responseUnconfirmed},
        {"{\"schema\":2," + replaced(members, hostID, "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF") + "}",
         CompanionFailure::responseUnconfirmed},
        {"{\"schema\":2," + replaced(members, digest('d'), std::string(63, 'd')) + "}",
         CompanionFailure::responseUnconfirmed},
        {R"({"schema":1,"error":"setupMissing"})", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"error":"gone"})", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2,"hostID":null,"revision":null})", CompanionFailure::responseUnconfirmed},
        {R"({"schema":2})", CompanionFailure::responseUnconfirmed},
        {"{\"schema\":2," + members + std::string(65536, ' ') + "}", CompanionFailure::responseUnconfirmed},
    };
    // Cutting the text keeps the padded case from flooding the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(CompanionInspection::decode(c.document).error(), c.failure) << c.document.substr(0, 200);
}

TEST(CompanionOwnerReply, RoundTrip)
{
    const CompanionOwnerReply reply{.schema = 2, .connection = sampleConnection(), .error = std::nullopt};
    const std::string text = CompanionWire::encode(reply);
    EXPECT_TRUE(text.starts_with(R"({"schema":2,"connection":{"operationID":"44444444-4444-4444-4444-444444444444",)"))
        << text;
    // decode gives back the connection itself, without the envelope, once it matches the request.
    EXPECT_EQ(CompanionOwnerReply::decode(text, ownerRequest).value(), sampleConnection());
    EXPECT_EQ(CompanionOwnerReply::decode(R"({"schema":2,"error":"gatewayUnverified"})", ownerRequest).error(),
              CompanionFailure::gatewayUnverified);
}

TEST(CompanionOwnerReply, Refusals)
{
    const std::string good = CompanionWire::encode(CompanionOwnerReply{.schema = 2, .connection = sampleConnection(),
                                                                       .error = std::nullopt});
    // The rules hold at each level: an extra member is refused in the connection and in the
    // endpoint as well. Only the endpoint has schema 1 here, so that text picks it out from the
    // envelope with schema 2. Another revision or operation is well formed but does not answer the
    // request. In the endpoint case the old object moves under "x", which keeps the JSON valid
    // while the endpoint becomes a number.
    const std::string refused[] = {
        replaced(good, R"({"operationID")", R"({"extra":1,"operationID")"),
        replaced(good, R"({"schema":1,)", R"({"schema":1,"extra":1,)"),
        replaced(good, "77777777-7777-7777-7777-777777777777", "ABCDEFAB-7777-7777-7777-777777777777"),
        replaced(good, digest('9'), std::string(63, '9') + "A"),
        replaced(good, R"("revision":")" + digest('d'), R"("revision":")" + digest('e')),
        replaced(good, "44444444-4444-4444-4444-444444444444", "55555555-5555-5555-5555-555555555555"),
        replaced(good, R"("schema":2,)", R"("schema":2,"error":"unavailable",)"),
        replaced(good, R"({"schema":2,)", R"({"schema":1,)"),
        replaced(good, R"("endpoint":{)", R"("endpoint":7,"x":{)"),
        R"({"schema":2})",
    };
    for (const std::string& document : refused)
        EXPECT_EQ(CompanionOwnerReply::decode(document, ownerRequest).error(), CompanionFailure::responseUnconfirmed)
            << document.substr(0, 300);

    // A connection for another host fails on its endpoint too.
    auto otherRequest = ownerRequest;
    // The reply stays the same and only the expectation changes, so a valid connection is refused
    // because of who asked.
    otherRequest.expectedHostID = otherHostID;
    EXPECT_EQ(CompanionOwnerReply::decode(good, otherRequest).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionOwnerConnection, Validate)
{
    EXPECT_TRUE(sampleConnection().validate(ownerRequest));
    // The token must be in lower case, the operation must be the one requested, and the endpoint
    // is validated as part of the connection: port 0 is enough to refuse the whole.
    auto upperToken = sampleConnection();
    upperToken.token = std::string(64, 'A');
    auto otherOperation = sampleConnection();
    otherOperation.operationID = uuid('5');
    auto badEndpoint = sampleConnection();
    badEndpoint.endpoint.origin = "https://127.0.0.1:0";
    for (const auto& connection : {upperToken, otherOperation, badEndpoint})
        EXPECT_EQ(connection.validate(ownerRequest).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionOwnerConnection, TextNeverShowsTheToken)
{
    std::ostringstream line;
    // The stream operator prints a fixed phrase in place of the members, so a connection can go
    // into a log line without its token.
    line << "authorized: " << sampleConnection();
    EXPECT_EQ(line.str(), "authorized: Private local owner connection");
    // GoogleTest prints values this way when a comparison fails, so the phrase has to hold here
    // too, or a failed test would put the token in its output.
    EXPECT_EQ(::testing::PrintToString(sampleConnection()), "Private local owner connection");
}

} // namespace
} // namespace pelorin
