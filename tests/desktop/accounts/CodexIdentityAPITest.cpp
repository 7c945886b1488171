// The Codex identity client against the gateway double over real TLS on 127.0.0.1: what each call
// sends, what each reply must hold to be believed, and how every refusal and failure maps.

#include "desktop/accounts/CodexIdentityAPI.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

namespace pelorin {

// GoogleTest finds this function by argument-dependent lookup, so it stands in pelorin and not in
// the test namespace below. Without it a failed comparison would print the raw bytes or number of
// the enum.
inline void PrintTo(CodexIdentityFailure failure, std::ostream* out)
{
    // The names are indexed by the enumerator's value, so their order and number have to follow
    // the enum's declaration.
    constexpr const char* names[] = {"unavailable",     "forbidden",    "conflict",
                                     "refreshRequired", "disconnected", "transport"};
    *out << "CodexIdentityFailure::" << names[static_cast<int>(failure)];
}

namespace codex_identity_api_test {

using test::GatewayDouble;
using Failure = CodexIdentityFailure;

// The failure of a call, or none when it succeeded.
template <class T>
std::optional<Failure> failureOf(CodexIdentityResult<T> call)
{
    // The call is moved into finish(), which hands back its outcome as a value or an error. The
    // value is dropped here, so a test that needs it calls finish() itself.
    const auto result = test::finish(std::move(call));
    if (result)
        return std::nullopt;
    return result.error();
}

// Two different, well-formed revisions of 32 lower-case hex digits. Tests bind the first and let
// the double answer with the second, or with a damaged form of it.
const QString revisionA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString revisionB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Joins the client under test to the gateway double of the base class: bind() and the faults set
// up the double, client() makes the caller, outcomeOf() runs one call, and identityRequests() and
// bindingSeen() read what arrived. The static helpers use gateway without an object, so the double
// is not tied to one fixture instance; loops that count requests per case therefore call reset()
// first.
class CodexIdentityAPITest : public test::LocalGatewayTest {
protected:
    // Host and token come in separately, so a test can spoil one while the other stays usable.
    CodexIdentityAPI client(const Host& host, const QString& token)
    {
        return CodexIdentityAPI(RavlinAPI(host, secrets, hub.dataTransport(host)), token);
    }
    CodexIdentityAPI client() { return client(local, gateway->token()); }

    // The enumerators index routeOf, so the two lists must keep the same order. The route of a
    // fault is taken from there as well, so a mismatch would attach faults to the wrong call.
    enum class Call { identity, enroll, clear, deviceAccess, runtimeStatus, runtimeOptions };
    static constexpr const char* routeOf[] = {"identity",     "enroll",         "clear",
                                              "devices/self", "runtime/status", "driver/runtime/options"};

    // One call of `api`; the changes name `revision` as the one they expect.
    static std::optional<Failure> outcomeOf(CodexIdentityAPI api, Call call, const QString& account,
                                            const std::optional<QString>& revision)
    {
        // The switch has no default, which lets the compiler warn when a new enumerator has no
        // case.
        switch (call) {
        case Call::identity: return failureOf(api.identity(account));
        case Call::enroll: return failureOf(api.enroll(account, revision));
        // clear() takes a plain string where enroll() takes an optional, so an absent revision
        // becomes an empty one. RefusalsMapByStatusAndCode takes this path and still counts one
        // request for it.
        case Call::clear: return failureOf(api.clear(account, revision.value_or(QString())));
        case Call::deviceAccess: return failureOf(api.deviceAccess());
        case Call::runtimeStatus: return failureOf(api.runtimeStatus());
        case Call::runtimeOptions: return failureOf(api.runtimeOptions());
        }
        // Reached only by a value outside the enum; the function needs a return on every path.
        return std::nullopt;
    }

    // devices/self answers this computer's owner once the double knows the computer.
    static void nameComputer() { gateway->control("POST", "/devices", {{"hostId", "gw-double"}}); }

    static void bind(const QString& account, bool enrolled, const QString& revision)
    {
        // The state is put straight into the double, so no enrolment appears among the requests a
        // test counts afterwards.
        gateway->setCodexIdentityBindings({{account, QJsonObject{{"enrolled", enrolled}, {"revision", revision}}}});
    }

