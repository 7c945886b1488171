/*
 * Calls the client's named operations one by one and checks the endpoint, query and body each one
 * sends, and how each one reads its reply. Operations whose records are not needed here are
 * instantiated with free-form JSON or with small local records. The first tests look at requests
 * alone, the next at refusals that must send nothing, then at odd replies. The last ones run
 * against the double's own runtime service, where session pages, the event log and a submitted
 * operation carry state from one call to the next, so their steps depend on their order.
 */
#include "client/networking/RavlinAPI.h"

#include "client/models/DemoRavlinData.h"
#include "client/models/RuntimeReplayState.h"
#include "client/models/SavedRuntimeOperation.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

#include <functional>

namespace pelorin {
namespace {

using test::GatewayDouble;
using Listener = GatewayDouble::Listener;
using Certificate = GatewayDouble::Certificate;

// A reply of a subsystem whose records are not built: any JSON will do.
using AnyJson = JSONValue;

// The owner-request reply's shape, enough to read its member.
struct OwnerResponse {
    JSONValue request;
    // The member is required, so an empty object fails to decode, which the envelope test relies
    // on.
    static auto fields() { return std::tuple{field::required("request", &OwnerResponse::request)}; }
};

// Stand-ins for the owner-request records, with the two checks the submission runs.
struct OwnerRequest {
    // The receipt has to repeat this value. It is the only link between an answer and the request
    // it is for.
    QString clientRequestId;
    QString text;

    // Returns the reason for a refusal, and nothing when the request is fit to send. An empty text
    // is the one way to fail, which gives the tests a request that is refused locally.
    std::optional<QString> validate() const
    {
        return text.isEmpty() ? std::optional<QString>("invalidPayload") : std::nullopt;
    }
    static auto fields()
    {
        return std::tuple{field::required("clientRequestId", &OwnerRequest::clientRequestId),
                          field::required("text", &OwnerRequest::text)};
    }
};

struct OwnerReceipt {
    QString clientRequestId;

    // Checks the receipt against the request that was sent, so that a well-formed receipt for
    // another request is still refused.
    std::optional<QString> validate(const OwnerRequest& request) const
    {
        return clientRequestId == request.clientRequestId ? std::nullopt : std::optional<QString>("wrongReceipt");
    }
    static auto fields() { return std::tuple{field::required("clientRequestId", &OwnerReceipt::clientRequestId)}; }
};

// The reply as it travels, with the receipt inside `request`. The submission is given this type
// but returns the inner receipt.
struct OwnerReceiptResponse {
    OwnerReceipt request;
    static auto fields() { return std::tuple{field::required("request", &OwnerReceiptResponse::request)}; }
};

// The error type is a parameter here, because the operations do not share one: the screen
// diagnostics and the owner submission each have their own.
template <class T, class E>
Expected<T, E> finished(QCoro::Task<Expected<T, E>> task)
{
    return test::finish(std::move(task));
}

// Meant for literals that are known to parse, as the result is unwrapped without a check.
JSONValue json(const char* text)
{
    return decodeJson<JSONValue>(QByteArray(text)).value();
}

// The one error expected for each identifier that cannot stand as a path segment. It is a
// transport error, although no transport is involved.
RavlinAPIError unusable()
{
    return RavlinAPIError::transport(UnusableIdentifier{});
}

class RavlinCatalogueTest : public test::LocalGatewayTest {
protected:
    // A client for the built-in sample computer, which has no gateway behind it.
    RavlinAPI sample() { return api(Host::demo()); }

    // The text must be a JSON object. Qt turns anything else, including a literal with a typing
    // mistake, into an empty object, and the double would then reply `{}`.
    static QJsonObject reply(const char* text) { return {{"json", QJsonDocument::fromJson(text).object()}}; }

    // Gives each logged request as its method and URL, in the order they are logged.
    static QStringList loggedRequests()
    {
        QStringList out;
        for (const QJsonValue& request : gateway->requests())
            out << request["method"].toString() + u' ' + request["url"].toString();
        return out;
    }

