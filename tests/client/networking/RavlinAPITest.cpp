/*
 * Runs a client against a local gateway double over TLS and checks both ends of each exchange:
 * what the caller got back and what the double logged. A test scripts the reply for a path, runs
 * the call's coroutine to its result, then reads the request log or the error's alternatives.
 * Calls that must fail before sending are checked by an empty connection list. Gateway, host
 * record and secret store belong to the fixture, so loops that count requests reset the gateway
 * first. The timed tests build a second hub on a virtual clock, which has to be given the verified
 * host again before it hands out a transport.
 */
#include "client/networking/RavlinAPI.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/InventorySnapshot.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using Listener = GatewayDouble::Listener;
using Certificate = GatewayDouble::Certificate;
using Kind = GatewayConnectionIssue::Kind;

// Serves as the usual reply record and also as the body of the write tests. The defaulted equality
// lets a decoded reply be compared whole.
struct Health {
    bool ok = false;
    QString service;

    bool operator==(const Health&) const = default;
    // Ties each JSON name to its member. Both are required, so a reply lacking either one fails to
    // decode, and their order here is the order in which an encoded body lists them.
    static auto fields()
    {
        return std::tuple{field::required("ok", &Health::ok), field::required("service", &Health::service)};
    }
};

// The reply to a write. `contentType` is optional because the scripted PUT reply holds only
// `received` and must still decode.
struct Echo {
    QString received;
    std::optional<QString> contentType;

    static auto fields()
    {
        return std::tuple{field::required("received", &Echo::received),
                          field::optional("contentType", &Echo::contentType)};
    }
};

// Exists for its double, which can hold infinity, a value JSON has no number for. That makes it a
// body that cannot be encoded.
struct Reading {
    QString label;
    double value = 0;

    static auto fields()
    {
        return std::tuple{field::required("label", &Reading::label), field::required("value", &Reading::value)};
    }
};

// One element of the wrapped array. Equality on it is what allows two whole vectors to be
// compared.
struct Agent {
    QString id;

    bool operator==(const Agent&) const = default;
    static auto fields() { return std::tuple{field::required("id", &Agent::id)}; }
};

// Fixes the error type, so that a call site hands over a task and gets a plain result to inspect.
// The task is moved in because it is used up by being run.
template <class T>
Expected<T, RavlinAPIError> finished(QCoro::Task<Expected<T, RavlinAPIError>> task)
{
    return test::finish(std::move(task));
}

// Adds nothing to the shared fixture, but gives the suite its name and is the base of the failure
// and timing fixtures below.
class RavlinAPITest : public test::LocalGatewayTest {};

// ---- composing ----------------------------------------------------------------------------------

TEST_F(RavlinAPITest, TheUrlIsTheBaseAddressThenV1ThenThePath)
{
    // The address is left empty here and filled in by each case.
    const Host remote{QUuid::createUuid(), "Studio", ""};
    const std::vector<std::pair<QString, QString>> cases = {
        {"https://gateway.example:8443", "https://gateway.example:8443/v1/healthz"},
        {"https://gateway.example:8443/", "https://gateway.example:8443/v1/healthz"},
        {"https://gateway.example:8443///", "https://gateway.example:8443/v1/healthz"},
        {"https://gateway.example:8443/base", "https://gateway.example:8443/base/v1/healthz"},
        {"https://gateway.example:8443/base/", "https://gateway.example:8443/base/v1/healthz"},
    };
    for (const auto& [base, url] : cases) {
        Host host = remote;
        host.baseURL = base;
        // The composed request is only inspected, not sent, so the host in these cases need not
        // exist.
        const auto request = api(host).compose("healthz", "GET", {}, std::nullopt, {});
        ASSERT_TRUE(request) << base.toStdString();
        EXPECT_EQ(request->url, url);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->header("Accept"), QByteArray("application/json"));
        // Without a body the header must be absent altogether, not present with an empty value.
        EXPECT_EQ(request->header("Content-Type"), std::nullopt);
        EXPECT_EQ(request->body, std::nullopt);
        // The test names no time limit, so 60 s is what a request carries when the fixture's
        // client is used as it comes.
        EXPECT_EQ(request->timeout, 60s);
    }
}