    // The double's own record, with the account as it read it and the outcome it gave. It is not
    // limited to the identity route: the reply size test finds its single entry here for
    // runtimeStatus too. gateway->requests() is the log with method, headers and body.
    static QJsonArray identityRequests() { return gateway->codexIdentitySeen().value("requests").toArray(); }
    static QJsonObject bindingSeen(const QString& account)
    {
        // toObject() turns a missing value into an empty object, so an unknown account reads as
        // not enrolled with an empty revision.
        return gateway->codexIdentitySeen().value("bindings").toObject().value(account).toObject();
    }
};

TEST_F(CodexIdentityAPITest, EnrolsReadsAndClearsABinding)
{
    CodexIdentityAPI api = client();
    const QString account = QStringLiteral("codex-main");

    const auto unbound = test::finish(api.identity(account));
    // An assertion, because the next line reads the value, and a failed call has none.
    ASSERT_TRUE(unbound) << testing::PrintToString(unbound.error());
    EXPECT_EQ(*unbound, (CodexIdentityStatus{false, std::nullopt}));

    const auto first = test::finish(api.enroll(account, std::nullopt));
    ASSERT_TRUE(first) << testing::PrintToString(first.error());
    EXPECT_EQ(first->accountId, account);
    EXPECT_FALSE(first->replaced);
    // The revision handed out by enroll() has to be the one a later read reports, since the next
    // change must name it.
    EXPECT_EQ(test::finish(api.identity(account)).value(), (CodexIdentityStatus{true, first->revision}));

    // A second enrolment names the binding it replaces; a stale revision meets a conflict.
    const auto second = test::finish(api.enroll(account, first->revision));
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->replaced);
    EXPECT_NE(second->revision, first->revision);
    // The second enrolment made this revision stale, so both kinds of change are refused. Neither
    // refusal may touch the binding, or the clear below would fail with second->revision.
    EXPECT_EQ(failureOf(api.enroll(account, first->revision)), Failure::conflict);
    EXPECT_EQ(failureOf(api.clear(account, first->revision)), Failure::conflict);

    const auto cleared = test::finish(api.clear(account, second->revision));
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->enrolled);
    // A cleared account differs from one that was never enrolled: it still has a revision, and a
    // new one, while the first read of this test had none.
    ASSERT_TRUE(cleared->revision);
    EXPECT_NE(*cleared->revision, second->revision);
    EXPECT_EQ(test::finish(api.identity(account)).value(), *cleared);

    struct Seen {
        const char* method;
        QString body;  // empty: none
    };
    // One row for each request above, in order: read, enrol, read, second enrol, refused enrol,
    // refused clear, clear, read. With no binding to replace the body is an empty object and
    // expectedRevision is left out, not sent as null. DELETE carries a body as well.
    const Seen seen[] = {
        {"GET", {}},
        {"POST", QStringLiteral("{}")},
        {"GET", {}},
        {"POST", R"({"expectedRevision":")" + first->revision + "\"}"},
        {"POST", R"({"expectedRevision":")" + first->revision + "\"}"},
        {"DELETE", R"({"expectedRevision":")" + first->revision + "\"}"},
        {"DELETE", R"({"expectedRevision":")" + second->revision + "\"}"},
        {"GET", {}},
    };
    const QJsonArray requests = gateway->requests();
    // The loop uses the position of a request to index the table, so the sizes must agree before
    // it starts.
    ASSERT_EQ(requests.size(), qsizetype(std::size(seen)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject request = requests[i].toObject();
        const Seen& expected = seen[i];
        EXPECT_EQ(request.value("method").toString(), expected.method) << i;
        EXPECT_EQ(request.value("url").toString(), "/v1/driver/codex-identity/codex-main") << i;
        EXPECT_EQ(request.value("body").toString(), expected.body) << i;
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token()) << i;
        EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json") << i;
        // Only a request with a body says what it is.
        EXPECT_EQ(test::loggedHeader(request, "Content-Type"), expected.body.isEmpty() ? "" : "application/json")
            << i;
    }
}

