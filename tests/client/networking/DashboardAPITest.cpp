/*
 * Runs the dashboard client against a local gateway double and checks both sides of an exchange:
 * the outcome the client returns and the request the double logged. Tests load documents, scripted
 * replies or faults into the double through its control routes, call the client and compare. A
 * failure is one variant that holds a read error, a refusal with its status, a decoding error or a
 * transport error, and much of the code checks which of them an answer leads to. Some checks only
 * compose a request without sending it, and the last fixture puts the transport on a virtual clock
 * to run out a timeout.
 */
#include "client/networking/DashboardAPI.h"

#include "client/core/async/VirtualClock.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;

const QString dashboardHostId = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");

// One small but decodable reply for each route, keyed by the route without its /v1/ prefix. The
// keys are the same as those in readCalls, so each read listed there finds a document; lists are
// empty where the decoder accepts that.
QJsonObject dashboardDocuments()
{
    const QJsonObject launcher{{"hostId", dashboardHostId}, {"provider", "acp-launcher"}, {"nativeId", "n"},
                               {"generation", "g"}};
    const QJsonObject spend{{"schemaVersion", 1},
                            {"status", "available"},
                            {"window", QJsonObject{{"start", 1.7e12}, {"end", 1.8e12}}},
                            {"currency", "USD"},
                            {"source", "usage-log"},
                            {"byProvider", QJsonObject{}},
                            {"byAccount", QJsonObject{}}};
    return QJsonObject{
        {"dashboard/overview", QJsonObject{{"schemaVersion", 1},
                                           {"generatedAt", 1.7e12},
                                           {"spend", spend},
                                           {"computers", QJsonObject{{"status", "available"}, {"rows", QJsonArray{}}}}}},
        {"driver/account-capacity", QJsonObject{{"schemaVersion", 1}, {"generatedAt", 1.7e12}, {"accounts", QJsonArray{}}}},
        {"providers", QJsonObject{{"protocolVersion", 1}, {"hostId", dashboardHostId}, {"launcher", launcher},
                                  {"catalog", QJsonArray{}}, {"accounts", QJsonArray{}}}},
        {"codex/accounts", QJsonObject{{"protocolVersion", 1}, {"hostId", dashboardHostId}, {"accounts", QJsonArray{}}}},
        {"runtime/managed/options", QJsonObject{{"accounts", QJsonArray{}}, {"projects", QJsonArray{}},
                                                {"models", QJsonArray{}}, {"modelSelection", "auto"}}},
        {"work", QJsonObject{{"generatedAt", 1.7e12}, {"projects", QJsonArray{}}}},
        {"work/unfinished", QJsonObject{{"generatedAt", 1.7e12}, {"stallAfterSeconds", 900}, {"source", "board"},
                                        {"tasks", QJsonArray{}}}},
    };
}

// Turns a failure into text for the assertion messages. An absent code or message shows as a dash,
// and what remains after the three checks is the transport error.
std::string describeDashboardFailure(const DashboardFailure& failure)
{
    if (const auto* read = std::get_if<DashboardReadError>(&failure))
        return "read error " + std::to_string(int(*read));
    if (const auto* refused = std::get_if<DashboardActionRefused>(&failure))
        return "refused " + std::to_string(refused->status) + " " + refused->code.value_or("-").toStdString() + " " +
               refused->message.value_or("-").toStdString();
    if (std::holds_alternative<DecodeError>(failure))
        return "decode error";
    return "transport error";
}

class DashboardAPITest : public test::LocalGatewayTest {
protected:
    // Each call makes a new client, so no state in a client object carries over between the steps
    // of a test. The token can be given apart, to try a device's token or one that cannot be used.
    DashboardAPI dashboard() { return DashboardAPI(local, gateway->token(), hub.dataTransport(local)); }
    DashboardAPI dashboardWithToken(const QString& token)
    {
        return DashboardAPI(local, token, hub.dataTransport(local));
    }

