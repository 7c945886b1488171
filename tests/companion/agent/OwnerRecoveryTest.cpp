// Rotations cut off at every point that matters, and what the next request, the recovery alone and
// the launch owner's settling make of them. The world is the package double's (OwnerRotationWorld.h);
// an agent killed mid-rotation is a forked process of the fixture's user that ends there, so the
// next agent is the fixture's own process, which never saw the token.

#include "JournalLaunchPaths.h"
#include "OwnerRotationWorld.h"

#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {
namespace owner_recovery_test {

using namespace test::rotation_world;
using test::JournalFixture;
using test::slurp;
using Identity = LocalGatewayProcessIdentity;
using Record = Journal::CredentialRotation;
using Link = std::function<Rotation::Result<Rotation::Done>(const Record&)>;

// A second rotation id beside the world's `first`. Some cases ask for it although no record
// carries it, others rotate under it after `first`, so its token and records can be told from
// those of `first`.
const Uuid second = *Uuid::parse("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3CFF");
// The exit status that stands for the planned kill. It differs from the 0 with which a child
// leaves when its body returns or throws, so a rotation that never reached its kill point is not
// taken for one that was cut off.
constexpr int killed = 87;

const auto always = [] { return true; };

// Runs `body` as an agent of its own that the kill point ends; whether it ended there.
bool killedAgent(const std::function<void()>& body)
{
    // The child works on a copy of this process's memory. A token it puts into the shared values
    // store is gone with it, and the parent goes on with what the child left outside its memory:
    // the files and the gateway's count of requests.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An exception must not leave the child's branch, or the child would run on as a second
        // copy of the test program. Swallowed here, it ends in status 0, which the parent reports
        // as "not killed".
        try {
            body();
        } catch (...) {
        }
        ::_exit(0);
    }
    // The zero start value matters when waitpid fails with something other than EINTR: the loop
    // ends, status 0 reads as a normal exit with code 0, and the function answers false.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Both halves are needed: a child ended by a signal has no exit code to compare and counts as
    // not killed at the point, just like one that ran to its end.
    return WIFEXITED(status) && WEXITSTATUS(status) == killed;
}

// The agent's credentials with the process ended at one point of the rotation.
enum class Kill { beforeTheStart, afterThePost, afterTheLink };

// Takes the live credentials and replaces one hook per kill point, so everything up to the cut is
// the real rotation. Use the result only inside killedAgent: the replaced hooks end the calling
// process.
LocalOwnerCredentials killedAt(Kill kill)
{
    auto credentials = World::liveCredentials();
    switch (kill) {
    case Kill::beforeTheStart:
        credentials.rotationDependencies = [](const LocalGatewayState& state, const Rotation::StillAuthorized& sa) {
            auto d = Rotation::Dependencies::live(state, sa);
            // The replacement ends the process without calling the function it is given, so
            // nothing of the exclusive part happens. The case with the ended launch shows it:
            // posts:0 and started:0 after the kill.
            d.exclusive = [](const std::function<Rotation::Result<Rotation::Done>()>&) -> Rotation::Result<Rotation::Done> {
                ::_exit(killed);
            };
            return d;
        };
        break;
    case Kill::afterThePost:
        credentials.perform = [](const Rotation& rotation, const CompanionRotationRequest& request,
                                 const Rotation::StillAuthorized& sa) {
            // The rotation arrives as const, so the wrapped call goes into a copy, and that copy
            // is what the real perform below runs.
            Rotation cut = rotation;
            // The original call runs first and its answer is dropped, so the gateway has had the
            // request while the agent has recorded nothing about the answer. The original is
            // captured by value because cut.rotate itself is being overwritten.
            cut.rotate = [inner = rotation.rotate](std::string_view presented,
                                                   std::string_view replacement) -> Rotation::Result<Rotation::Done> {
                (void)inner(presented, replacement);
                ::_exit(killed);
            };
            return Rotation::perform(cut, request, sa);
        };
        break;
    case Kill::afterTheLink:
        credentials.rotationDependencies = [](const LocalGatewayState& state, const Rotation::StillAuthorized& sa) {
            auto d = Rotation::Dependencies::live(state, sa);
            // The capture copies the real function before the assignment replaces it, so the
            // wrapper does not call itself. The chain is written, then the process ends before the
            // caller sees the result, which leaves a link without a confirmation.
            d.recordInitialization = [link = d.recordInitialization](const Record& confirmed) -> Rotation::Result<Rotation::Done> {
                (void)link(confirmed);
                ::_exit(killed);
            };
            return d;
        };
        break;
    }
    return credentials;
}

