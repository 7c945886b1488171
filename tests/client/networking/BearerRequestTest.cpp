/*
 * Checks the function that builds an authenticated HTTP request for a host or says why none may be
 * sent. One test reads back the parts of a built request, with and without a body; the other runs
 * a table of hosts and tokens that must be refused and compares the reason.
 */
#include "client/networking/BearerRequest.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

const QString bearerOrigin = QStringLiteral("https://studio.example:7443");
const QString bearerToken = QStringLiteral("token-1");

Host bearerHost(QString address)
{
    return Host{QUuid::createUuid(), QStringLiteral("Studio"), std::move(address)};
}

TEST(BearerRequestTest, CarriesTheTokenLimitsAndBody)
{
    // The slash at the end of the address must not be doubled: the origin with "/" and
    // "routing/preview" join to the origin followed by /v1/routing/preview.
    const auto request = bearerRequest(bearerHost(bearerOrigin + "/"), bearerToken, QStringLiteral("routing/preview"),
                                       "POST", QByteArray(R"({"a":1})"), 60s, 1024);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, bearerOrigin + "/v1/routing/preview");
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->header("authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(request->header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request->header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request->body, QByteArray(R"({"a":1})"));
    // The single 60 s argument sets both timeout and timeLimit.
    EXPECT_EQ(request->timeout, 60s);
    EXPECT_EQ(request->timeLimit, 60s);
    EXPECT_EQ(request->maximumBodyBytes, 1024);

    const auto read = bearerRequest(bearerHost(bearerOrigin), bearerToken, QStringLiteral("providers"), "GET",
                                    std::nullopt, 5s, 10);
    ASSERT_TRUE(read);
    // Without a body the request has no Content-Type either.
    EXPECT_FALSE(read->body);
    EXPECT_FALSE(read->header("Content-Type"));
}

TEST(BearerRequestTest, SaysWhyNoneMayBeSent)
{
    struct Case {
        const char* name;
        QString address;
        QString token;
        BearerRequestRefusal expected;
    };
    // Each row spoils one part and keeps the rest usable, so the refusal can only come from that
    // part. The helper gives every host a fresh id, so the sample computer is recognised by its
    // address here. A line break in a token would end the header line early, which makes the token
    // unusable.
    const Case cases[] = {
        {"the sample computer", Host::demo().baseURL, bearerToken, BearerRequestRefusal::sampleComputer},
        {"an empty token", bearerOrigin, QString(), BearerRequestRefusal::unusableToken},
        {"a token with a line break", bearerOrigin, bearerToken + "\r\nX-Injected: 1",
         BearerRequestRefusal::unusableToken},
        {"plain http to another computer", QStringLiteral("http://studio.example.com"), bearerToken,
         BearerRequestRefusal::unusableAddress},
        {"an address with a query", bearerOrigin + "/?next=1", bearerToken, BearerRequestRefusal::unusableAddress},
        {"not an address", QStringLiteral("studio"), bearerToken, BearerRequestRefusal::unusableAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request =
            bearerRequest(bearerHost(c.address), c.token, QStringLiteral("providers"), "GET", std::nullopt, 60s, 10);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error(), c.expected);
    }
}

} // namespace
} // namespace pelorin