TEST_F(RavlinAPITest, QueryItemsKeepTheirOrderAndAreEncoded)
{
    // An empty list of items must not leave a bare question mark at the end of the URL.
    const auto none = api().compose("runtime/events", "GET", {}, std::nullopt, {});
    EXPECT_FALSE(none->url.contains(u'?'));

    // A missing value yields the bare name `limit` with no equals sign, and the repeated `after`
    // stays twice, each in its own place. The value `a b&c=d/é?` is encoded so that none of its
    // characters can be taken for query syntax: the space becomes %20, the ampersand %26, and é
    // its two UTF-8 bytes, %C3%A9.
    const auto request = api().compose("runtime/events", "GET",
                                       {{"after", "12"}, {"limit", std::nullopt}, {"q", "a b&c=d/é?"}, {"after", "1"}},
                                       std::nullopt, {});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, gateway->origin(Listener::gateway) +
                                "/v1/runtime/events?after=12&limit&q=a%20b%26c%3Dd%2F%C3%A9%3F&after=1");
}

TEST_F(RavlinAPITest, ABodyCarriesItsContentType)
{
    // The bytes are handed over already encoded, so the caller has to name their type as well.
    const auto request = api().compose("x", "POST", {}, QByteArray("{}"), "application/json");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, QByteArray("{}"));
    EXPECT_EQ(request->header("Content-Type"), QByteArray("application/json"));
}

TEST_F(RavlinAPITest, AnAddressThatDoesNotParseFailsBeforeAnythingIsSent)
{
    // White space around the address is not trimmed away: one space before or after it, or a line
    // feed at its end, makes the whole address unusable.
    for (const QString& base : {gateway->origin(Listener::gateway) + " ", " " + gateway->origin(Listener::gateway),
                                gateway->origin(Listener::gateway) + "\n"}) {
        Host host = local;
        host.baseURL = base;
        // A URL that cannot be built is reported in the same shape as a network failure, so
        // callers have a single path for both.
        const auto reply = finished(api(host).get<Health>("healthz"));
        ASSERT_FALSE(reply) << base.toStdString();
        EXPECT_EQ(reply.error(), RavlinAPIError::transport(UrlError{UrlErrorCode::badURL}));
    }
    // The path is not encoded on the caller's behalf either: a raw space in it fails instead of
    // turning into %20.
    const auto badPath = finished(api().get<Health>("health z"));
    EXPECT_EQ(badPath.error(), RavlinAPIError::transport(UrlError{UrlErrorCode::badURL}));
    // Connections are counted instead of requests, so even a socket opened and then left unused
    // would fail the test.
    EXPECT_THAT(gateway->connections(), ::testing::IsEmpty());
}

// ---- the bearer token ---------------------------------------------------------------------------

TEST_F(RavlinAPITest, ADocumentIsReadWithTheBearerTokenOverTls)
{
    // Nothing is scripted here, so the double answers with its own inventory: no sessions, and one
    // coverage entry that is only partial.
    const auto inventory = finished(api().get<InventorySnapshot>("sessions/inventory"));
    ASSERT_TRUE(inventory) << ::testing::PrintToString(inventory.error());
    EXPECT_TRUE(inventory->sessions.empty());
    ASSERT_EQ(inventory->coverage.size(), 1u);
    EXPECT_EQ(inventory->coverage[0].source, "workers");
    EXPECT_EQ(inventory->coverage[0].status, InventoryCoverageStatus::partial);

    // The rest is read from the double's log, which shows what really crossed the connection and
    // not what the client meant to send.
    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value("method").toString(), "GET");
    EXPECT_EQ(request.value("url").toString(), "/v1/sessions/inventory");
    EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token());
    EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json");
}

