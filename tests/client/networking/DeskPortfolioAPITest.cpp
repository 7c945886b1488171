/*
 * Runs DeskPortfolioAPI against a local gateway double and checks both ends: the typed result or
 * DeskPortfolioClientError that the caller gets, and the requests that the double logged. Tests
 * seed a ledger, or queue a scripted reply or a fault, before the call meant to meet it; this
 * state sits in the shared gateway, so the order of steps within a test matters. test::finish runs
 * a call to its end, and failureOf reduces it to its error. The last two suites need no gateway:
 * one pins the equality and wording of the errors, the other the canned reads of
 * DeskPortfolioFixtureAPI.
 */
#include "client/networking/DeskPortfolioAPI.h"
#include "client/networking/DeskPortfolioFixtureAPI.h"

#include "client/models/DemoRavlinData.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ostream>

namespace pelorin {

// GoogleTest finds PrintTo through the namespace of the argument's type, so it has to stand in
// pelorin and not in the unnamed namespace below. Printing the status beside the kind lets a
// failed comparison tell http(404) from http(409).
inline void PrintTo(const DeskPortfolioClientError& error, std::ostream* out)
{
    *out << "DeskPortfolioClientError(" << int(error.kind) << ", " << error.status << ")";
}

namespace {

using test::GatewayDouble;
using LedgerError = DeskPortfolioClientError;

// The starting state behind the numbers in the tests: p1 has weight 2 at revision 7, and t1 is
// ready with priority P2 at revision 3. A command is accepted when it names these as its
// expectation, so changing a value here means changing the commands and the expected revisions
// too.
QJsonObject sampleLedger()
{
    const QJsonArray tasks{QJsonObject{{"id", "t1"}, {"title", "Fix login"}, {"priority", "P2"},
                                       {"priorityRevision", 3}, {"status", "ready"}},
                           QJsonObject{{"id", "t2"}, {"title", "Report"}, {"priority", "P1"}, {"status", "doing"}}};
    return QJsonObject{
        {"generatedAt", 1.7e12},
        {"projects", QJsonArray{QJsonObject{{"id", "p1"}, {"name", "Portal"}, {"weight", 2}, {"weightRevision", 7},
                                            {"tasks", tasks}}}},
        {"decisions", QJsonArray{QJsonObject{{"id", "d1"}, {"q", "Ship it?"}, {"project", "p1"}}}},
    };
}

QByteArray weightCommand(const QUuid& id, qint64 expected, qint64 revision, qint64 weight)
{
    // The body is filled by position. The two empty slots after the project are the task and the
    // expected priority, and the one before the last is the new priority; the priority command
    // further down fills those instead. weightCommand(id, 2, 7, 4) thus asks for weight 4,
    // provided the weight is still 2 at revision 7.
    DeskPortfolioCommandBody body{QStringLiteral("weight"), id, QStringLiteral("p1"), std::nullopt, std::nullopt,
                                  expected, revision, std::nullopt, weight};
    return encodeJson(body).value();
}

class DeskPortfolioAPITest : public test::LocalGatewayTest {
protected:
    DeskPortfolioAPI client(std::optional<QString> token) { return client(local, std::move(token)); }
    DeskPortfolioAPI client() { return client(gateway->token()); }
    // The transport comes from the hub for the given host, so the hub's own refusals show up in
    // these calls as well. The lambda holds its own copy of the token and hands out the same value
    // for each request.
    DeskPortfolioAPI client(const Host& host, std::optional<QString> token)
    {
        return DeskPortfolioAPI(RavlinAPI(host, secrets, hub.dataTransport(host)),
                                [token] { return token; });
    }

    // When the call succeeds against expectation there is no error to read, so a placeholder is
    // returned. EXPECT_FALSE has failed the test by then, which means that a comparison with
    // unavailable() cannot hide the success.
    template <class T>
    static LedgerError failureOf(DeskPortfolioResult<T> call)
    {
        const auto result = test::finish(std::move(call));
        EXPECT_FALSE(result);
        return result ? LedgerError::unavailable() : result.error();
    }

