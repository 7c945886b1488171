// The owner authorization and rotation requests of a connection, with the installation's owner
// checks and rotation as stand-ins and everything else real: the journal, the state files, the
// readiness and its stand-in node process. Tasks wait in a queue until a case runs them, so a
// request can be held "running" while another one arrives.

#include "QueuedDesk.h"
#include "ReadinessWorld.h"

#include "../protocol/TestCertificate.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionRotation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace owner_requests_test {

using test::JournalFixture;
using test::ReadinessWorld;
using Readiness = LocalGatewayReadiness;
using Rotation = LocalOwnerRotation;
using Flag = CompanionConnection::Flag;

// One connection over the world's state, with the world's readiness checks.
struct Desk : test::QueuedDesk {
    // The base is built before the member `world`, so its arguments use the parameter of the same
    // name. withReadiness is static for the same reason: no member exists yet when it runs.
    Desk(ReadinessWorld& world, LocalOwnerCredentials credentials)
        : QueuedDesk(world.state, withReadiness(world, std::move(credentials))), world(world)
    {
    }

    // Replaces whatever readiness the credentials carry, so the cases fill in only the hooks they
    // are about.
    static LocalOwnerCredentials withReadiness(ReadinessWorld& world, LocalOwnerCredentials credentials)
    {
        credentials.readiness = world.dependencies();
        return credentials;
    }

    // Only a reference: the world has to outlive the desk, which holds here because each case
    // makes its desk inside the body that inChild hands the world to.
    ReadinessWorld& world;
};

// Builds the world inside the fixture's run and brings back one string. The cases therefore
// collect what they see as text and compare it outside. A run that does not return gives "child
// ended" with its status and output, which matches no expected text and so shows the cause in the
// failure.
std::string inChild(const std::function<std::string(ReadinessWorld&)>& body)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        ReadinessWorld world(fixture);
        return body(world);
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// Carries the state's revision at the moment of the call. A case that changes the state afterwards
// has a request that is out of date, which the changed-token case relies on.
CompanionOwnerRequest ownerRequest(const ReadinessWorld& w)
{
    return {2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"), std::string(ReadinessWorld::hostID),
            w.state.inspect().value().revision};
}

// Repeats the operation, host and revision of the request, since ownerAnswer decodes the reply
// against that same request. The token is read from the state when this is called, so a successful
// answer carries a real one.
CompanionOwnerConnection ownerConnection(const ReadinessWorld& w, const CompanionOwnerRequest& request)
{
    CompanionOwnerConnection c;
    c.operationID = request.operationID;
    c.hostID = request.expectedHostID;
    c.revision = request.expectedRevision;
    c.endpoint.hostID = request.expectedHostID;
    c.endpoint.incarnationID = *Uuid::parse("5D4C3B2A-1908-4F7E-8D6C-5B4A39281706");
    c.endpoint.origin = "https://127.0.0.1:8443";
    c.endpoint.certificateDER = testing::testCertificate();
    c.token = w.state.credential(w.state.inspect().value()).value();
    return c;
}

// "connection" with the token when the reply hands one over, else the failure's name.
std::string ownerAnswer(const std::string& document, const CompanionOwnerRequest& request)
{
    const auto read = CompanionOwnerReply::decode(document, request);
    if (read)
        return "connection";
    std::string out(wireName(read.error()));
    // A refusal must not carry the token. The raw document is searched because the decoder yields
    // only the failure, and the added words make the comparison fail in every case.
    if (document.find("token") != std::string::npos)
        out += " with a token";
    return out;
}

std::string ownerDocument(const CompanionOwnerRequest& request) { return request.write().value(); }