TEST_F(RavlinAPITest, TheTokenGoesOnlyWhereItIsSavedAndUsable)
{
    // An unset `token` means that nothing is saved, which differs from a saved empty string. An
    // empty `expected` matches a request logged without the header.
    struct Case {
        const char* name;
        std::optional<QString> token;
        bool lowerCaseAccount;
        bool authenticated;
        QString expected;
    };
    // In the last case the text after the line break would become a header of its own,
    // `X-Injected: 1`, if the token were copied as it is. Such a token is left out entirely; it is
    // not shortened to `abc`.
    const std::vector<Case> cases = {
        {"saved", gateway->token(), false, true, "Bearer " + gateway->token()},
        {"unauthenticated call", gateway->token(), false, false, {}},
        {"empty", QString(), false, true, {}},
        {"missing", std::nullopt, false, true, {}},
        {"under the lower-case account", gateway->token(), true, true, {}},
        {"with a line break", QStringLiteral("abc\r\nX-Injected: 1"), false, true, {}},
    };
    for (const Case& c : cases) {
        gateway->reset();
        // A new store for each case, or the token saved earlier would still be found in the
        // "missing" case. It has to be in place before `api()` builds the client.
        secrets = std::make_shared<InMemorySecretStore>();
        if (c.token) {
            // The account name is the host's UUID in upper case. `QUuid::toString` gives lower
            // case, which is a different account to the store, so a token saved under it is not
            // found.
            const QString account =
                c.lowerCaseAccount ? local.id.toString(QUuid::WithoutBraces) : upperUuidText(local.id);
            ASSERT_TRUE(test::finish(secrets->set(*c.token, account)));
        }
        const auto reply = finished(api().get<Health>("healthz", {}, c.authenticated));
        // Having no usable token does not stop the call. It goes out without the header, and the
        // gateway decides what to answer.
        EXPECT_TRUE(reply) << c.name;
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), c.expected) << c.name;
        EXPECT_EQ(test::loggedHeader(request, "X-Injected"), QString()) << c.name;
    }
}

TEST_F(RavlinAPITest, ARefusedTokenIsTheGatewaysAnswer)
{
    // Replaces the good token under the same account, so the client still finds one and sends it.
    // The 401 below is then the gateway's own answer, with its body kept as received.
    ASSERT_TRUE(test::finish(secrets->set(QStringLiteral("stale"), upperUuidText(local.id))));
    const auto reply = finished(api().get<InventorySnapshot>("sessions/inventory"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), RavlinAPIError::http(401, QStringLiteral(R"({"error":"unauthorized"})")));
    EXPECT_EQ(reply.error().errorDescription(), GatewayConnectionIssue::of(Kind::authentication).message);
}

// ---- reading the reply --------------------------------------------------------------------------

TEST_F(RavlinAPITest, OnlyA2xxStatusIsDecoded)
{
    // 299 is the last status that counts as success, and 201 shows that the success need not be a
    // plain 200.
    for (const int status : {200, 201, 299}) {
        script("/v1/healthz", {{"status", status}, {"json", QJsonObject{{"ok", true}, {"service", "s"}}}});
        const auto reply = finished(api().get<Health>("healthz"));
        ASSERT_TRUE(reply) << status;
        EXPECT_EQ(*reply, (Health{true, "s"}));
    }
    // An HTTP reply with status 304 has no body, so the scripted text does not arrive and the
    // error's text is empty. The other statuses keep `nope`.
    for (const int status : {300, 304, 404, 409}) {
        script("/v1/healthz", {{"status", status}, {"text", "nope"}});
        const auto reply = finished(api().get<Health>("healthz"));
        ASSERT_FALSE(reply) << status;
        EXPECT_EQ(reply.error(), RavlinAPIError::http(status, status == 304 ? QString() : QStringLiteral("nope")));
    }
}