    // A log apart from gateway->requests(): its entries hold the project and the query values as
    // the double decoded them, where the other holds the raw URL and headers.
    static QJsonArray portfolioLog() { return gateway->portfolioRequests().value("requests").toArray(); }
};

TEST_F(DeskPortfolioAPITest, TokenIsCheckedBeforeItGoesIntoTheHeader)
{
    struct Case {
        const char* name;
        std::optional<QString> token;
        bool sent;
    };
    // The rows pin the limits of a token: at most 4,096 characters, all of them visible ASCII from
    // ! to ~, and no scheme word followed by a space, in whatever case. "Bearerabc" has no space
    // and goes out as an ordinary token. The line break row matters most, as its text would
    // otherwise start a second header.
    const Case cases[] = {
        {"4,096 visible characters", QString(4096, u'~'), true},
        {"4,097 characters", QString(4097, u'a'), false},
        {"absent", std::nullopt, false},
        {"empty", QString(), false},
        {"with a space", QStringLiteral("abc def"), false},
        {"with a tab", QStringLiteral("abc\tdef"), false},
        {"with a line break", QStringLiteral("abc\r\nX-Other: 1"), false},
        {"beyond ASCII", QStringLiteral(u"abcé"), false},
        {"delete character", QStringLiteral("abc\x7f"), false},
        {"scheme word in capitals", QStringLiteral("Bearer abc"), false},
        {"scheme word in small letters", QStringLiteral("bearer abc"), false},
        {"scheme word shouted", QStringLiteral("BEARER abc"), false},
        {"scheme word without its space", QStringLiteral("Bearerabc"), true},
        {"every visible character", QStringLiteral("!~\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}"), true},
    };
    for (const Case& c : cases) {
        // Clears the log, so that the counts of 0 and 1 below speak of this row alone.
        gateway->reset();
        const auto result = test::finish(client(c.token).summary());
        const QJsonArray requests = gateway->requests();
        // Whatever is wrong with the token, the caller sees the same missingToken() as for an
        // absent one, and the double sees no request.
        if (!c.sent) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), LedgerError::missingToken()) << c.name;
            EXPECT_EQ(requests.size(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(requests.size(), 1) << c.name;
        EXPECT_EQ(test::loggedHeader(requests[0].toObject(), "Authorization"), "Bearer " + *c.token) << c.name;
        // Not the double's token: refused as any other token would be.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), LedgerError::http(401)) << c.name;
    }
}

TEST_F(DeskPortfolioAPITest, TokenIsReadWhenEachRequestIsSent)
{
    gateway->setPortfolioLedger(sampleLedger());
    // The pointer is shared with the provider lambda, so the token can change after the client has
    // been built. The same api object fails while the token is empty and succeeds once it is set,
    // which a token read in the constructor would not allow.
    auto token = std::make_shared<std::optional<QString>>();
    const DeskPortfolioAPI api(RavlinAPI(local, secrets, hub.dataTransport(local)), [token] { return *token; });
    EXPECT_EQ(failureOf(api.summary()), LedgerError::missingToken());
    *token = gateway->token();
    EXPECT_TRUE(test::finish(api.summary()));
}

TEST_F(DeskPortfolioAPITest, RequestsCarryOnlyTheirHeadersAndTheBodyAsGiven)
{
    gateway->setPortfolioLedger(sampleLedger());
    ASSERT_TRUE(test::finish(client().work()));
    const QByteArray body = weightCommand(QUuid::createUuid(), 2, 7, 4);
    ASSERT_TRUE(test::finish(client().execute(body)));
    const QJsonArray requests = gateway->requests();
    ASSERT_EQ(requests.size(), 2);

    const QJsonObject read = requests[0].toObject();
    EXPECT_EQ(read.value("method").toString(), "GET");
    EXPECT_EQ(read.value("url").toString(), "/v1/work");
    EXPECT_EQ(test::loggedHeader(read, "Accept"), "application/json");
    // A read has no body and so names no content type; the POST below does.
    EXPECT_EQ(test::loggedHeader(read, "Content-Type"), "");
    EXPECT_EQ(test::loggedHeader(read, "Authorization"), "Bearer " + gateway->token());

    const QJsonObject post = requests[1].toObject();
    EXPECT_EQ(post.value("method").toString(), "POST");
    EXPECT_EQ(post.value("url").toString(), "/v1/brackwell/desk/execute");
    EXPECT_EQ(test::loggedHeader(post, "Content-Type"), "application/json");
    // The bytes go out as the caller encoded them. The command tests depend on this: they repeat a
    // body to ask for its receipt or to replay it, and the double treats a changed body under the
    // same id as a conflict.
    EXPECT_EQ(post.value("body").toString().toUtf8(), body);

    // compose builds the request without sending it, which gives access to limits that no log of
    // the double shows: 15 seconds for both times, and 1,048,576 bytes for the reply.
    const auto request = DeskPortfolioAPI::compose(local, gateway->token(), QStringLiteral("work"), "GET", std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->timeout, std::chrono::milliseconds(15'000));
    EXPECT_EQ(request->timeLimit, std::chrono::milliseconds(15'000));
    EXPECT_EQ(request->maximumBodyBytes, 1024 * 1024);
}

TEST_F(DeskPortfolioAPITest, ReadsOfTheLedger)
{
    gateway->setPortfolioLedger(sampleLedger());
    const auto work = test::finish(client().work());
    ASSERT_TRUE(work);
    ASSERT_EQ(work->projects.size(), 1u);
    // The lanes follow the status of the tasks: "ready" puts t1 here, and "doing" puts t2 in
    // flight.
    EXPECT_EQ(work->projects[0].lanes.ready.size(), 1u);
    EXPECT_EQ(work->projects[0].lanes.inFlight.size(), 1u);

    const auto summary = test::finish(client().summary());
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->projects.size(), 1u);
    EXPECT_EQ(summary->projects[0].weight, 2);
    // t2 has the higher priority, P1, but it is already being done, so t1 is the single ready
    // task.
    ASSERT_EQ(summary->projects[0].topReadyTasks.size(), 1u);
    EXPECT_EQ(summary->projects[0].topReadyTasks[0].priority, "P2");

    const auto decisions = test::finish(client().decisions());
    ASSERT_TRUE(decisions);
    ASSERT_EQ(decisions->size(), 1u);
    EXPECT_EQ((*decisions)[0].q, "Ship it?");

    // A reply without the list is no list of decisions.
    script("/v1/brackwell/decisions", {{"json", QJsonObject{{"items", QJsonArray{}}}}});
    EXPECT_EQ(failureOf(client().decisions()), LedgerError::decode());
    script("/v1/brackwell/summary", {{"json", QJsonObject{{"projects", "none"}}}});
    EXPECT_EQ(failureOf(client().summary()), LedgerError::decode());
    // All three malformed replies end in the one decode() error: a list that is absent, a string
    // where a list belongs, and text that is no JSON.
    script("/v1/work", {{"text", "not json"}});
    EXPECT_EQ(failureOf(client().work()), LedgerError::decode());
}

TEST_F(DeskPortfolioAPITest, RefusalsOfGetAndPostTable)
{
    gateway->setPortfolioLedger(sampleLedger());
    const QByteArray body = weightCommand(QUuid::createUuid(), 2, 7, 4);
    // The order is that of the paths array below, which is indexed by the value of the call.
    // Call::receipt is 4 and picks the fifth path, so a new call needs its path at the same
    // position.
    enum class Call { summary, control, memory, execute, receipt, save };
    struct Case {
        const char* name;
        Call call;
        QJsonObject reply;
        LedgerError expected;
    };
    const QJsonObject unconfigured{{"status", 503}, {"json", QJsonObject{{"error", "desk_unconfigured"}}}};
    const QJsonObject notInstalled{{"status", 404}, {"json", QJsonObject{{"error", "brackwell_not_installed"}}}};
    // A refusal gets its own error when four things agree: a GET, the right status, the key
    // "error" and the right code. A 503 with desk_unconfigured gives deskUnconfigured() on a read,
    // but http(503) on a POST, under the key "code", or with the code that belongs to the 404.
    // Everything else keeps its bare status, and a 302 is reported instead of followed.
    const Case cases[] = {
        {"GET 503 unconfigured", Call::summary, unconfigured, LedgerError::deskUnconfigured()},
        {"control 503 unconfigured", Call::control, unconfigured, LedgerError::deskUnconfigured()},
        {"memory 503 unconfigured", Call::memory, unconfigured, LedgerError::deskUnconfigured()},
        {"POST 503 unconfigured", Call::execute, unconfigured, LedgerError::http(503)},
        {"receipt 503 unconfigured", Call::receipt, unconfigured, LedgerError::http(503)},
        {"save 503 unconfigured", Call::save, unconfigured, LedgerError::http(503)},
        {"GET 503 empty", Call::summary, {{"status", 503}, {"text", ""}}, LedgerError::http(503)},
        {"GET 503 other code", Call::summary, {{"status", 503}, {"json", QJsonObject{{"error", "busy"}}}},
         LedgerError::http(503)},
        {"GET 503 code under another key", Call::summary,
         {{"status", 503}, {"json", QJsonObject{{"code", "desk_unconfigured"}}}}, LedgerError::http(503)},
        {"GET 404 not installed", Call::summary, notInstalled, LedgerError::brackwellNotInstalled()},
        {"GET 404 other", Call::summary, {{"status", 404}, {"json", QJsonObject{{"error", "not found"}}}},
         LedgerError::http(404)},
        {"POST 404 not installed", Call::execute, notInstalled, LedgerError::http(404)},
        {"GET 503 not installed", Call::summary, {{"status", 503}, {"json", QJsonObject{{"error", "brackwell_not_installed"}}}},
         LedgerError::http(503)},
        {"GET 404 unconfigured", Call::summary, {{"status", 404}, {"json", QJsonObject{{"error", "desk_unconfigured"}}}},
         LedgerError::http(404)},
        {"POST 409", Call::execute, {{"status", 409}, {"json", QJsonObject{{"error", "stale_control"}}}},
         LedgerError::http(409)},
        {"POST 500", Call::execute, {{"status", 500}, {"text", "boom"}}, LedgerError::http(500)},
        {"GET 401", Call::summary, {{"status", 401}}, LedgerError::http(401)},
        {"GET 403", Call::summary, {{"status", 403}}, LedgerError::http(403)},
        {"GET 302", Call::summary, {{"status", 302}, {"headers", QJsonObject{{"Location", "/v1/work"}}}},
         LedgerError::http(302)},
    };
    const QString paths[] = {"/v1/brackwell/summary", "/v1/brackwell/desk/control", "/v1/projects/p1/memory",
                             "/v1/brackwell/desk/execute", "/v1/brackwell/desk/receipt", "/v1/projects/p1/memory"};
    // Two fields are enough here, because the scripted 503 answers the save whatever its body
    // says.
    DeskProjectMemoryWrite write;
    write.requestId = QStringLiteral("r1");
    write.kind = QStringLiteral("history");
    for (const Case& c : cases) {
        script(paths[int(c.call)], c.reply);
        // No row expects unavailable(), so neither this start value nor the placeholder from
        // failureOf can pass for a right answer.
        LedgerError error = LedgerError::unavailable();
        switch (c.call) {
        case Call::summary: error = failureOf(client().summary()); break;
        case Call::control: error = failureOf(client().control("p1", std::nullopt)); break;
        case Call::memory: error = failureOf(client().projectMemory("p1", std::nullopt)); break;
        case Call::execute: error = failureOf(client().execute(body)); break;
        case Call::receipt: error = failureOf(client().receipt(body)); break;
        case Call::save: error = failureOf(client().saveProjectMemory("p1", write)); break;
        }
        EXPECT_EQ(error, c.expected) << c.name;
    }
    // The double's own faults reach the client the same way.
    gateway->addPortfolioFault({{"route", "brackwell/summary"}, {"kind", "unconfigured"}});
    EXPECT_EQ(failureOf(client().summary()), LedgerError::deskUnconfigured());
    // Faults name a route without the /v1/ prefix of the path, while script() takes the full path.
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "unconfigured"}});
    EXPECT_EQ(failureOf(client().execute(body)), LedgerError::http(503));
    gateway->addPortfolioFault({{"route", "work"}, {"kind", "notInstalled"}});
    EXPECT_EQ(failureOf(client().work()), LedgerError::brackwellNotInstalled());
}

TEST_F(DeskPortfolioAPITest, ReplyCapHoldsWhateverTheStatus)
{
    gateway->setPortfolioLedger(sampleLedger());
    // The same 1,048,576 bytes that compose puts in maximumBodyBytes. A reply of exactly this size
    // is still read; one byte more is refused.
    constexpr int cap = 1024 * 1024;
    struct Case {
        const char* route;
        int size;
        int status;
        std::optional<LedgerError> expected;  // none: read
    };
    // Size is judged ahead of status: cap + 1 bytes with a 500 give tooLarge(), while cap bytes
    // with the same 500 give http(500). An oversized 503 or 409 likewise loses its status, so a
    // caller that gets tooLarge() cannot tell from it how the computer answered.
    const Case cases[] = {
        {"brackwell/summary", cap, 200, std::nullopt},
        {"brackwell/summary", cap + 1, 200, LedgerError::tooLarge()},
        {"brackwell/summary", cap + 1, 500, LedgerError::tooLarge()},
        {"brackwell/summary", cap + 1, 503, LedgerError::tooLarge()},
        {"brackwell/summary", cap, 500, LedgerError::http(500)},
        {"brackwell/desk/control", cap + 1, 200, LedgerError::tooLarge()},
        {"memory/read", cap, 200, std::nullopt},
        {"memory/read", cap + 1, 200, LedgerError::tooLarge()},
        {"brackwell/desk/execute", cap + 1, 409, LedgerError::tooLarge()},
    };
    for (const Case& c : cases) {
        gateway->addPortfolioFault({{"route", c.route}, {"kind", "size"}, {"size", c.size}, {"status", c.status}});
        const QString route = c.route;
        // The calls return different result types, so keep drops the value and holds on to the
        // error alone. The outcome starts as a success and stays one unless a call fails.
        Expected<std::monostate, LedgerError> outcome = std::monostate{};
        const auto keep = [&outcome](const auto& result) {
            if (!result)
                outcome = Unexpected{result.error()};
        };
        if (route == "brackwell/summary")
            keep(test::finish(client().summary()));
        else if (route == "brackwell/desk/control")
            keep(test::finish(client().control("p1", QStringLiteral("t1"))));
        else if (route == "memory/read")
            keep(test::finish(client().projectMemory("p1", std::nullopt)));
        else
            keep(test::finish(client().execute(weightCommand(QUuid::createUuid(), 2, 7, 4))));
        if (c.expected) {
            ASSERT_FALSE(outcome) << c.route << " " << c.size << " " << c.status;
            EXPECT_EQ(outcome.error(), *c.expected) << c.route << " " << c.size << " " << c.status;
        } else {
            EXPECT_TRUE(outcome) << c.route << " " << c.size << " " << c.status;
        }
    }
}

TEST_F(DeskPortfolioAPITest, SameOriginTable)
{
    struct Case {
        const char* asked;
        const char* answered;
        bool same;
    };
    // Two addresses match when scheme, host and port agree; the path plays no part. The host is
    // compared without regard to case, and an absent port counts as the scheme's default, 443 for
    // https and 80 for http. The http row with port 443 shows that an equal port does not make up
    // for another scheme. Text that is no address matches nothing.
    const Case cases[] = {
        {"https://studio.example/v1/work", "https://studio.example:443/v1/work", true},
        {"https://studio.example:443/v1/work", "https://studio.example/v1/other", true},
        {"http://studio.example/v1/work", "http://studio.example:80/v1/work", true},
        {"https://Studio.Example:8443/v1/work", "https://studio.example:8443/v1/work", true},
        {"https://studio.example/v1/work", "https://other.example/v1/work", false},
        {"https://studio.example/v1/work", "https://studio.example:8443/v1/work", false},
        {"https://studio.example/v1/work", "http://studio.example/v1/work", false},
        {"https://studio.example/v1/work", "http://studio.example:443/v1/work", false},
        {"https://127.0.0.1:9000/v1/work", "https://127.0.0.1:9001/v1/work", false},
        {"https://studio.example/v1/work", "not a url", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeskPortfolioAPI::sameOrigin(c.asked, c.answered), c.same) << c.asked << " " << c.answered;
}

TEST_F(DeskPortfolioAPITest, PathsAndQueries)
{
    gateway->setPortfolioLedger(sampleLedger());
    // Gives the URL as it was sent, with its percent escapes. An empty log gives an empty string,
    // so that a call which sent nothing fails the comparison instead of reading the last element
    // of an empty array.
    const auto urlOfLast = [] {
        const QJsonArray requests = gateway->requests();
        return requests.isEmpty() ? QString() : requests.last().toObject().value("url").toString();
    };
    test::finish(client().control("p1", std::nullopt));
    EXPECT_EQ(urlOfLast(), "/v1/brackwell/desk/control?projectId=p1");
    test::finish(client().control("p1", QStringLiteral("t1")));
    EXPECT_EQ(urlOfLast(), "/v1/brackwell/desk/control?projectId=p1&taskId=t1");
    // The slash in the id has to become %2F; left as it is, it would split the id into two path
    // segments and ask for another resource.
    test::finish(client().projectMemory(QStringLiteral("a b/c"), 3));
    EXPECT_EQ(urlOfLast(), "/v1/projects/a%20b%2Fc/memory?before=3");
    test::finish(client().projectMemory(QStringLiteral("p1"), 12));
    EXPECT_EQ(urlOfLast(), "/v1/projects/p1/memory?before=12");
    test::finish(client().projectMemory(QStringLiteral("p1"), std::nullopt));
    EXPECT_EQ(urlOfLast(), "/v1/projects/p1/memory");
    // Goals are paged with a cursor of their own, goalBefore, next to the before of the history.
    test::finish(client().projectMemoryGoals(QStringLiteral("p1"), 12));
    EXPECT_EQ(urlOfLast(), "/v1/projects/p1/memory?goalBefore=12");
    // The client passes the cursor on without checking its range, even below zero.
    test::finish(client().projectMemoryGoals(QStringLiteral("p1"), -4));
    EXPECT_EQ(urlOfLast(), "/v1/projects/p1/memory?goalBefore=-4");
    // Escapes are made from the UTF-8 bytes, so Ä becomes %C3%84, while the marks . - _ and ~ stay
    // as they are.
    test::finish(client().projectMemory(QStringLiteral(u"Ä.-_~x"), std::nullopt));
    EXPECT_EQ(urlOfLast(), "/v1/projects/%C3%84.-_~x/memory");

    // Values read back exactly as given.
    const QString project = QStringLiteral("a&b=c+d e/f?g#h%i");
    const QString task = QStringLiteral(u"t=1&x+y é");
    test::finish(client().control(project, task));
    const QJsonArray log = portfolioLog();
    ASSERT_FALSE(log.isEmpty());
    const QJsonObject query = log.last().toObject().value("query").toObject();
    EXPECT_EQ(query.value("projectId").toString(), project);
    EXPECT_EQ(query.value("taskId").toString(), task);
    // Exactly two keys prove that no part of either value was taken for a parameter of its own.
    EXPECT_EQ(query.keys(), (QStringList{"projectId", "taskId"}));
    const QJsonObject memoryRead = [&] {
        test::finish(client().projectMemory(project, std::nullopt));
        return portfolioLog().last().toObject();
    }();
    EXPECT_EQ(memoryRead.value("projectId").toString(), project);

    // Nothing is sent for an id that cannot be a path or a query.
    gateway->reset();
    EXPECT_EQ(failureOf(client().projectMemory(QString(), 3)), LedgerError::decode());
    EXPECT_EQ(failureOf(client().projectMemoryGoals(QString(), 3)), LedgerError::decode());
    EXPECT_EQ(failureOf(client().saveProjectMemory(QString(), DeskProjectMemoryWrite{})), LedgerError::decode());
    // 0xD800 is the first half of a surrogate pair, and x is no second half, so the string has no
    // valid UTF-8 form to escape. It is refused in the path and in both query values alike.
    const QString broken = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_EQ(failureOf(client().projectMemory(broken, std::nullopt)), LedgerError::decode());
    EXPECT_EQ(failureOf(client().control(broken, std::nullopt)), LedgerError::decode());
    EXPECT_EQ(failureOf(client().control(QStringLiteral("p1"), broken)), LedgerError::decode());
    // The log was cleared before these six calls, so zero means that each was turned down inside
    // the client.
    EXPECT_EQ(gateway->requests().size(), 0);
}

TEST_F(DeskPortfolioAPITest, OwnerCommandsApplyOnceAndShowInLaterReads)
{
    gateway->setPortfolioLedger(sampleLedger());
    const auto control = test::finish(client().control("p1", std::nullopt));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->control.weight, 2);
    EXPECT_EQ(control->control.weightRevision, 7);

    const QUuid id = QUuid::createUuid();
    const QByteArray body = weightCommand(id, 2, 7, 4);
    // Asking for the receipt ahead of the command is no error: the answer names the operation and
    // says that nothing is recorded for it.
    const auto absent = test::finish(client().receipt(body));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->result.present);
    EXPECT_EQ(absent->result.operationId, id);

