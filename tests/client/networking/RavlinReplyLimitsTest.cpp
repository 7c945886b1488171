/*
 * Checks the size and time limits that a caller can pass with a single request, against those the
 * transport already has. A scripted reply from the gateway double goes through RavlinAPI::send,
 * and the tighter limit must decide whether an answer or a transport error comes back. Size cases
 * run against real replies on the fixture's hub, except one that builds a narrower hub. Time cases
 * build a hub on a virtual clock, so limits of many seconds pass quickly while the double keeps
 * sending in real time.
 */
#include "client/networking/RavlinAPI.h"

#include "client/core/async/VirtualClock.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using Listener = GatewayDouble::Listener;
using Limits = RavlinAPI::ReplyLimits;

// Builds the whole expected error, so a comparison fails on any difference and not just on another
// code.
RavlinAPIError transportFailure(UrlErrorCode code)
{
    return RavlinAPIError::transport(UrlError{code});
}

// A request the core sends as it is: these routes lie outside "/v1/".
GatewayRequest plainGet(const QString& origin, const QString& path)
{
    GatewayRequest request;
    request.url = origin + path;
    return request;
}

class ReplyLimitsTest : public test::LocalGatewayTest {
protected:
    Expected<GatewayResponse, RavlinAPIError> sendWithin(const RavlinAPI& core, const QString& path, Limits limits)
    {
        return test::finish(core.send(plainGet(local.baseURL, path), false, {}, limits));
    }
};

// One row of the size table. A case that fits must give an answer with the scripted status; the
// others must fail with the length error, whatever status was scripted.
struct BodyCase {
    const char* name;
    QJsonObject reply;
    Limits limits;
    std::optional<qint64> requestCap;  // what the request itself already carries
    bool fits;
};

class ReplyCapTest : public ReplyLimitsTest, public ::testing::WithParamInterface<BodyCase> {};

// The size counts the whole body, both quotes included: sized(65536) just passes a cap of 65536,
// and sized(65537) does not.
QJsonObject sized(int size)
{
    return {{"repeat", QJsonObject{{"prefix", "\""}, {"fill", "y"}, {"size", size}, {"suffix", "\""}}}};
}

// Sends the body in pieces of 1024 bytes, so the total is known only by counting: 64 pieces make
// exactly 65536 bytes, and 65 make 66560.
QJsonObject dripped(int chunks)
{
    return {{"drip", QJsonObject{{"intervalMs", 1}, {"chunk", QString(1024, 'z')}, {"count", chunks}}}};
}

TEST_P(ReplyCapTest, ABodyPastTheRequestsCapFailsWhateverItsStatus)
{
    const BodyCase& c = GetParam();
    script("/v1/healthz", c.reply);
    GatewayRequest request = plainGet(local.baseURL, "/v1/healthz");
    request.maximumBodyBytes = c.requestCap;
    const auto answer = test::finish(api().send(request, false, {}, c.limits));
    if (c.fits) {
        ASSERT_TRUE(answer) << ::testing::PrintToString(answer.error());
        // A script without a status is answered with 200, hence the default.
        EXPECT_EQ(answer->status, c.reply.value("status").toInt(200));
    } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), transportFailure(UrlErrorCode::dataLengthExceedsMaximum));
    }
}

