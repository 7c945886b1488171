/*
 * Runs the account setup client against the gateway double and checks both sides of each exchange:
 * the result the client returns and the request the double logged. The cases follow a change from
 * begin to its end, then cover headers and bodies, where an API key may go, which inputs are
 * refused before sending, path encoding, the mapping of refusals, the reply size limit, and
 * replies passed on for others to judge. Most are tables run through outcomeOf, which reduces any
 * call to its failure or none, with setupErrorOf picking out the client's own error. Faults added
 * to the double shape its replies.
 */
#include "desktop/accounts/MacAccountSetupAPI.h"

#include "desktop/accounts/MacAccountSetupMessages.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace pelorin {

// GoogleTest finds this through argument-dependent lookup, which does not look inside the unnamed
// namespace below, so it has to stand out here for failed comparisons to print readable errors.
inline void PrintTo(const MacAccountSetupError& error, std::ostream* out)
{
    if (const auto* refused = error.as<MacAccountSetupError::Refused>())
        *out << "refused(" << refused->status << ", " << refused->code.toStdString() << ", "
             << refused->message.toStdString() << ")";
    else if (const auto* missing = error.as<MacAccountSetupError::NoRecord>())
        *out << "noRecord(" << missing->code.toStdString() << ", " << missing->message.toStdString() << ")";
    else if (error.as<MacAccountSetupError::Unavailable>())
        *out << "unavailable";
    else
        *out << "insecureTransport";
}

