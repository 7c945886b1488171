/*
 * Lays out launch journals in many states and checks when they yield a readiness, how long it
 * stays valid and which offers it accepts into the journal. A body passed to run() works on a
 * fresh ReadinessWorld and returns text, which the test compares as a whole with the expected
 * string. The usual order is layOut(), capture, a change to the world, its clock or the offer, and
 * then validate or accept; a change made before the capture would test the capture instead. The
 * last test wraps the world's dependencies to follow which package check step reaches them.
 */
#include "ReadinessWorld.h"

#include "../protocol/TestCertificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace readiness_capture_test {

using test::JournalFixture;
using test::ReadinessWorld;
using Readiness = LocalGatewayReadiness;
using Journal = LocalGatewayLaunchJournal;

// Builds the fixture and the world anew on every call, so a case can change its journal, node or
// clock without touching the next one.
std::string run(const std::function<std::string(ReadinessWorld&)>& body)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        ReadinessWorld world(fixture);
        return body(world);
    });
    // A body that did not return gives a text with its status, for example "child ended 6" and
    // then the output. It matches none of the expected strings, so the test fails with the status
    // in its message.
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

// capture, captureForRotation and requireUnowned on the same world.
std::string allThree(ReadinessWorld& w)
{
    const auto captured = w.capture();
    std::string out = "capture:";
    // A capture has three results: an error, a success that holds nothing because there is no
    // launch, and a success that holds a readiness. The error has to be ruled out before the inner
    // value is read.
    if (!captured)
        out += test::errorName(captured.error());
    else
        out += *captured ? "readiness" : "none";
    out += " rotation:" + test::outcomeName(w.captureForRotation());
    // Takes just the state, so the requester's authorization has no influence on this part of the
    // text.
    out += " unowned:" + test::outcomeName(Readiness::requireUnowned(w.state));
    return out;
}