    const auto executed = test::finish(client().execute(body));
    ASSERT_TRUE(executed);
    EXPECT_EQ(executed->result.operationId, id);
    EXPECT_EQ(executed->result.digest.size(), 64);
    EXPECT_EQ(executed->result.receipt.digest, executed->result.digest);
    EXPECT_EQ(executed->result.receipt.value, DeskPortfolioReceiptValue::weight(4));
    EXPECT_FALSE(executed->result.replayed);

    // Sending the same id with the same body again is how a caller can repeat a command. The
    // double returns the first receipt and marks it as replayed, although the expected weight of 2
    // no longer holds by then.
    const auto again = test::finish(client().execute(body));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->result.replayed);
    EXPECT_EQ(again->result.receipt, executed->result.receipt);

    const auto present = test::finish(client().receipt(body));
    ASSERT_TRUE(present);
    EXPECT_TRUE(present->result.present);
    EXPECT_EQ(present->result.receipt, executed->result.receipt);

    const auto summary = test::finish(client().summary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->projects[0].weight, 4);
    const auto reread = test::finish(client().control("p1", std::nullopt));
    // The change moved the revision from 7 to 8, so the next command has to expect weight 4 at
    // revision 8.
    EXPECT_EQ(reread->control.weightRevision, 8);

    // The old expectation is stale now; the same id with another body conflicts.
    EXPECT_EQ(failureOf(client().execute(weightCommand(QUuid::createUuid(), 2, 7, 5))), LedgerError::http(409));
    // The expectation, 4 at revision 8, is right this time; the refusal comes from reusing the id
    // for a different body. The command before it has a fresh id and fails on its outdated 2 at
    // revision 7.
    EXPECT_EQ(failureOf(client().execute(weightCommand(id, 4, 8, 5))), LedgerError::http(409));