    // These helpers are static, so the gateway they reach belongs to the fixture class and not to
    // one test object. Tables that need a clean double for each row therefore reset it themselves.
    static void setDocuments(const QJsonObject& documents) { gateway->control("POST", "/dashboard/documents", documents); }
    static void arm(const QJsonObject& fault) { gateway->control("POST", "/dashboard/fault", fault); }
    static QJsonArray changes() { return gateway->control("GET", "/dashboard/changes").value("changes").toArray(); }
    static QJsonObject body(const QJsonObject& request)
    {
        // The log keeps the body as text. Parsing it makes a comparison independent of key order;
        // text that is not a JSON object gives an empty object.
        return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
    }
};

// One call of the client, by the route it reads, its outcome reduced to a failure or none.
using DashboardCall = std::function<std::optional<DashboardFailure>(const DashboardAPI&)>;

// Runs the task to its end and drops a successful value, so that calls with different reply types
// can share one list or table.
template <class T>
std::optional<DashboardFailure> dashboardOutcome(QCoro::Task<Expected<T, DashboardFailure>> task)
{
    const auto result = test::finish(std::move(task));
    if (result)
        return std::nullopt;
    return result.error();
}

const std::vector<std::pair<QString, DashboardCall>>& readCalls()
{
    // The order matters: the test of the routes matches the logged requests to this list by
    // position. The list is built once, on first use.
    static const std::vector<std::pair<QString, DashboardCall>> calls{
        {"dashboard/overview", [](const DashboardAPI& api) { return dashboardOutcome(api.overview()); }},
        {"driver/account-capacity", [](const DashboardAPI& api) { return dashboardOutcome(api.capacity()); }},
        {"providers", [](const DashboardAPI& api) { return dashboardOutcome(api.providers()); }},
        {"codex/accounts", [](const DashboardAPI& api) { return dashboardOutcome(api.codex()); }},
        {"runtime/managed/options", [](const DashboardAPI& api) { return dashboardOutcome(api.zorevu()); }},
        {"work", [](const DashboardAPI& api) { return dashboardOutcome(api.board()); }},
        {"work/unfinished", [](const DashboardAPI& api) { return dashboardOutcome(api.unfinished()); }},
    };
    return calls;
}

TEST_F(DashboardAPITest, EveryReadIsOneAuthenticatedGetOfItsRoute)
{
    setDocuments(dashboardDocuments());
    // The access receipt has no entry among the documents, so its reply is scripted separately.
    script("/v1/devices/self", {{"json", QJsonObject{{"hostId", dashboardHostId}, {"access", "owner"}}}});
    const auto receipt = test::finish(dashboard().access());
    ASSERT_TRUE(receipt) << describeDashboardFailure(receipt.error());
    EXPECT_EQ(receipt->access, "owner");
    for (const auto& [route, call] : readCalls()) {
        const auto failure = call(dashboard());
        EXPECT_FALSE(failure) << route.toStdString() << ": " << describeDashboardFailure(*failure);
    }
    const QJsonArray requests = gateway->requests();
    // The receipt and the seven reads make 8 requests; one more would mean that a read was sent
    // twice.
    ASSERT_EQ(requests.size(), qsizetype(readCalls().size() + 1));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject request = requests[i].toObject();
        // Request 0 is the receipt, so request 1 belongs to entry 0 of the list, and so on.
        const QString route = i == 0 ? QStringLiteral("devices/self") : readCalls()[i - 1].first;
        EXPECT_EQ(request.value("method").toString(), "GET");
        EXPECT_EQ(request.value("url").toString(), "/v1/" + route);
        EXPECT_EQ(test::loggedHeader(request, "authorization"), "Bearer " + gateway->token());
        EXPECT_EQ(test::loggedHeader(request, "accept"), "application/json");
        // A read has no body, so it names no content type.
        EXPECT_EQ(test::loggedHeader(request, "content-type"), QString());
        EXPECT_EQ(request.value("bodyBytes").toInt(), 0);
    }
}

