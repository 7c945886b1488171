// The owner-token rotation against the gateway package double: a published installation, a
// journal whose running launch is ready, and a real node process serving the state directory's
// socket, as the fixture's unprivileged user. The rotation is the live one with its live
// dependencies (admission lock, installation chain, the process's token store); only the
// readiness's process checks are the readiness world's stand-ins. The double's faults file makes
// its rotation go wrong; what counts is what the token file, the journal and the chain show.

#include "OwnerRotationWorld.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelorin {
namespace owner_rotation_test {

using namespace test::rotation_world;
using test::JournalFixture;

TEST(OwnerRotationTest, CommitsOnlyWhatTheTokenFileShows)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    struct Case {
        const char* label;
        std::string faults;
        std::string expected;  // outcome, then posts, token changed, links, started, confirmed
    };
    const Case cases[] = {
        {"the gateway rewrites and answers 200", "", "ok posts:1 changed:1 links:1 started:1 confirmed:1"},
        {"the gateway rewrites and answers 500", R"({"rotation":"failAfterRewrite"})",
         "ok posts:1 changed:1 links:1 started:1 confirmed:1"},
        {"the gateway answers 200 without the rewrite", R"({"rotation":"answerWithoutRewrite"})",
         "gatewayUnverified posts:1 changed:0 links:0 started:1 confirmed:0"},
        {"the gateway writes another token", R"({"rotation":"rewriteOther"})",
         "localStateChanged posts:1 changed:1 links:0 started:1 confirmed:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            const std::string before = w.token();
            const auto outcome = w.rotate(first);
            std::string line = outcomeName(outcome) + " posts:" + std::to_string(w.gateway->rotations())
                + " changed:" + std::to_string(w.token() != before) + " links:" + std::to_string(w.links())
                + " started:" + std::to_string(w.records(".pending.json"))
                + " confirmed:" + std::to_string(w.records(".json") - w.records(".pending.json"));
            if (outcome) {
                // The reported revision is the directory's, and the new token is the started one's.
                const auto snapshot = w.readiness.state.inspect();
                if (!snapshot || outcome->revision != snapshot->revision || outcome->rotationID != first
                    || outcome->hostID != test::sampleHost
                    || Rotation::digest(trimmed(w.token())) != w.startedDigest(1))
                    line += " (outcome differs)";
            }
            return line;
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// After a 200 without the rewrite, the same rotation id presents the very token it started with,
// and once committed a replay changes nothing and reaches no gateway.
TEST(OwnerRotationTest, RetriesPresentTheStartedTokenAndReplaysChangeNothing)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    const auto report = inWorld(R"({"rotation":"answerWithoutRewrite"})", [](World& w) {
        std::string out = outcomeName(w.rotate(first));
        const std::string expected = w.lastExpected;
        w.gateway->setFaults("");
        const auto committed = w.rotate(first, expected);
        out += " " + outcomeName(committed);
        out += Rotation::digest(trimmed(w.token())) == w.startedDigest(1) ? " same-token" : " other-token";
        const std::string token = w.token();
        const auto replayed = w.rotate(first, expected);
        out += " " + outcomeName(replayed);
        out += committed && replayed && *committed == *replayed ? " same-outcome" : " other-outcome";
        // The same id with the revision it produced is another request, not this rotation.
        out += " " + outcomeName(w.rotate(first, committed ? committed->revision : expected));
        out += " posts:" + std::to_string(w.gateway->rotations()) + " changed:" + std::to_string(w.token() != token)
            + " links:" + std::to_string(w.links()) + " started:" + std::to_string(w.records(".pending.json"));
        return out;
    });
    EXPECT_EQ(report, "gatewayUnverified ok same-token ok same-outcome localStateChanged posts:2 changed:0 links:1 started:1");
}

// A rotation only started blocks another id; sixteen commit, the seventeenth is refused.
TEST(OwnerRotationTest, AllowsSixteenRotationsPerLaunch)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    const auto report = inWorld("", [](World& w) {
        std::string out;
        for (int n = 1; n <= 17; ++n) {
            Uuid id = first;
            const auto text = first.upperText();
            id = *Uuid::parse(text.substr(0, 34) + (n < 10 ? "0" : "") + std::to_string(n));
            const auto outcome = w.rotate(id);
            if (!outcome || n > 15)
                out += std::to_string(n) + ":" + outcomeName(outcome) + " ";
        }
        out += "links:" + std::to_string(w.links()) + " posts:" + std::to_string(w.gateway->rotations());
        return out;
    });
    EXPECT_EQ(report, "16:ok 17:rotationLimit links:16 posts:16");
}

TEST(OwnerRotationTest, AnUnfinishedRotationBlocksAnother)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    const auto report = inWorld(R"({"rotation":"answerWithoutRewrite"})", [](World& w) {
        std::string out = outcomeName(w.rotate(first));
        out += " " + outcomeName(w.rotate(*Uuid::parse("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3CFF")));
        out += " posts:" + std::to_string(w.gateway->rotations());
        return out;
    });
    EXPECT_EQ(report, "gatewayUnverified responseUnconfirmed posts:1");
}