TEST(OwnerAuthorizationRequest, OneAtATimePerConnection)
{
    const auto output = inChild([](ReadinessWorld& w) {
        const auto request = ownerRequest(w);
        LocalOwnerCredentials credentials;
        // Stands in for the owner checks. No launch is laid out in this test, so the connection
        // must pass no readiness; if it did, the answer would be gatewayUnverified instead of a
        // connection.
        credentials.authorize = [&](const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r,
                                    const std::function<bool()>&) -> LocalOwnerAuthorization::Result<CompanionOwnerConnection> {
            if (a.readiness)
                return Unexpected{Readiness::Error{CompanionFailure::gatewayUnverified}};
            return ownerConnection(w, r);
        };
        Desk desk(w, credentials);
        // This request only becomes a queued task, and the next one arrives while it waits. The
        // second is refused at once, so the first reply recorded belongs to the second request, as
        // the leading "1:unavailable" says.
        desk.connection->authorizeLocalOwner(ownerDocument(request), desk.record());
        desk.connection->authorizeLocalOwner(ownerDocument(request), desk.record());
        std::string out = std::to_string(desk.replies.size()) + ":" + ownerAnswer(desk.replies.at(0), request);
        // A rotation is refused while the authorization runs; a launch request is not the
        // authorization's business.
        desk.connection->rotateOwnerCredential(
            CompanionRotationRequest{2, *Uuid::parse("A1B2C3D4-3333-4444-8555-666677778888"),
                                     std::string(ReadinessWorld::hostID), request.expectedRevision}
                .write()
                .value(),
            desk.record());
        // The refusal of the rotation is the second reply. It too comes without running a task, as
        // the first authorization is still waiting in the queue.
        out += " rotation:" + std::string(wireName(CompanionRotationReply::decode(desk.replies.at(1)).error()));
        desk.runAll();
        // Once the queue has run, the third reply is that of the first request: the two refusals
        // in between neither ended nor replaced it.
        out += " first:" + ownerAnswer(desk.replies.at(2), request);
        // The flag has to be clear after the reply, or the connection would refuse each later
        // authorization. The request that follows proves it by getting a connection as the fourth
        // reply.
        out += std::string(" flag:") + (desk.connection->flagged(Flag::authorizing) ? "set" : "clear");
        desk.connection->authorizeLocalOwner(ownerDocument(request), desk.record());
        desk.runAll();
        return out + " again:" + ownerAnswer(desk.replies.at(3), request);
    });
    EXPECT_EQ(output, "1:unavailable rotation:unavailable first:connection flag:clear again:connection");
}

TEST(OwnerAuthorizationRequest, RefusalsAtEntryLeaveTheFlagAlone)
{
    const auto output = inChild([](ReadinessWorld& w) {
        const auto request = ownerRequest(w);
        LocalOwnerCredentials credentials;
        int calls = 0;
        credentials.authorize = [&](const LocalOwnerAuthorization&, const CompanionOwnerRequest& r,
                                    const std::function<bool()>&) -> LocalOwnerAuthorization::Result<CompanionOwnerConnection> {
            ++calls;
            return ownerConnection(w, r);
        };
        Desk desk(w, credentials);
        // Makes a document that is well formed except for its all-zero operation id. The id is
        // looked for in upper case and then in lower case, so the test does not depend on how the
        // writer spells it; 36 is the length of the text form of a UUID.
        std::string zeroDocument = ownerDocument(request);
        auto at = zeroDocument.find(request.operationID.upperText());
        if (at == std::string::npos)
            at = zeroDocument.find(request.operationID.lowerText());
        zeroDocument.replace(at, 36, Uuid{}.upperText());
        // Four ways to be invalid: no JSON at all, the zero id, an oversized document of blanks,
        // and a valid document with something after its end.
        const std::string documents[] = {"not json", zeroDocument, std::string(70000, ' '),
                                         ownerDocument(request) + "{"};
        std::string out;
        for (const auto& document : documents) {
            desk.connection->authorizeLocalOwner(document, desk.record());
            // Each reply is there without any task having run. A "+" would show that the refusal
            // left the authorizing flag set, which would block the next valid request.
            out += ownerAnswer(desk.replies.back(), request) + (desk.connection->flagged(Flag::authorizing) ? "+" : "") + " ";
        }
        // The document is valid this time, so the refusal is due to the peer alone: untrustedPeer
        // rather than invalidRequest, again with no task queued.
        desk.peer->accepts = false;
        desk.connection->authorizeLocalOwner(ownerDocument(request), desk.record());
        out += ownerAnswer(desk.replies.back(), request);
        return out + " tasks:" + std::to_string(desk.tasks.size()) + " calls:" + std::to_string(calls);
    });
    EXPECT_EQ(output, "invalidRequest invalidRequest invalidRequest invalidRequest untrustedPeer tasks:0 calls:0");
}