// A process identity whose boot reads as given; nothing: the boot cannot be read.
std::shared_ptr<const Identity> bootReading(std::optional<std::string> boot)
{
    // Starts from the readers of a default identity and replaces the boot reader alone, so the
    // other readings stay those of the running system.
    auto readers = Identity().readers;
    // With a text the reader succeeds with it; with nothing it fails with EIO. The two must stay
    // apart, because another boot proves the launch ended and an unreadable one proves nothing.
    readers.boot = [boot]() {
        return boot ? Identity::Read<std::string>::value(*boot) : Identity::Read<std::string>::failure(EIO);
    };
    return std::make_shared<const Identity>(readers);
}

// Live credentials whose recovery sees the given boot. Only the recovery hook changes, and its
// lambda shares ownership of the identity, so the identity lives as long as any copy of the
// credentials.
LocalOwnerCredentials booted(std::optional<std::string> boot)
{
    auto credentials = World::liveCredentials();
    credentials.recovery = [identity = bootReading(std::move(boot))](const LocalGatewayState& state,
                                                                    const Rotation::StillAuthorized& sa) {
        return Rotation::Recovery::observing(state, sa, identity);
    };
    return credentials;
}

// The numbers come from different places: the posts are the gateway's own count, the rest is what
// the world finds recorded. After retireLaunch the cases expect started:0 and confirmed:0 while
// posts:1 stays, so a zero there does not mean that no rotation ran.
std::string counts(World& w)
{
    return "posts:" + std::to_string(w.gateway->rotations()) + " links:" + std::to_string(w.links())
        + " started:" + std::to_string(w.started()) + " confirmed:" + std::to_string(w.confirmed());
}