TEST(RavlinAPIReadTest, TheSuccessRangeIs200To299Inclusive)
{
    // The body is a valid record, so the status alone decides the outcome. `read` is called on a
    // response built by hand, which allows statuses such as 101 that a live exchange would not
    // deliver as a final reply.
    const QByteArray body = R"({"ok":true,"service":"s"})";
    for (const int status : {199, 300, 101, 600})
        EXPECT_EQ(RavlinAPI::read<Health>(GatewayResponse{status, {}, body, {}}).error(),
                  RavlinAPIError::http(status, QString::fromUtf8(body)))
            << status;
    for (const int status : {200, 250, 299})
        EXPECT_TRUE(RavlinAPI::read<Health>(GatewayResponse{status, {}, body, {}})) << status;
}

TEST_F(RavlinAPITest, AReplyThatIsNotTheRecordIsADecodeFailure)
{
    // 204 is inside the success range, so the reply does get decoded, and its empty body is not a
    // record.
    script("/v1/healthz", {{"status", 204}});
    const auto empty = finished(api().get<Health>("healthz"));
    ASSERT_FALSE(empty);
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(empty.error().reason));

    // The string `yes` is not converted to a boolean. The error's path names the member at fault,
    // here `ok`.
    script("/v1/healthz", {{"json", QJsonObject{{"ok", "yes"}, {"service", "s"}}}});
    const auto wrong = finished(api().get<Health>("healthz"));
    ASSERT_FALSE(wrong);
    const auto* decode = std::get_if<RavlinAPIError::Decode>(&wrong.error().reason);
    ASSERT_NE(decode, nullptr);
    EXPECT_EQ(decode->error.path, "ok");
    EXPECT_EQ(wrong.error().errorDescription(), GatewayConnectionIssue::of(Kind::invalidResponse).message);
}

TEST_F(RavlinAPITest, ErrorBodiesAreTextCutTo64KiB)
{
    // The bytes FF FE are not valid UTF-8, so the whole text is given up, including the readable
    // `{}` after them. The status still gets through.
    script("/v1/healthz", {{"status", 500}, {"base64", QString::fromLatin1(QByteArray("\xff\xfe{}").toBase64())}});
    const auto notText = finished(api().get<Health>("healthz"));
    EXPECT_EQ(notText.error(), RavlinAPIError::http(500, QString()));

    // Two megabytes of a two-byte character: cut on a character boundary, marked as cut.
    const QString big = QString(1024 * 1024, QChar(0xE9));
    // The text has 1,048,576 characters of two UTF-8 bytes each, so 2,097,152 bytes go out, far
    // over the limit.
    script("/v1/healthz", {{"status", 502}, {"text", big}});
    const auto cut = finished(api().get<Health>("healthz"));
    ASSERT_FALSE(cut);
    const auto* http = std::get_if<RavlinAPIError::Http>(&cut.error().reason);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->status, 502);
    EXPECT_TRUE(http->bodyTruncated);
    // 64 KiB is 65,536 bytes, and at two bytes a character that leaves 32,768 whole characters.
    // The limit is on bytes, not on characters.
    EXPECT_EQ(http->body, big.left(32768));

    // Exactly 64 KiB stays whole.
    script("/v1/healthz", {{"status", 500}, {"repeat", QJsonObject{{"prefix", "{\"a\":\""}, {"size", 65536},
                                                                  {"suffix", "\"}"}}}});
    // The limit is inclusive: a body of exactly this size must not be marked as cut.
    const auto whole = finished(api().get<Health>("healthz"));
    const auto* wholeHttp = std::get_if<RavlinAPIError::Http>(&whole.error().reason);
    ASSERT_NE(wholeHttp, nullptr);
    EXPECT_FALSE(wholeHttp->bodyTruncated);
    // The text is plain ASCII, so characters and bytes agree. The scripted size takes in the
    // prefix and the suffix too, or the count would come out higher.
    EXPECT_EQ(wholeHttp->body.size(), 65536);
    EXPECT_EQ(GatewayConnectionIssue::of(whole.error()).kind, Kind::serverResponse);
}