// The rows cover both sides of the cap, an error reply, chunked bodies, no limit at all, and the
// two ways round for a request cap and a limit: a body of 2000 fails whenever either is 1000.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReplyCapTest,
    ::testing::Values(
        BodyCase{"exactly_the_cap", sized(65536), Limits{65536, {}}, {}, true},
        BodyCase{"one_byte_more", sized(65537), Limits{65536, {}}, {}, false},
        BodyCase{"one_byte_more_of_an_error", [] {
                     QJsonObject reply = sized(65537);
                     reply["status"] = 500;
                     return reply;
                 }(), Limits{65536, {}}, {}, false},
        BodyCase{"chunked_at_the_cap", dripped(64), Limits{65536, {}}, {}, true},
        BodyCase{"chunked_past_the_cap", dripped(65), Limits{65536, {}}, {}, false},
        BodyCase{"no_limit_leaves_the_transports", sized(3 * 1024 * 1024), Limits{}, {}, true},
        BodyCase{"the_tighter_of_request_and_limit", sized(2000), Limits{65536, {}}, 1000, false},
        BodyCase{"a_limit_tightens_the_requests", sized(2000), Limits{1000, {}}, 65536, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ReplyLimitsTest, AnEndlessBodyIsCutOffAtTheRequestsCapLongBeforeTheTransports)
{
    // The double may send as much as the transport would accept, so a request cap that had no
    // effect would show as a far larger stream.
    constexpr qint64 transportCap = MacGatewayTransport::Limits{}.maximumBodyBytes;
    const auto answer =
        sendWithin(api(), QStringLiteral("/fault/endless-body?limit=%1").arg(transportCap), Limits{256 * 1024, {}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), transportFailure(UrlErrorCode::dataLengthExceedsMaximum));
    const auto streams = [] { return gateway->control("GET", "/endless-body").value("streams").toArray(); };
    // The client fails as soon as it has counted too much, but the double notices the closed
    // connection a little later, so its log has to be polled.
    ASSERT_TRUE(test::spinUntil([&] {
        const QJsonArray now = streams();
        return now.size() == 1 && now.first().toObject().value("closed").toBool();
    }));
    const QJsonObject stream = streams().first().toObject();
    EXPECT_FALSE(stream["paused"].toBool());
    // Bytes may already be on their way when the client stops, so what was written is compared
    // with the transport's cap and not with the 256 KiB limit.
    EXPECT_LT(stream["written"].toInteger(), transportCap);
}

TEST_F(ReplyLimitsTest, ARequestsCapNeverRaisesTheTransports)
{
    // The body of 2000 lies between the transport's 1000 and the request's 65536, so a failure can
    // come from the transport's cap alone. The new hub knows no host yet and needs its own
    // trustLocal.
    MacGatewayTransport::Limits limits;
    limits.maximumBodyBytes = 1000;
    MacGatewayTransportHub narrow(clock, limits);
    trustLocal(narrow, *secrets, local);
    script("/v1/healthz", sized(2000));
    const RavlinAPI core(local, secrets, narrow.dataTransport(local));
    const auto answer = sendWithin(core, "/v1/healthz", Limits{65536, {}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), transportFailure(UrlErrorCode::dataLengthExceedsMaximum));
}

// The limits run on a virtual clock; the double is real, so each step first lets the main loop
// take what it sent.
class ReplyTimeLimitTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        if (HasFatalFailure())
            return;
        trustLocal(hub, *secrets, local);
        // No count is given, so the blanks keep coming every 40 ms and the reply does not complete
        // by itself.
        script("/v1/healthz", {{"drip", QJsonObject{{"intervalMs", 40}, {"chunk", " "}}}});
    }

    // Advances in steps shorter than the idle limit, so only the whole exchange's limit can end it;
    // the seconds after which it ended, or none.
    template <class Reply>
    std::optional<int> endsWithin(const Reply& reply, int seconds)
    {
        // The answer is exact to one step of 2 s. With a limit of 6 s, the third step has passed
        // at 4 and returns 6.
        for (int passed = 0; passed < seconds; passed += 2) {
            time.advance(2s);
            if (reply->done)
                return passed + 2;
        }
        return std::nullopt;
    }

    // Declared before the hub, which takes its monotonic clock from it; members are built in this
    // order and destroyed in reverse.
    VirtualClock time{VirtualClock::defaultWallStart(), 300ms};
    MacGatewayTransportHub hub{time.monotonic(), [] {
                                   MacGatewayTransport::Limits limits;
                                   limits.perResource = 20s;
                                   return limits;
                               }()};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    Host local{QUuid::createUuid(), QStringLiteral("This computer"),
               gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(ReplyTimeLimitTest, ARequestsTimeLimitEndsABusyExchange)
{
    const RavlinAPI core(local, secrets, hub.dataTransport(local));
    // The send is started and not finished here, because the test has to move the clock while the
    // exchange is still running.
    const auto reply = test::started(core.send(plainGet(local.baseURL, "/v1/healthz"), false, {}, Limits{{}, 6s}));
    EXPECT_EQ(endsWithin(reply, 10), 6);
    // endsWithin may have returned nothing, and the test goes on after a failed EXPECT. This guard
    // keeps the next line from reading a value that isn't there.
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), transportFailure(UrlErrorCode::timedOut));
}

TEST_F(ReplyTimeLimitTest, ARequestsTimeLimitNeverLengthensTheTransports)
{
    const RavlinAPI core(local, secrets, hub.dataTransport(local));
    const auto reply = test::started(core.send(plainGet(local.baseURL, "/v1/healthz"), false, {}, Limits{{}, 60s}));
    // The request asks for 60 s and the watch lasts 30 s, so an end at 20 s can only be the hub's
    // perResource limit.
    EXPECT_EQ(endsWithin(reply, 30), 20);
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(reply->value->error(), transportFailure(UrlErrorCode::timedOut));
}

} // namespace
} // namespace pelorin