TEST_F(CodexIdentityAPITest, ReadsTheConnectionChecksUnchanged)
{
    nameComputer();
    CodexIdentityAPI api = client();

    const auto access = test::finish(api.deviceAccess());
    ASSERT_TRUE(access) << testing::PrintToString(access.error());
    EXPECT_EQ(access->hostId, "gw-double");
    EXPECT_EQ(access->access, "owner");
    EXPECT_FALSE(access->device);

    const auto status = test::finish(api.runtimeStatus());
    ASSERT_TRUE(status) << testing::PrintToString(status.error());
    EXPECT_EQ(status->hostId, "gw-double");
    EXPECT_TRUE(status->ready);
    EXPECT_EQ(status->protocolVersion, 1);

    // Codex ChatGPT logins connected and not, beside accounts of other kinds, in the gateway's order.
    const auto options = test::finish(api.runtimeOptions());
    ASSERT_TRUE(options) << testing::PrintToString(options.error());
    EXPECT_EQ(options->launcher.provider, "driver-control");
    EXPECT_EQ(options->launcher.generation, "boot-1");
    // Each account is flattened into one string, so a single comparison covers the number of
    // accounts, their order and the four fields shown. Accounts that are signed out or use an API
    // key must come through as well, which shows that the client does not filter.
    std::vector<QString> accounts;
    for (const DriverAccountCapability& account : options->accounts)
        accounts.push_back(account.provider + "/" + account.accountId + "/" + account.authMode + "/" +
                           (account.connected ? "connected" : "signed out"));
    EXPECT_EQ(accounts, (std::vector<QString>{"codex/codex-main/chatgpt/connected", "zorevu/zorevu-pro/subscription/connected",
                                              "codex/codex-spare/chatgpt/signed out", "codex/codex-api/api_key/connected",
                                              "openai/openai-team/chatgpt/connected"}));

    // A test sets the accounts, and the launcher moves on to a new generation after one more read.
    gateway->setDriverAccounts(QJsonArray{QJsonObject{{"label", "Solo"},
                                                      {"provider", "codex"},
                                                      {"accountId", "solo"},
                                                      {"connected", true},
                                                      {"authMode", "chatgpt"},
                                                      {"models", QJsonArray{}}}});
    gateway->moveLauncherGeneration(1, QStringLiteral("boot-2"));
    const auto before = test::finish(api.runtimeOptions());
    ASSERT_TRUE(before);
    ASSERT_EQ(before->accounts.size(), 1u);
    EXPECT_EQ(before->accounts[0].accountId, "solo");
    // The new generation is set to take effect after one read. This was that read, so it still
    // sees boot-1 and the next one gets boot-2.
    EXPECT_EQ(before->launcher.generation, "boot-1");
    EXPECT_EQ(test::finish(api.runtimeOptions()).value().launcher.generation, "boot-2");

    // Setting accounts and moving the generation go to the double outside this log, so just the
    // client's five reads are expected.
    const QString paths[] = {"/v1/devices/self", "/v1/runtime/status", "/v1/driver/runtime/options",
                             "/v1/driver/runtime/options", "/v1/driver/runtime/options"};
    const QJsonArray requests = gateway->requests();
    ASSERT_EQ(requests.size(), qsizetype(std::size(paths)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].toObject().value("method").toString(), "GET") << i;
        EXPECT_EQ(requests[i].toObject().value("url").toString(), paths[i]) << i;
        EXPECT_EQ(test::loggedHeader(requests[i].toObject(), "Content-Type"), "") << i;
    }

    // compose() returns the request without sending it, which gives access to limits that the
    // gateway's log does not show. Both time values are one minute.
    const auto request = CodexIdentityAPI::compose(local, gateway->token(), QStringLiteral("runtime/status"), "GET",
                                                   std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->timeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request->timeLimit, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request->maximumBodyBytes, 16'384);
    EXPECT_EQ(CodexIdentityAPI::replyCap(QStringLiteral("driver/runtime/options")), 1'048'576);
    // The larger cap is tied to the exact text of the route. With a slash added the route falls
    // back to the ordinary cap, which is 64 times smaller.
    EXPECT_EQ(CodexIdentityAPI::replyCap(QStringLiteral("driver/runtime/options/")), 16'384);
}

TEST_F(CodexIdentityAPITest, BaseAddressIsTrimmedToOneSlashBeforeTheVersion)
{
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    // White space around the address and slashes at its end both have to go, in that order: in the
    // last entry the slash is followed by a space and a tab, so it is not at the end until those
    // are removed. A slash left over would show up as a doubled one in the logged path.
    const QString saved[] = {origin, origin + "/", origin + "//", " " + origin + " ", "\n " + origin + "/ \t"};
    for (const QString& base : saved) {
        // Empties the log, so that each spelling of the address is judged by its own single
        // request.
        gateway->reset();
        // Only the address text changes. The id stays that of the local host, since the hub gives
        // no transport to a host it does not know, as a later test shows.
        const Host host{local.id, local.name, base};
        EXPECT_EQ(failureOf(client(host, gateway->token()).identity(QStringLiteral("codex-main"))), std::nullopt)
            << base.toStdString();
        const QJsonArray requests = gateway->requests();
        ASSERT_EQ(requests.size(), 1) << base.toStdString();
        EXPECT_EQ(requests[0].toObject().value("url").toString(), "/v1/driver/codex-identity/codex-main")
            << base.toStdString();
    }
}

TEST_F(CodexIdentityAPITest, AnAccountIdIsExactlyOneSegment)
{
    struct Case {
        QString account;
        const char* url;
    };
    // Characters outside the unreserved set of RFC 3986 are percent-encoded from their UTF-8
    // bytes, so é becomes the two bytes C3 A9. An encoded slash cannot split the id into two
    // segments, and % becomes %25 so that it does not read as the start of an escape. Three dots
    // are an ordinary segment, unlike "." and "..", which path resolution would remove and which
    // the next test expects to be refused.
    const Case cases[] = {
        {QStringLiteral("team/a b"), "/v1/driver/codex-identity/team%2Fa%20b"},
        {QStringLiteral("100%"), "/v1/driver/codex-identity/100%25"},
        {QStringLiteral("a.b-c_d~e"), "/v1/driver/codex-identity/a.b-c_d~e"},
        {QStringLiteral("..."), "/v1/driver/codex-identity/..."},
        {QStringLiteral("é?#&="), "/v1/driver/codex-identity/%C3%A9%3F%23%26%3D"},
    };
    for (const Case& c : cases) {
        gateway->reset();
        CodexIdentityAPI api = client();
        EXPECT_EQ(failureOf(api.identity(c.account)), std::nullopt) << c.url;
        const auto enrolled = test::finish(api.enroll(c.account, std::nullopt));
        ASSERT_TRUE(enrolled) << c.url;
        EXPECT_EQ(enrolled->accountId, c.account) << c.url;
        // Names the revision just handed out, because a stale one would end in a conflict.
        EXPECT_EQ(failureOf(api.clear(c.account, enrolled->revision)), std::nullopt) << c.url;
        const QJsonArray requests = identityRequests();
        // One request each for the read, the enrolment and the clear; all three must use the same
        // path.
        ASSERT_EQ(requests.size(), 3) << c.url;
        for (const QJsonValue& request : requests) {
            EXPECT_EQ(request.toObject().value("url").toString(), c.url);
            // The gateway reads back the very id that was asked for.
            EXPECT_EQ(request.toObject().value("account").toString(), c.account) << c.url;
        }
    }
}

TEST_F(CodexIdentityAPITest, NothingIsSentWithoutAUsableConnectionOrAccount)
{
    struct Case {
        const char* name;
        QString baseURL;
        QString token;
        QString account;
    };
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    const QString token = gateway->token();
    const QString account = QStringLiteral("codex-main");
    // Each row spoils one thing and leaves the others usable, so a refusal can be put down to that
    // one. The line break in the third row would end the Authorization header and begin another
    // one.
    const Case cases[] = {
        {"sample computer", Host::demo().baseURL, token, account},
        {"empty token", origin, QString(), account},
        {"token that would split its header", origin, QStringLiteral("abc\r\nX-Other: 1"), account},
        {"plain http to another computer", QStringLiteral("http://studio.example:7443"), token, account},
        {"not an address", QStringLiteral("studio"), token, account},
        {"empty account id", origin, token, QString()},
        {"account id \".\"", origin, token, QStringLiteral(".")},
        {"account id \"..\"", origin, token, QStringLiteral("..")},
    };
    // Matched to the cases by index, so a new case needs an entry at the same place. True marks
    // the rows where host and token are good and just the account is bad; there the three calls
    // that take no account would reach the gateway and are skipped.
    const bool accountOnly[] = {false, false, false, false, false, true, true, true};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        gateway->reset();
        const CodexIdentityAPI api = client(Host{local.id, local.name, c.baseURL}, c.token);
        for (const Call call : {Call::identity, Call::enroll, Call::clear, Call::deviceAccess, Call::runtimeStatus,
                                Call::runtimeOptions}) {
            // A bad account id only concerns the calls that name one.
            if (accountOnly[i] && call != Call::identity && call != Call::enroll && call != Call::clear)
                continue;
            // A well-formed revision is passed, so a missing one cannot be the reason for the
            // refusal.
            EXPECT_EQ(outcomeOf(api, call, c.account, revisionA), Failure::unavailable)
                << c.name << " " << routeOf[int(call)];
        }
        EXPECT_TRUE(gateway->requests().isEmpty()) << c.name;
        // Not even a connection may be opened, so the check has to come before the transport is
        // used and not just before the request is written.
        EXPECT_TRUE(gateway->connections().isEmpty()) << c.name;
    }
}