// What an answer becomes depends on its status and on the kind of call. A 404 gives notFound for
// both. A 409 or 422 to a change stays a refusal with its status, while a refused read, a 500 or a
// redirect gives just unavailable.
TEST_F(DashboardAPITest, AnswersOtherThanA200AreSortedByStatusAndMethod)
{
    struct Case {
        const char* what;
        QJsonObject fault;
        bool change;  // a task change, else a read
        DashboardFailure expected;
    };
    const auto refused = [](int status, std::optional<QString> code, std::optional<QString> message) {
        return DashboardFailure{DashboardActionRefused{status, std::move(code), std::move(message)}};
    };
    const DashboardFailure unavailable = DashboardReadError::unavailable;
    const DashboardFailure notFound = DashboardReadError::notFound;
    // A refusal keeps its status even when its body cannot be read. A wrongly typed member spoils
    // the whole body: with the code 7, the message "x" is dropped as well. The size limit includes
    // 65536 bytes: the JSON around the long message, with the code too_large, takes 31 bytes,
    // which leaves 65505 for the x characters. At 65537 bytes the code and message are lost and
    // only the 409 remains.
    const std::vector<Case> cases{
        {"404 to a read", {{"kind", "notFound"}}, false, notFound},
        {"404 to a change", {{"kind", "notFound"}}, true, notFound},
        {"409 readable", {{"kind", "refuse"}, {"json", QJsonObject{{"code", "stale"}, {"error", "Moved on."}}}}, true,
         refused(409, "stale", "Moved on.")},
        {"409 with only a code", {{"kind", "refuse"}, {"json", QJsonObject{{"code", "stale"}, {"extra", 1}}}}, true,
         refused(409, "stale", std::nullopt)},
        {"409 with null members", {{"kind", "refuse"}, {"json", QJsonObject{{"code", QJsonValue::Null}}}}, true,
         refused(409, std::nullopt, std::nullopt)},
        {"409 with a numeric code", {{"kind", "refuse"}, {"json", QJsonObject{{"code", 7}, {"error", "x"}}}}, true,
         refused(409, std::nullopt, std::nullopt)},
        {"409 as text", {{"kind", "refuse"}, {"text", "conflict"}}, true, refused(409, std::nullopt, std::nullopt)},
        {"422 readable", {{"kind", "refuse"}, {"status", 422}, {"json", QJsonObject{{"error", "No."}}}}, true,
         refused(422, std::nullopt, "No.")},
        {"refusal of exactly 64 KiB", {{"kind", "largeRefusal"}, {"size", 65536}}, true,
         refused(409, "too_large", QString(65536 - 31, 'x'))},
        {"refusal one byte over 64 KiB", {{"kind", "largeRefusal"}, {"size", 65537}}, true,
         refused(409, std::nullopt, std::nullopt)},
        {"409 to a read", {{"kind", "refuse"}}, false, unavailable},
        {"403 to a read", {{"kind", "refuse"}, {"status", 403}}, false, unavailable},
        {"500 to a change", {{"kind", "refuse"}, {"status", 500}}, true, unavailable},
        {"redirect of a read", {{"kind", "redirect"}}, false, unavailable},
        {"redirect of a change", {{"kind", "redirect"}}, true, unavailable},
    };
    for (const auto& c : cases) {
        // Clearing the double makes the single request counted below belong to this row. The
        // documents are loaded after the reset, and the fault is then laid over one route.
        gateway->reset();
        setDocuments(dashboardDocuments());
        QJsonObject fault = c.fault;
        // A fault for a task change is armed under one shared name, while a read is armed under
        // its own route.
        fault["route"] = c.change ? "changes" : "dashboard/overview";
        arm(fault);
        std::optional<DashboardFailure> failure;
        if (c.change)
            failure = dashboardOutcome(dashboard().reopen("p", "t", "r-1"));
        else
            failure = dashboardOutcome(dashboard().overview());
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(*failure, c.expected) << c.what << ": " << describeDashboardFailure(*failure);
        // A redirect is never followed: the one request is all the double saw.
        EXPECT_EQ(gateway->requests().size(), 1) << c.what;
    }
}