    const QJsonObject log = gateway->portfolioRequests();
    // Three posts carried this id: the first, the replay and the conflicting one. The stale
    // command had an id of its own and is not counted here. One of the three changed the ledger.
    EXPECT_EQ(log.value("executes").toObject().value(id.toString(QUuid::WithoutBraces)).toInt(), 3);
    EXPECT_EQ(log.value("applied").toObject().value(id.toString(QUuid::WithoutBraces)).toInt(), 1);
}

TEST_F(DeskPortfolioAPITest, CommandFaultsOfTheDouble)
{
    gateway->setPortfolioLedger(sampleLedger());
    const QUuid id = QUuid::createUuid();
    const QByteArray body = weightCommand(id, 2, 7, 4);

    // The double applies the command and then withholds its answer. The caller sees unavailable(),
    // yet the receipt is there, so this error does not mean that the command had no effect; the
    // receipt is the way to find out.
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "replyLost"}});
    EXPECT_EQ(failureOf(client().execute(body)), LedgerError::unavailable());
    const auto kept = test::finish(client().receipt(body));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->result.present);

    gateway->addPortfolioFault({{"route", "brackwell/desk/receipt"}, {"kind", "shortDigest"}});
    const auto shortDigest = test::finish(client().receipt(body));
    ASSERT_TRUE(shortDigest);
    // The client hands on a digest of 63 characters as a successful read. It does not check the
    // length, so that is left to whoever uses the result.
    EXPECT_EQ(shortDigest->result.digest->size(), 63);
    EXPECT_EQ(shortDigest->result.receipt->digest.size(), 63);

    gateway->addPortfolioFault({{"route", "brackwell/desk/receipt"}, {"kind", "otherOperation"}});
    const auto other = test::finish(client().receipt(body));
    ASSERT_TRUE(other);
    // The same goes for the operation id: a receipt for another operation comes back as a success,
    // and comparing it with the id that was asked for is up to the caller.
    EXPECT_NE(other->result.operationId, id);

    gateway->addPortfolioFault({{"route", "brackwell/desk/receipt"}, {"kind", "forgetReceipt"}});
    const auto forgotten = test::finish(client().receipt(body));
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(forgotten->result.present);

    // Refusals of the execute are counted like any post, and apply nothing.
    const QUuid refusedId = QUuid::createUuid();
    // 4 at revision 8 is what the command with the lost answer left behind. The expectation is
    // therefore current, and both refusals come from the faults and not from the ledger.
    const QByteArray refusedBody = weightCommand(refusedId, 4, 8, 5);
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "status"}, {"status", 409},
                                {"json", QJsonObject{{"error", "stale_control"}}}});
    EXPECT_EQ(failureOf(client().execute(refusedBody)), LedgerError::http(409));
    gateway->addPortfolioFault({{"route", "brackwell/desk/execute"}, {"kind", "status"}, {"status", 500}});
    EXPECT_EQ(failureOf(client().execute(refusedBody)), LedgerError::http(500));
    const QJsonObject log = gateway->portfolioRequests();
    const QString refusedKey = refusedId.toString(QUuid::WithoutBraces);
    EXPECT_EQ(log.value("executes").toObject().value(refusedKey).toInt(), 2);
    EXPECT_FALSE(log.value("applied").toObject().contains(refusedKey));

    // A slow reply still arrives; a fault bound to another listener's port leaves this one alone.
    gateway->addPortfolioFault({{"route", "brackwell/summary"}, {"kind", "slow"}, {"delayMs", 300}});
    // The delay of 300 ms is far below the request's limit of 15 seconds.
    EXPECT_TRUE(test::finish(client().summary()));
    // The route * would also match the summary, so the port is all that keeps this fault away from
    // it.
    gateway->addPortfolioFault({{"route", "*"}, {"kind", "unconfigured"},
                                {"port", gateway->port(GatewayDouble::Listener::otherLeaf)}});
    EXPECT_TRUE(test::finish(client().summary()));
}