namespace {

using test::GatewayDouble;
using SetupError = MacAccountSetupError;

// The client's coroutines and the transports run on the main loop; the programs that link this
// suite share one application object.
class AccountSetupApplication : public ::testing::Environment {
public:
    // Creates an application only when none exists, so app_ stays null if another suite in the
    // same program already made one.
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override
    {
        // Objects waiting on deleteLater are deleted now, while the application still exists. The
        // reset that follows does nothing when this environment did not create the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app_.reset();
    }

private:
    // QCoreApplication keeps references to argc and argv, so they are members that live as long as
    // it does. They are declared before app_ and so are destroyed after it.
    int argc_ = 1;
    // Fourteen characters and the terminating zero fill the 15 bytes exactly; a longer name needs
    // a larger array.
    char name_[15] = "accounts-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The initialiser registers the environment before main runs the tests, and GoogleTest takes
// ownership of it. The pointer itself is never read.
[[maybe_unused]] const auto* const accountSetupApplication =
    ::testing::AddGlobalTestEnvironment(new AccountSetupApplication);

// 1,048,576 bytes. The limit cases use this value and one more.
constexpr int setupReplyCap = 1024 * 1024;
// The host id the double reports for itself; requests and expected replies must use the same one.
const QString setupDoubleHost = QStringLiteral("host-double-1");

// setupCallName indexes its table by these values, so a new call must be added at the same place
// in both.
enum class SetupCall { overview, receipt, begin, cancel, reconcile, fence, check, disconnect };

const char* setupCallName(SetupCall operation)
{
    // For example, fence has the value 5 and names[5] is "fence". The names also serve as the
    // route names in the double's faults and log, so they are more than labels.
    constexpr const char* names[] = {"overview", "receipt",   "begin", "cancel",
                                     "reconcile", "fence", "check", "disconnect"};
    return names[static_cast<int>(operation)];
}

// Text that is not a JSON object gives an empty object, so a bad body shows up as a failed
// comparison.
QJsonObject setupParsedObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class MacAccountSetupAPITest : public test::LocalGatewayTest {
protected:
    // The transport is picked for the host given, so a test can aim the client at another address
    // or pass another token while the double keeps listening.
    MacAccountSetupAPI client(const Host& host, const QString& token)
    {
        return MacAccountSetupAPI(RavlinAPI(host, secrets, hub.dataTransport(host)), token);
    }
    MacAccountSetupAPI client() { return client(local, gateway->token()); }

    static MacAccountSetupBeginRequest beginRequest(const QString& operationId, const QString& method)
    {
        MacAccountSetupBeginRequest request;
        request.operationId = operationId;
        request.hostId = setupDoubleHost;
        request.intent = QStringLiteral("add");
        request.method = method;
        request.label = QStringLiteral("Personal");
        return request;
    }

    // Built from the receipt, so a later cancel or reconcile names the account that the computer
    // assigned when the change began.
    static MacAccountSetupOperationIdentity identityOf(const AccountSetupReceipt& receipt)
    {
        return {receipt.hostId, receipt.accountId, receipt.intent, receipt.method};
    }

    // One call with the identifier given (an operation or account id as the call takes); the
    // failure, or none when it succeeded.
    static std::optional<MacAccountSetupFailure> outcomeOf(MacAccountSetupAPI api, SetupCall operation,
                                                           const QString& id, bool withKey = false)
    {
        // Each call returns a different result type; this generic lambda drops the value and keeps
        // only the failure, so one table can mix all the operations.
        const auto keep = [](const auto& result) -> std::optional<MacAccountSetupFailure> {
            if (result)
                return std::nullopt;
            return result.error();
        };
        const MacAccountSetupOperationIdentity identity{setupDoubleHost, QStringLiteral("acct-work"),
                                                        QStringLiteral("add"), std::nullopt};
        switch (operation) {
        case SetupCall::overview: return keep(test::finish(api.overview()));
        case SetupCall::receipt: return keep(test::finish(api.receipt(id)));
        case SetupCall::begin: {
            MacAccountSetupBeginRequest request = beginRequest(id, QStringLiteral("chatgpt-browser"));
            // Swaps the sign-in method and adds the key together, so a request with a key is
            // otherwise the same as one without.
            if (withKey) {
                request.method = QStringLiteral("api-key");
                request.apiKey = QStringLiteral("sk-typed-once");
            }
            return keep(test::finish(api.begin(request)));
        }
        case SetupCall::cancel: return keep(test::finish(api.cancel(id, identity)));
        case SetupCall::reconcile: return keep(test::finish(api.reconcile(id, identity)));
        case SetupCall::fence: return keep(test::finish(api.fence(id, setupDoubleHost)));
        case SetupCall::check: return keep(test::finish(api.check(id)));
        case SetupCall::disconnect:
            // Here the id is the account's, while the operation id is fixed as "op-disconnect".
            // Tests that look this change up in the double's log must use that name.
            return keep(test::finish(api.disconnect(
                id, MacAccountSetupDisconnectRequest{QStringLiteral("op-disconnect"), setupDoubleHost, {}})));
        }
        // The switch returns for every named value; this line only serves a value outside the
        // enumeration.
        return std::nullopt;
    }

    // The client's own error of a failed call; anything else fails the test.
    static SetupError setupErrorOf(const std::optional<MacAccountSetupFailure>& failure, const char* name)
    {
        // The function returns a value, so it cannot use the ASSERT macros, which return nothing.
        // It notes the failure and carries on.
        EXPECT_TRUE(failure) << name << ": succeeded";
        const auto* error = failure ? std::get_if<MacAccountSetupError>(&*failure) : nullptr;
        // The message reads the index only when the expectation fails, and that requires a failure
        // to be present, so the optional is not read while empty.
        EXPECT_TRUE(!failure || error) << name << ": not the client's own error, " << failure->index();
        // A made-up refusal with status 0 takes the place of a missing error, so the caller's
        // comparison fails too instead of following a null pointer.
        return error ? *error : SetupError::refused(0, "none", "none");
    }

    // These entries carry the route and the identifiers the double understood; gateway->requests()
    // is used where the raw method, URL and headers matter.
    static QJsonArray setupLog() { return gateway->accountSetupRequests().value("requests").toArray(); }
};

// One client and one double serve the whole sequence, and later steps depend on earlier ones: the
// fence of "op-device" needs its begin, and the late begin needs the fence before it. Moving a
// step changes what the double answers.
TEST_F(MacAccountSetupAPITest, ReadsStartsFollowsAndEndsChanges)
{
    MacAccountSetupAPI api = client();
    const auto overview = test::finish(api.overview());
    ASSERT_TRUE(overview) << overview.error().index();
    EXPECT_EQ(overview->protocolVersion, 1);
    EXPECT_EQ(overview->hostId, setupDoubleHost);
    // validate returns a complaint when there is one, so false here means the overview was
    // accepted.
    EXPECT_FALSE(overview->validate(setupDoubleHost));
    ASSERT_EQ(overview->accounts.size(), 1u);
    EXPECT_EQ(overview->accounts[0].accountId, "acct-work");
    EXPECT_EQ(overview->capabilities.supportedMethods().size(), 3u);

    // A browser sign-in, read until it settles.
    const auto begun = test::finish(api.begin(beginRequest("0d9c2b7e-1111-4a4a-8f00-000000000001", "chatgpt-browser")));
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->hostId, setupDoubleHost);
    EXPECT_EQ(begun->receipt.operationId, "0d9c2b7e-1111-4a4a-8f00-000000000001");
    EXPECT_EQ(begun->receipt.state, "waiting_for_user");
    EXPECT_EQ(begun->instruction.kind, "browser");
    EXPECT_TRUE(begun->instruction.authorizationUrl);
    // The first read still waits for the user and the second finds the change done, so the number
    // of reads matters; an extra one here would move the next expectation.
    const auto first = test::finish(api.receipt(begun->receipt.operationId));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->receipt.state, "waiting_for_user");
    const auto second = test::finish(api.receipt(begun->receipt.operationId));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->receipt.state, "succeeded");
    ASSERT_TRUE(second->receipt.outcome);
    EXPECT_EQ(second->receipt.outcome->accountId, begun->receipt.accountId);

    // A device-code sign-in, cancelled; one settled open, reconciled.
    gateway->setAccountSetupPlan({{"reads", 5},
                                  {"state", "cancelled"},
                                  {"unresolved", QJsonObject{{"code", "cancelled_login_completed_later"},
                                                             {"message", "The sign-in finished after the cancel."}}}});
    const auto device = test::finish(api.begin(beginRequest("op-device", "chatgpt-device-code")));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->instruction.kind, "device-code");
    EXPECT_TRUE(device->instruction.userCode);
    // Uses the account id from the begin receipt, because the begin request carried none.
    const auto cancelled = test::finish(api.cancel("op-device", identityOf(device->receipt)));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->receipt.state, "cancelled");
    const auto open = test::finish(api.begin(beginRequest("op-open", "chatgpt-browser")));
    ASSERT_TRUE(open);
    const auto reconciled = test::finish(api.reconcile("op-open", identityOf(open->receipt)));
    ASSERT_TRUE(reconciled);
    EXPECT_EQ(reconciled->receipt.state, "cancelled");
    ASSERT_TRUE(reconciled->receipt.unresolved);
    EXPECT_EQ(reconciled->receipt.unresolved->code, "cancelled_login_completed_later");

    // An attempt the computer holds that this desk never saw answered: read back by its identifier.
    gateway->addAccountSetupAttempt({{"operationId", "op-elsewhere"}, {"accountId", "acct-work"},
                                     {"intent", "reconnect"}, {"settled", true}});
    // This client never began that attempt, so the read shows that a receipt can be fetched from
    // the identifier alone.
    const auto elsewhere = test::finish(api.receipt("op-elsewhere"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->receipt.intent, "reconnect");
    EXPECT_EQ(elsewhere->receipt.state, "cancelled");

    // Closing off: an identifier never begun, and one begun.
    const auto closed = test::finish(api.fence("op-never-sent", setupDoubleHost));
    ASSERT_TRUE(closed);
    // The last two values are fenced and exists: the identifier was free and is now closed off.
    EXPECT_EQ(*closed, (MacAccountSetupFenceResult{setupDoubleHost, "op-never-sent", true, false}));
    const auto held = test::finish(api.fence("op-device", setupDoubleHost));
    ASSERT_TRUE(held);
    // The mirror case: an attempt already exists under this identifier, so it is reported as
    // existing and is not fenced.
    EXPECT_EQ(*held, (MacAccountSetupFenceResult{setupDoubleHost, "op-device", false, true}));
    // The fenced identifier can never start a change.
    const auto late = test::finish(api.begin(beginRequest("op-never-sent", "chatgpt-browser")));
    // The fence must come before this begin; otherwise the same request would be an ordinary new
    // sign-in.
    ASSERT_FALSE(late);
    EXPECT_EQ(std::get<MacAccountSetupError>(late.error()).as<SetupError::Refused>()->code, "operation_fenced");

    // An account checked, then disconnected.
    const auto checked = test::finish(api.check("acct-work"));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->account.accountId, "acct-work");
    EXPECT_EQ(checked->hostId, setupDoubleHost);
    const auto disconnected = test::finish(
        api.disconnect("acct-work",
                       MacAccountSetupDisconnectRequest{"op-gone", setupDoubleHost, QStringLiteral("r1")}));
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->receipt.intent, "disconnect");
    EXPECT_EQ(disconnected->receipt.accountId, "acct-work");

    // Calls share nothing: two in flight at once both come back.
    const auto reading = test::started(api.overview());
    // Both calls are started before the loop is run for either, so they overlap.
    const auto checking = test::started(api.check("acct-work"));
    ASSERT_TRUE(test::spinUntil([&] { return reading->done && checking->done; }));
    // The first test asks whether a result arrived at all, the second whether that result is a
    // success.
    EXPECT_TRUE(reading->value && *reading->value);
    EXPECT_TRUE(checking->value && *checking->value);

    const QJsonObject seen = gateway->accountSetupRequests();
    const QJsonObject posts = seen.value("posts").toObject();
    // Only POSTs are counted, so the begin counts once and the two receipt reads add nothing.
    EXPECT_EQ(posts.value("0d9c2b7e-1111-4a4a-8f00-000000000001").toInt(), 1);
    EXPECT_EQ(posts.value("op-device").toInt(), 3);  // begin, cancel, fence
    EXPECT_EQ(posts.value("op-gone").toInt(), 1);
    // "op-device" was also sent to the fence route but already existed, so it is missing from this
    // list.
    EXPECT_EQ(seen.value("fenced").toArray(), QJsonArray{"op-never-sent"});
}