// In the table, requireUnowned() succeeds for the two journals without a launch and refuses once a
// spawn is recorded. captureForRotation() needs a node-ready record, which capture() can do
// without, but it tolerates an unconfirmed rotation and a replaced token, which capture() refuses.
TEST(ReadinessCapture, WhatEachJournalGives)
{
    struct Case {
        const char* name;
        std::function<void(ReadinessWorld&)> setUp;
        std::string expected;
    };
    // The letters given to layOut() choose the records: "APG" reaches the execution gate, "APGR"
    // adds node ready and "APGRE" the child exit.
    const Case cases[] = {
        {"no journal", [](ReadinessWorld&) {}, "capture:none rotation:gatewayUnverified unowned:ok"},
        {"a journal without a launch", [](ReadinessWorld& w) { w.layOutPristine(); },
         "capture:none rotation:gatewayUnverified unowned:ok"},
        {"spawned, not yet prepared", [](ReadinessWorld& w) { w.layOut("A"); },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"gate recorded, node not yet ready", [](ReadinessWorld& w) { w.layOut("APG"); },
         "capture:readiness rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"node ready", [](ReadinessWorld& w) { w.layOut("APGR"); },
         "capture:readiness rotation:ok unowned:gatewayUnverified"},
        {"node ready only in its pending form",
         [](ReadinessWorld& w) {
             // The record lies under its pending name alone, and rotation still succeeds, whereas
             // plain "APG" gives gatewayUnverified. A pending node-ready record therefore counts
             // as one.
             w.layOut("APG");
             test::placeFile(w.operation + "/" + Journal::pendingName(Journal::NodeReady::fileName),
                             test::canonical(w.launch.nodeReady));
         },
         "capture:readiness rotation:ok unowned:gatewayUnverified"},
        {"a rotation started and not confirmed",
         [](ReadinessWorld& w) {
             w.layOut("APGR");
             w.addRotation(false);
         },
         "capture:gatewayUnverified rotation:ok unowned:gatewayUnverified"},
        {"child exit recorded", [](ReadinessWorld& w) { w.layOut("APGRE"); },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"retiring",
         [](ReadinessWorld& w) {
             w.layOut("APGREX");
             w.archive();
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"the node is a zombie",
         [](ReadinessWorld& w) {
             // A zombie still occupies its pid, so finding the process is not enough for capture()
             // or captureForRotation().
             w.layOut("APGR");
             w.makeNodeAZombie();
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"the pid now names a later process",
         [](ReadinessWorld& w) {
             // Both records move by the same second, so they still agree with each other and
             // differ just from the running process. The pid matches; the start time is what gives
             // the reuse away.
             w.layOut("APGR", [](test::SampleLaunch& l) {
                 l.childPrepared.child.startSeconds -= 1;
                 l.nodeReady.node.startSeconds -= 1;
             });
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"the node's executable was replaced",
         [](ReadinessWorld& w) {
             w.layOut("APGR");
             w.replaceNodeExecutable();
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"another package verifies now",
         [](ReadinessWorld& w) {
             // Changed after layOut(), so the journal keeps the package of the launch and the
             // present selection is what differs.
             w.layOut("APGR");
             w.selection.packageDigest = std::string(64, '0');
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"another launch configuration",
         [](ReadinessWorld& w) {
             w.layOut("APGR");
             w.configurationDigest = std::string(64, '0');
         },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"an intent without a configuration digest",
         [](ReadinessWorld& w) { w.layOut("APG", [](test::SampleLaunch& l) { l.intent.configSelectionDigest.reset(); }); },
         "capture:gatewayUnverified rotation:gatewayUnverified unowned:gatewayUnverified"},
        {"the token was replaced since the launch",
         [](ReadinessWorld& w) {
             w.layOut("APGR");
             w.writeToken(std::string(64, '8'));
         },
         // A rotation leaves the token revision to the rotation itself.
         "capture:gatewayUnverified rotation:ok unowned:gatewayUnverified"},
        {"the requester is no longer authorized",
         [](ReadinessWorld& w) {
             // At capture this loss has its own error, untrustedPeer. On a readiness already
             // captured the same loss ends as gatewayUnverified, as LaterChangesEndTheReadiness
             // shows.
             w.layOut("APGR");
             w.authorized = false;
         },
         "capture:untrustedPeer rotation:untrustedPeer unowned:gatewayUnverified"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run([&](ReadinessWorld& w) {
                      c.setUp(w);
                      return allThree(w);
                  }),
                  c.expected)
            << c.name;
}

TEST(ReadinessCapture, AValidatedReadinessPinsTheNodeUntilItsDeadline)
{
    const auto output = run([](ReadinessWorld& w) {
        w.layOut("APG");
        const auto captured = w.capture();
        if (!captured)
            return "no readiness: " + test::errorName(captured.error());
        if (!*captured)
            return std::string("no readiness");
        const Readiness& r = **captured;
        // Read before validate() runs, so the count of node checks is that of the capture alone.
        std::string out = std::to_string(r.absoluteDeadline() - w.now) + " checks:" + std::to_string(w.nodeChecks);
        const auto node = r.validate();
        out += " validate:" + test::outcomeName(node);
        // validate() hands back a node snapshot and not a bare success, so the text can also tell
        // whether it is the node of this world.
        out += node && *node == w.nodeSnapshot ? " the node" : " another";
        // The deadline itself is already too late. After a capture at time t the deadline is t +
        // 15000000000, so t + 14999999999 still validates and t + 15000000000 does not, for either
        // kind of validation.
        w.now = r.absoluteDeadline() - 1;
        out += " last instant:" + test::outcomeName(r.validate());
        w.now = r.absoluteDeadline();
        out += " at the deadline:" + test::outcomeName(r.validate()) + "/" + test::outcomeName(r.validateForRotation());
        return out;
    });
    EXPECT_EQ(output, "15000000000 checks:1 validate:ok the node last instant:ok at the deadline:gatewayUnverified/"
                      "gatewayUnverified");
}

TEST(ReadinessCapture, LaterChangesEndTheReadiness)
{
    struct Case {
        const char* name;
        std::function<void(ReadinessWorld&)> change;
        std::string expected;  // validate / validateForRotation
    };
    // The two validations part on three changes: a rotation started, a rotation finished and the
    // token rewritten end validate() but not validateForRotation(). A changed socket is reported
    // as localStateChanged, the other refusals as gatewayUnverified.
    const Case cases[] = {
        {"nothing", [](ReadinessWorld&) {}, "ok/ok"},
        {"a rotation started", [](ReadinessWorld& w) { w.addRotation(false); }, "gatewayUnverified/ok"},
        {"a rotation finished", [](ReadinessWorld& w) { w.addRotation(true); }, "gatewayUnverified/ok"},
        {"the token rewritten", [](ReadinessWorld& w) { w.writeToken(std::string(64, '9')); }, "gatewayUnverified/ok"},
        {"the requester lost its authorization", [](ReadinessWorld& w) { w.authorized = false; },
         "gatewayUnverified/gatewayUnverified"},
        {"the node exited", [](ReadinessWorld& w) { w.stopNode(); }, "gatewayUnverified/gatewayUnverified"},
        {"the child exit recorded",
         [](ReadinessWorld& w) {
             // Adds the exit record beside those from layOut(), as if the exit were recorded while
             // the readiness was held.
             test::placeFile(w.operation + "/" + std::string(Journal::ChildExit::fileName),
                             test::canonical(w.launch.childExit));
         },
         "gatewayUnverified/gatewayUnverified"},
        {"the socket changed",
         [](ReadinessWorld& w) { w.launch.spawnAttempt.socket.socketIdentity.inode += 1; },
         "localStateChanged/localStateChanged"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run([&](ReadinessWorld& w) {
                      w.layOut("APGR");
                      const auto captured = w.capture();
                      if (!captured || !*captured)
                          return std::string("no readiness");
                      // The readiness exists before the change, so both answers show that
                      // validation looks at the present state and not just at what the capture
                      // found.
                      c.change(w);
                      return test::outcomeName((*captured)->validate()) + "/"
                          + test::outcomeName((*captured)->validateForRotation());
                  }),
                  c.expected)
            << c.name;
}

// The offer the node would publish for the world's launch, and the endpoint beside it.
struct Published {
    // Names the launch by digests of its intent and gate, and repeats the endpoint's host,
    // incarnation and origin, so a disagreement between the two halves can be tested.
    Readiness::Offer offer;
    // Holds the certificate itself, of which the offer carries the digest.
    CompanionLocalEndpoint endpoint;
};

Published published(const ReadinessWorld& w)
{
    // The endpoint is filled first because the offer's incarnation, origin and certificate digest
    // are taken from it. They are copies: a case that later alters the endpoint alone leaves the
    // offer with the old values.
    Published p;
    p.endpoint.hostID = w.launch.intent.hostID;
    p.endpoint.incarnationID = *Uuid::parse("5D4C3B2A-1908-4F7E-8D6C-5B4A39281706");
    p.endpoint.origin = "https://127.0.0.1:8443";
    p.endpoint.certificateDER = testing::testCertificate();
    auto& o = p.offer;
    o.policy = "gateway-transport-ready-v1";
    o.operationID = w.launch.intent.operationID.lowerText();
    // Digests of the world's own records tie the offer to this one launch; accept() refuses an
    // offer in which either of them differs.
    o.intentDigest = test::digestText(w.launch.intent);
    o.executionGateDigest = test::digestText(w.launch.executionGate);
    o.nodePID = w.node;
    o.hostID = w.launch.intent.hostID;
    // The ids of an offer must be in lower case to be decoded, so the id parsed from "5D4C..." is
    // written as "5d4c...".
    o.incarnationID = p.endpoint.incarnationID.lowerText();
    o.origin = p.endpoint.origin;
    // The digest runs over the raw DER bytes. The cast merely views them as characters, and the
    // explicit size keeps a zero byte from ending the view.
    o.certificateSHA256 = Journal::digest(std::string_view(
        reinterpret_cast<const char*>(p.endpoint.certificateDER.data()), p.endpoint.certificateDER.size()));
    o.ordinaryListeners = {{"127.0.0.1", 9100}};
    return p;
}

// What the journal holds as node ready after an acceptance: "none", "pending" or the node's pid.
std::string recordedReady(const ReadinessWorld& w)
{
    // Inspects the state anew, so the answer comes from the journal and not from the readiness
    // that accepted the offer.
    const auto inspection = Journal(w.state).inspect();
    if (!inspection || !inspection->original())
        return "no launch";
    const auto& o = *inspection->original();
    if (!o.records.ready)
        return "none";
    // Comes before the pid, so a ready record with pending files left beside it does not read like
    // a finished acceptance.
    if (!o.pending.empty())
        return "pending";
    // The comparison is printed, not the number: "node 1" means that the recorded pid is the
    // world's node, "node 0" that it is another.
    return "node " + std::to_string(o.records.ready->node.pid == w.node);
}

// Every refusal in the table leaves "none" behind: the journal gains no node-ready record from an
// offer that was turned down.
TEST(ReadinessCapture, AcceptRecordsOnlyAnOfferOfThisLaunch)
{
    struct Case {
        const char* name;
        std::function<void(ReadinessWorld&, Published&, bool& credentialHolds)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"the launch's own offer", [](ReadinessWorld&, Published&, bool&) {}, "ok node 1"},
        {"another node pid", [](ReadinessWorld&, Published& p, bool&) { p.offer.nodePID += 1; },
         "gatewayUnverified none"},
        {"an earlier launch's intent",
         [](ReadinessWorld&, Published& p, bool&) { p.offer.intentDigest = std::string(64, '1'); },
         "gatewayUnverified none"},
        {"another gate", [](ReadinessWorld&, Published& p, bool&) { p.offer.executionGateDigest = std::string(64, '2'); },
         "gatewayUnverified none"},
        {"another port", [](ReadinessWorld&, Published& p, bool&) {
             // Both halves name the new port and so agree with each other, yet the offer is
             // refused: their agreement alone does not suffice.
             p.offer.origin = p.endpoint.origin = "https://127.0.0.1:8444";
         },
         "gatewayUnverified none"},
        {"another certificate",
         [](ReadinessWorld&, Published& p, bool&) { p.endpoint.certificateDER = testing::testCertificate(8); },
         "gatewayUnverified none"},
        {"another incarnation",
         [](ReadinessWorld&, Published& p, bool&) {
             // Differs in the last digit from the incarnation in the offer, which keeps the old
             // one.
             p.endpoint.incarnationID = *Uuid::parse("5D4C3B2A-1908-4F7E-8D6C-5B4A39281707");
         },
         "gatewayUnverified none"},
        {"an endpoint of another host",
         [](ReadinessWorld&, Published& p, bool&) { p.endpoint.hostID = "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4c"; },
         "responseUnconfirmed none"},
        {"the credential changed", [](ReadinessWorld&, Published&, bool& holds) { holds = false; },
         "localStateChanged none"},
        {"the deadline passed", [](ReadinessWorld& w, Published&, bool&) { w.now += Readiness::lifetime; },
         "gatewayUnverified none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run([&](ReadinessWorld& w) {
                      // There is no "R" here, so a node-ready record found afterwards comes from
                      // accept().
                      w.layOut("APG");
                      const auto captured = w.capture();
                      if (!captured || !*captured)
                          return std::string("no readiness");
                      Published p = published(w);
                      bool holds = true;
                      // Runs after the capture and before the offer is written out, so the offer's
                      // text contains the altered values while the readiness was captured without
                      // them.
                      c.change(w, p, holds);
                      // An error from this check comes back as the result of accept(), and nothing
                      // is recorded. It reads the flag by reference, so it sees what the case did
                      // to it.
                      const auto check = [&]() -> Readiness::Result<Readiness::Done> {
                          if (!holds)
                              return Unexpected{Readiness::Error{CompanionFailure::localStateChanged}};
                          return Readiness::Done{};
                      };
                      const auto offer = Readiness::canonical(p.offer).value();
                      // Kept in a variable so that accept() has finished before the journal is
                      // read; within one expression the order of the two calls would not be fixed.
                      const std::string accepted = test::outcomeName((*captured)->accept(offer, p.endpoint, check));
                      return accepted + " " + recordedReady(w);
                  }),
                  c.expected)
            << c.name;
}

TEST(ReadinessCapture, TheSameOfferIsAcceptedAgainAndAChangedOneConflicts)
{
    const auto output = run([](ReadinessWorld& w) {
        w.layOut("APG");
        Published p = published(w);
        const auto check = []() -> Readiness::Result<Readiness::Done> { return Readiness::Done{}; };
        std::string out;
        // The second capture finds the node-ready record of the first round, and the equal offer
        // succeeds without a conflict.
        for (int round = 0; round < 2; ++round) {
            const auto captured = w.capture();
            out += test::outcomeName((*captured)->accept(Readiness::canonical(p.offer).value(), p.endpoint, check))
                + " ";
        }
        // 9200 follows 9100, so the list stays in ascending order and the offer is valid by
        // itself. It fails because it differs from the recorded one.
        p.offer.ordinaryListeners.push_back({"127.0.0.1", 9200});
        const auto captured = w.capture();
        out += test::outcomeName((*captured)->accept(Readiness::canonical(p.offer).value(), p.endpoint, check));
        return out + " " + recordedReady(w);
    });
    EXPECT_EQ(output, "ok ok other:conflict node 1");
}

TEST(ReadinessCapture, ALaunchAppearingMeanwhileEndsAnUnownedRequest)
{
    const auto output = run([](ReadinessWorld& w) {
        // The first answer is stored before the launch appears. It gives no lasting permission:
        // the same call on the same state refuses afterwards.
        std::string out = test::outcomeName(Readiness::requireUnowned(w.state));
        w.layOut("A");
        return out + " " + test::outcomeName(Readiness::requireUnowned(w.state));
    });
    EXPECT_EQ(output, "ok gatewayUnverified");
}

// One request is one step of the package check: capture and every later validation of it, on any
// copy, share one record, which goes with the request; the next request starts with a new one.
TEST(ReadinessCapture, EachRequestIsOneStepOfThePackageCheck)
{
    using Package = LocalGatewayPackageSelection;
    const std::string output = run([](ReadinessWorld& w) {
        w.layOut("APGR");
        // Weak references, since owning ones would keep the records alive and released() could not
        // succeed.
        std::vector<std::weak_ptr<Package::VerifiedFiles>> steps;
        std::string log;
        const auto name = [&](const Package::Step& step) -> std::string {
            if (!step)
                return "none";
            // Two pointers share an owner when neither orders before the other. This works for
            // expired entries too, and since a weak entry keeps its control block, a later step
            // cannot be mistaken for a released one.
            for (std::size_t i = 0; i < steps.size(); ++i)
                if (!steps[i].owner_before(step) && !step.owner_before(steps[i]))
                    return std::string(1, static_cast<char>('a' + i));
            steps.push_back(step);
            return std::string(1, static_cast<char>('a' + steps.size() - 1));
        };
        auto d = w.dependencies();
        // The initializer copies the original function before the assignment replaces it; calling
        // d.package inside would enter this wrapper again without end.
        d.package = [&, package = d.package](const Package::Step& step) {
            log += " package:" + name(step);
            return package(step);
        };
        d.verifyNode = [&, verifyNode = d.verifyNode](const auto& process, const auto& selection,
                                                      const Package::Step& step) {
            log += " node:" + name(step);
            return verifyNode(process, selection, step);
        };
        // Looks at the steps of earlier requests as well, so a record that outlived its request
        // would turn later lines to "kept" too.
        const auto released = [&] {
            for (const auto& step : steps)
                if (!step.expired())
                    return false;
            return true;
        };
        for (const char* request : {"first", "second"}) {
            log += std::string(request) + ":";
            {
                // The inner block ends the lifetime of the readiness and its copy before
                // released() is asked.
                auto captured = Readiness::capture(w.state, w.authorization(), d);
                if (!captured || !*captured)
                    return log + " not captured";
                const Readiness copy = **captured;
                log += " |";
                (void)(*captured)->validate();
                log += " |";
                (void)copy.validate();
            }
            log += released() ? " released\n" : " kept\n";
        }
        log += "rotation:";
        {
            auto captured = Readiness::captureForRotation(w.state, w.authorization(), d);
            if (!captured)
                return log + " not captured";
            log += " |";
            (void)captured->validateForRotation();
        }
        log += released() ? " released\n" : " kept\n";
        return log;
    });
    // A capture asks for the package twice and the node once, and each validation asks for both
    // once. The letter moves from a to b to c with the request, while validating the copy keeps
    // the letter of its capture.
    EXPECT_EQ(output,
              "first: package:a package:a node:a | package:a node:a | package:a node:a released\n"
              "second: package:b package:b node:b | package:b node:b | package:b node:b released\n"
              "rotation: package:c package:c node:c | package:c node:c released\n");
}

} // namespace readiness_capture_test
} // namespace pelorin