    // Asks the double how often it received this operation. An id it does not list reads as 0,
    // because a missing JSON value converts to that.
    static int postsOf(const QString& operationId)
    {
        return gateway->control("GET", "/runtime/operations")["posts"].toObject()[operationId].toInt();
    }
};

// Builds a valid operation that differs only in its id. One of the six values is unset and is left
// out of the encoded body, which is why the write test finds five keys there.
RuntimeOperation operation(const QString& id)
{
    return {id, {"gw-double", "acp", "s1", "1"}, "turn.send", std::nullopt, 1775000120000.0,
            json(R"({"text":"hello"})")};
}

// ---- requests ----------------------------------------------------------------------------------

TEST_F(RavlinCatalogueTest, EveryOperationReachesItsEndpointWithItsQuery)
{
    // The space and the plus are there to show the encoding: they arrive as `n%201` and `g%2B2`.
    // The host and the provider do not appear in the queries below.
    const RuntimeIdentity target{"gw-double", "managed-zorevu", "n 1", "g+2"};
    struct Case {
        const char* name;
        // The result is thrown away, as the same empty reply answers every case and suits few of
        // them. Only the request that was sent matters.
        std::function<void(const RavlinAPI&)> call;
        QString request;  // method and URL as the double read them
        // Left empty when there is nothing to compare, so the body and its content type are then
        // not checked.
        QString body = {};
    };
    // A slash inside an id becomes %2F, so `a/b c` stays a single segment, and a plus becomes %2B,
    // since a bare one can be read as a space. An empty cursor is still sent, as `cursor=`, while
    // an unset one is left out. The lead history keeps its limit between 1 and 100, so 0 becomes 1
    // and 250 becomes 100, but the owner page passes its -1 and 0 on unchanged. A false `recheck`
    // is omitted and not sent as false.
    const Case cases[] = {
        {"health", [](const RavlinAPI& a) { finished(a.gatewayHealth()); }, "GET /v1/healthz"},
        {"inventory", [](const RavlinAPI& a) { finished(a.sessionInventory()); }, "GET /v1/sessions/inventory"},
        {"driver", [](const RavlinAPI& a) { finished(a.driver()); }, "GET /v1/driver"},
        {"capacity", [](const RavlinAPI& a) { finished(a.driverCapacity()); }, "GET /v1/driver/capacity"},
        {"runs", [](const RavlinAPI& a) { finished(a.driverRuntimeRuns<AnyJson>()); },
         "GET /v1/driver/runtime/runs?limit=100"},
        {"run output", [](const RavlinAPI& a) { finished(a.driverRuntimeOutput<AnyJson>("a/b c")); },
         "GET /v1/driver/runtime/runs/a%2Fb%20c/output"},
        {"attention", [](const RavlinAPI& a) { finished(a.attention(std::nullopt)); }, "GET /v1/attention?limit=200"},
        {"attention with a cursor", [](const RavlinAPI& a) { finished(a.attention(QString("c+1 2"))); },
         "GET /v1/attention?limit=200&cursor=c%2B1%202"},
        {"attention with an empty cursor", [](const RavlinAPI& a) { finished(a.attention(QString(""))); },
         "GET /v1/attention?limit=200&cursor="},
        {"attention detail", [](const RavlinAPI& a) { finished(a.attentionDetail("a/b c", "r+1")); },
         "GET /v1/attention/a%2Fb%20c?revision=r%2B1"},
        {"advice", [](const RavlinAPI& a) { finished(a.decisionAdvice<AnyJson>("q1", "req 1")); },
         "GET /v1/attention/q1/recommendation?requestId=req%201"},
        {"managed options", [](const RavlinAPI& a) { finished(a.managedOptions<AnyJson>()); },
         "GET /v1/runtime/managed/options"},
        {"managed history", [&](const RavlinAPI& a) { finished(a.managedHistory<AnyJson>(target, std::nullopt)); },
         "GET /v1/runtime/managed/history?nativeId=n%201&generation=g%2B2&limit=100"},
        {"managed history before", [&](const RavlinAPI& a) { finished(a.managedHistory<AnyJson>(target, 42)); },
         "GET /v1/runtime/managed/history?nativeId=n%201&generation=g%2B2&limit=100&before_seq=42"},
        {"managed approval", [&](const RavlinAPI& a) { finished(a.managedApproval<AnyJson>(target, "a/b c")); },
         "GET /v1/runtime/managed/approvals/a%2Fb%20c?nativeId=n%201&generation=g%2B2"},
        {"keep awake", [](const RavlinAPI& a) { finished(a.keepAwake()); }, "GET /v1/host/keep-awake"},
        {"owner receipt", [](const RavlinAPI& a) { finished(a.ownerRequestReceipt<AnyJson>("r/1")); },
         "GET /v1/chat/requests/r%2F1"},
        {"owner page", [](const RavlinAPI& a) { finished(a.ownerRequestPage<AnyJson>(-1, 0)); },
         "GET /v1/chat/requests?after_seq=-1&limit=0"},
        {"runtime status", [](const RavlinAPI& a) { finished(a.runtimeStatus()); }, "GET /v1/runtime/status"},
        {"sessions", [](const RavlinAPI& a) { finished(a.runtimeSessions(std::nullopt)); },
         "GET /v1/runtime/sessions?limit=500"},
        {"sessions after", [](const RavlinAPI& a) { finished(a.runtimeSessions(QString("after+2"))); },
         "GET /v1/runtime/sessions?limit=500&after=after%2B2"},
        {"events", [](const RavlinAPI& a) { finished(a.runtimeEvents(0)); },
         "GET /v1/runtime/events?after_seq=0&limit=1000"},
        {"receipt", [](const RavlinAPI& a) { finished(a.runtimeReceipt("op/1")); }, "GET /v1/runtime/operations/op%2F1"},
        {"history, limit 0", [](const RavlinAPI& a) { finished(a.leadHistory<AnyJson>(0, std::nullopt)); },
         "GET /v1/lead/history?limit=1"},
        {"history, limit 250", [](const RavlinAPI& a) { finished(a.leadHistory<AnyJson>(250, QString("c"))); },
         "GET /v1/lead/history?limit=100&before=c"},

        {"answer", [](const RavlinAPI& a) { finished(a.answerAttention("a/b", json(R"({"answers":[]})"))); },
         "POST /v1/attention/a%2Fb/answer", R"({"answers":[]})"},
        {"advice request",
         [](const RavlinAPI& a) { finished(a.requestDecisionAdvice<AnyJson>("q1", json(R"({"revision":"r"})"))); },
         "POST /v1/attention/q1/recommendation", R"({"revision":"r"})"},
        {"decision", [](const RavlinAPI& a) { finished(a.reconcileOwnerDecision<OwnerResponse>("a/b")); },
         "POST /v1/chat/requests/a%2Fb/decision", "{}"},
        {"register", [](const RavlinAPI& a) { finished(a.registerProject("/home/o/p q")); },
         "POST /v1/projects/register", R"({"path":"/home/o/p q"})"},
        {"diagnostics", [](const RavlinAPI& a) { finished(a.handsPermissions(false)); },
         "POST /v1/hands/screen/diagnostics", "{}"},
        {"diagnostics with a recheck", [](const RavlinAPI& a) { finished(a.handsPermissions(true)); },
         "POST /v1/hands/screen/diagnostics", R"({"recheck":true})"},
        {"recovery", [](const RavlinAPI& a) { finished(a.setCrossGenerationRecovery(false)); },
         "PUT /v1/driver/config", R"({"settleCrossGenerationRecovery":{"default":false}})"},
        {"keep awake on", [](const RavlinAPI& a) { finished(a.setKeepAwake(true)); }, "PUT /v1/host/keep-awake",
         R"({"enabled":true})"},
    };
    for (const Case& c : cases) {
        // Clears the log and the earlier script, so that exactly one request is there to be found
        // afterwards.
        gateway->reset();
        script("*", reply("{}"));
        c.call(api());
        const QJsonObject logged = onlyRequest();
        EXPECT_EQ(logged["method"].toString() + u' ' + logged["url"].toString(), c.request) << c.name;
        if (!c.body.isEmpty()) {
            EXPECT_EQ(logged["body"].toString(), c.body) << c.name;
            EXPECT_EQ(test::loggedHeader(logged, "Content-Type"), "application/json") << c.name;
        }
        // Reads and writes alike must carry the token.
        EXPECT_EQ(test::loggedHeader(logged, "Authorization"), "Bearer " + gateway->token()) << c.name;
    }
}

TEST_F(RavlinCatalogueTest, IdentifiersThatCannotBeOneSegmentSendNothing)
{
    // Made of usable parts, so that the refusal of `managedApproval` can only come from its second
    // argument.
    const RuntimeIdentity target{"h", "p", "n", "g"};
    // An empty id would leave an empty segment in the path. The other two are dot segments, which
    // URL handling resolves away, so `attention/..` would end up at another endpoint.
    // Percent-encoding cannot help, as it leaves dots as they are.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        const RavlinAPI a = api();
        EXPECT_EQ(finished(a.attentionDetail(id, "r")).error(), unusable());
        EXPECT_EQ(finished(a.runtimeReceipt(id)).error(), unusable());
        EXPECT_EQ(finished(a.driverRuntimeOutput<AnyJson>(id)).error(), unusable());
        EXPECT_EQ(finished(a.managedApproval<AnyJson>(target, id)).error(), unusable());
        EXPECT_EQ(finished(a.decisionAdvice<AnyJson>(id, "r")).error(), unusable());
        EXPECT_EQ(finished(a.ownerRequestReceipt<AnyJson>(id)).error(), unusable());
        EXPECT_EQ(finished(a.answerAttention(id, json("{}"))).error(), unusable());
        EXPECT_EQ(finished(a.requestDecisionAdvice<AnyJson>(id, json("{}"))).error(), unusable());
        EXPECT_EQ(finished(a.reconcileOwnerDecision<OwnerResponse>(id)).error(), unusable());
    }
    // Nine operations with three ids each make 27 calls, and none of them may reach the gateway.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(RavlinCatalogueTest, SampleComputerIsAnsweredOrRefusedPerOperation)
{
    const RavlinAPI demo = sample();
    const RavlinAPIError refused = RavlinAPIError::demoReadOnly();

    // This and the three reads after it are answered from built-in data. The health answer bears
    // the sample host's name.
    const auto health = finished(demo.gatewayHealth());
    ASSERT_TRUE(health);
    EXPECT_EQ(*health, GatewayHealth::sample(Host::demo().name));
    const auto inventory = finished(demo.sessionInventory());
    ASSERT_TRUE(inventory);
    // The sample has sessions to show but claims no coverage, as no source was really asked.
    EXPECT_FALSE(inventory->sessions.empty());
    EXPECT_TRUE(inventory->coverage.empty());
    // The status is asserted on one call and compared on a second, so the sample data must come
    // out equal each time.
    ASSERT_TRUE(finished(demo.driver()));
    EXPECT_EQ(*finished(demo.driver()), DemoRavlinData::driverStatus());
    ASSERT_TRUE(finished(demo.driverCapacity()));
    EXPECT_EQ(*finished(demo.driverCapacity()), DemoRavlinData::capacityReport());

    // Valid parts again, so that the refusals below are due to the sample computer and not to the
    // target.
    const RuntimeIdentity target{"h", "p", "n", "g"};
    EXPECT_EQ(finished(demo.attention(std::nullopt)).error(), refused);
    EXPECT_EQ(finished(demo.attentionDetail("q", "r")).error(), refused);
    EXPECT_EQ(finished(demo.decisionAdvice<AnyJson>("q", "r")).error(), refused);
    EXPECT_EQ(finished(demo.managedOptions<AnyJson>()).error(), refused);
    EXPECT_EQ(finished(demo.managedHistory<AnyJson>(target, std::nullopt)).error(), refused);
    EXPECT_EQ(finished(demo.managedApproval<AnyJson>(target, "a")).error(), refused);
    EXPECT_EQ(finished(demo.keepAwake()).error(), refused);
    EXPECT_EQ(finished(demo.ownerRequestReceipt<AnyJson>("r")).error(), refused);
    EXPECT_EQ(finished(demo.ownerRequestPage<AnyJson>(0, 10)).error(), refused);

    // Every write is refused before any check: an unusable id does not get that far.
    EXPECT_EQ(finished(demo.answerAttention("", json("{}"))).error(), refused);
    EXPECT_EQ(finished(demo.requestDecisionAdvice<AnyJson>("q", json("{}"))).error(), refused);
    EXPECT_EQ(finished(demo.runtimeSubmit(operation("op-demo"))).error(), refused);
    // The same id is an unusable identifier for an ordinary host. Getting the read-only error here
    // shows which check comes first.
    EXPECT_EQ(finished(demo.reconcileOwnerDecision<OwnerResponse>("..")).error(), refused);
    EXPECT_EQ(finished(demo.registerProject("/p")).error(), refused);
    // The error of this operation is a variant, because the helper can also refuse in words of its
    // own. The client's error has to be taken out of it before comparing.
    EXPECT_EQ(std::get<RavlinAPIError>(finished(demo.handsPermissions(true)).error()), refused);
    EXPECT_EQ(finished(demo.setCrossGenerationRecovery(true)).error(), refused);
    EXPECT_EQ(finished(demo.setKeepAwake(true)).error(), refused);

    // These make no test of their own: the sample computer's transport refuses them.
    const auto isTransport = [](const RavlinAPIError& e) { return std::holds_alternative<RavlinAPIError::Transport>(e.reason); };
    // Only the kind of error is compared from here on, as the refusal comes from the transport and
    // not from the operation.
    EXPECT_TRUE(isTransport(finished(demo.runtimeEvents(0)).error()));
    EXPECT_TRUE(isTransport(finished(demo.runtimeSessions(std::nullopt)).error()));
    EXPECT_TRUE(isTransport(finished(demo.runtimeReceipt("op")).error()));
    EXPECT_TRUE(isTransport(finished(demo.runtimeStatus()).error()));
    EXPECT_TRUE(isTransport(finished(demo.leadHistory<AnyJson>(10, std::nullopt)).error()));
    EXPECT_TRUE(isTransport(finished(demo.driverRuntimeRuns<AnyJson>()).error()));
    EXPECT_TRUE(isTransport(finished(demo.driverRuntimeOutput<AnyJson>("r")).error()));
    // Covers the whole test: neither the answers from sample data nor the refusals touched the
    // double.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

// ---- replies -----------------------------------------------------------------------------------

TEST_F(RavlinCatalogueTest, HealthVariants)
{
    // A version that is not text and a profile that is not recognised do not spoil the reply; they
    // read as unset and unknown. `ok` being false is a report as well and not an error.
    script("/v1/healthz", reply(R"({"ok":false,"version":3,"profile":"Studio"})"));
    const auto unhealthy = finished(api().gatewayHealth());
    ASSERT_TRUE(unhealthy);
    EXPECT_FALSE(unhealthy->ok);
    EXPECT_EQ(unhealthy->version, std::nullopt);
    EXPECT_EQ(unhealthy->profile, GatewayProfile::unknown);

    // That leniency does not reach into `features`: this object is refused, and the whole health
    // reply fails with it.
    script("/v1/healthz", reply(R"({"ok":true,"features":{"profile":"macos","tower":true}})"));
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(finished(api().gatewayHealth()).error().reason));

    // An error status is not taken for a health report, even on this endpoint. The status and the
    // text pass through unchanged.
    script("/v1/healthz", {{"status", 503}, {"text", "busy"}});
    EXPECT_EQ(finished(api().gatewayHealth()).error(), RavlinAPIError::http(503, "busy"));

    // The double's own healthz answer carries members the desk does not know.
    const auto plain = finished(api().gatewayHealth());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->ok);
    // The features equal a default-constructed set, so the extra members neither fail the reply
    // nor leave anything behind in it.
    EXPECT_EQ(plain->features, GatewayFeatures{});
}

TEST_F(RavlinCatalogueTest, EnvelopeRepliesWithoutTheirMemberFail)
{
    const auto isDecode = [](const RavlinAPIError& e) { return std::holds_alternative<RavlinAPIError::Decode>(e.reason); };
    // This single script answers the six calls that follow, whatever their path.
    script("*", reply("{}"), 0);
    EXPECT_TRUE(isDecode(finished(api().runtimeReceipt("op-1")).error()));
    EXPECT_TRUE(isDecode(finished(api().runtimeSubmit(operation("op-1"))).error()));
    EXPECT_TRUE(isDecode(finished(api().answerAttention("q1", json("{}"))).error()));
    EXPECT_TRUE(isDecode(finished(api().reconcileOwnerDecision<OwnerResponse>("r1")).error()));
    EXPECT_TRUE(isDecode(finished(api().setCrossGenerationRecovery(true)).error()));
    // The exact error is compared here: the missing member is named in the reason, and the path
    // stays empty because there is no place in the reply to point at.
    EXPECT_EQ(finished(api().ownerRequestReceipt<AnyJson>("r1")).error(),
              RavlinAPIError::decode(DecodeError{{}, "Missing request"}));
    // Drops the script above, so that the next call can only meet the null reply.
    gateway->reset();
    // A null member counts as absent, so the error is the same as for the empty object.
    script("*", reply(R"({"request":null})"));
    EXPECT_EQ(finished(api().ownerRequestReceipt<AnyJson>("r1")).error(),
              RavlinAPIError::decode(DecodeError{{}, "Missing request"}));
}

TEST_F(RavlinCatalogueTest, SmallReplies)
{
    // The reply text doubles as the label printed when a case fails.
    struct Case {
        const char* reply;
        std::optional<QString> refusal;  // none: a report
    };
    // Success without a value is treated as a refusal, with a stock sentence. An error text that
    // is present is used as it is, even when empty. In the last case the value is complete, but
    // `ok` is false and that decides.
    const Case hands[] = {
        {R"({"ok":true,"value":{"screenRecording":true,"accessibility":false,"inputMonitoring":true}})", std::nullopt},
        {R"({"ok":true})", QString("The computer rejected this action.")},
        {R"({"ok":false,"error":""})", QString("")},
        {R"({"ok":false,"error":"helper missing","value":{"screenRecording":true,"accessibility":true,"inputMonitoring":true}})",
         QString("helper missing")},
    };
    for (const Case& c : hands) {
        script("/v1/hands/screen/diagnostics", reply(c.reply));
        const auto report = finished(api().handsPermissions(false));
        if (!c.refusal) {
            ASSERT_TRUE(report) << c.reply;
            EXPECT_TRUE(report->screenRecording);
            continue;
        }
        ASSERT_FALSE(report) << c.reply;
        // `std::get` requires the helper's own refusal here; an ordinary client error in its place
        // would throw and fail the test.
        EXPECT_EQ(std::get<HandsResponseError>(report.error()).message, *c.refusal) << c.reply;
    }

    // Only `supported` is needed; the two other members stay unset and are not filled with false.
    script("/v1/host/keep-awake", reply(R"({"supported":true})"));
    EXPECT_EQ(finished(api().keepAwake()).value(), (KeepAwakeSetting{true, std::nullopt, std::nullopt}));
    // Without `supported` the reply is refused. The write reads its answer by the same rule as the
    // read.
    script("/v1/host/keep-awake", reply(R"({"disabled":true})"));
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(finished(api().setKeepAwake(false)).error().reason));