// The owner's sentence for each class of failure, met over real TLS.
struct FailureCase {
    // Also becomes the suffix of the test's name, so it must be unique among the cases and use
    // only characters GoogleTest accepts there, which excludes spaces and hyphens.
    const char* name;
    // Passed to `script` unchanged. With no status given, as in "garbled", the reply counts as a
    // success and fails later, when it is decoded.
    QJsonObject reply;
    Kind kind;
};

// Joins the gateway fixture to the parameter, so each case runs as a test of its own with its own
// set-up.
class RavlinAPIFailureTest : public RavlinAPITest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RavlinAPIFailureTest, EachFailureReadsAsItsSentence)
{
    script("/v1/healthz", GetParam().reply, 0);
    const auto reply = finished(api().get<Health>("healthz"));
    ASSERT_FALSE(reply);
    // The kind is worked out from the error alone. The error's own description must then be the
    // very sentence of that kind, so that the two cannot drift apart.
    const auto issue = GatewayConnectionIssue::of(reply.error());
    EXPECT_EQ(issue.kind, GetParam().kind) << ::testing::PrintToString(reply.error());
    EXPECT_EQ(reply.error().errorDescription(), issue.message);
}

// The status does not settle the kind by itself. A 401 with a JSON body is an authentication
// problem, but a 401 that carries a Basic challenge is unknown. A 500 with JSON is a server
// response, while a 502 with an HTML page means that the service is not running.
INSTANTIATE_TEST_SUITE_P(
    Failures, RavlinAPIFailureTest,
    ::testing::Values(
        FailureCase{"unauthorized", {{"status", 401}, {"json", QJsonObject{}}}, Kind::authentication},
        FailureCase{"forbidden", {{"status", 403}, {"json", QJsonObject{}}}, Kind::accessDenied},
        FailureCase{"tooMany", {{"status", 429}, {"text", "slow down"}}, Kind::rateLimited},
        FailureCase{"serviceError", {{"status", 500}, {"json", QJsonObject{{"error", "boom"}}}}, Kind::serverResponse},
        FailureCase{"proxyPage", {{"status", 502}, {"html", "<html>Bad Gateway</html>"}}, Kind::serviceNotRunning},
        FailureCase{"notFound", {{"status", 404}, {"json", QJsonObject{}}}, Kind::serverResponse},
        FailureCase{"redirect", {{"status", 307}, {"redirect", QJsonObject{{"to", "foreign"}}}}, Kind::serverResponse},
        FailureCase{"garbled", {{"text", "not json"}}, Kind::invalidResponse},
        FailureCase{"reset", {{"reset", true}}, Kind::computerUnreachable},
        FailureCase{"basicChallenge",
                    {{"status", 401}, {"headers", QJsonObject{{"WWW-Authenticate", "Basic realm=\"x\""}}}},
                    Kind::unknown}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(RavlinAPITest, ARedirectIsNeverFollowed)
{
    // The redirect points to the double's second listener, so a client that followed it would
    // leave a trace in that listener's log.
    script("/v1/healthz", {{"status", 307}, {"redirect", QJsonObject{{"to", "foreign"}}}});
    const auto reply = finished(api().request<Health>("healthz", "GET", {}, std::nullopt, true, "application/json",
                                                      true));
    ASSERT_FALSE(reply);
    // `std::get` throws when the error holds another alternative, so a transport failure here
    // fails the test as well.
    EXPECT_EQ(std::get<RavlinAPIError::Http>(reply.error().reason).status, 307);
    EXPECT_EQ(gateway->requestsAt(Listener::gateway).size(), 1);
    EXPECT_THAT(gateway->requestsAt(Listener::foreign), ::testing::IsEmpty());
}

// A write answered 307 or 308 is the refusal it is, not a lost connection: its one-shot body
// reached the gateway once and went nowhere else.
TEST_F(RavlinAPITest, ARedirectedWriteIsRefusedWithItsStatus)
{
    for (const int status : {307, 308}) {
        // Clears the log, so that the count of one request below belongs to this status alone.
        gateway->reset();
        script("/v1/echo", {{"status", status}, {"redirect", QJsonObject{{"to", "foreign"}}}});
        const auto reply = finished(api().post<Echo>("echo", Health{true, QStringLiteral("x")}));
        ASSERT_FALSE(reply) << status;
        // Asserted before `std::get` reads the status. If the redirect ended as a lost connection,
        // the message prints the error instead of the test stopping on an exception.
        ASSERT_TRUE(std::holds_alternative<RavlinAPIError::Http>(reply.error().reason))
            << status << ": " << ::testing::PrintToString(reply.error());
        EXPECT_EQ(std::get<RavlinAPIError::Http>(reply.error().reason).status, status);
        EXPECT_EQ(GatewayConnectionIssue::of(reply.error()).kind, Kind::serverResponse) << status;
        EXPECT_EQ(gateway->requestsAt(Listener::gateway).size(), 1) << status;
        EXPECT_THAT(gateway->requestsAt(Listener::foreign), ::testing::IsEmpty()) << status;
    }
}

// ---- bodies -------------------------------------------------------------------------------------

TEST_F(RavlinAPITest, PostAndPutSendTheEncodedBody)
{
    for (const QByteArray method : {"POST", "PUT"}) {
        gateway->reset();
        // POST relies on the double's own echo answer, but the PUT reply has to be scripted, and
        // tied to its method.
        if (method == "PUT")
            gateway->script({{"path", "/v1/echo"},
                             {"method", "PUT"},
                             {"reply", QJsonObject{{"json", QJsonObject{{"received", "put"}}}}}});
        const Health body{true, QStringLiteral("caf\u00e9")};
        const auto reply = method == "POST" ? finished(api().post<Echo>("echo", body))
                                            : finished(api().put<Echo>("echo", body));
        ASSERT_TRUE(reply) << method.toStdString() << ": " << ::testing::PrintToString(reply.error());
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(request.value("method").toString(), QString::fromLatin1(method));
        // The body is compact, lists its members in the order of `fields()`, and sends é as itself
        // and not as an escape.
        EXPECT_EQ(request.value("body").toString(), QStringLiteral("{\"ok\":true,\"service\":\"caf\u00e9\"}"));
        EXPECT_EQ(test::loggedHeader(request, "Content-Type"), "application/json");
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token());
    }
}

TEST_F(RavlinAPITest, ABodyThatCannotBeEncodedIsNeverSent)
{
    // Encoding comes before any connection is made, so the failure is known while nothing has left
    // the client.
    const auto reply =
        finished(api().post<Echo>("echo", Reading{QStringLiteral("x"), std::numeric_limits<double>::infinity()}));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Encode>(reply.error().reason));
    EXPECT_THAT(gateway->connections(), ::testing::IsEmpty());
}

