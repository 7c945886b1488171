/*
 * Fixes the text form of a readiness offer: canonical() writes it, and Offer::decode() must take
 * that spelling and refuse others. The tests start from sampleOffer(), change one thing in the
 * offer or in its text, and ask accepted() whether it still decodes. Wrong values are written out
 * by canonical() like right ones, so the refusals come from decode().
 */
#include "companion/agent/LocalGatewayReadinessOffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace readiness_test {

using Listener = LocalGatewayReadiness::Listener;
using Offer = LocalGatewayReadiness::Offer;

Offer sampleOffer()
{
    // The schema is left at its default, which the written document shows as 1.
    Offer o;
    o.policy = "gateway-transport-ready-v1";
    o.operationID = "0a1b2c3d-0000-4000-8000-00000000000a";
    o.intentDigest = std::string(64, 'a');
    o.executionGateDigest = std::string(64, 'b');
    o.nodePID = 4242;
    o.hostID = "0a1b2c3d-0000-4000-8000-00000000000b";
    o.incarnationID = "0a1b2c3d-0000-4000-8000-00000000000c";
    o.origin = "https://127.0.0.1:18789";
    o.certificateSHA256 = std::string(64, 'c');
    o.ordinaryListeners = {{"127.0.0.1", 443}, {"127.0.0.1", 8443}};
    return o;
}

std::string text(const Offer& o) { return *LocalGatewayReadiness::canonical(o); }

bool accepted(const std::string& document) { return Offer::decode(document).has_value(); }