    // The capacity report is read strictly: one seat without its scoped share refuses it whole.
    const char* capacity =
        R"({"generatedAt":1775000000000,"freeSlots":1,"ownRunning":0,"ravlinRunning":2,"load1":3.5,"maxLanes":4,)"
        R"("maxRavlinLanes":10,"maxLoad1":24,"eligibleLanes":[],"codexSeats":[],"disks":[],"zorevuSeats":[)";
    // The text above stops inside the open `zorevuSeats` array, so each script adds one seat and
    // the closing brackets. The two replies then differ in that seat alone.
    script("/v1/driver/capacity",
           reply((QByteArray(capacity) + R"({"account":"a","fhPct":1,"wkPct":2,"scopedPct":3,"blocked":false,)"
                                         R"("cooling":false,"excluded":false}]})")
                     .constData()));
    const auto report = finished(api().driverCapacity());
    ASSERT_TRUE(report) << ::testing::PrintToString(report.error());
    EXPECT_EQ(report->ravlinRunning, 2);
    EXPECT_EQ(report->zorevuSeats.at(0).scopedPct, 3);
    // Strict reading covers the required members. This one may be absent, and stays unset.
    EXPECT_EQ(report->staleReason, std::nullopt);
    // The same seat without `scopedPct`. The whole report fails, and the seat is neither skipped
    // nor given a zero.
    script("/v1/driver/capacity",
           reply((QByteArray(capacity) + R"({"account":"a","fhPct":1,"wkPct":2,"blocked":false,)"
                                         R"("cooling":false,"excluded":false}]})")
                     .constData()));
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(finished(api().driverCapacity()).error().reason));

    script("/v1/projects/register",
           reply(R"({"project":{"slug":"p","name":"p","path":"/p","taskCounts":{"todo":0,"doing":0,"done":0,"tested":0}},"created":true})"));
    const auto registered = finished(api().registerProject("/p"));
    ASSERT_TRUE(registered) << ::testing::PrintToString(registered.error());
    EXPECT_TRUE(registered->created);
    EXPECT_EQ(registered->project.slug, "p");
}