TEST_F(DeskPortfolioAPITest, MemoryRepliesAreChecked)
{
    DeskProjectMemoryWrite write;
    write.requestId = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
    // Revision 0 stands for a project that has no memory yet; the first save brings it to 1.
    write.expectedRevision = 0;
    write.kind = QStringLiteral("original");
    write.text = QStringLiteral("The brief");
    write.source = QStringLiteral("owner:mac-desk");
    write.enforce = true;

    const auto none = test::finish(client().projectMemory("p1", std::nullopt));
    ASSERT_TRUE(none);
    // A project without a memory is a successful read with an empty value, not an error.
    EXPECT_FALSE(none->memory);

    const auto saved = test::finish(client().saveProjectMemory("p1", write));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->memory->revision, 1);
    EXPECT_EQ(saved->memory->original.text, "The brief");
    EXPECT_TRUE(saved->memory->enforce);

    // The same request again (a retry after a lost answer) is not applied twice; the memory as it
    // stands confirms it.
    const auto retried = test::finish(client().saveProjectMemory("p1", write));
    // The retry still expects revision 0 although the memory is at 1. Its known requestId is what
    // lets it through: the write named stale below differs in nothing but that id and is refused
    // with 409.
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->memory->revision, 1);
    EXPECT_EQ(gateway->portfolioRequests().value("memoryApplied").toObject().value(write.requestId).toInt(), 1);

    DeskProjectMemoryWrite stale = write;
    stale.requestId = QStringLiteral("second");
    EXPECT_EQ(failureOf(client().saveProjectMemory("p1", stale)), LedgerError::http(409));
    stale.expectedRevision = 1;
    const auto next = test::finish(client().saveProjectMemory("p1", stale));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->memory->revision, 2);

    // The fault is set for two uses, one for the read and one for the save that follow. In both, a
    // memory that names another project than the one asked for is refused as unreadable.
    gateway->addPortfolioFault({{"route", "memory"}, {"kind", "otherProject"}, {"times", 2}});
    EXPECT_EQ(failureOf(client().projectMemory("p1", std::nullopt)), LedgerError::decode());
    DeskProjectMemoryWrite third = stale;
    third.requestId = QStringLiteral("third");
    third.expectedRevision = 2;
    EXPECT_EQ(failureOf(client().saveProjectMemory("p1", third)), LedgerError::decode());

    // A save answered at the revision it was made against, or without a memory, is not confirmed.
    const auto memory = test::finish(client().projectMemory("p1", std::nullopt))->memory;
    ASSERT_TRUE(memory);
    QJsonObject document = QJsonDocument::fromJson(R"({"projectId": "p1", "revision": 5, "digest": "d",
        "enforce": false, "original": {"revision": 1, "requestId": "r", "kind": "original", "text": "t",
        "source": "s", "evidence": [], "at": "x"}, "guardrails": [], "entries": [], "goals": [],
        "goalsHasMore": false, "hasMore": false})").object();
    DeskProjectMemoryWrite at5 = third;
    // A save against revision 5 must be answered by a later one. The scripted reply at 5 could be
    // the memory from before the save and is refused; the same document at 6 is accepted.
    at5.expectedRevision = 5;
    script("/v1/projects/p1/memory", {{"json", QJsonObject{{"memory", document}}}});
    EXPECT_EQ(failureOf(client().saveProjectMemory("p1", at5)), LedgerError::decode());
    document["revision"] = 6;
    script("/v1/projects/p1/memory", {{"json", QJsonObject{{"memory", document}}}});
    EXPECT_TRUE(test::finish(client().saveProjectMemory("p1", at5)));
    script("/v1/projects/p1/memory", {{"json", QJsonObject{}}});
    EXPECT_EQ(failureOf(client().saveProjectMemory("p1", at5)), LedgerError::decode());
    script("/v1/projects/p1/memory", {{"json", QJsonObject{}}});
    // The empty object that fails a save is a valid answer to a read, where it means that there is
    // no memory.
    EXPECT_TRUE(test::finish(client().projectMemoryGoals("p1", 3)));
}