TEST_F(RavlinAPITest, TheGeneralFormSendsItsMethodQueryAndBody)
{
    // The script is bound to PATCH, so a call sent with another method would not get this reply.
    gateway->script({{"path", "/v1/echo"}, {"method", "PATCH"}, {"reply", QJsonObject{{"json", QJsonObject{
                                                                                      {"received", "ok"}}}}}});
    // The body goes as raw bytes with the type given beside it; no JSON encoding takes place. The
    // one query item becomes `?dry=1`.
    const auto reply = finished(api().request<Echo>("echo", "PATCH", {{"dry", "1"}}, QByteArray("plain"), true,
                                                    "text/plain", false));
    ASSERT_TRUE(reply) << ::testing::PrintToString(reply.error());
    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value("url").toString(), "/v1/echo?dry=1");
    EXPECT_EQ(request.value("body").toString(), "plain");
    EXPECT_EQ(test::loggedHeader(request, "Content-Type"), "text/plain");
}

// ---- envelopes ----------------------------------------------------------------------------------

TEST_F(RavlinAPITest, TheEnvelopeGivesTheMemberAskedFor)
{
    // With `agents` unset the case expects a decode failure, and `failure` then holds either the
    // whole reason or the path of the member that could not be read.
    struct Case {
        const char* name;
        QJsonObject body;
        std::optional<std::vector<Agent>> agents;
        QString failure;
    };
    // An empty array is a valid value, but null counts as absent. A member the envelope does not
    // know, `other`, is ignored even when it holds a 5. `sessions` is one it does know, so a 5
    // there fails the reply although only `agents` was asked for.
    const std::vector<Case> cases = {
        {"present", {{"agents", QJsonArray{QJsonObject{{"id", "a1"}}}}}, std::vector<Agent>{{"a1"}}, {}},
        {"empty with an unknown member", {{"agents", QJsonArray{}}, {"other", 5}}, std::vector<Agent>{}, {}},
        {"null", {{"agents", QJsonValue::Null}}, std::nullopt, "Missing agents"},
        {"absent", {{"projects", QJsonArray{}}}, std::nullopt, "Missing agents"},
        {"another member unreadable", {{"agents", QJsonArray{}}, {"sessions", 5}}, std::nullopt, "sessions"},
    };
    for (const Case& c : cases) {
        script("/v1/agents", {{"json", c.body}});
        const auto reply = finished(api().getWrapped<std::vector<Agent>>("agents", {}, "agents"));
        if (c.agents) {
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(*reply, *c.agents) << c.name;
            continue;
        }
        ASSERT_FALSE(reply) << c.name;
        const auto* decode = std::get_if<RavlinAPIError::Decode>(&reply.error().reason);
        ASSERT_NE(decode, nullptr) << c.name;
        // The two failures are told apart by where the name sits. A missing member is named in the
        // reason and leaves the path empty, while an unreadable one is named by the path.
        if (c.failure.startsWith("Missing")) {
            EXPECT_EQ(decode->error.reason, c.failure) << c.name;
            EXPECT_EQ(decode->error.path, QString()) << c.name;
        } else {
            EXPECT_EQ(decode->error.path, c.failure) << c.name;
        }
    }
}

