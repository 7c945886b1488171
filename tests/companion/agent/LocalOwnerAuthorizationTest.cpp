// The owner checks against the gateway package double: a real node process serving the private
// socket of a real state directory, read through the agent's own socket client, as the fixture's
// unprivileged user. The double's faults file makes it answer wrongly; its request log shows
// which requests reached it.

#include "JournalFixture.h"
#include "JournalTree.h"
#include "PackageDoubleGateway.h"
#include "QueuedDesk.h"
#include "ShortHome.h"
#include "ReadinessWorld.h"
#include "RunHome.h"

#include "../protocol/TestCertificate.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerAuthorization.h"
#include "companion/protocol/CompanionOwnerReply.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin {
namespace local_owner_authorization_test {

using test::JournalFixture;
using test::RunHome;
using test::ShortHome;
using test::makeFile;
using test::makeFolder;
using Authorization = LocalOwnerAuthorization;

// Written to the host-id file with a newline after it, while requests and answers carry the bare
// text, so a case that passes also shows that the newline is not taken as part of the id.
const std::string hostID = "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b";
const std::string token(64, 'a');

// Gives the wire name of the companion failure behind an error. An error that maps to no such
// failure becomes "other", which no table expects as an outcome, so it fails its case and is not
// mistaken for a known refusal.
std::string failureName(const Authorization::Error& error)
{
    const auto failure = LocalGatewayReadiness::companionFailureOf(error);
    return failure ? std::string(wireName(*failure)) : std::string("other");
}

// The state directory of one installation and the double serving its socket, with `faults`.
class Gateway {
public:
    // The files are laid out inside the initializer, so they are on disk before the double is
    // constructed over that home.
    Gateway(const std::string& home, const std::string& faults) : double_(layOut(home), faults) {}

    // The socket requests the double saw, as "GET path" without the "/v1/" prefix.
    std::string requests() const
    {
        std::string seen;
        std::istringstream lines(double_.requestLog());
        // The probe is left out of the list, so that the expectations name just the requests of an
        // authorization. "GET /v1/devices/self" has "/v1/" at index 4 and is cut from index 8,
        // which leaves "devices/self"; the entries are joined with commas in the order of the log.
        for (std::string line; std::getline(lines, line);)
            if (line != "GET /v1/probe")
                seen += (seen.empty() ? "" : ",") + line.substr(line.find("/v1/") + 4);
        return seen;
    }

private:
    // Static because it runs while the object's one member is still being initialized. It returns
    // its own argument, so the reference is good as long as the caller's string is, which covers
    // the constructor call.
    static const std::string& layOut(const std::string& home)
    {
        const std::string vantra = home + "/.tessary/vantra";
        makeFolder(home + "/.tessary");
        makeFolder(vantra);
        makeFolder(vantra + "/session-runtime");
        makeFile(vantra + "/session-runtime/host-id", 0600, hostID + "\n");
        makeFile(vantra + "/token", 0600, token + "\n");
        return home;
    }

    test::PackageDoubleGateway double_;
};

// The authorization as the handler builds it without a launch of the agent's own.
Authorization authorizationFor(const std::string& home)
{
    LocalGatewayUnixHTTP::Configuration http;
    http.state = {home};
    http.timeout = 8;
    // The client has an admission check of its own, apart from the one the authorization holds.
    // Both pass here, so a refusal in these cases comes from the answers, the local state or the
    // desk.
    http.validateAdmission = [] { return checkPassed(); };
    // Shared so that the read function can keep the client alive: the authorization is returned by
    // value and calls the client after this function has ended.
    const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));
    // The readiness member is left alone here, and the exchange then ends with
    // setup/local-transport. Where authorizeOwnLaunch sets it, a fourth request for
    // setup/local-ready follows.
    Authorization authorization;
    authorization.state = {home};
    authorization.read = [client](std::string_view path, std::string_view bearer) -> Authorization::Result<std::string> {
        auto body = client->read(path, bearer).get();
        // A failure of the client is wrapped in the authorization's own error type, which is how
        // an oversized answer can come out as gatewayUnverified in the table below.
        if (!body)
            return Unexpected{Authorization::Error{body.error()}};
        return std::move(*body);
    };
    authorization.validateAdmission = [] { return Authorization::Result<Authorization::Done>{Authorization::Done{}}; };
    return authorization;
}

