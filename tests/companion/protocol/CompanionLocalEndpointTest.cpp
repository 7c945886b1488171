#include "CompanionSamples.h"
#include "TestCertificate.h"

#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/CompanionWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace {

using namespace testing;

TEST(CompanionLocalEndpoint, WritesLowerCaseIncarnationAndBase64)
{
    const auto endpoint = sampleEndpoint();
    const std::string text = CompanionWire::encode(endpoint);
    // Compares only up to the certificate, whose Base64 text depends on the sample; the round trip
    // below covers the rest.
    EXPECT_TRUE(text.starts_with(R"({"schema":1,"hostID":")" + hostID
                                 + R"(","incarnationID":"77777777-7777-7777-7777-777777777777",)"
                                   R"("origin":"https:\/\/127.0.0.1:8443","certificateDER":")"))
        << text;
    EXPECT_EQ(CompanionLocalEndpoint::decode(text, hostID).value(), endpoint);
}

TEST(CompanionLocalEndpoint, DecodeRefusesTheDocument)
{
    const std::string good = CompanionWire::encode(sampleEndpoint());
    // The member set is exact, so one too many is refused like one too few. Incarnation and host
    // must be in lower case, and a space inside the Base64 text is not skipped. The last two are
    // valid JSON of the wrong kind and JSON cut short.
    const std::string refused[] = {
        replaced(good, R"("schema":1,)", R"("schema":1,"port":8443,)"),
        replaced(good, R"("origin":"https:\/\/127.0.0.1:8443",)", ""),
        replaced(good, "77777777-7777-7777-7777-777777777777", "ABCDEFAB-7777-7777-7777-777777777777"),
        replaced(good, R"("schema":1)", R"("schema":2)"),
        replaced(good, hostID, "6F1C2D3E-4B5A-4C6D-8E7F-90AB12CD34EF"),
        replaced(good, R"("certificateDER":")", R"("certificateDER":" )"),
        "[]",
        "{",
    };
    for (const std::string& document : refused)
        EXPECT_EQ(CompanionLocalEndpoint::decode(document, hostID).error(), CompanionFailure::responseUnconfirmed)
            << document;
    // The same record with a lower-case incarnation is read.
    EXPECT_TRUE(CompanionLocalEndpoint::decode(
        replaced(good, "77777777-7777-7777-7777-777777777777", "abcdefab-7777-7777-7777-777777777777"), hostID));
    // Another host's record, valid in itself, is not ours.
    EXPECT_EQ(CompanionLocalEndpoint::decode(good, otherHostID).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionLocalEndpoint, RecordSizeLimit)
{
    // White space brings a valid record to exactly 65,536 bytes, then one past.
    const std::string good = CompanionWire::encode(sampleEndpoint());
    // The padding is the limit less the record, so the sum is exactly the limit. The spaces
    // themselves are allowed, which leaves the size as the only reason to refuse the longer text.
    const std::string atLimit = good + std::string(CompanionLocalEndpoint::recordLimit - good.size(), ' ');
    EXPECT_TRUE(CompanionLocalEndpoint::decode(atLimit, hostID));
    EXPECT_EQ(CompanionLocalEndpoint::decode(atLimit + " ", hostID).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionLocalEndpoint, Validate)
{
    struct Case {
        const char* what;
        std::function<void(CompanionLocalEndpoint&)> change;
        bool valid;
    };
    // The inner function copies the pointer, not the characters. That is enough here because the
    // arguments are string literals, which live as long as the program.
    const auto origin = [](const char* text) { return [=](CompanionLocalEndpoint& e) { e.origin = text; }; };
    const Case cases[] = {
        {"as sampled", [](auto&) {}, true},
        {"port 1", origin("https://127.0.0.1:1"), true},
        {"port 65535", origin("https://127.0.0.1:65535"), true},
        {"no port", origin("https://127.0.0.1"), false},
        {"empty port", origin("https://127.0.0.1:"), false},
        {"port 0", origin("https://127.0.0.1:0"), false},
        {"port 65536", origin("https://127.0.0.1:65536"), false},
        {"leading zero", origin("https://127.0.0.1:08443"), false},
        {"http", origin("http://127.0.0.1:8443"), false},
        {"localhost", origin("https://localhost:8443"), false},
        {"trailing slash", origin("https://127.0.0.1:8443/"), false},
        {"a query", origin("https://127.0.0.1:8443?x=1"), false},
        {"a fragment", origin("https://127.0.0.1:8443#x"), false},
        {"a user", origin("https://me@127.0.0.1:8443"), false},
        {"upper-case scheme", origin("HTTPS://127.0.0.1:8443"), false},
        {"a sign", origin("https://127.0.0.1:+8443"), false},
        {"schema 2", [](auto& e) { e.schema = 2; }, false},
        {"zero host and incarnation",
         [](auto& e) {
             e.hostID = zeroText;
             e.incarnationID = Uuid{};
         },
         true}, // validated against the zero host below
        {"empty certificate", [](auto& e) { e.certificateDER.clear(); }, false},
        {"not a certificate", [](auto& e) { e.certificateDER.assign(100, 0x30); }, false},
        {"a certificate and a byte more", [](auto& e) { e.certificateDER.push_back(0); }, false},
        {"a certificate cut short", [](auto& e) { e.certificateDER.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        auto endpoint = sampleEndpoint();
        c.change(endpoint);
        // Passing the endpoint its own host makes the host comparison succeed in each case, so a
        // refusal comes from the changed member.
        const auto checked = endpoint.validate(endpoint.hostID);
        EXPECT_EQ(checked.has_value(), c.valid) << c.what;
        if (!checked) {
            EXPECT_EQ(checked.error(), CompanionFailure::responseUnconfirmed) << c.what;
        }
    }
}

TEST(CompanionLocalEndpoint, CertificateSizeLimit)
{
    auto endpoint = sampleEndpoint();
    endpoint.certificateDER = certificateOfSize(CompanionLocalEndpoint::certificateLimit);
    EXPECT_TRUE(endpoint.validate(hostID));
    // Base64 turns three bytes into four characters, so this also shows that the largest
    // certificate still fits within the record limit.
    EXPECT_TRUE(CompanionLocalEndpoint::decode(CompanionWire::encode(endpoint), hostID));
    endpoint.certificateDER = certificateOfSize(CompanionLocalEndpoint::certificateLimit + 1);
    EXPECT_EQ(endpoint.validate(hostID).error(), CompanionFailure::responseUnconfirmed);
}

} // namespace
} // namespace pelorin