TEST_F(DashboardAPITest, ChangesAnsweredWithAnotherSuccessOrUnreadableAreNotConfirmed)
{
    struct Case {
        int status;
        QJsonObject reply;
        bool decodeError;
    };
    // Only a 200 with a complete receipt confirms a change. The status is judged before the body:
    // {"ok":true} lacks the other members and gives a decoding error with 200, but with 201 or 202
    // the same body gives unavailable.
    const std::vector<Case> cases{
        {201, {{"json", QJsonObject{{"ok", true}}}}, false},
        {202, {{"json", QJsonObject{{"ok", true}}}}, false},
        {204, {}, false},
        {200, {{"json", QJsonObject{{"ok", true}}}}, true},
        {200, {{"text", ""}}, true},
    };
    for (const auto& c : cases) {
        gateway->reset();
        QJsonObject reply = c.reply;
        // The status is added to a copy, so the table can leave it out of the reply.
        reply["status"] = c.status;
        script("/v1/work/tasks/p/t/done", reply);
        const auto failure = dashboardOutcome(dashboard().done("p", "t", {"a"}, "r-1"));
        ASSERT_TRUE(failure) << c.status;
        if (c.decodeError)
            EXPECT_TRUE(std::holds_alternative<DecodeError>(*failure)) << c.status << " " << describeDashboardFailure(*failure);
        else
            EXPECT_EQ(*failure, DashboardFailure{DashboardReadError::unavailable}) << c.status;
    }
}

TEST_F(DashboardAPITest, AnUndecodableReadGivesTheDecodersError)
{
    setDocuments(dashboardDocuments());
    // Going through the shared list means that a read added there is checked here as well.
    for (const auto& [route, call] : readCalls()) {
        arm({{"route", route}, {"kind", "undecodable"}});
        const auto failure = call(dashboard());
        ASSERT_TRUE(failure) << route.toStdString();
        EXPECT_TRUE(std::holds_alternative<DecodeError>(*failure)) << route.toStdString() << describeDashboardFailure(*failure);
    }
}

TEST_F(DashboardAPITest, AReplyOfOneMebibytePassesAndOneByteMoreDoesNot)
{
    setDocuments(dashboardDocuments());
    // 1048576 is 1024 x 1024, and the limit includes it: a reply of exactly this size is still
    // decoded.
    arm({{"route", "dashboard/overview"}, {"kind", "size"}, {"size", 1048576}});
    const auto atCap = test::finish(dashboard().overview());
    ASSERT_TRUE(atCap) << describeDashboardFailure(atCap.error());
    EXPECT_EQ(atCap->schemaVersion, 1);

    arm({{"route", "work"}, {"kind", "size"}, {"size", 1048577}});
    // One byte too many gives unavailable, not a decoding error.
    EXPECT_EQ(dashboardOutcome(dashboard().board()), DashboardFailure{DashboardReadError::unavailable});
    // The same route passes at the exact limit, so the failure above comes from the extra byte and
    // not from the document.
    arm({{"route", "work"}, {"kind", "size"}, {"size", 1048576}});
    EXPECT_FALSE(dashboardOutcome(dashboard().board()));
}

TEST_F(DashboardAPITest, TaskChangesCarryTheirRequestIdentifierAndARepeatChangesNothing)
{
    const DashboardAPI api = dashboard();
    // The last argument is the request identifier. The double uses it to tell a repeat from a new
    // change, so the repeats below must pass the same one.
    const auto done = test::finish(api.done("desk", "t-1", {"tests pass", "merged"}, "req-done"));
    ASSERT_TRUE(done) << describeDashboardFailure(done.error());
    EXPECT_EQ(done->outcome, WorkTaskActionOutcome::recorded);
    EXPECT_EQ(done->action, WorkTaskAction::done);
    ASSERT_TRUE(test::finish(api.drop("desk", "t-2", "not needed", "req-drop")));
    ASSERT_TRUE(test::finish(api.reopen("desk", "t-3", "req-reopen")));
    // A redispatch names only the task, so its path has no project segment.
    const auto dispatched = test::finish(api.redispatch("t-4", "req-again"));
    ASSERT_TRUE(dispatched);

    // The owner's repeat after a lost answer: the same identifiers, recorded once.
    const auto repeated = test::finish(api.done("desk", "t-1", {"tests pass", "merged"}, "req-done"));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->outcome, WorkTaskActionOutcome::duplicate);
    const auto redispatchedAgain = test::finish(api.redispatch("t-4", "req-again"));
    ASSERT_TRUE(redispatchedAgain);
    // The repeat must report the run of the first call and not start a second one.
    EXPECT_EQ(redispatchedAgain->runId, dispatched->runId);

    const QJsonArray requests = gateway->requests();
    // Four changes and two repeats: the client sends a repeat like any other request and leaves it
    // to the gateway to recognise it.
    ASSERT_EQ(requests.size(), 6);
    // Covers the first four requests; the two repeats after them are checked through the recorded
    // changes.
    const std::vector<std::pair<QString, QJsonObject>> sent{
        {"/v1/work/tasks/desk/t-1/done",
         {{"evidence", QJsonArray{"tests pass", "merged"}}, {"requestId", "req-done"}}},
        {"/v1/work/tasks/desk/t-2/drop", {{"reason", "not needed"}, {"requestId", "req-drop"}}},
        {"/v1/work/tasks/desk/t-3/reopen", {{"requestId", "req-reopen"}}},
        {"/v1/work/tasks/t-4/redispatch", {{"requestId", "req-again"}}},
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        const QJsonObject request = requests[qsizetype(i)].toObject();
        EXPECT_EQ(request.value("method").toString(), "POST");
        EXPECT_EQ(request.value("url").toString(), sent[i].first);
        // The whole object is compared, so an extra member in the body would fail too.
        EXPECT_EQ(body(request), sent[i].second) << sent[i].first.toStdString();
        EXPECT_EQ(test::loggedHeader(request, "content-type"), "application/json");
        EXPECT_EQ(test::loggedHeader(request, "authorization"), "Bearer " + gateway->token());
    }

    const QJsonArray recorded = changes();
    // The double also lists the repeats, which gives 6 entries: four recorded ones, then two
    // marked duplicate in the order they were sent.
    ASSERT_EQ(recorded.size(), 6);
    QStringList outcomes;
    for (const auto& change : recorded)
        outcomes << change.toObject().value("outcome").toString();
    EXPECT_EQ(outcomes, QStringList({"recorded", "recorded", "recorded", "recorded", "duplicate", "duplicate"}));
}