// The agent killed mid-rotation; then, after what happens to the launch meanwhile, the same
// request twice from the next agent. Per rotation id: one request to the gateway at most, one
// token change, one link and one confirmation.
TEST(OwnerRecovery, TheNextAgentFinishesOrRefusesARotationCutOff)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    // What becomes of the launch between the kill and the next request. The recorded exit is made
    // in the world; the two boot values instead change the credentials with which the next agent
    // asks.
    enum class Meanwhile { nothing, childExited, otherBoot, bootUnreadable };
    struct Case {
        const char* label;
        std::string faults;
        Kill kill;
        Meanwhile meanwhile;
        std::string expected;
    };
    // With this fault the gateway counts the request and leaves the token as it was, so a case
    // shows posts:1 together with changed:0.
    const std::string notTaken = R"({"rotation":"answerWithoutRewrite"})";
    // The four cases with a post not taken differ only in what is known of the launch. A running
    // launch or an unreadable boot gives gatewayUnverified, since the launch may still be alive; a
    // recorded exit or another boot gives rotationNotStarted. The expected text holds both
    // answers, then the change of the token, then the counts.
    const Case cases[] = {
        {"before the start, the launch running: a new rotation", "", Kill::beforeTheStart, Meanwhile::nothing,
         "committed committed changed:1 posts:1 links:1 started:1 confirmed:1"},
        {"before the start, the launch ended", "", Kill::beforeTheStart, Meanwhile::childExited,
         "rotationNotStarted rotationNotStarted changed:0 posts:0 links:0 started:0 confirmed:0"},
        {"after the post the gateway took, the launch running", "", Kill::afterThePost, Meanwhile::nothing,
         "committed committed changed:1 posts:1 links:1 started:1 confirmed:1"},
        {"after the post the gateway took, the launch ended", "", Kill::afterThePost, Meanwhile::childExited,
         "committed committed changed:1 posts:1 links:1 started:1 confirmed:1"},
        {"after a post not taken, the launch running", notTaken, Kill::afterThePost, Meanwhile::nothing,
         "gatewayUnverified gatewayUnverified changed:0 posts:1 links:0 started:1 confirmed:0"},
        {"after a post not taken, the child's exit recorded", notTaken, Kill::afterThePost, Meanwhile::childExited,
         "rotationNotStarted rotationNotStarted changed:0 posts:1 links:0 started:1 confirmed:0"},
        {"after a post not taken, the machine booted since", notTaken, Kill::afterThePost, Meanwhile::otherBoot,
         "rotationNotStarted rotationNotStarted changed:0 posts:1 links:0 started:1 confirmed:0"},
        {"after a post not taken, the boot unreadable", notTaken, Kill::afterThePost, Meanwhile::bootUnreadable,
         "gatewayUnverified gatewayUnverified changed:0 posts:1 links:0 started:1 confirmed:0"},
        {"between the link and the confirmation, the launch running", "", Kill::afterTheLink, Meanwhile::nothing,
         "committed committed changed:1 posts:1 links:1 started:1 confirmed:1"},
        {"between the link and the confirmation, the launch ended", "", Kill::afterTheLink, Meanwhile::childExited,
         "committed committed changed:1 posts:1 links:1 started:1 confirmed:1"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            // Read before the fork, as the child may already change the token. The request is
            // built here too, so the killed agent and the next one ask with the same id and the
            // same expected revision.
            const std::string before = w.token();
            const auto request = w.request(first);
            // The child's answer cannot come back and is dropped; what counts is that it ended at
            // the kill point. Otherwise the case stops here, since the rest would examine an uncut
            // rotation.
            if (!killedAgent([&] { (void)w.ask(request, killedAt(c.kill)); }))
                return std::string("not killed");
            // Empty for a cut before the link, filled for a cut after it. Only the filled case is
            // compared below, because in the others the next agent writes the link for the first
            // time.
            const std::string chainAfterKill = slurp(w.paths.chain());

            auto credentials = World::liveCredentials();
            switch (c.meanwhile) {
            case Meanwhile::nothing: break;
            case Meanwhile::childExited: w.recordChildExit(); break;
            case Meanwhile::otherBoot: credentials = booted("0B5E55ED-0000-4000-8000-000000000001"); break;
            case Meanwhile::bootUnreadable: credentials = booted(std::nullopt); break;
            }
            std::string out = w.ask(request, credentials);
            // The second request uses the same credentials and must get the same answer, while the
            // counts taken afterwards must not have grown through it.
            out += " " + w.ask(request, credentials);
            out += " changed:" + std::to_string(w.token() != before) + " " + counts(w);
            // A link made before the cut is never written again.
            if (!chainAfterKill.empty() && slurp(w.paths.chain()) != chainAfterKill)
                out += " relinked";
            // A confirmation has to belong to the token now in the file. The file's text is
            // trimmed before hashing because the digest recorded at the start is that of the bare
            // token.
            if (w.confirmed() == 1 && Rotation::digest(trimmed(w.token())) != w.startedDigest(1))
                out += " (token not the started one)";
            return out;
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// The recovery alone, as the handler runs it after a rotation failed otherwise than by a definite
// refusal, in the agent that started the rotation.
TEST(OwnerRecovery, TheRecoveryAnswersFromTheJournalTheTokenFileAndTheChain)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    using Request = CompanionRotationRequest;
    // When the caller stops being authorized: not at all, before the recovery begins, or in the
    // middle of it, right after the look into the chain.
    enum class Caller { kept, gone, goneAfterTheLookup };
    struct Case {
        const char* label;
        std::string faults;
        // Runs what comes before the recovery; the request it is asked.
        std::function<Request(World&)> arrange;
        // The world's tokens are compared through "held" because a token kept for an unfinished
        // rotation must stay as long as the outcome is open: gatewayUnverified goes with held:1,
        // while ok and a rotationNotStarted for `first` go with held:0.
        std::string expected;  // with the rotation counts and whether `first`'s token is held
        Caller caller = Caller::kept;
    };
    const std::string notTaken = R"({"rotation":"answerWithoutRewrite"})";
    // The first rotation tried once; the request as the desk sent it.
    const auto tried = [](World& w) {
        (void)w.rotate(first);
        // A committed rotation has moved the state to a new revision. Repeating the request
        // therefore needs the revision that was sent the first time; one built from the present
        // state would be a different request.
        return w.request(first, w.lastExpected);
    };
    const Case cases[] = {
        {"a confirmed rotation: the first answer again", "", tried, "ok posts:1 links:1 started:1 confirmed:1 held:0"},
        {"a started rotation whose token file already holds the new token", notTaken,
         [](World& w) {
             (void)w.rotate(first);
             // The token is taken from the store of this process, where the unfinished rotation
             // left it, and written to the token file. This is the state after a gateway took the
             // token although its answer did not show it, so the recovery can add the link and the
             // confirmation: links:1 confirmed:1.
             auto& values = Rotation::CommittedValues::shared();
             const std::lock_guard guard(values.lock);
             test::replaceToken(w.paths, values.values.at(first));
             return w.request(first, w.lastExpected);
         },
         "ok posts:1 links:1 started:1 confirmed:1 held:0"},
        {"a started rotation not applied, the launch running", notTaken, tried,
         "gatewayUnverified posts:1 links:0 started:1 confirmed:0 held:1"},
        {"a started rotation not applied, the launch ended", notTaken,
         [](World& w) {
             (void)w.rotate(first);
             // The token file is unchanged and the launch can no longer take the token, so the
             // answer turns from gatewayUnverified into rotationNotStarted and the held token is
             // dropped.
             w.recordChildExit();
             return w.request(first, w.lastExpected);
         },
         "rotationNotStarted posts:1 links:0 started:1 confirmed:0 held:0"},
        {"a started rotation with another token file since", notTaken,
         [](World& w) {
             (void)w.rotate(first);
             // This token is neither the old one nor the one the rotation started with, so the
             // file proves neither outcome. The answer is localStateChanged, the record stays
             // unconfirmed and the token stays held.
             test::replaceToken(w.paths, test::tokenOf('3'));
             return w.request(first, w.lastExpected);
         },
         "localStateChanged posts:1 links:0 started:1 confirmed:0 held:1"},
        {"a known rotation asked with another revision", "",
         [](World& w) {
             (void)w.rotate(first);
             // The id is known and its rotation confirmed, yet the revision is not the one it was
             // asked with. The id alone must not bring back the first answer.
             return w.request(first, std::string(64, 'c'));
         },
         "localStateChanged posts:1 links:1 started:1 confirmed:1 held:0"},
        {"a known rotation asked for another host", "",
         [](World& w) {
             (void)w.rotate(first);
             auto request = w.request(first, w.lastExpected);
             request.expectedHostID = std::string(test::ReadinessWorld::hostID);
             return request;
         },
         "localStateChanged posts:1 links:1 started:1 confirmed:1 held:0"},
        {"an id no record carries, the state at the expected revision", notTaken,
         [](World& w) {
             (void)w.rotate(first);
             // The gateway did not take the first token, so the state is still at lastExpected. An
             // unknown id at the present revision can be answered definitely, and the token of
             // `first` is left alone: held:1.
             return w.request(second, w.lastExpected);
         },
         "rotationNotStarted posts:1 links:0 started:1 confirmed:0 held:1"},
        {"an id no record carries, the state moved on", "",
         [](World& w) {
             (void)w.rotate(first);
             // Here the first rotation was committed and the state has left lastExpected. The same
             // unknown id now gets localStateChanged instead of rotationNotStarted.
             return w.request(second, w.lastExpected);
         },
         "localStateChanged posts:1 links:1 started:1 confirmed:1 held:0"},
        {"the launch retired after the commit, the chain at the state's revision", "",
         [](World& w) {
             (void)w.rotate(first);
             // With the launch retired the journal no longer shows the rotation, as started:0
             // confirmed:0 says, so the answer has to come from the chain. It is ok because the
             // chain's revision is still the state's.
             w.retireLaunch();
             return w.request(first, w.lastExpected);
         },
         "ok posts:1 links:1 started:0 confirmed:0 held:0"},
        {"the launch retired after the commit, another token since", "",
         [](World& w) {
             (void)w.rotate(first);
             w.retireLaunch();
             // The chain still names the rotation, but the token file has moved past it, so the
             // linked outcome no longer describes the state and is not given again.
             test::replaceToken(w.paths, test::tokenOf('3'));
             return w.request(first, w.lastExpected);
         },
         "localStateChanged posts:1 links:1 started:0 confirmed:0 held:0"},
        {"the launch retired after the commit, the caller gone on the chain's road", "",
         [](World& w) {
             (void)w.rotate(first);
             w.retireLaunch();
             return w.request(first, w.lastExpected);
         },
         "localStateChanged posts:1 links:1 started:0 confirmed:0 held:0", Caller::goneAfterTheLookup},
        {"the launch retired without the token taken", notTaken,
         [](World& w) {
             (void)w.rotate(first);
             // The gateway never took the token, so there is no link either. With neither a record
             // nor a link the recovery answers rotationNotStarted, where the retired launch with a
             // link answers ok.
             w.retireLaunch();
             return w.request(first, w.lastExpected);
         },
         "rotationNotStarted posts:1 links:0 started:0 confirmed:0 held:0"},
        {"the caller gone", "", tried, "untrustedPeer posts:1 links:1 started:1 confirmed:1 held:0", Caller::gone},
        {"a request that does not validate", "",
         [](World& w) {
             auto request = w.request(first);
             // The all-zero id makes the request invalid before anything is looked up; the counts
             // stay at zero because this case runs no rotation beforehand.
             request.rotationID = Uuid{};
             return request;
         },
         "invalidRequest posts:0 links:0 started:0 confirmed:0 held:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            const auto request = c.arrange(w);
            const auto& state = w.readiness.state;
            bool authorized = c.caller != Caller::gone;
            // Reads the variable by reference on each call, so the wrapper below can withdraw the
            // authorization while the recovery is already running.
            const Rotation::StillAuthorized stillAuthorized = [&] { return authorized; };
            auto recovery = Rotation::Recovery::live(state, stillAuthorized);
            if (c.caller == Caller::goneAfterTheLookup)
                recovery.linkedRotation = [&, inner = recovery.linkedRotation](const Request& r) {
                    auto found = inner(r);
                    authorized = false;
                    return found;
                };
            const auto outcome = Rotation::recover(request, state, recovery, stillAuthorized);
            std::string out = outcomeName(outcome);
            if (outcome) {
                // An ok must describe the state as it is now: revision and host are compared with
                // a fresh inspection and the id with the request, so an answer left over from an
                // earlier state shows up in the report.
                const auto now = state.inspect();
                if (!now || outcome->revision != now->revision || outcome->hostID != now->hostID
                    || outcome->rotationID != request.rotationID)
                    out += " (outcome differs from the state)";
            }
            return out + " " + counts(w) + " held:" + std::to_string(World::held(first));
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// Copies the token out under the store's lock. The rotation must still be unfinished: `at` throws
// when no token is held for the id, as is the case after a commit.
std::string heldToken(const Uuid& rotationID)
{
    auto& values = Rotation::CommittedValues::shared();
    const std::lock_guard guard(values.lock);
    return values.values.at(rotationID);
}

// The launch owner's settling before it initializes over a held launch or retires one: the
// newest confirmation linked again, an unfinished rotation committed only when the token file
// holds its token.
TEST(OwnerRecovery, TheLaunchOwnerSettlesOnlyWhatTheTokenFileShows)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    const std::string notTaken = R"({"rotation":"answerWithoutRewrite"})";
    struct Case {
        const char* label;
        // Runs in a world that starts without faults, because some cases need one rotation to
        // succeed before the gateway stops taking tokens.
        std::function<void(World&)> arrange;
        std::string expected;  // the answer, the journal, counts, tokens held for the two ids
        // The first link (the relink of the newest confirmation) sees the gateway take the next
        // token meanwhile, then fails as the real link does, or with this failure.
        bool takenDuringTheRelink = false;
        // Without a value the real link runs against the token just replaced and fails by itself;
        // with a value that failure is returned and the real link is not called. It is read only
        // when takenDuringTheRelink is set.
        std::optional<CompanionFailure> relinkFails = std::nullopt;
        bool authorized = true;
        // Calls the settling through the launch owner's own dependencies instead of directly. The
        // test's link function is then not involved, so such a case cannot report a relink.
        bool throughTheOwner = false;
    };
    const auto unfinished = [&](World& w) {
        w.gateway->setFaults(notTaken);
        (void)w.rotate(first);
    };
    // Leaves the rotation unfinished in the journal, then writes its held token to the token file,
    // as if the gateway had taken it after all.
    const auto applied = [&](World& w) {
        unfinished(w);
        test::replaceToken(w.paths, heldToken(first));
    };
    // The first rotation committed, the second only started.
    const auto committedThenStarted = [&](World& w) {
        (void)w.rotate(first);
        // The fault is set only now, so `first` is committed with link and confirmation, while
        // `second` is started and its token stays held.
        w.gateway->setFaults(notTaken);
        (void)w.rotate(second);
    };
    // The relink cases show which failures the settling passes over. After localStateChanged,
    // setupMissing or unsafeLocalState it goes on and commits the second rotation, giving links:2
    // confirmed:2 held:0,0. After unavailable it stops with that failure, and the second stays
    // open with links:1 confirmed:1 held:0,1.
    const Case cases[] = {
        {"no rotation", [](World&) {}, "ok journal:same posts:0 links:0 started:0 confirmed:0 held:0,0"},
        {"an unfinished rotation not applied", unfinished,
         "ok journal:same posts:1 links:0 started:1 confirmed:0 held:1,0"},
        {"an unfinished rotation applied", applied, "ok journal:changed posts:1 links:1 started:1 confirmed:1 held:0,0"},
        {"a confirmed rotation whose link was lost",
         [](World& w) {
             (void)w.rotate(first);
             // The confirmation stays in the journal and only the chain file goes. The settling
             // writes the link again, hence links:1, without touching the records, hence
             // journal:same.
             std::filesystem::remove(w.paths.chain());
         },
         "ok journal:same posts:1 links:1 started:1 confirmed:1 held:0,0"},
        {"a confirmed rotation, then one not applied", committedThenStarted,
         "ok journal:same posts:2 links:1 started:2 confirmed:1 held:0,1"},
        {"the relink meets the next token, taken meanwhile", committedThenStarted,
         "ok relink:localStateChanged journal:changed posts:2 links:2 started:2 confirmed:2 held:0,0", true},
        {"the relink fails setupMissing", committedThenStarted,
         "ok relink:setupMissing journal:changed posts:2 links:2 started:2 confirmed:2 held:0,0", true,
         CompanionFailure::setupMissing},
        {"the relink fails unsafeLocalState", committedThenStarted,
         "ok relink:unsafeLocalState journal:changed posts:2 links:2 started:2 confirmed:2 held:0,0", true,
         CompanionFailure::unsafeLocalState},
        {"the relink fails otherwise", committedThenStarted,
         "unavailable relink:unavailable journal:same posts:2 links:1 started:2 confirmed:1 held:0,1", true,
         CompanionFailure::unavailable},
        {"the caller gone", applied, "untrustedPeer journal:same posts:1 links:0 started:1 confirmed:0 held:1,0", false,
         std::nullopt, false},
        {"through the launch owner's live parts", applied,
         "ok journal:changed posts:1 links:1 started:1 confirmed:1 held:0,0", false, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const auto report = inWorld("", [&](World& w) {
            c.arrange(w);
            const auto& state = w.readiness.state;
            const auto tree = [&] { return test::recordTree(w.readiness.root, w.readiness.launch.intent); };
            // Taken after the arrangement, so "journal:changed" can only come from the settling
            // itself.
            const std::string before = tree();
            const auto inspection = Journal(state).inspect();
            if (!inspection || !inspection->original())
                return std::string("no launch");
            const Rotation::StillAuthorized stillAuthorized = [&] { return c.authorized; };

            std::string relink;
            int links = 0;
            const Link link = [&](const Record& confirmed) -> Rotation::Result<Rotation::Done> {
                // The counter lets only the first call through to the staged failure. For the
                // first call links is 0 and the code below runs; for the second it is 1 and the
                // real link is made, which is how the second rotation gets committed in the same
                // settling.
                if (!c.takenDuringTheRelink || links++ > 0)
                    return Rotation::link(confirmed, state, stillAuthorized);
                // The token file changes before the link is tried. The settling then finds the
                // second token in the file when it reaches the unfinished rotation, whatever
                // became of the relink.
                test::replaceToken(w.paths, heldToken(second));
                auto result = c.relinkFails ? Rotation::Result<Rotation::Done>(Unexpected{Rotation::Error{*c.relinkFails}})
                                            : Rotation::link(confirmed, state, stillAuthorized);
                relink = " relink:" + test::outcomeName(result);
                return result;
            };
            std::string out;
            if (c.throughTheOwner) {
                // The function is copied out of the temporary dependencies, so it can be called
                // after they are gone. Its errors are turned into the same names that the direct
                // call reports.
                const auto settle = LocalGatewayLaunchOwnerLive::dependencies(state, {}).initialization.settleIfCommitted;
                const auto settled = settle(*inspection->original(), stillAuthorized);
                out = settled ? "ok" : std::string(wireName(companionFailure(settled.error())));
            } else {
                out = test::outcomeName(Rotation::settleIfCommitted(*inspection->original(), state, stillAuthorized, link,
                                                                    Rotation::CommittedValues::shared()));
            }
            return out + relink + " journal:" + (tree() == before ? "same " : "changed ") + counts(w)
                + " held:" + std::to_string(World::held(first)) + "," + std::to_string(World::held(second));
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// The launch owner drops the token of an unfinished rotation when it retires the launch.
TEST(OwnerRecovery, TheLaunchOwnerForgetsAnUnfinishedRotationsToken)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    const auto report = inWorld(R"({"rotation":"answerWithoutRewrite"})", [](World& w) {
        (void)w.rotate(first);
        // Nothing was rotated under this id; the token is put there only to show that forgetting
        // goes by id and does not empty the store.
        Rotation::CommittedValues::shared().store(second, test::tokenOf('4'));
        std::string out = "held:" + std::to_string(World::held(first));
        LocalGatewayLaunchOwnerLive::dependencies(w.readiness.state, {}).initialization.forgetCommittedValue(first);
        return out + " then:" + std::to_string(World::held(first)) + " other:" + std::to_string(World::held(second));
    });
    EXPECT_EQ(report, "held:1 then:0 other:1");
}

} // namespace owner_recovery_test
} // namespace pelorin