TEST(OwnerRotationTest, GeneratesDistinctLowerCaseTokens)
{
    const auto one = Rotation::generate();
    const auto two = Rotation::generate();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->size(), 64u);
    EXPECT_EQ(one->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*one, *two);
    EXPECT_EQ(Rotation::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Refusals before the start is journaled leave no record, no request and no token in memory.
TEST(OwnerRotationTest, NothingIsStartedWhenTheStartIsRefused)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    using Edit = std::function<void(Rotation::Dependencies&)>;
    struct Case {
        const char* label;
        Edit edit;
        std::string expected;
    };
    const auto fails = [](CompanionFailure failure) {
        return [failure] { return Rotation::Result<Rotation::Done>(Unexpected{Rotation::Error{failure}}); };
    };
    const Case cases[] = {
        {"a new token equal to the current one",
         [](Rotation::Dependencies& d) { d.generate = [] { return Rotation::Result<std::string>(test::tokenOf('7')); }; },
         "unavailable started:0 posts:0 held:0"},
        {"a malformed new token",
         [](Rotation::Dependencies& d) { d.generate = [] { return Rotation::Result<std::string>(test::tokenOf('G')); }; },
         "unavailable started:0 posts:0 held:0"},
        {"a transfer pending",
         [&](Rotation::Dependencies& d) { d.requireNoPendingTransfer = fails(CompanionFailure::responseUnconfirmed); },
         "responseUnconfirmed started:0 posts:0 held:0"},
        {"a chain that does not end at the token",
         [&](Rotation::Dependencies& d) { d.requireRotationSupport = fails(CompanionFailure::rotationUnsupported); },
         "rotationUnsupported started:0 posts:0 held:0"},
        {"the admission lock held elsewhere",
         [](Rotation::Dependencies& d) {
             d.exclusive = [](const std::function<Rotation::Result<Rotation::Done>()>&) {
                 return Rotation::Result<Rotation::Done>(Unexpected{Rotation::Error{CompanionFailure::unavailable}});
             };
         },
         "unavailable started:0 posts:0 held:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld("", [&](World& w) {
            const auto outcome = w.rotate(first, std::nullopt, c.edit);
            auto& values = Rotation::CommittedValues::shared();
            std::size_t held = 0;
            {
                const std::lock_guard guard(values.lock);
                held = values.values.count(first);
            }
            return outcomeName(outcome) + " started:" + std::to_string(w.records(".pending.json"))
                + " posts:" + std::to_string(w.gateway->rotations()) + " held:" + std::to_string(held);
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// The desk's request through a connection holding the agent's own rotation and recovery, as the
// listener gives them: the reply, and what the double, the token file and the chain show.
TEST(OwnerRotationTest, TheConnectionAnswersWithTheCommittedRotation)
{
    PELORIN_SKIP_WITHOUT_RUN_HOME();
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    struct Case {
        const char* label;
        std::string faults;
        std::string expected;
    };
    const Case cases[] = {
        {"a gateway that rewrites", "", "committed posts:1 links:1"},
        {"a 500 after the rewrite", R"({"rotation":"failAfterRewrite"})", "committed posts:1 links:1"},
        {"a 200 without the rewrite", R"({"rotation":"answerWithoutRewrite"})", "gatewayUnverified posts:1 links:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            const auto answer = w.ask(w.request(first), World::liveCredentials());
            return answer + " posts:" + std::to_string(w.gateway->rotations()) + " links:" + std::to_string(w.links());
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

} // namespace owner_rotation_test
} // namespace pelorin