TEST_F(DeskPortfolioAPITest, PriorityCommandsAndMemoryPagesOfTheDouble)
{
    gateway->setPortfolioLedger(sampleLedger());
    const auto before = test::finish(client().control("p1", QStringLiteral("t1")));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->control.priority, "P2");
    EXPECT_EQ(before->control.priorityRevision, 3);
    EXPECT_EQ(before->control.taskStatus, "ready");
    // Here the task, the expected priority P2, the revision 3 and the new priority P0 are filled,
    // and the two weight slots stay empty.
    const DeskPortfolioCommandBody command{QStringLiteral("priority"), QUuid::createUuid(), QStringLiteral("p1"),
                                           QStringLiteral("t1"), QStringLiteral("P2"), std::nullopt, 3,
                                           QStringLiteral("P0"), std::nullopt};
    const auto executed = test::finish(client().execute(encodeJson(command).value()));
    ASSERT_TRUE(executed);
    EXPECT_EQ(executed->result.receipt.value, DeskPortfolioReceiptValue::priority("P0"));
    EXPECT_EQ(executed->result.receipt.taskId, "t1");
    EXPECT_EQ(executed->result.receipt.revision, 4);
    const auto summary = test::finish(client().summary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->projects[0].topReadyTasks[0].priority, "P0");
    const auto work = test::finish(client().work());
    ASSERT_TRUE(work);
    EXPECT_EQ(work->projects[0].lanes.ready[0].priority, "P0");

    // History and goals come newest first, a page at a time, with the revision as cursor.
    gateway->control("POST", "/portfolio/memory", {{"pageSize", 2}});
    // Carries the revision from each answer into the next write. Starting at 0, the six writes end
    // at revision 6; a fixed number would be refused as stale from the second write on.
    qint64 revision = 0;
    for (const char* kind : {"original", "goal", "history", "goal", "history", "history"}) {
        DeskProjectMemoryWrite write;
        write.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        write.expectedRevision = revision;
        write.kind = QString::fromLatin1(kind);
        write.text = QStringLiteral("text ") + QString::number(revision);
        write.source = QStringLiteral("owner:mac-desk");
        const auto saved = test::finish(client().saveProjectMemory("p1", write));
        ASSERT_TRUE(saved) << kind;
        revision = saved->memory->revision;
    }
    const auto first = test::finish(client().projectMemory("p1", std::nullopt));
    ASSERT_TRUE(first);
    // A reference into first, whose goal id is still needed for the status write further down.
    const DeskProjectMemory& memory = *first->memory;
    EXPECT_EQ(memory.revision, 6);
    ASSERT_EQ(memory.entries.size(), 2u);
    EXPECT_EQ(memory.entries[0].revision, 6);
    EXPECT_EQ(memory.entries[1].revision, 5);
    EXPECT_TRUE(memory.hasMore);
    // The cursor is the revision of the last entry on the page and is itself left out of the next
    // one: the first page holds 6 and 5, and reading before 5 starts at 4. Revision 4 was written
    // as a goal, so the entries cover goal writes as well as history.
    EXPECT_EQ(memory.nextBefore, 5);
    ASSERT_EQ(memory.goals.size(), 2u);
    // The two goals fill the page of two exactly. A full page alone does not announce more, and
    // there is no cursor to follow.
    EXPECT_FALSE(memory.goalsHasMore);
    EXPECT_FALSE(memory.nextGoalBefore);
    EXPECT_EQ(memory.original.revision, 1);
    const auto older = test::finish(client().projectMemory("p1", *memory.nextBefore));
    ASSERT_TRUE(older);
    ASSERT_EQ(older->memory->entries.size(), 2u);
    EXPECT_EQ(older->memory->entries[0].revision, 4);

    DeskProjectMemoryWrite status;
    status.requestId = QStringLiteral("status-1");
    status.expectedRevision = 6;
    status.kind = QStringLiteral("goal_status");
    status.text = QStringLiteral("Done");
    status.source = QStringLiteral("owner:mac-desk");
    status.goalId = memory.goals[0].id;
    status.status = QStringLiteral("complete");
    // Bound to writes, so that a read in between would not use up the fault. The first attempt is
    // stored although its answer is lost, and the second has to be recognised by its requestId.
    gateway->addPortfolioFault({{"route", "memory/write"}, {"kind", "replyLost"}});
    EXPECT_EQ(failureOf(client().saveProjectMemory("p1", status)), LedgerError::unavailable());
    const auto retried = test::finish(client().saveProjectMemory("p1", status));
    ASSERT_TRUE(retried);
    // One step up from 6, which shows that the two attempts moved the memory once.
    EXPECT_EQ(retried->memory->revision, 7);
    EXPECT_EQ(retried->memory->goals[0].status, "complete");
    const QJsonObject log = gateway->portfolioRequests();
    EXPECT_EQ(log.value("memoryWrites").toObject().value("status-1").toInt(), 2);
    EXPECT_EQ(log.value("memoryApplied").toObject().value("status-1").toInt(), 1);
}