TEST_F(DashboardAPITest, ADevicesTokenIsRefusedAsNotTheOwner)
{
    // The double has to learn this token first, so that it answers as to a known device and not as
    // to a stranger.
    gateway->control("POST", "/dashboard/devices", {{"tokens", QJsonArray{"device-token"}}});
    const auto failure = dashboardOutcome(dashboardWithToken("device-token").drop("p", "t", "why", "r-1"));
    ASSERT_TRUE(failure);
    const auto* refused = std::get_if<DashboardActionRefused>(&*failure);
    ASSERT_TRUE(refused) << describeDashboardFailure(*failure);
    // A 403 to a change stays a refusal with its code, so the caller can tell that the owner is
    // needed. The same status to a read gives only unavailable.
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->code, "owner_required");
    EXPECT_TRUE(changes().isEmpty());
}

TEST_F(DashboardAPITest, AnIdentifierIsOneSegmentOrNothingIsSent)
{
    struct Case {
        QString project, task, path;  // empty path: refused before sending
    };
    // An identifier is percent-encoded to fill one path segment. A slash becomes %2F, so "a/b"
    // does not split in two, and a percent sign becomes %25, so it is not taken for an escape. The
    // accented letter is two bytes in UTF-8 and gives %C3%A9. Letters, digits, the dot, the
    // underscore and the hyphen stay as they are. "." and ".." have a meaning of their own in a
    // path and an empty text is no segment, so these are refused.
    const std::vector<Case> cases{
        {"a/b", "t", "/v1/work/tasks/a%2Fb/t/done"},
        {"p", "a/b", "/v1/work/tasks/p/a%2Fb/done"},
        {"a b?c#d%", "x.y_z-1", "/v1/work/tasks/a%20b%3Fc%23d%25/x.y_z-1/done"},
        {QStringLiteral("caf\u00e9"), "t", "/v1/work/tasks/caf%C3%A9/t/done"},
        {"..", "t", ""},
        {"p", ".", ""},
        {"", "t", ""},
        {"p", "", ""},
    };
    // A refusal made before sending looks like a 400 without code or message; the empty request
    // log shows that it did not come from the gateway.
    const DashboardFailure refusedHere = DashboardActionRefused{400, std::nullopt, std::nullopt};
    for (const auto& c : cases) {
        gateway->reset();
        const auto failure = dashboardOutcome(dashboard().done(c.project, c.task, {"e"}, "r"));
        if (c.path.isEmpty()) {
            EXPECT_EQ(failure, refusedHere) << c.project.toStdString() << "/" << c.task.toStdString();
            EXPECT_TRUE(gateway->requests().isEmpty());
            continue;
        }
        EXPECT_FALSE(failure) << c.path.toStdString() << " " << describeDashboardFailure(*failure);
        EXPECT_EQ(onlyRequest().value("url").toString(), c.path);
        const QJsonObject change = changes().at(0).toObject();
        // The double decodes the path again, so this shows that the identifiers survive the round
        // trip unchanged.
        EXPECT_EQ(change.value("projectId").toString(), c.project);
        EXPECT_EQ(change.value("taskId").toString(), c.task);
    }
    // The other changes keep the same rule, for the project (drop) as well as for the task
    // (redispatch and reopen).
    for (const QString& task : {QStringLiteral(".."), QStringLiteral(".")}) {
        gateway->reset();
        EXPECT_EQ(dashboardOutcome(dashboard().redispatch(task, "r")), refusedHere);
        EXPECT_EQ(dashboardOutcome(dashboard().drop(task, "t", "why", "r")), refusedHere);
        EXPECT_EQ(dashboardOutcome(dashboard().reopen("p", task, "r")), refusedHere);
        EXPECT_TRUE(gateway->requests().isEmpty());
    }
}