// ---- transports and time ------------------------------------------------------------------------

TEST_F(RavlinAPITest, TheHubsRefusalReachesTheCallerWithItsReason)
{
    // A plain HTTP address is refused by the hub, and its reason must reach the caller intact,
    // down to the sentence shown.
    const Host tailnet{QUuid::createUuid(), "Laptop", "http://laptop.tail1234.ts.net:8443"};
    const auto reply = finished(api(tailnet).get<Health>("healthz"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), RavlinAPIError::transport(MacGatewayTransportHubFailure::secureAddressRequired));
    EXPECT_EQ(reply.error().errorDescription(),
              QStringLiteral("Use this computer\u2019s HTTPS address to connect securely."));

    // A loopback HTTPS address is not enough by itself. This host was never selected as the
    // verified local one, which `RavlinAPITimeTest` does for `local` in its set-up.
    const Host unverified{QUuid::createUuid(), "Here", "https://127.0.0.1:9"};
    EXPECT_EQ(finished(api(unverified).get<Health>("healthz")).error(),
              RavlinAPIError::transport(MacGatewayTransportHubFailure::localVerificationRequired));
}

TEST_F(RavlinAPITest, AClientOutlivedByItsCallStillGetsItsAnswer)
{
    // Held in an optional so that the client can be destroyed while its call is still pending. The
    // call must therefore own or share whatever it still needs and not reach back into the client.
    std::optional<RavlinAPI> client = api();
    auto task = client->get<Health>("healthz");
    client.reset();
    const auto reply = finished(std::move(task));
    EXPECT_TRUE(reply);
}