TEST_F(DeskPortfolioAPITest, AddressesTheClientRefuses)
{
    const Host sample = Host::demo();
    EXPECT_EQ(failureOf(client(sample, gateway->token()).summary()), LedgerError::unavailable());
    // The scheme is not one the client can use. The result is the same unavailable() as for a
    // computer that does not answer, so the error alone does not point to the address.
    const Host typo{QUuid::createUuid(), QStringLiteral("Typo"), QStringLiteral("ftp://studio.example")};
    EXPECT_EQ(failureOf(client(typo, gateway->token()).summary()), LedgerError::unavailable());
    // The address is checked before the token.
    EXPECT_EQ(failureOf(client(typo, std::nullopt).summary()), LedgerError::unavailable());

    // The hub's refusals have their own cases.
    const QString port = QString::number(gateway->port(GatewayDouble::Listener::gateway));
    const Host plain{QUuid::createUuid(), QStringLiteral("Plain"), QStringLiteral("http://127.0.0.1:") + port};
    // The address is on this very machine, yet plain http is refused: loopback gets no exception.
    EXPECT_EQ(failureOf(client(plain, gateway->token()).summary()), LedgerError::secureAddressRequired());
    const Host unverified{QUuid::createUuid(), QStringLiteral("Unverified"), gateway->origin(GatewayDouble::Listener::gateway)};
    // The origin is the gateway's own, but this host was not given to the hub as verified, so a
    // right address is not enough.
    EXPECT_EQ(failureOf(client(unverified, gateway->token()).summary()), LedgerError::verificationRequired());
    // None of the refused hosts, not even the two that point at the running gateway, caused a
    // request.
    EXPECT_EQ(gateway->requests().size(), 0);

    // A base address with blanks and slashes around it still reaches the computer.
    gateway->setPortfolioLedger(sampleLedger());
    Host padded = local;
    padded.baseURL = QStringLiteral("  ") + local.baseURL + QStringLiteral("/ \n");
    // The host with the changed address is made the hub's verified selection first, with the
    // pinned certificate, so that a missing verification cannot be mistaken for a failure to
    // handle the blanks and the slash.
    ASSERT_TRUE(hub.selectVerifiedLocal(padded, gateway->certificate(GatewayDouble::Certificate::pinned),
                                        QUuid::createUuid()));
    const auto read = test::finish(client(padded, gateway->token()).summary());
    EXPECT_TRUE(read) << (read ? "" : read.error().message().toStdString());
}