// The calls are made in the order of the expected table, since the log is compared by position.
TEST_F(MacAccountSetupAPITest, RequestsCarryTheTokenAndABodyOnlyWhereOneBelongs)
{
    MacAccountSetupAPI api = client();
    ASSERT_TRUE(test::finish(api.overview()));
    ASSERT_TRUE(test::finish(api.begin(beginRequest("op-headers", "chatgpt-browser"))));
    ASSERT_TRUE(test::finish(api.receipt("op-headers")));
    ASSERT_TRUE(test::finish(api.check("acct-work")));
    // No method is given, so the cancel body checked below must leave that field out and not send
    // it as null.
    const MacAccountSetupOperationIdentity identity{setupDoubleHost, "acct-new-1", "add", std::nullopt};
    ASSERT_TRUE(test::finish(api.cancel("op-headers", identity)));

    // Inside this test the name hides the result template of the same name.
    struct Expected {
        const char* method;
        const char* path;
        bool body;
    };
    const Expected expected[] = {
        {"GET", "/v1/account-setup", false},
        {"POST", "/v1/account-setup/attempts", true},
        {"GET", "/v1/account-setup/attempts/op-headers", false},
        {"POST", "/v1/account-setup/accounts/acct-work/check", false},
        {"POST", "/v1/account-setup/attempts/op-headers/cancel", true},
    };
    const QJsonArray requests = gateway->requests();
    // Stops the test on a different count, since the loop and the later look at requests[4] index
    // by position.
    ASSERT_EQ(requests.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject request = requests[i].toObject();
        const Expected& e = expected[i];
        EXPECT_EQ(request.value("method").toString(), e.method) << e.path;
        EXPECT_EQ(request.value("url").toString(), e.path);
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token()) << e.path;
        EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json") << e.path;
        // The check call is a POST without a body, so the content type follows the body and not
        // the HTTP method.
        EXPECT_EQ(test::loggedHeader(request, "Content-Type"), e.body ? "application/json" : "") << e.path;
        EXPECT_EQ(request.value("bodyBytes").toInt() > 0, e.body) << e.path;
    }
    EXPECT_EQ(setupParsedObject(requests[4].toObject().value("body").toString()),
              (QJsonObject{{"hostId", setupDoubleHost}, {"accountId", "acct-new-1"}, {"intent", "add"}}));

    // Time limits, the reply cap and the cache header are read from the composed request directly,
    // because a quick exchange would not show the limits.
    const auto composed = MacAccountSetupAPI::compose(local, gateway->token(), "account-setup", "GET");
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->timeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(composed->timeLimit, std::chrono::milliseconds(60'000));
    EXPECT_EQ(composed->maximumBodyBytes, setupReplyCap);
    EXPECT_EQ(composed->header("Cache-Control"), QByteArray("no-cache"));
}

// All four addresses in the table are unencrypted or the sample computer. With a key the client
// itself refuses each one; without a key the two Tailscale forms get past the client, and the
// other two are still refused, but as unavailable.
TEST_F(MacAccountSetupAPITest, AnApiKeyTravelsOnlyOverAProtectedAddress)
{
    const Host tailnetAddress{QUuid::createUuid(), "Studio", "http://100.101.102.103:8443"};
    const Host tailnetName{QUuid::createUuid(), "Studio", "http://studio.tail1234.ts.net:8443"};
    const Host lan{QUuid::createUuid(), "Studio", "http://192.168.1.20:8443"};
    const Host sample = Host::demo();

    struct Case {
        const char* name;
        Host host;
        bool withKey;
        // The client's own refusal, or none when it handed the request to the transport.
        std::optional<SetupError> refused;
    };
    const Case cases[] = {
        {"key, Tailscale address", tailnetAddress, true, SetupError::insecureTransport()},
        {"key, Tailscale name", tailnetName, true, SetupError::insecureTransport()},
        {"key, private network", lan, true, SetupError::insecureTransport()},
        {"key, sample computer", sample, true, SetupError::insecureTransport()},
        {"no key, Tailscale address", tailnetAddress, false, std::nullopt},
        {"no key, Tailscale name", tailnetName, false, std::nullopt},
        {"no key, private network", lan, false, SetupError::unavailable()},
        {"no key, sample computer", sample, false, SetupError::unavailable()},
    };
    for (const Case& c : cases) {
        // The token is valid in each row, so the host and the presence of a key are the only
        // things that differ.
        const auto failure = outcomeOf(client(c.host, gateway->token()), SetupCall::begin, "op-key", c.withKey);
        ASSERT_TRUE(failure) << c.name;
        if (c.refused) {
            EXPECT_EQ(setupErrorOf(failure, c.name), *c.refused) << c.name;
        } else {
            // Sent: the hub's transport, which speaks only https to another computer, is what said no.
            const auto* transport = std::get_if<TransportError>(&*failure);
            // Stops the test if the failure is of another kind, because the next line follows the
            // pointer.
            ASSERT_NE(transport, nullptr) << c.name;
            EXPECT_EQ(*transport, TransportError{MacGatewayTransportHubFailure::secureAddressRequired}) << c.name;
        }
        // Holds for both kinds of refusal: whichever layer said no, nothing reached the double.
        EXPECT_TRUE(gateway->requests().isEmpty()) << c.name;
    }

    // Over the protected address the key goes, once, in the body alone.
    const auto sent = outcomeOf(client(), SetupCall::begin, "op-key", true);
    // `local` is the double's own address, the one host in this test that a key may be sent to.
    EXPECT_FALSE(sent);
    const QJsonArray log = setupLog();
    ASSERT_EQ(log.size(), 1);
    const QJsonObject body = setupParsedObject(log[0].toObject().value("body").toString());
    EXPECT_EQ(body.value("apiKey").toString(), "sk-typed-once");
    EXPECT_EQ(body.value("method").toString(), "api-key");
    // A key in the URL could end up in logs and histories, so the path is checked as well as the
    // body.
    EXPECT_FALSE(gateway->requests()[0].toObject().value("url").toString().contains("sk-typed-once"));
}

TEST_F(MacAccountSetupAPITest, NothingIsSentWithoutAUsableComputerTokenOrIdentifier)
{
    struct Case {
        const char* name;
        Host host;
        QString token;
        SetupCall operation;
        QString id;
    };
    const Host invalid{QUuid::createUuid(), "Studio", "http://192.168.1.20:8443"};
    // Takes the double's working address and adds only a path, so the path alone is the reason for
    // the refusal.
    const Host withPath{QUuid::createUuid(), "Studio", local.baseURL + "/gateway"};
    const QString token = gateway->token();
    // A token with a line break would begin a second header line, and a lone surrogate has no
    // valid UTF-8 form to encode into a path. Each must be stopped before a request exists.
    std::vector<Case> cases = {
        {"sample computer", Host::demo(), token, SetupCall::overview, {}},
        {"empty token", local, QString(), SetupCall::overview, {}},
        {"token that would split its header", local, token + "\r\nX-Extra: 1", SetupCall::check, "acct-work"},
        {"address refused", invalid, token, SetupCall::overview, {}},
        {"address with a path", withPath, token, SetupCall::fence, "op-1"},
        {"lone surrogate", local, token, SetupCall::receipt, QString(QChar(0xD800))},
    };
    // Identifiers that would not stay one segment of their own route.
    for (const SetupCall operation : {SetupCall::receipt, SetupCall::cancel, SetupCall::reconcile, SetupCall::fence,
                                      SetupCall::check, SetupCall::disconnect}) {
        // Dot segments are removed when a URL is resolved: "attempts/../cancel" would become
        // "cancel", a different route. Six operations with three identifiers add 18 rows. Overview
        // takes no identifier and begin carries its own in the body, so neither is listed.
        for (const char* id : {"", ".", ".."})
            cases.push_back({setupCallName(operation), local, token, operation, QString::fromLatin1(id)});
    }
    for (const Case& c : cases) {
        const auto failure = outcomeOf(client(c.host, c.token), c.operation, c.id);
        EXPECT_EQ(setupErrorOf(failure, c.name), SetupError::unavailable())
            << c.name << " '" << c.id.toStdString() << "'";
        // No row resets the double, so one stray request would fail this row and all those after
        // it.
        EXPECT_TRUE(gateway->requests().isEmpty()) << c.name << " '" << c.id.toStdString() << "'";
    }
}

// An identifier may contain anything, so it must be encoded so that it can neither add a segment
// nor start a query.
TEST_F(MacAccountSetupAPITest, IdentifiersTravelAsExactlyOneSegment)
{
    struct Case {
        SetupCall operation;
        QString id;
        const char* path;
    };
    // Letters, digits and "-._~" stay as they are; other characters become the percent form of
    // their UTF-8 bytes, so "ó" turns into %C3%B3 and the percent sign itself into %25. In
    // "../check" the encoded slash keeps the dots from being a segment of their own.
    const Case cases[] = {
        {SetupCall::check, "a/b", "/v1/account-setup/accounts/a%2Fb/check"},
        {SetupCall::check, "../check", "/v1/account-setup/accounts/..%2Fcheck/check"},
        {SetupCall::disconnect, "team account", "/v1/account-setup/accounts/team%20account/disconnect"},
        {SetupCall::receipt, "op?x=1#y", "/v1/account-setup/attempts/op%3Fx%3D1%23y"},
        {SetupCall::cancel, "50%", "/v1/account-setup/attempts/50%25/cancel"},
        {SetupCall::fence, "Az09-._~", "/v1/account-setup/attempts/Az09-._~/fence"},
        {SetupCall::reconcile, QString::fromUtf8("kónto"), "/v1/account-setup/attempts/k%C3%B3nto/reconcile"},
    };
    for (const Case& c : cases) {
        // Clears the log, so the single entry expected below belongs to this row.
        gateway->reset();
        // What counts is where it went, not what the double made of an identifier it never saw.
        outcomeOf(client(), c.operation, c.id);
        const QJsonArray log = setupLog();
        ASSERT_EQ(log.size(), 1) << c.path;
        EXPECT_EQ(log[0].toObject().value("path").toString(), c.path);
        EXPECT_EQ(log[0].toObject().value("route").toString(), setupCallName(c.operation)) << c.path;
        // These two calls name an account and the others an operation, and the double logs the two
        // under different keys.
        const bool account = c.operation == SetupCall::check || c.operation == SetupCall::disconnect;
        const QString seen = log[0].toObject().value(account ? "accountId" : "operationId").toString();
        // The double decodes the segment, so getting the original text back shows that the
        // encoding loses nothing.
        EXPECT_EQ(seen, c.id) << c.path;
    }
}

TEST_F(MacAccountSetupAPITest, RefusalsBecomeOneError)
{
    // The fallback message, used when a refusal carries no readable "error" text.
    const QString unconfirmed = MacAccountSetupMessages::unconfirmed();
    const auto status = [](int code, const QJsonValue& json) {
        return QJsonObject{{"kind", "status"}, {"status", code}, {"json", json}};
    };
    const auto text = [](int code, const char* body) {
        return QJsonObject{{"kind", "status"}, {"status", code}, {"text", body}};
    };
    struct Case {
        const char* name;
        SetupCall operation;
        QJsonObject fault;
        SetupError expected;
    };
    // Only status 404 together with the exact code "attempt_not_found" becomes noRecord; the same
    // code with 410, or in another letter case, stays a refusal. A missing or non-text code
    // becomes "setup_failed" and a missing or null error becomes the fallback, each independently:
    // 500 with only an error keeps that text and gets the default code.
    const Case cases[] = {
        {"404 attempt_not_found", SetupCall::receipt, {{"kind", "notFound"}, {"error", "Nothing under that id."}},
         SetupError::noRecord("attempt_not_found", "Nothing under that id.")},
        {"404 attempt_not_found, error null", SetupCall::cancel,
         status(404, QJsonObject{{"code", "attempt_not_found"}, {"error", QJsonValue::Null}}),
         SetupError::noRecord("attempt_not_found", unconfirmed)},
        {"404 empty body", SetupCall::receipt, text(404, ""), SetupError::refused(404, "setup_failed", unconfirmed)},
        {"404 another code", SetupCall::check,
         status(404, QJsonObject{{"code", "account_not_found"}, {"error", "No."}}),
         SetupError::refused(404, "account_not_found", "No.")},
        {"404 code in another case", SetupCall::receipt,
         status(404, QJsonObject{{"code", "Attempt_Not_Found"}, {"error", "No."}}),
         SetupError::refused(404, "Attempt_Not_Found", "No.")},
        {"410 attempt_not_found", SetupCall::reconcile, status(410, QJsonObject{{"code", "attempt_not_found"}}),
         SetupError::refused(410, "attempt_not_found", unconfirmed)},
        {"500 error only", SetupCall::overview, status(500, QJsonObject{{"error", "The adapter crashed."}}),
         SetupError::refused(500, "setup_failed", "The adapter crashed.")},
        {"500 numeric code", SetupCall::begin, {{"kind", "numericCode"}},
         SetupError::refused(500, "setup_failed", unconfirmed)},
        {"500 not JSON", SetupCall::overview, text(500, "Internal Server Error"),
         SetupError::refused(500, "setup_failed", unconfirmed)},
        {"401", SetupCall::overview, {{"kind", "unauthorized"}},
         SetupError::refused(401, "setup_failed", "unauthorized")},
        {"403 owner only", SetupCall::disconnect, {{"kind", "forbidden"}},
         SetupError::refused(403, "owner_connection_required", "Only the owner connection can change accounts.")},
        {"409 code and error", SetupCall::fence, status(409, QJsonObject{{"code", "busy"}, {"error", "Later."}}),
         SetupError::refused(409, "busy", "Later.")},
        {"302 not followed", SetupCall::overview, status(302, QJsonObject{{"code", "moved"}}),
         SetupError::refused(302, "moved", unconfirmed)},
    };
    for (const Case& c : cases) {
        gateway->reset();
        // The table is const, so the route is added to a copy.
        QJsonObject fault = c.fault;
        fault.insert("route", setupCallName(c.operation));
        gateway->addAccountSetupFault(fault);
        EXPECT_EQ(setupErrorOf(outcomeOf(client(), c.operation, "op-refused"), c.name), c.expected) << c.name;
        // One logged request means that a refusal is not retried and the redirect is not followed.
        EXPECT_EQ(setupLog().size(), 1) << c.name;
    }
}

TEST_F(MacAccountSetupAPITest, RepliesAreCappedAtOneMebibyteWhateverTheStatus)
{
    struct Case {
        const char* name;
        SetupCall operation;
        int size;
        int status;
        bool decoded;
    };
    // 1,048,576 bytes still decode and 1,048,577 do not. The last row has status 409, yet it ends
    // as unavailable and not as a refusal, so the size is judged before the status.
    const Case cases[] = {
        {"overview at the cap", SetupCall::overview, setupReplyCap, 200, true},
        {"overview one byte over", SetupCall::overview, setupReplyCap + 1, 200, false},
        {"check at the cap", SetupCall::check, setupReplyCap, 200, true},
        {"check one byte over", SetupCall::check, setupReplyCap + 1, 200, false},
        {"refusal one byte over", SetupCall::check, setupReplyCap + 1, 409, false},
    };
    for (const Case& c : cases) {
        gateway->reset();
        gateway->addAccountSetupFault(
            {{"route", setupCallName(c.operation)}, {"kind", "size"}, {"size", c.size}, {"status", c.status}});
        // The identifier is a real account for the check rows; the overview rows ignore it.
        const auto failure = outcomeOf(client(), c.operation, "acct-work");
        if (c.decoded)
            EXPECT_FALSE(failure) << c.name;
        else
            EXPECT_EQ(setupErrorOf(failure, c.name), SetupError::unavailable()) << c.name;
    }
}

// Treating a mismatch as a client error would hide from the caller which record actually came
// back.
TEST_F(MacAccountSetupAPITest, RepliesAboutSomethingElseComeBackAsTheyWere)
{
    // Whether a reply answers what was asked is the store's to judge: the client hands each on.
    MacAccountSetupAPI api = client();
    // The reads below need an existing attempt, and the account it creates is the "acct-new-1" of
    // the table.
    ASSERT_TRUE(test::finish(api.begin(beginRequest("op-asked", "chatgpt-browser"))));

    struct Case {
        const char* kind;
        QString hostId;
        QString operationId;
        QString accountId;
        std::optional<QString> method;
        QString intent;
    };
    // Each row differs from the attempt just begun in one respect. For another host, that one
    // change shows up both in the reply and in the receipt inside it.
    const Case cases[] = {
        {"otherHost", "other-host", "op-asked", "acct-new-1", "chatgpt-browser", "add"},
        {"otherOperation", setupDoubleHost, "other-operation", "acct-new-1", "chatgpt-browser", "add"},
        {"otherAccount", setupDoubleHost, "op-asked", "other-account", "chatgpt-browser", "add"},
        {"otherMethod", setupDoubleHost, "op-asked", "acct-new-1", "other-method", "add"},
        {"otherIntent", setupDoubleHost, "op-asked", "acct-new-1", "chatgpt-browser", "other-intent"},
    };
    for (const Case& c : cases) {
        gateway->addAccountSetupFault({{"route", "receipt"}, {"kind", c.kind}});
        const auto read = test::finish(api.receipt("op-asked"));
        ASSERT_TRUE(read) << c.kind;
        EXPECT_EQ(read->hostId, c.hostId) << c.kind;
        EXPECT_EQ(read->receipt.hostId, c.hostId) << c.kind;
        EXPECT_EQ(read->receipt.operationId, c.operationId) << c.kind;
        EXPECT_EQ(read->receipt.accountId, c.accountId) << c.kind;
        EXPECT_EQ(read->receipt.method, c.method) << c.kind;
        EXPECT_EQ(read->receipt.intent, c.intent) << c.kind;
    }

    // A check answering for another account or computer, and a begin answering another operation.
    gateway->addAccountSetupFault({{"route", "check"}, {"kind", "otherAccount"}});
    EXPECT_EQ(test::finish(api.check("acct-work")).value().account.accountId, "other-account");
    gateway->addAccountSetupFault({{"route", "check"}, {"kind", "otherHost"}});
    const auto foreignCheck = test::finish(api.check("acct-work"));
    ASSERT_TRUE(foreignCheck);
    EXPECT_EQ(foreignCheck->hostId, "other-host");
    EXPECT_EQ(foreignCheck->account.hostId, "other-host");
    gateway->addAccountSetupFault({{"route", "begin"}, {"kind", "otherOperation"}});
    EXPECT_EQ(test::finish(api.begin(beginRequest("op-second", "chatgpt-browser"))).value().receipt.operationId,
              "other-operation");

    // Every fence answer as the computer gave it; one without "exists" is no answer.
    struct Fence {
        bool fenced;
        bool exists;
    };
    // Contradictory pairs are included: both true and both false are handed on without being
    // corrected.
    for (const Fence f : {Fence{true, false}, Fence{false, true}, Fence{true, true}, Fence{false, false}}) {
        gateway->addAccountSetupFault({{"route", "fence"}, {"kind", "fenceAnswer"}, {"fenced", f.fenced},
                                       {"exists", f.exists}});
        const auto answer = test::finish(api.fence("op-fence", setupDoubleHost));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (MacAccountSetupFenceResult{setupDoubleHost, "op-fence", f.fenced, f.exists}));
    }
    gateway->addAccountSetupFault({{"route", "fence"}, {"kind", "otherOperation"}});
    EXPECT_EQ(test::finish(api.fence("op-fence", setupDoubleHost)).value().operationId, "other-operation");
    gateway->addAccountSetupFault(
        {{"route", "fence"},
         {"kind", "status"},
         {"status", 200},
         {"json", QJsonObject{{"hostId", setupDoubleHost}, {"operationId", "op-fence"}, {"fenced", true}}}});
    // A missing "exists" must not default to false: with fenced true it would look the same as the
    // answer for an identifier that was closed off.
    const auto partial = test::finish(api.fence("op-fence", setupDoubleHost));
    ASSERT_FALSE(partial);
    EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(partial.error()));
}