TEST_F(DashboardAPITest, NothingIsSentForTheSampleComputerOrWithoutAToken)
{
    const DashboardFailure unavailable = DashboardReadError::unavailable;
    EXPECT_EQ(dashboardOutcome(dashboardWithToken(QString()).overview()), unavailable);
    EXPECT_EQ(dashboardOutcome(dashboardWithToken("tok\r\nX-Other: 1").board()), unavailable);
    // The token and the gateway are usable here, so the host alone is the reason that nothing is
    // sent.
    const DashboardAPI sample(Host::demo(), gateway->token(), hub.dataTransport(Host::demo()));
    EXPECT_EQ(dashboardOutcome(sample.access()), unavailable);
    EXPECT_EQ(dashboardOutcome(sample.done("p", "t", {"e"}, "r")), unavailable);
    EXPECT_TRUE(gateway->requests().isEmpty());
    // Spaces are a token like any other: sent as they are (HTTP itself trims the header's ends).
    const auto spaces = DashboardAPI::compose(local, "   ", "dashboard/overview", "GET", std::nullopt);
    ASSERT_TRUE(spaces);
    // One space after "Bearer" and the three of the token make four.
    EXPECT_EQ(spaces->header("Authorization"), QByteArray("Bearer    "));
    // The answer does not matter, so the outcome is dropped; the log shows that the request went
    // out.
    dashboardOutcome(dashboardWithToken("   ").overview());
    EXPECT_EQ(onlyRequest().value("url").toString(), "/v1/dashboard/overview");
}

TEST_F(DashboardAPITest, TheReceiptCanChangeBetweenTwoReads)
{
    const QJsonObject owner{{"hostId", dashboardHostId}, {"access", "owner"}};
    // The full receipt is served once, and after that the members under "then" take over. Only
    // access is replaced, so the second receipt still carries the hostId.
    gateway->control("POST", "/dashboard/access",
                     {{"receipt", owner}, {"after", 1}, {"then", QJsonObject{{"access", "device"}}}});
    const auto first = test::finish(dashboard().access());
    const auto second = test::finish(dashboard().access());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->access, "owner");
    EXPECT_EQ(second->access, "device");
    EXPECT_EQ(second->hostId, dashboardHostId);
    EXPECT_FALSE(first->device);
}