struct Case {
    const char* label;
    std::string faults;  // the double's faults file; empty: none
    std::string expected;  // the outcome, then the requests the double saw
    // The rows are filled by position, so a row that sets the last flag has to spell out this one
    // as well: the revoked desk is written "false, true".
    bool staleRevision = false;  // the desk expects another revision
    bool revoked = false;  // the desk is no longer authorized
};

// One authorization in a fresh installation, as the fixture's user.
std::string authorizeOnce(const Case& c)
{
    ShortHome fixture;
    const auto outcome = fixture.run([&] {
        // The gateway has to come first: the snapshot below reads the files it lays out. It also
        // has to stay in scope until the end, because its request log is read for the returned
        // text.
        Gateway gateway(fixture.home(), c.faults);
        const auto authorization = authorizationFor(fixture.home());
        // Taken before the authorization starts, so its revision stands for the state the desk
        // last saw. A token rotated later in the exchange no longer fits it, and the outcome is
        // localStateChanged.
        const auto snapshot = authorization.state.inspect();
        if (!snapshot)
            return std::string("no snapshot");
        CompanionOwnerRequest request{2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"), hostID,
                                      c.staleRevision ? std::string(64, '0') : snapshot->revision};
        // The last argument is the question whether the desk is still authorized. It is asked
        // before the first request too: the revoked desk gets untrustedPeer with an empty request
        // list.
        const auto result = Authorization::authorize(authorization, request, [&] { return !c.revoked; });
        std::string name = result ? "ok" : failureName(result.error());
        if (result) {
            // The connection answers exactly this request, with the token the gateway accepted.
            const bool echoes = result->operationID == request.operationID && result->hostID == hostID
                                && result->revision == snapshot->revision && result->token == token
                                && result->endpoint.hostID == hostID && result->validate(request).has_value();
            name += echoes ? "" : " (connection differs)";
        }
        return name + " | " + gateway.requests();
    });
    // When the function did not return normally, the text starts with "child ended" and the
    // status. No expected string looks like that, so the case fails and shows what happened.
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// The three requests go out in a fixed order and the first answer that is refused ends the
// exchange, so the request list tells which answer was refused. A wrong access stops after
// devices/self, a wrong protocol version after runtime/status. A stale revision is noticed before
// anything is sent, hence the empty list. The rotated token is the odd one: all three answers are
// good, and the refusal comes from looking at the local state once more afterwards.
TEST(LocalOwnerAuthorizationTest, ProvesTheGatewayBeforeHandingOutTheToken)
{
    const std::string all = "devices/self,runtime/status,setup/local-transport";
    const Case cases[] = {
        {"an owner gateway", "", "ok | " + all},
        {"another host in devices/self", R"({"hostId":"11111111-2222-4333-8444-555555555555"})",
         "gatewayUnverified | devices/self"},
        {"access other than owner", R"({"access":"member"})", "gatewayUnverified | devices/self"},
        {"a bound device", R"({"device":"phone-1"})", "gatewayUnverified | devices/self"},
        {"a host id that changes between two reads", R"({"hostIdChangesTo":"11111111-2222-4333-8444-555555555555"})",
         "gatewayUnverified | devices/self,runtime/status"},
        {"protocol version 2", R"({"protocolVersion":2})", "gatewayUnverified | devices/self,runtime/status"},
        {"an answer past the limit", R"({"oversized":true})", "gatewayUnverified | devices/self"},
        {"the token rotated after the last read", R"({"rotateTokenAfter":"setup/local-transport"})",
         "localStateChanged | " + all},
        {"another revision expected", "", "localStateChanged | ", true},
        {"a revoked desk", "", "untrustedPeer | ", false, true},
    };
    // Each case gets a home and a double of its own, so a rotated token or a fault cannot carry
    // over into the next one.
    for (const auto& c : cases)
        EXPECT_EQ(authorizeOnce(c), c.expected) << c.label;
}

// The request as the desk sends it to a connection whose credentials are the agent's own, with
// no launch of the agent's: the reply's connection, or the failure and whether a token leaked.
std::string askConnection(const std::string& faults)
{
    JournalFixture fixture;
    RunHome home("oa");
    const auto outcome = fixture.run([&] {
        Gateway gateway(home.home(), faults);
        const LocalGatewayState state{home.home()};
        const auto snapshot = state.inspect();
        if (!snapshot)
            return std::string("no snapshot");
        LocalOwnerCredentials credentials;
        // The real function is plugged in where the connection asks for credentials, so this
        // covers the way from the request's bytes to the reply's bytes, which the direct call in
        // authorizeOnce leaves out.
        credentials.authorize = &LocalOwnerAuthorization::authorize;
        test::QueuedDesk desk(state, std::move(credentials));
        const CompanionOwnerRequest request{2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"), hostID,
                                            snapshot->revision};
        desk.connection->authorizeLocalOwner(request.write().value(), desk.record());
        // The desk's queued work is run here, before the replies are looked at.
        desk.runAll();
        const std::vector<std::string>& replies = desk.replies;
        // Exactly one reply is required. None at all, or a second one after a failure, gives
        // "replies: 0" or "replies: 2", which matches no expectation.
        if (replies.size() != 1)
            return "replies: " + std::to_string(replies.size());
        const auto read = CompanionOwnerReply::decode(replies.front(), request);
        std::string name = read ? (read->token == token ? "connection" : "connection with another token")
                                : std::string(wireName(read.error()));
        // Looked for in failure replies alone, since a successful one has to carry the token.
        // Searching for the first 16 characters also catches a reply that quotes a shortened
        // token.
        if (!read && replies.front().find(token.substr(0, 16)) != std::string::npos)
            name += " with the token";
        return name + " | " + gateway.requests();
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// The outcomes are the same as for the direct call with the same faults. What is added is that a
// failure reply does not contain the token, even after a rotation that was noticed when all three
// answers had been accepted.
TEST(LocalOwnerAuthorizationTest, TheAgentsHandlerRepliesWithTheProvenTokenOnly)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    const std::string all = "devices/self,runtime/status,setup/local-transport";
    EXPECT_EQ(askConnection(""), "connection | " + all);
    EXPECT_EQ(askConnection(R"({"rotateTokenAfter":"setup/local-transport"})"), "localStateChanged | " + all);
    EXPECT_EQ(askConnection(R"({"access":"member"})"), "gatewayUnverified | devices/self");
}

// What happens to the desk or the state directory right after the gateway answered a request.
enum class Event { none, revoke, replaceToken, launchAppears };

struct ChangeCase {
    const char* label;
    Event event;
    // Compared with the number of requests sent so far, which is at least 1 at that point, so the
    // 0 of the "nothing" row never triggers an event.
    std::size_t after;  // the answer (1 to 3) after which it happens
    std::string expected;  // the outcome, then the requests sent
};

// The gateway's good answers through a stand-in reader, over a real state directory: the event
// shows which check notices it, and that no request follows.
std::string changeDuringExchange(const ChangeCase& c)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        const std::string vantra = fixture.home() + "/.tessary/vantra";
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(vantra);
        makeFolder(vantra + "/session-runtime");
        makeFile(vantra + "/session-runtime/host-id", 0600, hostID + "\n");
        makeFile(vantra + "/token", 0600, token + "\n");

        CompanionLocalEndpoint endpoint;
        endpoint.hostID = hostID;
        endpoint.incarnationID = *Uuid::parse("5D4C3B2A-1908-4F7E-8D6C-5B4A39281706");
        endpoint.origin = "https://127.0.0.1:8443";
        endpoint.certificateDER = testing::testCertificate();
        const std::map<std::string, std::string> answers = {
            {"devices/self", R"({"hostId":")" + hostID + R"(","access":"owner","device":null})"},
            {"runtime/status", R"({"hostId":")" + hostID + R"(","ready":true,"protocolVersion":1,)"
                               R"("capabilities":{"durableOperations":true,"eventReplay":true}})"},
            {"setup/local-transport", wire::compactText(wire::encodeRecord(endpoint))},
        };

        // The functions below capture these by reference, and events change them in the middle of
        // the exchange. They are declared in the same scope as the call to authorize, so they
        // outlive each use.
        bool authorized = true;
        bool launched = false;
        std::vector<std::string> sent;
        Authorization authorization;
        authorization.state = {fixture.home()};
        authorization.read = [&](std::string_view path, std::string_view bearer) -> Authorization::Result<std::string> {
            // Recorded before the bearer is looked at, so a request with a wrong token would still
            // show up in the list.
            sent.emplace_back(path);
            // This also pins down which token is used. After the file is replaced following the
            // first answer, all three requests are still expected with localStateChanged at the
            // end; a bearer read afresh from the file would be turned down here and give
            // gatewayUnverified after two requests.
            if (bearer != token)
                return Unexpected{Authorization::Error{CompanionFailure::gatewayUnverified}};
            // The event takes effect before the answer is handed back, so the check that follows
            // that answer is the first one able to notice it.
            if (sent.size() == c.after) {
                if (c.event == Event::revoke)
                    authorized = false;
                if (c.event == Event::replaceToken) {
                    std::filesystem::remove(vantra + "/token");
                    makeFile(vantra + "/token", 0600, std::string(64, 'b') + "\n");
                }
                if (c.event == Event::launchAppears)
                    launched = true;
            }
            return answers.at(std::string(path));
        };
        // As the handler's re-check without a launch of its own: a launch that appears fails it.
        authorization.validateAdmission = [&]() -> Authorization::Result<Authorization::Done> {
            if (launched)
                return Unexpected{Authorization::Error{CompanionFailure::gatewayUnverified}};
            return Authorization::Done{};
        };
        const auto snapshot = authorization.state.inspect().value();
        const CompanionOwnerRequest request{2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"), hostID,
                                            snapshot.revision};
        // The flag is read anew at each call, so a revocation made by the reader is seen the next
        // time authorize asks.
        const auto result = Authorization::authorize(authorization, request, [&] { return authorized; });
        std::string name = result ? (result->token == token ? "ok" : "ok with another token")
                                  : failureName(result.error());
        name += " |";
        for (const auto& path : sent)
            name += " " + path;
        return name;
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// Revocation and an appearing launch are noticed right after the answer they follow: after answer
// 1 one request was sent, after answer 2 two. They are also noticed after the last answer, so
// there is a check between it and handing out the token. A replaced token is treated differently:
// the exchange runs to its end with the old one, and the comparison of the local state then
// refuses the result.
TEST(LocalOwnerAuthorizationTest, NoticesWhatChangesDuringTheExchange)
{
    const std::string all = " devices/self runtime/status setup/local-transport";
    const ChangeCase cases[] = {
        {"nothing", Event::none, 0, "ok |" + all},
        {"revoked after the first answer", Event::revoke, 1, "untrustedPeer | devices/self"},
        {"revoked after the second answer", Event::revoke, 2, "untrustedPeer | devices/self runtime/status"},
        {"revoked after the last answer", Event::revoke, 3, "untrustedPeer |" + all},
        {"token replaced after the first answer", Event::replaceToken, 1, "localStateChanged |" + all},
        {"token replaced after the last answer", Event::replaceToken, 3, "localStateChanged |" + all},
        {"a launch appears after the first answer", Event::launchAppears, 1, "gatewayUnverified | devices/self"},
        {"a launch appears after the last answer", Event::launchAppears, 3, "gatewayUnverified |" + all},
    };
    for (const auto& c : cases)
        EXPECT_EQ(changeDuringExchange(c), c.expected) << c.label;
}

struct LaunchCase {
    const char* label;
    // Empty leaves the offer as it is. An edit is applied before the offer is put into its
    // canonical text, so the authorization reads an offer that is well formed but differs in
    // content.
    std::function<void(LocalGatewayReadiness::Offer&)> editOffer;
    // Right after the offer was read: the desk leaves once the step before the acceptance has
    // passed, or the token file is replaced.
    bool revokeDuringAcceptance = false;
    bool replaceToken = false;
    std::string expected;  // the outcome, the requests sent, what the journal holds as node ready
};

// With a live launch of the agent's own: the readiness is captured from the real journal, the
// gateway's answers come from a stand-in reader, and its offer is the one that launch's node
// would publish.
std::string authorizeOwnLaunch(const LaunchCase& c)
{
    using test::ReadinessWorld;
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        ReadinessWorld w(fixture);
        w.layOut("APG");
        const auto captured = w.capture();
        // Two things can be missing: the capture may have failed, or it may have succeeded without
        // finding a readiness. Either would leave the case without its subject.
        if (!captured || !*captured)
            return std::string("no readiness");
        const std::string host(ReadinessWorld::hostID);

        CompanionLocalEndpoint endpoint;
        endpoint.hostID = host;
        endpoint.incarnationID = *Uuid::parse("5D4C3B2A-1908-4F7E-8D6C-5B4A39281706");
        endpoint.origin = "https://127.0.0.1:8443";
        endpoint.certificateDER = testing::testCertificate();
        // The operation, both digests and the node's process id are taken from the launch laid out
        // in this world, and the host, incarnation and origin from the endpoint served above.
        // Unedited, the offer therefore agrees with both sources; the case of another node changes
        // just the process id.
        LocalGatewayReadiness::Offer offer;
        offer.policy = "gateway-transport-ready-v1";
        offer.operationID = w.launch.intent.operationID.lowerText();
        offer.intentDigest = test::digestText(w.launch.intent);
        offer.executionGateDigest = test::digestText(w.launch.executionGate);
        offer.nodePID = w.node;
        offer.hostID = host;
        offer.incarnationID = endpoint.incarnationID.lowerText();
        offer.origin = endpoint.origin;
        // Computed over the same DER bytes the endpoint serves, so the offer and
        // setup/local-transport name one certificate. The cast is there because the digest takes
        // text and the certificate is held as bytes.
        offer.certificateSHA256 = LocalGatewayLaunchJournal::digest(std::string_view(
            reinterpret_cast<const char*>(endpoint.certificateDER.data()), endpoint.certificateDER.size()));
        offer.ordinaryListeners = {{"127.0.0.1", 9100}};
        if (c.editOffer)
            c.editOffer(offer);
        const std::map<std::string, std::string> answers = {
            {"devices/self", R"({"hostId":")" + host + R"(","access":"owner","device":null})"},
            {"runtime/status", R"({"hostId":")" + host + R"(","ready":true,"protocolVersion":1,)"
                               R"("capabilities":{"durableOperations":true,"eventReplay":true}})"},
            {"setup/local-transport", wire::compactText(wire::encodeRecord(endpoint))},
            {"setup/local-ready", LocalGatewayReadiness::canonical(offer).value()},
        };

        // Minus one means the offer has not been read yet; reading it sets the counter to 0.
        int askedAfterOffer = -1;  // calls of stillAuthorized since the offer was read
        std::vector<std::string> sent;
        Authorization authorization;
        authorization.state = w.state;
        authorization.readiness = **captured;
        authorization.read = [&](std::string_view path, std::string_view) -> Authorization::Result<std::string> {
            sent.emplace_back(path);
            // The token is replaced before the offer is returned, so the file has already changed
            // when the authorization starts to judge the offer.
            if (path == "setup/local-ready") {
                askedAfterOffer = 0;
                if (c.replaceToken)
                    w.writeToken(std::string(64, '8'));
            }
            return answers.at(std::string(path));
        };
        authorization.validateAdmission = [] { return Authorization::Result<Authorization::Done>{Authorization::Done{}}; };
        const auto still = [&] {
            // The order of the conditions matters, since the counter moves only if the first two
            // hold. With a desk that leaves, the first call after the offer compares 0 with 1,
            // passes and leaves 1; the second compares 1 with 1 and answers false. The step before
            // the acceptance thus goes through and the next question is refused.
            if (askedAfterOffer >= 0 && c.revokeDuringAcceptance && askedAfterOffer++ >= 1)
                return false;
            return w.authorized;
        };
        const CompanionOwnerRequest request{2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"), host,
                                            w.state.inspect().value().revision};
        const auto result = Authorization::authorize(authorization, request, still);
        // The world's token is 64 times '7' and the replacement is made of '8', so handing out the
        // wrong one would be visible by name.
        std::string name = result ? (result->token == std::string(64, '7') ? "ok" : "ok with another token")
                                  : failureName(result.error());
        name += " |";
        for (const auto& path : sent)
            name += " " + path;
        // The journal is read afresh through a new object after the call, so the text tells what
        // was recorded and not what the authorization held in memory.
        const auto inspection = LocalGatewayLaunchJournal(w.state).inspect();
        const bool ready = inspection && inspection->original() && inspection->original()->records.ready;
        return name + " | " + (ready ? "ready" : "not ready");
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// In each of these cases all four requests are sent, so the list alone cannot tell them apart; the
// outcome and the journal do. The refusals must leave no ready record behind. A desk that leaves
// at this stage gives localStateChanged, unlike the untrustedPeer of a revocation during the
// earlier exchange.
TEST(LocalOwnerAuthorizationTest, WithItsOwnLaunchTheNodesOfferIsTakenLast)
{
    const std::string all = " devices/self runtime/status setup/local-transport setup/local-ready";
    const LaunchCase cases[] = {
        {"the launch's own node", {}, false, false, "ok |" + all + " | ready"},
        {"an offer of another node", [](LocalGatewayReadiness::Offer& o) { o.nodePID += 1; }, false, false,
         "gatewayUnverified |" + all + " | not ready"},
        {"the desk leaves during the acceptance", {}, true, false, "localStateChanged |" + all + " | not ready"},
        // The launch was made for the old revision, so the readiness refuses it before the
        // credential check runs.
        {"the token replaced before the acceptance", {}, false, true, "gatewayUnverified |" + all + " | not ready"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(authorizeOwnLaunch(c), c.expected) << c.label;
}

TEST(LocalOwnerAuthorizationTest, DecodesOnlyTheNamedMembersOfAnAnswer)
{
    // Left without its closing brace, as is the runtime text below, so that a row can either close
    // it or add members first.
    const std::string owner = R"({"hostId":"h","access":"owner","device":null)";
    const std::string runtime = R"({"hostId":"h","ready":true,"protocolVersion":1,)"
                                R"("capabilities":{"durableOperations":true,"eventReplay":false})";
    // Fills up with spaces after the JSON, which a parser may skip, so the two rows at the limit
    // differ in length alone. The size must not be smaller than the text, because the subtraction
    // is unsigned and would wrap around.
    const auto padded = [](const std::string& json, std::size_t size) { return json + std::string(size - json.size(), ' '); };
    const struct {
        const char* label;
        std::string body;
        std::string expected;
    } cases[] = {
        {"owner access", owner + "}", "owner null"},
        {"extra members", owner + R"(,"name":"desk","x":[1]})", "owner null"},
        {"a device", R"({"hostId":"h","access":"owner","device":{"id":1}})", "owner bound"},
        {"device missing", R"({"hostId":"h","access":"owner"})", "gatewayUnverified"},
        {"host id not text", R"({"hostId":7,"access":"owner","device":null})", "gatewayUnverified"},
        {"not an object", "[]", "gatewayUnverified"},
        {"not JSON", "{", "gatewayUnverified"},
        {"exactly the limit", padded(owner + "}", Authorization::answerLimit), "owner null"},
        {"one byte past the limit", padded(owner + "}", Authorization::answerLimit + 1), "gatewayUnverified"},
    };
    for (const auto& c : cases) {
        const auto access = Authorization::decode<Authorization::OwnerAccess>(c.body);
        // Decoding reports the device and does not judge it: a bound device decodes well and shows
        // as "bound", while a missing member is an error. Refusing the bound device is left to
        // authorize, as the first table shows.
        const std::string name =
            access ? access->access + (access->deviceIsNull ? " null" : " bound") : failureName(access.error());
        EXPECT_EQ(name, c.expected) << c.label;
    }

    const struct {
        const char* label;
        std::string body;
        std::string expected;
    } runtimes[] = {
        {"runtime", runtime + "}", "ready 1 durable"},
        {"extra members", runtime + R"(,"uptime":3})", "ready 1 durable"},
        {"version as a fraction", R"({"hostId":"h","ready":true,"protocolVersion":1.5,)"
                                  R"("capabilities":{"durableOperations":true,"eventReplay":true}})",
         "gatewayUnverified"},
        {"ready as text", R"({"hostId":"h","ready":"yes","protocolVersion":1,)"
                          R"("capabilities":{"durableOperations":true,"eventReplay":true}})",
         "gatewayUnverified"},
        {"a capability missing", R"({"hostId":"h","ready":true,"protocolVersion":1,"capabilities":{"eventReplay":true}})",
         "gatewayUnverified"},
    };
    for (const auto& c : runtimes) {
        const auto identity = Authorization::decode<Authorization::RuntimeIdentity>(c.body);
        // The replay capability is false in the shared text and the rows still decode, because
        // decoding checks the form and leaves the values to the caller. A version of 1.5 is
        // refused outright; cut down to 1 it would have read as "ready 1 durable".
        const std::string name = identity ? std::string(identity->ready ? "ready " : "not ready ")
                                                + std::to_string(identity->protocolVersion)
                                                + (identity->capabilities.durableOperations ? " durable" : "")
                                          : failureName(identity.error());
        EXPECT_EQ(name, c.expected) << c.label;
    }
}

} // namespace local_owner_authorization_test
} // namespace pelorin