TEST_F(RavlinCatalogueTest, OwnerRequestIsCheckedBeforeAndAfterItsOneSend)
{
    using Failure = OwnerSubmitFailure<QString>;
    // Names the reply type once and passes the request on by move, so that each case below is a
    // single line.
    const auto submit = [&](const RavlinAPI& a, OwnerRequest request) {
        return finished(a.submitOwnerRequest<OwnerReceiptResponse>(std::move(request)));
    };

    script("/v1/chat/requests", reply(R"({"request":{"clientRequestId":"c1"}})"));
    const auto confirmed = submit(api(), {"c1", "hello"});
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->clientRequestId, "c1");
    // Exactly one request was made, and it carried both members in the order of `fields()`.
    EXPECT_EQ(onlyRequest()["body"].toString(), R"({"clientRequestId":"c1","text":"hello"})");

    // Refused by its own check: nothing sent, nothing held by the gateway.
    gateway->reset();
    // The second value of a failure says whether the gateway accepted the request. Nothing was
    // sent here, so it is false.
    EXPECT_EQ(submit(api(), {"c2", ""}).error(), (Failure{QString("invalidPayload"), false}));
    EXPECT_TRUE(gateway->requests().isEmpty());

    // Another request's receipt: the gateway has this one all the same, so it is marked accepted.
    script("/v1/chat/requests", reply(R"({"request":{"clientRequestId":"someone-else"}})"));
    // The reply was a success, so the request must not be taken as unsent, though its receipt is
    // of no use. A caller that ignored the flag might submit the same request twice.
    EXPECT_EQ(submit(api(), {"c3", "hello"}).error(), (Failure{QString("wrongReceipt"), true}));
    // One request in the log shows that the wrong receipt did not lead to a second attempt.
    EXPECT_EQ(gateway->requests().size(), 1);

    script("/v1/chat/requests", {{"status", 500}, {"text", "down"}});
    // An error status is no acceptance, so the flag stays false and the failure holds the client's
    // own error.
    EXPECT_EQ(submit(api(), {"c4", "hello"}).error(), (Failure{RavlinAPIError::http(500, "down"), false}));

    // The sample computer refuses first, even a request that would fail its own check.
    EXPECT_EQ(submit(sample(), {"c5", ""}).error(), (Failure{RavlinAPIError::demoReadOnly(), false}));
}