TEST(DashboardAPICompose, TheAddressIsTrimmedAndJoinedWithOneVersionPrefix)
{
    const QUuid id = QUuid::createUuid();
    // None, one or several slashes at the end must all lead to the same URL. The last address also
    // has white space around it.
    for (const QString& base : {QStringLiteral("https://studio.example:8443"), QStringLiteral("https://studio.example:8443/"),
                               QStringLiteral("https://studio.example:8443///"),
                               QStringLiteral("  \n https://studio.example:8443/ \t\n")}) {
        const auto request = DashboardAPI::compose(Host{id, "Studio", base}, "tok", "dashboard/overview", "GET",
                                                   std::nullopt);
        // This lets only the padded address through without a request; the other three must give
        // one.
        if (base.trimmed() != base && !request)
            continue;  // an address the endpoint rules refuse as written is never sent
        ASSERT_TRUE(request) << base.toStdString();
        EXPECT_EQ(request->url, "https://studio.example:8443/v1/dashboard/overview") << base.toStdString();
        EXPECT_EQ(request->header("Cache-Control"), QByteArray("no-cache"));
        // A composed request carries the reply limit with it, so the transport can enforce it.
        EXPECT_EQ(request->maximumBodyBytes, DashboardAPI::maximumReplyBytes);
        EXPECT_EQ(request->timeout, std::chrono::milliseconds(60s));
        EXPECT_FALSE(request->header("Content-Type"));
    }
    const auto posted = DashboardAPI::compose(Host{id, "Studio", "https://studio.example:8443"}, "tok",
                                              "work/tasks/t/redispatch", "POST", QByteArray("{}"));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->header("Content-Type"), QByteArray("application/json"));
    // Only the scheme differs from the address accepted above: plain http to another computer
    // gives no request.
    EXPECT_EQ(DashboardAPI::compose(Host{id, "Studio", "http://studio.example:8443"}, "tok", "work", "GET",
                                    std::nullopt)
                  .error(),
              DashboardReadError::unavailable);
    // One bad identifier is enough to give no path, although "a/b" alone could be encoded.
    EXPECT_EQ(DashboardAPI::taskPath(u"a/b", u"..", u"done"), std::nullopt);
}

// Adds a second transport hub that takes its time from a virtual clock, so a timeout of 60 s can
// run out without a real wait. The gateway double is the same as in the other tests.
class DashboardAPITimeTest : public DashboardAPITest {
protected:
    void SetUp() override
    {
        DashboardAPITest::SetUp();
        // A fatal assertion in the base SetUp only returns from that method, so it has to be
        // checked here before the gateway is used.
        if (HasFatalFailure())
            return;
        timedHub = std::make_unique<MacGatewayTransportHub>(time.monotonic());
        // The hub is given the host and its pinned certificate here, before a test asks it for a
        // transport.
        ASSERT_TRUE(timedHub->selectVerifiedLocal(
            local, gateway->certificate(GatewayDouble::Certificate::pinned), QUuid()));
    }

    DashboardAPI timedDashboard() { return DashboardAPI(local, gateway->token(), timedHub->dataTransport(local)); }

    // Declared before the hub and so destroyed after it: the hub is built on this clock, which
    // must outlive it.
    VirtualClock time{VirtualClock::defaultWallStart(), 300ms};
    std::unique_ptr<MacGatewayTransportHub> timedHub;
};

TEST_F(DashboardAPITimeTest, AStalledReadEndsWithTheTransportsOwnError)
{
    setDocuments(dashboardDocuments());
    arm({{"route", "providers"}, {"kind", "stall"}});
    // The read is started without waiting for it, because it can only end once the test moves the
    // clock.
    const auto reply = test::started(timedDashboard().providers());
    // 59 s is just short of the request's limit of 60 s, so the read must still be pending; one
    // more second reaches it.
    time.advance(59s);
    EXPECT_FALSE(reply->done);
    time.advance(1s);
    // Moving the clock sets off the timeout, but the reply may need further turns of the event
    // loop to arrive.
    ASSERT_TRUE(test::spinUntil([&] { return reply->done; }));
    ASSERT_FALSE(*reply->value);
    // The transport's error is passed on as it is and not reduced to unavailable, so the caller
    // can tell a timeout from a cancellation.
    EXPECT_EQ(reply->value->error(), DashboardFailure{TransportError{UrlError{UrlErrorCode::timedOut}}});

    arm({{"route", "dashboard/overview"}, {"kind", "stall"}});
    CancellationSource cancel;
    const auto cancelled = test::started(timedDashboard().overview(cancel.token()));
    // The cancellation comes after 3 s, far from the 60 s limit, so the error must be cancelled
    // and not timedOut.
    time.advance(3s);
    cancel.cancel();
    time.settle();
    ASSERT_TRUE(test::spinUntil([&] { return cancelled->done; }));
    ASSERT_FALSE(*cancelled->value);
    EXPECT_EQ(cancelled->value->error(), DashboardFailure{TransportError{UrlError{UrlErrorCode::cancelled}}});
}

} // namespace
} // namespace pelorin
