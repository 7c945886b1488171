#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerStop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace pelorin {
namespace launch_owner_stop_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Stop = LocalGatewayLaunchOwnerStop;
using test::JournalFixture;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using test::runOnSite;

const Uuid stopID = *Uuid::parse("5709C0DE-0000-4000-8000-000000000001");

// Whether the watcher saw `child` end within `bound`; says so, and how busy the computer was, if not.
::testing::AssertionResult endsWithin(const LocalGatewayChildProcess& child, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (child.result().isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::ifstream in("/proc/loadavg");
            std::string load;
            in >> load;
            return ::testing::AssertionFailure() << "the watcher had not seen child " << child.pid() << " end after "
                                                 << bound.count() << " s (load " << load << ")";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionSuccess();
}

// A stop that cannot be this launch's, or whose caller is no longer trusted, asks the owner for
// nothing; one of a launch never recorded here is held; leaving with no launch does nothing.
TEST(LocalGatewayLaunchOwnerStop, RefusesBeforeAskingTheOwnerAnythingAndLeavesWithoutALaunchAtOnce)
{
    JournalFixture f;
    const auto outcome = runOnSite(f, [&](LaunchOwnerWorld&, LaunchOwnerSiteDouble& site) {
        // The journal's root as its first use leaves it, with no launch in it.
        if (auto prepared = site.journal().prepare(); !prepared)
            return std::string("prepare: ") + std::string(failureName(prepared.error()));
        Stop stop(site);
        const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
        const Owner::StopRequest good{stopID, intent.operationID, test::digestText(intent)};
        struct Case {
            const char* what;
            Owner::StopRequest request;
            bool trusted;
        };
        const Case cases[] = {
            {"no stop id", {Uuid{}, good.originalOperationID, good.originalIntentDigest}, true},
            {"the stop named as its launch", {good.originalOperationID, good.originalOperationID,
                                              good.originalIntentDigest}, true},
            {"a short digest", {good.stopID, good.originalOperationID, "abc"}, true},
            {"an untrusted caller", good, false},
            {"a launch never recorded", good, true},
        };
        const auto step = LocalGatewayPackageSelection::beginStep();
        std::ostringstream out;
        for (const auto& c : cases) {
            const bool trusted = c.trusted;
            out << c.what << ": " << outcomeOf(stop.stop(c.request, [trusted] { return trusted; }, step)) << "\n";
        }
        out << "leaving: " << outcomeOf(stop.stopForLeaving()) << "\n";
        out << "asked: " << site.askedText() << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "no stop id: changed\n"
                              "the stop named as its launch: changed\n"
                              "a short digest: changed\n"
                              "an untrusted caller: untrusted\n"
                              "a launch never recorded: held\n"
                              "leaving: ok\n"
                              "asked: nothing\n");
}

// What follows the child's end is one step for its watcher and for the stop and the leaving agent
// that ended it; they differ only where someone answers for it. The operation answers with the
// first step that fails and ends what the child left even when the watcher wrote the exit; the
// watcher remembers an exit it cannot write, and leaves the rest of an exit an operation wrote to
// that operation.
TEST(LocalGatewayLaunchOwnerStop, TheChildsEndIsOneStepThatOnlyAnOperationAnswersFor)
{
    struct Case {
        const char* what;
        bool operation;  // else the child's watcher
        bool exited;
        bool written;  // the exit, before the step
        bool writeFails;
        bool restEnds;
        const char* expected;
    };
    const Case cases[] = {
        {"a stop, the exit to write", true, true, false, false, true,
         "ok | not wanted | close the copies; record the exit; without the turn | confirmed"},
        {"a stop, the watcher wrote the exit", true, true, true, false, true,
         "ok | not wanted | close the copies; without the turn | confirmed"},
        {"a stop whose write fails", true, true, false, true, true,
         "unavailable | not wanted | close the copies; record the exit | neither"},
        {"a stop whose child left something", true, true, false, false, false,
         "held | not wanted | close the copies; record the exit; without the turn | confirmed"},
        {"a stop, the child running", true, false, false, false, true, "held | nothing | nothing | neither"},
        {"the watcher, a stop wrote the exit", false, true, true, false, true,
         "ok | not wanted | close the copies | confirmed"},
        {"the watcher whose write fails", false, true, false, true, true,
         "unsafeStorage | not wanted | close the copies; record the exit; remember the exit unwritten | unconfirmed"},
    };
    const auto ended = test::spawnGatewayChild({.exitCode = 0});
    ASSERT_TRUE(endsWithin(*ended, std::chrono::seconds(30)));
    const auto running = test::spawnGatewayChild({});
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    for (const auto& c : cases) {
        LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
        LaunchOwnerSiteDouble site(world);
        Journal::OriginalInspection original;
        original.intent = launch.intent;
        original.records.attempt = launch.spawnAttempt;
        original.records.prepared = launch.childPrepared;
        const Uuid& operation = original.intent.operationID;
        site.childOperation = operation;
        site.child = c.exited ? ended : running;
        site.copies = Owner::HeldDescriptors{operation, [] {}, nullptr};
        if (c.written)
            site.confirmed.insert(operation);
        site.exitWriteFails = c.writeFails;
        site.deps.processes.end = [&](const Owner::ProcessSnapshot&, const Uuid&, std::optional<std::int32_t>) {
            return c.restEnds;
        };
        const auto result = site.childEnded(original.intent, c.operation ? &original : nullptr);
        const std::string exit = site.confirmed.contains(operation) ? "confirmed"
            : site.unconfirmed.contains(operation)                  ? "unconfirmed"
                                                                    : "neither";
        // The watcher reads the launch afresh: this world has no journal to read, so it ends nothing.
        EXPECT_EQ(outcomeOf(result) + " | " + (world.log.empty() ? "nothing" : world.log.front()) + " | "
                      + site.askedText() + " | " + exit,
                  c.expected)
            << c.what;
    }
    running->signalIfRunning(SIGKILL);
    EXPECT_TRUE(endsWithin(*running, std::chrono::seconds(30)));
}

} // namespace launch_owner_stop_unit_test
} // namespace pelorin