// ---- the runtime service -----------------------------------------------------------------------

TEST_F(RavlinCatalogueTest, StatusAndEverySessionPageThroughCursorsWithAPlus)
{
    // Nothing is scripted in this test, so the status and the pages come from the double's runtime
    // service.
    const auto status = finished(api().runtimeStatus());
    ASSERT_TRUE(status) << ::testing::PrintToString(status.error());
    EXPECT_EQ(status->hostId, "gw-double");
    EXPECT_TRUE(status->capabilities.eventReplay);

    std::vector<QString> natives;
    // Unset for the first page. Each later page starts from the cursor that came with the one
    // before.
    std::optional<QString> after;
    // The bound of ten pages ends the loop even if `hasMore` never turned false.
    for (int page = 0; page < 10; ++page) {
        const auto read = finished(api().runtimeSessions(after));
        ASSERT_TRUE(read) << ::testing::PrintToString(read.error());
        for (const RuntimeSession& s : read->sessions)
            natives.push_back(s.identity.nativeId);
        if (!read->hasMore)
            break;
        after = read->nextCursor;
        // A page that promises more must say where to go on. Without this check an unset cursor
        // would start again at the first page.
        ASSERT_TRUE(after);
    }
    EXPECT_EQ(natives, (std::vector<QString>{"s1", "s2", "s3", "s4", "s5"}));
    // One status request and three pages, which together hold the five sessions.
    EXPECT_EQ(loggedRequests().size(), 4);
}