// Runs the same client on a clock that moves only when the test advances it, so limits of many
// seconds are reached without waiting for them.
class RavlinAPITimeTest : public RavlinAPITest {
protected:
    void SetUp() override
    {
        // Must come first, because the lines below use the gateway, its certificate and the local
        // host record.
        RavlinAPITest::SetUp();
        MacGatewayTransport::Limits limits;
        // The tests place their own limits on either side of these two: 8 s lies below both, and
        // 60 s above both.
        limits.perRequest = 30s;
        limits.perResource = 40s;
        timedHub = std::make_unique<MacGatewayTransportHub>(time.monotonic(), limits);
        // This hub is new and knows no verified host, so `local` has to be selected here before
        // `timedApi` asks for its transport.
        ASSERT_TRUE(timedHub->selectVerifiedLocal(local, gateway->certificate(Certificate::pinned), QUuid()));
    }

    // Built by hand so that the transport comes from the timed hub and the request limit can be
    // chosen by each test.
    RavlinAPI timedApi(std::chrono::milliseconds requestTimeout)
    {
        return RavlinAPI(local, secrets, timedHub->dataTransport(local), requestTimeout);
    }

    // Declared before the hub, so it is destroyed after it. The hub was given this clock and must
    // not outlive it.
    VirtualClock time{VirtualClock::defaultWallStart(), 300ms};
    std::unique_ptr<MacGatewayTransportHub> timedHub;
};

TEST_F(RavlinAPITimeTest, TheRequestsOwnLimitTimesOutASilentGateway)
{
    // The connection is accepted but not even the headers arrive, so only a time limit can end the
    // call.
    script("/v1/healthz", {{"stall", "beforeHeaders"}});
    // Starts the call without waiting for it. The handle shows whether it is done and holds the
    // result.
    const auto reply = test::started(timedApi(8s).get<Health>("healthz"));
    // 7 s of the 8 s limit have gone, so the call must still be open. The next second brings it to
    // exactly 8 s.
    time.advance(7s);
    EXPECT_FALSE(reply->done);
    time.advance(1s);
    // The clock is virtual but the sockets are real, so the event loop may need some turns before
    // the result is in.
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    const auto& error = reply->value->error();
    EXPECT_EQ(error, RavlinAPIError::transport(UrlError{UrlErrorCode::timedOut}));
    EXPECT_EQ(GatewayConnectionIssue::of(error).kind, Kind::timedOut);
    EXPECT_EQ(GatewayConnectionIssue::of(error).technicalDetails, QStringLiteral("Error code: URL error -1001"));
}

TEST_F(RavlinAPITimeTest, TheTransportsTotalLimitStillHolds)
{
    // The reply keeps trickling in, so this is not a silent gateway, and only the limit on the
    // whole exchange can end it.
    script("/v1/healthz", {{"drip", QJsonObject{{"intervalMs", 40}}}});
    const auto reply = test::started(timedApi(60s).get<Health>("healthz"));
    // Four steps of 9 s make 36 s. That is past the hub's 30 s for one request, yet the call goes
    // on, as the total of 40 s is not used up. The 4 s that follow reach it exactly.
    for (int step = 0; step < 4; ++step)
        time.advance(9s);
    EXPECT_FALSE(reply->done);
    time.advance(4s);
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    EXPECT_EQ(GatewayConnectionIssue::of(reply->value->error()).kind, Kind::timedOut);
}

TEST_F(RavlinAPITimeTest, ACancelledCallReadsAsStoppedNotTimedOut)
{
    // The headers have arrived and the body has not, so the cancellation meets a reply that is
    // already under way.
    script("/v1/healthz", {{"stall", "afterHeaders"}});
    CancellationSource cancel;
    const auto reply = test::started(timedApi(8s).get<Health>("healthz", {}, true, cancel.token()));
    // Only 3 s of 8 s have passed, so the time limit cannot be what ends the call.
    time.advance(3s);
    cancel.cancel();
    time.settle();
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    const auto issue = GatewayConnectionIssue::of(reply->value->error());
    EXPECT_EQ(issue.kind, Kind::cancelled);
    // The code differs from the -1001 of a timeout, so the two endings stay distinct in the
    // details as well as in the kind.
    EXPECT_EQ(issue.technicalDetails, QStringLiteral("Error code: URL error -999"));
}

} // namespace
} // namespace pelorin