TEST(ReadinessTest, ReadsTheCanonicalOfferBack)
{
    const auto document = text(sampleOffer());
    // The opening up to the digest takes 22 characters, so the first 40 hold 18 of the 64 c's.
    // This key comes first although sampleOffer() sets other fields before it.
    EXPECT_EQ(document.substr(0, 40), R"({"certificateSHA256":")" + std::string(18, 'c'));
    EXPECT_NE(document.find(R"("origin":"https://127.0.0.1:18789","policy")"), std::string::npos);
    const auto read = Offer::decode(document);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, sampleOffer());
    EXPECT_EQ(*LocalGatewayReadiness::canonical(sampleOffer().ordinaryListeners),
              R"([{"address":"127.0.0.1","port":443},{"address":"127.0.0.1","port":8443}])");
}

TEST(ReadinessTest, RefusesAnyOtherSpellingOfTheSameOffer)
{
    const auto document = text(sampleOffer());
    std::string escaped = document;
    // In JSON an escaped slash means the same as a plain one, so a general parser would read an
    // equal offer here.
    escaped.replace(escaped.find("https://"), 8, "https:\\/\\/");
    std::string spaced = document;
    spaced.insert(1, " ");
    // Drops the closing brace and appends a key that sorts last, so the order of the keys stays
    // intact and the unknown key is the one difference.
    const std::string extra = document.substr(0, document.size() - 1) + R"(,"zzz":1})";
    std::string reordered = document;  // schema moved to the front
    // The eleven characters are the comma, the quoted key, the colon and the 1. They return behind
    // the opening brace with the comma at their end, so the members stay the same and just their
    // order changes.
    reordered.erase(reordered.find(R"(,"schema":1)"), 11);
    reordered.insert(1, R"("schema":1,)");
    for (const auto& d : {escaped, spaced, extra, reordered, std::string{}, std::string("{}")})
        EXPECT_FALSE(accepted(d)) << d;
}

TEST(ReadinessTest, HoldsTheSizeLimitAtExactly8192Bytes)
{
    auto o = sampleOffer();
    const auto base = text(o).size();
    // Free text passes as origin and each x adds one byte: a base of 700 would get 7492 more,
    // which makes 8192.
    o.origin += std::string(Offer::limit - base, 'x');
    // Written as a number, so a changed Offer::limit is noticed.
    EXPECT_EQ(text(o).size(), 8192u);
    EXPECT_TRUE(accepted(text(o)));
    o.origin += "x";
    EXPECT_FALSE(accepted(text(o)));
}

TEST(ReadinessTest, RefusesWrongValues)
{
    // Listeners must ascend by address and then by port, with IPv4 before IPv6: a lower address
    // with port 443 may precede a higher one with port 1.
    const struct {
        const char* label;
        std::function<void(Offer&)> change;
        bool accepted;
    } cases[] = {
        {"schema 2", [](Offer& o) { o.schema = 2; }, false},
        {"other policy", [](Offer& o) { o.policy = "gateway-transport-ready-v2"; }, false},
        {"pid 0", [](Offer& o) { o.nodePID = 0; }, false},
        {"negative pid", [](Offer& o) { o.nodePID = -5; }, false},
        {"upper-case id", [](Offer& o) { o.hostID = "0A1B2C3D-0000-4000-8000-00000000000B"; }, false},
        {"id without hyphens", [](Offer& o) { o.operationID = "0a1b2c3d000040008000000000000000a"; }, false},
        {"zero id", [](Offer& o) { o.incarnationID = "00000000-0000-0000-0000-000000000000"; }, false},
        {"63-digit digest", [](Offer& o) { o.intentDigest.pop_back(); }, false},
        {"65-digit digest", [](Offer& o) { o.executionGateDigest += "b"; }, false},
        {"upper-case digest", [](Offer& o) { o.certificateSHA256[0] = 'C'; }, false},
        {"no listeners", [](Offer& o) { o.ordinaryListeners.clear(); }, false},
        {"64 listeners",
         [](Offer& o) {
             o.ordinaryListeners.clear();
             // Ascending ports on one address keep the list sorted and without duplicates, so the
             // count alone decides.
             for (int p = 1; p <= 64; ++p)
                 o.ordinaryListeners.push_back({"10.0.0.2", p});
         },
         true},
        {"65 listeners",
         [](Offer& o) {
             o.ordinaryListeners.clear();
             for (int p = 1; p <= 65; ++p)
                 o.ordinaryListeners.push_back({"10.0.0.2", p});
         },
         false},
        {"two equal listeners", [](Offer& o) { o.ordinaryListeners = {{"127.0.0.1", 443}, {"127.0.0.1", 443}}; }, false},
        {"ports descending", [](Offer& o) { o.ordinaryListeners = {{"127.0.0.1", 8443}, {"127.0.0.1", 443}}; }, false},
        {"IPv6 before IPv4", [](Offer& o) { o.ordinaryListeners = {{"::1", 443}, {"127.0.0.1", 443}}; }, false},
        {"IPv4 before IPv6", [](Offer& o) { o.ordinaryListeners = {{"10.0.0.2", 443}, {"127.0.0.1", 1}, {"::1", 1}}; }, true},
        {"port 0", [](Offer& o) { o.ordinaryListeners = {{"127.0.0.1", 0}}; }, false},
        {"port 65536", [](Offer& o) { o.ordinaryListeners = {{"127.0.0.1", 65536}}; }, false},
        {"port 65535", [](Offer& o) { o.ordinaryListeners = {{"127.0.0.1", 65535}}; }, true},
        {"zone suffix", [](Offer& o) { o.ordinaryListeners = {{"fe80::1%eth0", 443}}; }, false},
        {"host name", [](Offer& o) { o.ordinaryListeners = {{"localhost", 443}}; }, false},
        {"address past 45 bytes",
         [](Offer& o) { o.ordinaryListeners = {{"0000:0000:0000:0000:0000:ffff:127.000.000.001", 443}}; }, false},
        {"any origin", [](Offer& o) { o.origin = "anything at all"; }, true},
    };
    for (const auto& c : cases) {
        // A new sample for each case, so a refusal can be put down to that case's change.
        auto o = sampleOffer();
        c.change(o);
        EXPECT_EQ(accepted(text(o)), c.accepted) << c.label;
    }
}

TEST(ReadinessTest, RefusesAPidBeyond32Bits)
{
    auto document = text(sampleOffer());
    // Edited in the text, so the number reaches decode() without passing through the offer's pid
    // field. 2147483648 is one more than the largest signed 32-bit value.
    document.replace(document.find("4242"), 4, "2147483648");
    EXPECT_FALSE(accepted(document));
    document.replace(document.find("2147483648"), 10, "2147483647");
    EXPECT_TRUE(accepted(document));
}

} // namespace readiness_test
} // namespace pelorin