// Three kinds of outcome keep their own form here: the transport's error, the decoder's error, and
// a decoded overview that only validate turns down.
TEST_F(MacAccountSetupAPITest, OtherFailuresPassUnchanged)
{
    MacAccountSetupAPI api = client();

    // A change applied whose reply never came: the transport's error, sent once, held at the computer.
    for (const SetupCall operation : {SetupCall::begin, SetupCall::disconnect}) {
        const QString operationId = operation == SetupCall::begin ? "op-lost" : "op-disconnect";
        gateway->addAccountSetupFault({{"route", setupCallName(operation)}, {"kind", "replyLost"}});
        // Begin takes the operation id and disconnect the account id, so the argument differs
        // although both are looked up by operation id afterwards.
        const auto lost = outcomeOf(api, operation, operation == SetupCall::begin ? operationId : "acct-work");
        ASSERT_TRUE(lost) << setupCallName(operation);
        EXPECT_TRUE(std::holds_alternative<TransportError>(*lost)) << setupCallName(operation) << " " << lost->index();
        const QJsonObject seen = gateway->accountSetupRequests();
        // A second POST could repeat a change whose outcome is unknown, so the count must stay at
        // one.
        EXPECT_EQ(seen.value("posts").toObject().value(operationId).toInt(), 1) << setupCallName(operation);
        // The attempt is on record at the double, so the change went through although the caller
        // saw a failure. That is why the message below speaks of not knowing.
        EXPECT_TRUE(seen.value("attempts").toObject().contains(operationId)) << setupCallName(operation);
        EXPECT_EQ(MacAccountSetupMessages::lostReply(lost),
                  "This computer did not answer, so whether the change was made is not known yet. This app is "
                  "checking that exact change rather than making another one.");
    }

    // A 2xx that is not the record: the decoder's error.
    struct Case {
        const char* name;
        QJsonObject reply;
    };
    // All three have a success status, so the failure can come only from reading the body; an
    // empty 204 counts as unreadable too.
    const Case cases[] = {
        {"overview of another shape", {{"status", 200}, {"json", QJsonObject{{"protocolVersion", 1}}}}},
        {"not JSON", {{"status", 200}, {"text", "<html></html>"}}},
        {"an empty 204", {{"status", 204}, {"text", ""}}},
    };
    for (const Case& c : cases) {
        QJsonObject fault = c.reply;
        fault.insert("kind", "status");
        fault.insert("route", "overview");
        gateway->addAccountSetupFault(fault);
        const auto read = test::finish(api.overview());
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(std::holds_alternative<RavlinAPIError::Decode>(read.error())) << c.name;
    }

    // The protocol version and the account count are the store's to refuse; the client decodes both.
    gateway->addAccountSetupFault({{"route", "overview"}, {"kind", "protocolVersion"}, {"value", 2}});
    // Version 2 decodes like any other number, and validate is what objects to it.
    const auto newer = test::finish(api.overview());
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->protocolVersion, 2);
    EXPECT_TRUE(newer->validate(setupDoubleHost));
    gateway->addAccountSetupFault({{"route", "overview"}, {"kind", "manyAccounts"}, {"count", 65}});
    // All 65 accounts reach the caller uncut, so the list is refused as a whole by validate and
    // not shortened on the way.
    const auto crowded = test::finish(api.overview());
    ASSERT_TRUE(crowded);
    EXPECT_EQ(crowded->accounts.size(), 65u);
    EXPECT_TRUE(crowded->validate(setupDoubleHost));
}

} // namespace
} // namespace pelorin