TEST_F(CodexIdentityAPITest, AComputerTheHubRefusesFailsAsTransport)
{
    // This computer's own address, but never verified as such: the hub gives it no transport.
    const Host unverified{QUuid::createUuid(), QStringLiteral("Unverified"),
                          gateway->origin(GatewayDouble::Listener::gateway)};
    // Address and token are those that work elsewhere; just the host's id and name are new. The
    // expected failure is therefore transport, and not the unavailable that an unusable address or
    // token gives.
    const CodexIdentityAPI api = client(unverified, gateway->token());
    for (const Call call : {Call::identity, Call::enroll, Call::clear, Call::deviceAccess, Call::runtimeStatus,
                            Call::runtimeOptions})
        EXPECT_EQ(outcomeOf(api, call, QStringLiteral("codex-main"), revisionA), Failure::transport)
            << routeOf[int(call)];
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(CodexIdentityAPITest, RepliesThatBreakTheirOperationsRulesAreNotBelieved)
{
    struct Case {
        const char* name;
        Call call;
        QJsonObject fault;  // none: the double's own answer
        bool enrolledBefore;
        // No value means that the reply is believed and the call succeeds.
        std::optional<Failure> expected;
    };
    // Makes the double put the given text where the revision goes in its reply.
    const auto revision = [](const QString& text) { return QJsonObject{{"kind", "revision"}, {"revision", text}}; };
    const QString upper = revisionB.toUpper();
    // A revision counts only as exactly 32 lower-case hex digits, so the rows try 31, 33, upper
    // case, and 31 digits plus a g, where the length is right and one character is wrong. An
    // identity reply may lack a revision only while it says not enrolled. An enroll reply must
    // name the account that was asked for, letter case included. A clear reply must say not
    // enrolled and still hold a revision.
    const Case cases[] = {
        {"identity, not enrolled, no revision", Call::identity, {}, false, std::nullopt},
        {"identity, enrolled without revision", Call::identity, {{"kind", "enrolledWithoutRevision"}}, false,
         Failure::transport},
        {"identity, 32 lower-case hex", Call::identity, revision(revisionB), true, std::nullopt},
        {"identity, 31 characters", Call::identity, revision(revisionB.left(31)), true, Failure::transport},
        {"identity, 33 characters", Call::identity, revision(revisionB + "0"), true, Failure::transport},
        {"identity, upper case", Call::identity, revision(upper), true, Failure::transport},
        {"identity, not hex", Call::identity, revision(revisionB.left(31) + "g"), true, Failure::transport},
        {"identity, not enrolled, bad revision", Call::identity, revision(revisionB.left(31)), false,
         Failure::transport},
        {"enroll, 31 characters", Call::enroll, revision(revisionB.left(31)), true, Failure::transport},
        {"enroll, upper case", Call::enroll, revision(upper), true, Failure::transport},
        {"enroll, another account", Call::enroll, {{"kind", "otherAccount"}}, true, Failure::transport},
        {"enroll, an account differing in case", Call::enroll, {{"kind", "otherAccount"}, {"accountId", "Codex-Main"}},
         true, Failure::transport},
        {"clear, still enrolled", Call::clear, {{"kind", "stillEnrolled"}}, true, Failure::transport},
        {"clear, 33 characters", Call::clear, revision(revisionB + "0"), true, Failure::transport},
        {"clear, no revision", Call::clear, revision({}), true, Failure::transport},
        {"clear, well formed", Call::clear, {}, true, std::nullopt},
    };
    const QString account = QStringLiteral("codex-main");
    for (const Case& c : cases) {
        gateway->reset();
        // outcomeOf() names revisionA as the expected revision below. Binding the account to it
        // first lets enroll and clear be accepted, so that the test gets as far as the reply and
        // does not stop at a conflict.
        if (c.enrolledBefore)
            bind(account, true, revisionA);
        if (!c.fault.isEmpty()) {
            // The table is const, so the route is added to a copy. It ties the fault to the one
            // call this row makes.
            QJsonObject fault = c.fault;
            fault.insert("route", routeOf[int(c.call)]);
            gateway->addCodexIdentityFault(fault);
        }
        EXPECT_EQ(outcomeOf(client(), c.call, account, revisionA), c.expected) << c.name;
        // The request did go out, so the failure comes from reading the reply, and a reply that is
        // not believed is not asked for again.
        EXPECT_EQ(identityRequests().size(), 1) << c.name;
    }
}

TEST_F(CodexIdentityAPITest, RefusalsMapByStatusAndCode)
{
    struct Case {
        Call call;
        QJsonObject fault;
        Failure expected;
    };
    // Three shapes of refusal: a status with a code, a status with a literal body, and a status
    // alone.
    const auto coded = [](int status, const char* code) {
        return QJsonObject{{"kind", "status"}, {"status", status}, {"code", code}};
    };
    const auto text = [](int status, const char* body) {
        return QJsonObject{{"kind", "status"}, {"status", status}, {"text", body}};
    };
    const auto bare = [](int status) { return QJsonObject{{"kind", "status"}, {"status", status}}; };
    // The status decides first, and the code counts only with 409: the same codes under 403 or 400
    // stay forbidden and unavailable. Within 409 the code must match in letter case and come from
    // readable JSON; a plain word, an object without its closing brace or no body at all gives
    // conflict. 401 and 403 are forbidden, and the other refusals here, 302 included, are
    // unavailable.
    const Case cases[] = {
        {Call::enroll, coded(409, "identity_refresh_required"), Failure::refreshRequired},
        {Call::clear, coded(409, "identity_refresh_required"), Failure::refreshRequired},
        {Call::enroll, coded(409, "identity_daemon_disconnected"), Failure::disconnected},
        {Call::identity, coded(409, "identity_daemon_disconnected"), Failure::disconnected},
        {Call::enroll, coded(409, "identity_revision_conflict"), Failure::conflict},
        {Call::clear, coded(409, "IDENTITY_REFRESH_REQUIRED"), Failure::conflict},
        {Call::enroll, bare(409), Failure::conflict},
        {Call::enroll, text(409, "identity_refresh_required"), Failure::conflict},
        {Call::clear, text(409, "{\"code\": \"identity_daemon_disconnected\""), Failure::conflict},
        {Call::identity, bare(401), Failure::forbidden},
        {Call::enroll, coded(403, "identity_refresh_required"), Failure::forbidden},
        {Call::runtimeStatus, bare(403), Failure::forbidden},
        {Call::identity, coded(404, "identity_unavailable"), Failure::unavailable},
        {Call::deviceAccess, bare(404), Failure::unavailable},
        {Call::clear, text(500, "Internal Server Error"), Failure::unavailable},
        {Call::runtimeOptions, bare(503), Failure::unavailable},
        {Call::enroll, coded(400, "identity_daemon_disconnected"), Failure::unavailable},
        {Call::identity, bare(302), Failure::unavailable},
        // A success the client cannot read is no answer at all.
        {Call::identity, text(200, "<html></html>"), Failure::transport},
        {Call::enroll, text(201, "{}"), Failure::transport},
        {Call::runtimeStatus, text(200, "{\"ready\": true}"), Failure::transport},
    };
    // This loop does not reset the double between cases, so one call is enough, and the requests
    // add up to the total checked at the end.
    nameComputer();
    for (const Case& c : cases) {
        QJsonObject fault = c.fault;
        fault.insert("route", routeOf[int(c.call)]);
        gateway->addCodexIdentityFault(fault);
        EXPECT_EQ(outcomeOf(client(), c.call, QStringLiteral("codex-main"), std::nullopt), c.expected)
            << routeOf[int(c.call)] << " " << QJsonDocument(c.fault).toJson(QJsonDocument::Compact).toStdString();
    }
    // Every fault met its request, and none of the refused changes was applied.
    EXPECT_EQ(identityRequests().size(), qsizetype(std::size(cases)));
    EXPECT_TRUE(gateway->codexIdentitySeen().value("applied").toObject().isEmpty());
}

TEST_F(CodexIdentityAPITest, ReplyCapHoldsBeforeTheStatus)
{
    struct Case {
        Call call;
        int size;
        int status;
        std::optional<Failure> expected;  // none: read
    };
    constexpr int small = 16'384;
    constexpr int large = 1'048'576;
    // The cap itself is allowed and one byte more is not: 16,384 is read and 16,385 fails. The
    // same 20,000 bytes are too many for runtimeStatus and fine for runtimeOptions, whose cap is
    // 1,048,576. The rows with 409, 404 and 403 are one byte over and give transport, where the
    // status alone would have given conflict, unavailable and forbidden.
    const Case cases[] = {
        {Call::runtimeStatus, 20'000, 200, Failure::transport},
        {Call::runtimeOptions, 20'000, 200, std::nullopt},
        {Call::runtimeStatus, small, 200, std::nullopt},
        {Call::runtimeStatus, small + 1, 200, Failure::transport},
        {Call::deviceAccess, small + 1, 200, Failure::transport},
        {Call::identity, small, 200, std::nullopt},
        {Call::identity, small + 1, 200, Failure::transport},
        {Call::identity, small + 1, 409, Failure::transport},
        {Call::deviceAccess, small + 1, 404, Failure::transport},
        {Call::enroll, 20'000, 200, Failure::transport},
        {Call::clear, small + 1, 200, Failure::transport},
        {Call::runtimeOptions, large, 200, std::nullopt},
        {Call::runtimeOptions, large + 1, 200, Failure::transport},
        {Call::runtimeOptions, large + 1, 403, Failure::transport},
    };
    for (const Case& c : cases) {
        gateway->reset();
        // Set up again after each reset, together with the binding at the revision the call names,
        // so that size and status are what decides the outcome.
        nameComputer();
        bind(QStringLiteral("codex-main"), true, revisionA);
        gateway->addCodexIdentityFault(
            {{"route", routeOf[int(c.call)]}, {"kind", "size"}, {"size", c.size}, {"status", c.status}});
        EXPECT_EQ(outcomeOf(client(), c.call, QStringLiteral("codex-main"), revisionA), c.expected)
            << routeOf[int(c.call)] << " " << c.size << " " << c.status;
        const QJsonArray requests = identityRequests();
        ASSERT_EQ(requests.size(), 1);
        // The double notes the status it answered with, which shows that the reply was sent and
        // that the failure arose while the client took it in.
        EXPECT_EQ(requests[0].toObject().value("outcome").toString(), QString::number(c.status));
    }
}

TEST_F(CodexIdentityAPITest, AChangeWhoseReplyIsLostIsTransport)
{
    const QString account = QStringLiteral("codex-main");
    struct Case {
        Call call;
        bool enrolledAfter;
    };
    // The read stands beside the two changes for comparison: it leaves the binding enrolled at
    // revisionA, while enroll and clear both move it on.
    const Case cases[] = {{Call::enroll, true}, {Call::clear, false}, {Call::identity, true}};
    for (const Case& c : cases) {
        gateway->reset();
        bind(account, true, revisionA);
        // Every time: the network stack may send a read again on a fresh connection.
        gateway->addCodexIdentityFault({{"route", routeOf[int(c.call)]}, {"kind", "replyLost"}, {"times", 0}});
        // Here transport means that the outcome is unknown, not that nothing happened. A caller
        // has to read the identity before trying again, because after an applied change revisionA
        // is stale and naming it again would meet a conflict.
        EXPECT_EQ(outcomeOf(client(), c.call, account, revisionA), Failure::transport) << routeOf[int(c.call)];
        // The gateway applied the change all the same: only a read tells.
        const QJsonObject binding = bindingSeen(account);
        EXPECT_EQ(binding.value("enrolled").toBool(), c.enrolledAfter) << routeOf[int(c.call)];
        // Both sides are true for enroll and clear and both are false for identity, so the
        // revision must have moved exactly when the call was a change.
        EXPECT_EQ(binding.value("revision").toString() != revisionA, c.call != Call::identity) << routeOf[int(c.call)];
        const QJsonArray requests = identityRequests();
        // A read may appear more than once, so the test asks for at least one entry and looks at
        // the first.
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests[0].toObject().value("outcome").toString(), "replyLost");
        // A change leaves once, whatever becomes of its reply.
        if (c.call != Call::identity) {
            EXPECT_EQ(requests.size(), 1) << routeOf[int(c.call)];
        }
    }
}

} // namespace codex_identity_api_test

} // namespace pelorin