TEST_F(DeskPortfolioAPITest, CallersCancellationIsNoFailureOfTheComputer)
{
    gateway->setPortfolioLedger(sampleLedger());
    CancellationSource cancelled;
    // Cancelled ahead of the call, which covers a token that is already spent when the request
    // would start.
    cancelled.cancel();
    EXPECT_EQ(failureOf(client().summary(cancelled.token())), LedgerError::cancelled());

    // The stalled reply keeps the call open, leaving the cancellation below as the thing that ends
    // it.
    gateway->addPortfolioFault({{"route", "brackwell/summary"}, {"kind", "stall"}});
    CancellationSource later;
    // The client is a temporary and is gone at the end of this statement, while the call goes on.
    // The call therefore has to hold for itself whatever it needs from the client.
    auto outcome = test::started(client().summary(later.token()));
    // Waits until the double has logged the request. Cancelling sooner could hit a call that was
    // not yet sent and would repeat the case above.
    ASSERT_TRUE(test::spinUntil([] { return !gateway->portfolioRequests().value("requests").toArray().isEmpty(); },
                                std::chrono::seconds(30)));
    later.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(30)));
    // The value is empty until the call has ended, so its presence is checked before the result
    // inside it is read.
    ASSERT_TRUE(outcome->value);
    ASSERT_FALSE(*outcome->value);
    EXPECT_EQ(outcome->value->error(), LedgerError::cancelled());
    // With no text for a cancellation, a caller that shows the message has nothing to show for
    // something the user's side asked for.
    EXPECT_TRUE(LedgerError::cancelled().message().isEmpty());
}

TEST(DeskPortfolioClientErrorTest, EqualityAndMessages)
{
    const QString refused = QStringLiteral("The computer refused access. Pair this computer again.");
    const QString incomplete = QStringLiteral("The computer could not complete the read. Try again; if this keeps "
                                              "happening, update Pelorin Desk on that computer.");
    struct Case {
        LedgerError error;
        QString message;
    };
    // 401 and 403 share the advice to pair again, and the other statuses tried here share the
    // general sentence. The kinds without a status have wording of their own.
    const Case cases[] = {
        {LedgerError::http(401), refused},
        {LedgerError::http(403), refused},
        {LedgerError::http(400), incomplete},
        {LedgerError::http(404), incomplete},
        {LedgerError::http(500), incomplete},
        {LedgerError::unavailable(), QStringLiteral("The computer could not be reached.")},
        {LedgerError::missingToken(), QStringLiteral("No saved access token for this computer. Nothing was read.")},
        {LedgerError::deskUnconfigured(), QStringLiteral("Owner controls are not configured on this computer. Configure Desk "
                                                   "access there before trying again.")},
        {LedgerError::brackwellNotInstalled(), QStringLiteral("This computer has no project board.")},
        {LedgerError::decode(), QStringLiteral("The computer returned a document Desk could not read.")},
        {LedgerError::tooLarge(), QStringLiteral(u"The computer’s document exceeded the 1 MB read limit.")},
        {LedgerError::verificationRequired(), QStringLiteral("Verify this computer through Pelorin Desk setup before "
                                                       "connecting to its background service.")},
        {LedgerError::secureAddressRequired(), QStringLiteral(u"Use this computer’s HTTPS address to connect securely.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.message(), c.message) << int(c.error.kind) << " " << c.error.status;

    EXPECT_EQ(LedgerError::http(404), LedgerError::http(404));
    EXPECT_NE(LedgerError::http(404), LedgerError::http(409));
    // The named error stays distinct from the bare status it arises from, here a 404 and below a
    // 503. The refusal table above relies on this: if they were equal, it could not tell the reads
    // from the commands.
    EXPECT_NE(LedgerError::http(404), LedgerError::brackwellNotInstalled());
    EXPECT_NE(LedgerError::http(503), LedgerError::deskUnconfigured());
    EXPECT_NE(LedgerError::unavailable(), LedgerError::cancelled());
}

TEST(DeskPortfolioFixtureAPITest, CannedReadsAndNothingElse)
{
    // The work board is built from the current time, so the fixture and the expected data must be
    // given the same instant. A real clock would move between the two.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'775'000'000'000, QTimeZone::utc());
    const DeskPortfolioFixtureAPI fixture([now] { return now; });
    const auto summary = test::finish(fixture.summary());
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, DemoRavlinData::brackwellSummary());
    const auto decisions = test::finish(fixture.decisions());
    ASSERT_TRUE(decisions);
    EXPECT_EQ(*decisions, DemoRavlinData::brackwellDecisions());
    const auto work = test::finish(fixture.work());
    ASSERT_TRUE(work);
    EXPECT_EQ(*work, DemoRavlinData::workBoard(now));

    const auto control = test::finish(fixture.control("customer-portal", std::nullopt));
    ASSERT_FALSE(control);
    EXPECT_EQ(control.error(), LedgerError::unavailable());
    EXPECT_EQ(control.error().message(), "The computer could not be reached.");
    // Commands, receipts and memory calls have no canned answer. They fail with the error used for
    // a computer that cannot be reached, so code that works with the fixture has to cope with that
    // result.
    EXPECT_EQ(test::finish(fixture.execute("{}")).error(), LedgerError::unavailable());
    EXPECT_EQ(test::finish(fixture.receipt("{}")).error(), LedgerError::unavailable());
    EXPECT_EQ(test::finish(fixture.projectMemory("p", 1)).error(), LedgerError::unavailable());
    EXPECT_EQ(test::finish(fixture.projectMemoryGoals("p", 1)).error(), LedgerError::unavailable());
    EXPECT_EQ(test::finish(fixture.saveProjectMemory("p", {})).error(), LedgerError::unavailable());
}

} // namespace
} // namespace pelorin