TEST(OwnerAuthorizationRequest, OutcomesOfTheTask)
{
    struct Case {
        const char* name;
        std::string_view steps;  // of a launch laid out before the request; empty: none
        // The stand-in owner checks, run with the value the handler built.
        std::function<LocalOwnerAuthorization::Result<CompanionOwnerConnection>(
            ReadinessWorld&, Desk&, const LocalOwnerAuthorization&, const CompanionOwnerRequest&)>
            authorize;
        std::string expected;
    };
    using Result = LocalOwnerAuthorization::Result<CompanionOwnerConnection>;
    const Case cases[] = {
        {"no launch: no readiness, and the admission holds", "",
         [](ReadinessWorld& w, Desk&, const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r) -> Result {
             // Without a launch there is nothing to be ready, so the readiness is unset, and the
             // admission has to succeed without it.
             if (a.readiness || !a.validateAdmission())
                 return Unexpected{Readiness::Error{CompanionFailure::unavailable}};
             return ownerConnection(w, r);
         },
         "connection"},
        {"a launch appearing meanwhile", "",
         [](ReadinessWorld& w, Desk&, const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r) -> Result {
             if (!a.validateAdmission())
                 return Unexpected{Readiness::Error{CompanionFailure::unavailable}};
             // The launch is laid out between two admission checks. The first must pass and the
             // second must see the launch, so an admission result kept from the first call would
             // let the request through wrongly.
             w.layOut("A");
             if (auto admitted = a.validateAdmission(); !admitted)
                 return Unexpected{admitted.error()};
             return ownerConnection(w, r);
         },
         "gatewayUnverified"},
        {"the agent's own running launch: a validated readiness", "APG",
         [](ReadinessWorld& w, Desk&, const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r) -> Result {
             // With the agent's own launch running, the readiness must be there and must validate,
             // and the admission must hold as well.
             if (!a.readiness || !a.readiness->validate() || !a.validateAdmission())
                 return Unexpected{Readiness::Error{CompanionFailure::unavailable}};
             return ownerConnection(w, r);
         },
         "connection"},
        {"a retiring launch", "APGREX", nullptr, "gatewayUnverified (no call)"},
        {"the desk gone while the checks ran", "",
         [](ReadinessWorld& w, Desk& desk, const LocalOwnerAuthorization&, const CompanionOwnerRequest& r) -> Result {
             // The checks succeed after the desk has gone. The connection has to look at the peer
             // again before it replies, or the token would go out; the expected answer is
             // untrustedPeer with no token in it.
             desk.peer->accepts = false;
             return ownerConnection(w, r);
         },
         "untrustedPeer"},
        {"the desk gone before an admission point", "",
         [](ReadinessWorld& w, Desk& desk, const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r) -> Result {
             // Here the admission check notices the missing desk itself, and its error is handed
             // on unchanged, so the answer is the same as when the peer goes without such a check.
             desk.peer->accepts = false;
             if (auto admitted = a.validateAdmission(); !admitted)
                 return Unexpected{admitted.error()};
             return ownerConnection(w, r);
         },
         "untrustedPeer"},
        {"the token changed between the first and the last read", "",
         [](ReadinessWorld& w, Desk&, const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r) -> Result {
             const auto first = a.state.credential(a.state.inspect().value());
             w.writeToken(std::string(64, '5'));
             const auto last = a.state.inspect();
             if (!first || !last || *last != a.state.inspect().value() || last->revision != r.expectedRevision)
                 return Unexpected{Readiness::Error{CompanionFailure::localStateChanged}};
             return ownerConnection(w, r);
         },
         "localStateChanged"},
        {"a failure of another kind", "",
         [](ReadinessWorld&, Desk&, const LocalOwnerAuthorization&, const CompanionOwnerRequest&) -> Result {
             // This error holds a failure of the journal, not one the reply can name. The
             // connection answers gatewayUnverified for it.
             return Unexpected{Readiness::Error{LocalGatewayLaunchJournal::Failure::busy}};
         },
         "gatewayUnverified"},
        {"the gateway's own answer refused", "",
         [](ReadinessWorld&, Desk&, const LocalOwnerAuthorization& a, const CompanionOwnerRequest&) -> Result {
             // Nothing listens on the socket: the client's own failure passes through.
             const auto body = a.read("devices/self", std::string(64, '7'));
             return Unexpected{body ? Readiness::Error{CompanionFailure::unavailable} : body.error()};
         },
         "unsafeLocalState"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inChild([&](ReadinessWorld& w) {
                      if (!c.steps.empty())
                          w.layOut(c.steps);
                      if (c.steps == "APGREX")
                          w.archive();
                      const auto request = ownerRequest(w);
                      LocalOwnerCredentials credentials;
                      Desk* deskSeen = nullptr;
                      bool called = false;
                      credentials.authorize = [&](const LocalOwnerAuthorization& a, const CompanionOwnerRequest& r,
                                                  const std::function<bool()>&) -> Result {
                          called = true;
                          if (!c.authorize)
                              return ownerConnection(w, r);
                          return c.authorize(w, *deskSeen, a, r);
                      };
                      Desk desk(w, credentials);
                      deskSeen = &desk;
                      desk.connection->authorizeLocalOwner(ownerDocument(request), desk.record());
                      desk.runAll();
                      return ownerAnswer(desk.replies.at(0), request) + (c.authorize || called ? "" : " (no call)");
                  }),
                  c.expected)
            << c.name;
}

// ---- rotation ---------------------------------------------------------------------------------

CompanionRotationRequest rotationRequest(const ReadinessWorld& w)
{
    // Reads the present revision, so the request matches the state only if it is built after the
    // launch has been laid out and before the token changes.
    return {2, *Uuid::parse("A1B2C3D4-3333-4444-8555-666677778888"), std::string(ReadinessWorld::hostID),
            w.state.inspect().value().revision};
}

std::string rotationAnswer(const std::string& document)
{
    const auto read = CompanionRotationReply::decode(document);
    // Four characters are enough to tell the scripted outcomes apart: a revision of 64 times 'e'
    // reads "status eeee" and one of 64 times 'a' reads "status aaaa", which shows whether the
    // rotation or the recovery answered.
    return read ? "status " + read->revision.substr(0, 4) : std::string(wireName(read.error()));
}

struct RotationScript {
    std::function<Rotation::Result<Rotation::Outcome>(Desk&, const Rotation&)> perform;
    // Given the recovery the connection built; unset: never expected.
    std::function<Rotation::Result<Rotation::Outcome>(Desk&, const Rotation::Recovery&)> recover;
};

// The values store of the recoveries the cases build, to tell them from any other.
Rotation::CommittedValues caseValues;

// An outcome that fits the request in id and host, with a made-up revision of the right length
// whose repeated character marks where it came from.
Rotation::Outcome outcome(const CompanionRotationRequest& request, char revision)
{
    return {request.rotationID, request.expectedHostID, std::string(64, revision)};
}

TEST(OwnerRotationRequest, OutcomesAndRecovery)
{
    using Result = Rotation::Result<Rotation::Outcome>;
    struct Case {
        const char* name;
        std::string_view steps;
        RotationScript script;
        std::string expected;  // the answer, and whether a recovery ran
    };
    // The cases fix when a recovery runs. A rotation that succeeded, rotationLimit and
    // rotationUnsupported are answered directly. After unavailable or gatewayUnverified, or with
    // no running node, the outcome is open and the recovery decides. Once the desk is gone no
    // recovery is started, and an outcome already reached is not sent.
    const Case cases[] = {
        {"rotated", "APGR",
         {[](Desk& d, const Rotation& r) -> Result {
              if (!r.readiness.validateForRotation() || !r.validateAdmission())
                  return Unexpected{Readiness::Error{CompanionFailure::unavailable}};
              return outcome(rotationRequest(d.world), 'e');
          },
          nullptr},
         "status eeee"},
        {"no running node: the recovery settles it", "",
         {nullptr, [](Desk&, const Rotation::Recovery&) -> Result {
              return Unexpected{Readiness::Error{CompanionFailure::rotationNotStarted}};
          }},
         "rotationNotStarted recovered"},
        {"an unknown outcome at the gateway, which took the token", "APGR",
         {[](Desk&, const Rotation&) -> Result { return Unexpected{Readiness::Error{CompanionFailure::unavailable}}; },
          [](Desk& d, const Rotation::Recovery&) -> Result { return outcome(rotationRequest(d.world), 'a'); }},
         "status aaaa recovered"},
        {"the recovery is the connection's own, its checks following the desk", "APGR",
         {[](Desk&, const Rotation&) -> Result { return Unexpected{Readiness::Error{CompanionFailure::unavailable}}; },
          [](Desk& d, const Rotation::Recovery& recovery) -> Result {
              // launchEnded is the connection's own authorization check here, so it has to say
              // true while the desk is there and false once it is gone. The comparison with
              // caseValues shows that the recovery is the one the credentials built.
              const bool before = recovery.launchEnded({});
              d.peer->accepts = false;
              if (recovery.values != &caseValues || !before || recovery.launchEnded({}))
                  return Unexpected{Readiness::Error{CompanionFailure::stopNotOwned}};
              // The desk has to be back before the outcome is returned, since the connection would
              // otherwise answer untrustedPeer and hide what this case is about.
              d.peer->accepts = true;
              return outcome(rotationRequest(d.world), 'b');
          }},
         "status bbbb recovered"},
        {"a recovery error of another kind", "APGR",
         {[](Desk&, const Rotation&) -> Result { return Unexpected{Readiness::Error{CompanionFailure::gatewayUnverified}}; },
          [](Desk&, const Rotation::Recovery&) -> Result {
              // A journal failure from the recovery has no name of its own in the reply and
              // becomes responseUnconfirmed, while the authorization above turns the same failure
              // into gatewayUnverified.
              return Unexpected{Readiness::Error{LocalGatewayLaunchJournal::Failure::busy}};
          }},
         "responseUnconfirmed recovered"},
        {"the seventeenth rotation", "APGR",
         {[](Desk&, const Rotation&) -> Result { return Unexpected{Readiness::Error{CompanionFailure::rotationLimit}}; },
          nullptr},
         "rotationLimit"},
        {"no rotation support", "APGR",
         {[](Desk&, const Rotation&) -> Result {
              return Unexpected{Readiness::Error{CompanionFailure::rotationUnsupported}};
          },
          nullptr},
         "rotationUnsupported"},
        {"the desk gone while the gateway was called", "APGR",
         {[](Desk& d, const Rotation&) -> Result {
              // The same unavailable leads to a recovery in the cases above. With the desk gone it
              // must not, which the missing "recovered" in the expected text shows.
              d.peer->accepts = false;
              return Unexpected{Readiness::Error{CompanionFailure::unavailable}};
          },
          nullptr},
         "untrustedPeer"},
        {"the desk gone after a rotation", "APGR",
         {[](Desk& d, const Rotation&) -> Result {
              // The rotation has succeeded, but nobody is there to be told: the outcome is
              // withheld and the reply says untrustedPeer.
              d.peer->accepts = false;
              return outcome(rotationRequest(d.world), 'e');
          },
          nullptr},
         "untrustedPeer"},
        {"the desk gone during the recovery", "APGR",
         {[](Desk&, const Rotation&) -> Result { return Unexpected{Readiness::Error{CompanionFailure::unavailable}}; },
          [](Desk& d, const Rotation::Recovery&) -> Result {
              // The recovery has already begun, so "recovered" is expected, but its outcome is
              // withheld just like that of a rotation.
              d.peer->accepts = false;
              return outcome(rotationRequest(d.world), 'a');
          }},
         "untrustedPeer recovered"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inChild([&](ReadinessWorld& w) {
                      if (!c.steps.empty())
                          w.layOut(c.steps);
                      Desk* desk = nullptr;
                      bool recovered = false;
                      LocalOwnerCredentials credentials;
                      credentials.rotationDependencies = [](const LocalGatewayState&, const std::function<bool()>&) {
                          return Rotation::Dependencies{};
                      };
                      // A recovery whose launch judgement is the connection's check, to show whose it is.
                      credentials.recovery = [](const LocalGatewayState&, const std::function<bool()>& stillAuthorized) {
                          Rotation::Recovery recovery;
                          recovery.launchEnded = [stillAuthorized](const LocalGatewayLaunchJournal::OriginalInspection&) {
                              return stillAuthorized();
                          };
                          recovery.values = &caseValues;
                          return recovery;
                      };
                      credentials.perform = [&](const Rotation& r, const CompanionRotationRequest&,
                                                const std::function<bool()>&) -> Result {
                          if (!c.script.perform)
                              return Unexpected{Readiness::Error{CompanionFailure::responseUnconfirmed}};
                          return c.script.perform(*desk, r);
                      };
                      credentials.recover = [&](const CompanionRotationRequest&, const LocalGatewayState&,
                                                const Rotation::Recovery& recovery, const std::function<bool()>&) -> Result {
                          // Set before the script is looked at, so a recovery that a case does not
                          // expect shows up twice: as stopNotOwned and as "recovered".
                          recovered = true;
                          if (!c.script.recover)
                              return Unexpected{Readiness::Error{CompanionFailure::stopNotOwned}};
                          return c.script.recover(*desk, recovery);
                      };
                      Desk d(w, credentials);
                      desk = &d;
                      d.connection->rotateOwnerCredential(rotationRequest(w).write().value(), d.record());
                      d.runAll();
                      // The launching flag has to be clear after every outcome, refusals included.
                      // If it stayed set, the connection would turn away the next rotation, and
                      // the added words would fail the case.
                      return rotationAnswer(d.replies.at(0)) + (recovered ? " recovered" : "")
                          + (d.connection->flagged(Flag::launching) ? " still launching" : "");
                  }),
                  c.expected)
            << c.name;
}

TEST(OwnerRotationRequest, RefusalsAtEntry)
{
    const auto output = inChild([](ReadinessWorld& w) {
        LocalOwnerCredentials credentials;
        int performed = 0;
        credentials.rotationDependencies = [](const LocalGatewayState&, const std::function<bool()>&) {
            return Rotation::Dependencies{};
        };
        credentials.recovery = [](const LocalGatewayState&, const std::function<bool()>&) { return Rotation::Recovery{}; };
        credentials.perform = [&](const Rotation&, const CompanionRotationRequest& r,
                                  const std::function<bool()>&) -> Rotation::Result<Rotation::Outcome> {
            ++performed;
            return outcome(r, 'e');
        };
        credentials.recover = [&](const CompanionRotationRequest& r, const LocalGatewayState&,
                                                        const Rotation::Recovery&, const std::function<bool()>&)
            -> Rotation::Result<Rotation::Outcome> { return outcome(r, 'a'); };
        w.layOut("APGR");
        Desk desk(w, credentials);
        const auto request = rotationRequest(w);
        const std::string canonical = request.write().value();
        const std::string upper = request.rotationID.upperText();
        // Each variant says the same as the canonical document or nearly so: the id in lower case,
        // a blank at the end, an upper-case letter in the revision. All must be refused, so only
        // the exact canonical form is accepted.
        std::string lower = canonical;
        lower.replace(lower.find(upper), upper.size(), request.rotationID.lowerText());
        std::string upperRevision = canonical;
        upperRevision.replace(upperRevision.find(request.expectedRevision), 1, "F");
        std::string out;
        for (const std::string& bad : {lower, canonical + " ", upperRevision}) {
            desk.connection->rotateOwnerCredential(bad, desk.record());
            out += rotationAnswer(desk.replies.back()) + " ";
        }
        // None of the malformed documents may leave the flag set, or the valid request that
        // follows would be refused for the wrong reason.
        out += std::string(desk.connection->flagged(Flag::launching) ? "flag set" : "flag clear");
        // Two on one connection: the second is refused at once.
        desk.connection->rotateOwnerCredential(canonical, desk.record());
        // The first request is still queued, so the newest reply is the refusal of this one. After
        // runAll the newest reply is that of the first, "status eeee".
        desk.connection->rotateOwnerCredential(canonical, desk.record());
        out += " second:" + rotationAnswer(desk.replies.back());
        desk.runAll();
        out += " first:" + rotationAnswer(desk.replies.back());
        desk.peer->accepts = false;
        // No task is run after this, so the untrustedPeer reply must come at entry. The final
        // performed:1 confirms that, of all the requests here, only the first valid one reached
        // the rotation.
        desk.connection->rotateOwnerCredential(canonical, desk.record());
        out += " gone:" + rotationAnswer(desk.replies.back());
        return out + " performed:" + std::to_string(performed);
    });
    EXPECT_EQ(output, "invalidRequest invalidRequest invalidRequest flag clear second:unavailable first:status eeee "
                      "gone:untrustedPeer performed:1");
}

} // namespace owner_requests_test
} // namespace pelorin