TEST_F(RavlinCatalogueTest, ReplayFollowsGapsResetsAndKeepsItsCursorOnABadPage)
{
    // Tied to one host by name. The state keeps the cursor, so reading on needs nothing else.
    RuntimeReplayState state = RuntimeReplayState::started("gw-double");
    // Reads from the state's cursor until a page says it is the last. It gives false when a read
    // fails, when the state refuses a page, or when ten pages were not enough.
    const auto readAll = [&] {
        for (int page = 0; page < 10; ++page) {
            const auto read = finished(api().runtimeEvents(state.cursor));
            if (!read)
                return false;
            // `apply` returns an error if it refuses the page, so a value here means failure.
            if (state.apply(*read))
                return false;
            if (!read->hasMore)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(readAll());
    QStringList ids;
    for (const RuntimeReplayItem& item : state.items())
        ids << item.id();
    // The gap is one item covering the numbers 4 to 6, and it stands between 3 and 7, where the
    // events are missing.
    EXPECT_EQ(ids, (QStringList{"gw-double:1", "gw-double:2", "gw-double:3", "gw-double:gap:4:6", "gw-double:7",
                                "gw-double:8", "gw-double:9"}));
    // The cursor is the number of the last event, and the next read asks for what follows it.
    EXPECT_EQ(state.cursor, 9);

    // A page that skips a number is refused whole; the next read resumes from the same cursor.
    gateway->control("POST", "/runtime/page",
                     {{"after", 9},
                      {"page", QJsonDocument::fromJson(
                                   R"({"events":[{"hostId":"gw-double","seq":11,"session":{"hostId":"gw-double","provider":"acp","nativeId":"s1","generation":"1"},"kind":"k","at":1,"payload":null}],
                                       "nextCursor":11,"highWatermark":11,"hasMore":false})")
                                   .object()}});
    // A copy taken before the bad page, to show later that nothing in the state has moved. The
    // page goes from 9 straight to 11 and reports no gap for 10.
    const RuntimeReplayState before = state;
    const auto bad = finished(api().runtimeEvents(state.cursor));
    // The reply itself decodes without trouble. The fault is only visible to the state, which
    // knows where it had stopped.
    ASSERT_TRUE(bad);
    EXPECT_EQ(state.apply(*bad), RuntimeClientError::invalidReplay());
    // Neither the items nor the cursor have changed. Had the cursor gone to 11, event 10 could no
    // longer be asked for.
    EXPECT_EQ(state, before);

    // The gateway's log restarted behind the desk.
    gateway->control("POST", "/runtime/log",
                     {{"events", QJsonArray{1, 2}}, {"gaps", QJsonArray{}}, {"highWatermark", 2}, {"oldestSeq", 1}});
    // The cursor is still 9 while the new log ends at 2, so the state has to notice the restart
    // and read again from the beginning.
    ASSERT_TRUE(readAll());
    ids.clear();
    for (const RuntimeReplayItem& item : state.items())
        ids << item.id();
    // The items of the old log are gone and not mixed with the new ones, although numbers 1 and 2
    // occur in both. The cursor has gone back from 9 to 2.
    EXPECT_EQ(ids, (QStringList{"gw-double:1", "gw-double:2"}));
    EXPECT_EQ(state.cursor, 2);
}

TEST_F(RavlinCatalogueTest, AWriteIsSentOnceAndFollowedByItsReceipt)
{
    // The record starts without a receipt; the test fills that in from each answer, as a caller
    // would.
    SavedRuntimeOperation saved{local.id, local.baseURL, operation("0b7e2d0c-1111-4222-8333-944455556666"),
                                std::nullopt, std::nullopt};
    const auto posted = finished(api().runtimeSubmit(saved.request));
    ASSERT_TRUE(posted) << ::testing::PrintToString(posted.error());
    EXPECT_EQ(posted->id, saved.request.id);
    EXPECT_EQ(posted->target, saved.request.target);
    // Accepted only means that the gateway has taken the operation on, so the saved record still
    // counts as unresolved.
    EXPECT_EQ(posted->state, RuntimeOperationState::accepted);
    saved.receipt = *posted;
    EXPECT_TRUE(saved.unresolved());

    // The double moves the operation on with each receipt read: applied first, then completed. The
    // third read shows that a completed operation stays so.
    const std::vector<RuntimeOperationState> expected{RuntimeOperationState::applied, RuntimeOperationState::completed,
                                                      RuntimeOperationState::completed};
    for (const RuntimeOperationState state : expected) {
        const auto read = finished(api().runtimeReceipt(saved.request.id));
        ASSERT_TRUE(read) << ::testing::PrintToString(read.error());
        EXPECT_EQ(read->state, state);
        saved.receipt = *read;
    }
    EXPECT_FALSE(saved.unresolved());
    EXPECT_TRUE(saved.receipt->acknowledged());
    // Three receipts were read in between, and still only one post arrived. Following an operation
    // must not submit it again.
    EXPECT_EQ(postsOf(saved.request.id), 1);

    // The submission was the first request of the test, so it is entry 0 of the log. Qt returns
    // the keys in sorted order, hence the alphabetical list.
    const auto body = QJsonDocument::fromJson(gateway->requests()[0].toObject()["body"].toString().toUtf8()).object();
    EXPECT_EQ(body.keys(), (QStringList{"action", "expiresAt", "id", "payload", "target"}));

    // Only the kind of error is compared, by the variant's index. The 404 and the empty text on
    // the other side just serve to build an error of that kind.
    EXPECT_EQ(finished(api().runtimeReceipt("never-posted")).error().reason.index(),
              RavlinAPIError::http(404, "").reason.index());
}

} // namespace
} // namespace pelorin
