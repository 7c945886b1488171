#include "LaunchOwnerCuts.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin {
namespace launch_owner_start_test {

using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::laidOut;
using test::outcomeOf;
using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;

const Uuid operation = *Uuid::parse("6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10");

std::string phaseName(Owner::Phase phase)
{
    switch (phase) {
    case Owner::Phase::available: return "available";
    case Owner::Phase::originalHeld: return "originalHeld";
    case Owner::Phase::preparing: return "preparing";
    case Owner::Phase::executionAdmitted: return "executionAdmitted";
    case Owner::Phase::stoppedObserved: return "stoppedObserved";
    }
    return "?";
}

std::string retirementName(Owner::RetirementAvailability availability)
{
    switch (availability) {
    case Owner::RetirementAvailability::unavailable: return "unavailable";
    case Owner::RetirementAvailability::ready: return "ready";
    case Owner::RetirementAvailability::pending: return "pending";
    }
    return "?";
}

std::string describe(const Owner::Result<Owner::Status>& status)
{
    if (!status)
        return outcomeOf(status);
    return phaseName(status->phase) + " " + retirementName(status->retirement)
        + (status->operationID ? " " + status->operationID->upperText() : std::string(" none"));
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "; ";
    return text;
}

const Owner::StillAuthorized trusted = [] { return true; };

TEST(LaunchOwnerStart, RecordsTheAttemptBeforeTheSpawnReleasesTheChildAndRepeatsAsAResume)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        Owner owner(f.state(), world.dependencies());
        const Owner::Request request{operation, world.selection()};
        std::ostringstream out;
        const auto first = owner.start(request, trusted);
        out << describe(first) << "\n" << joined(world.log) << "\n";
        const auto pid = world.spawned().empty() ? 0 : world.spawned().back();
        struct stat status {};
        out << "gate " << (::stat((world.operationPath(operation) + "/execution-gate.json").c_str(), &status) == 0)
            << "\n";

        world.log.clear();
        const auto again = owner.start(request, trusted);
        out << describe(again) << " spawns " << world.spawned().size() << "\n";

        Owner::Request other = request;
        other.expected.configSelectionDigest = std::string(64, '0');
        out << describe(owner.start(other, trusted)) << "\n";
        Owner::Request otherOperation = request;
        otherOperation.operationID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
        // Another operation while one is recorded: resume's refusal, never a second admission.
        out << describe(owner.start(otherOperation, trusted)) << " spawns " << world.spawned().size() << "\n";
        world.endChild();
        return out.str() + "child " + std::to_string(pid);
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    const std::string op = operation.upperText();
    const auto childLine = outcome.output.substr(outcome.output.rfind("child ") + 6);
    EXPECT_EQ(outcome.output, "executionAdmitted unavailable " + op + "\nspawn after its attempt; wanted by "
                                  + childLine + "; \ngate 1\nexecutionAdmitted unavailable " + op
                                  + " spawns 1\nchanged\nheld spawns 1\nchild " + childLine);
}

// Every operation is one step of the package check: all its package checks and its child check
// share one record, which goes when the operation returns; the next operation starts a new one.
TEST(LaunchOwnerStart, EachOperationIsOneStepOfThePackageCheck)
{
    using Package = LocalGatewayPackageSelection;
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        std::vector<std::weak_ptr<Package::VerifiedFiles>> steps;
        std::string used;
        const auto note = [&](const char* what, const Package::Step& step) {
            std::string name = "none";
            for (std::size_t i = 0; step && name == "none" && i < steps.size(); ++i)
                if (!steps[i].owner_before(step) && !step.owner_before(steps[i]))
                    name = std::string(1, static_cast<char>('a' + i));
            if (step && name == "none") {
                steps.push_back(step);
                name = std::string(1, static_cast<char>('a' + steps.size() - 1));
            }
            const std::string entry = std::string(" ") + what + ":" + name;
            if (used.find(entry) == std::string::npos)
                used += entry;
        };
        auto d = world.dependencies();
        d.package = [&, package = d.package](const Package::Step& step) {
            note("package", step);
            return package(step);
        };
        d.verifyChild = [&, verifyChild = d.verifyChild](const auto& child, const auto& selection,
                                                         const Package::Step& step) {
            note("child", step);
            return verifyChild(child, selection, step);
        };
        Owner owner(f.state(), d);
        const Owner::Request request{operation, world.selection()};
        std::ostringstream out;
        const auto operationDone = [&](const std::string& what, const std::string& result) {
            bool released = true;
            for (const auto& step : steps)
                released = released && step.expired();
            out << what << " " << result << ":" << used << (released ? " released" : " kept") << "\n";
            used.clear();
        };
        operationDone("start", describe(owner.start(request, trusted)));
        operationDone("inspect", describe(owner.inspect()));
        operationDone("start again", describe(owner.start(request, trusted)));
        world.endChild();
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    const std::string admitted = "executionAdmitted unavailable " + operation.upperText();
    EXPECT_EQ(outcome.output, "start " + admitted + ": package:a child:a released\ninspect " + admitted
                                  + ": package:b released\nstart again " + admitted + ": package:c released\n");
}

struct RefusalCase {
    const char* name;
    std::function<void(LaunchOwnerWorld&, Owner::Request&, bool& authorized)> change;
    const char* expected;
};

TEST(LaunchOwnerStart, RefusesBeforeWritingAnything)
{
    const std::vector<RefusalCase> cases = {
        {"an untrusted caller", [](auto&, auto&, bool& authorized) { authorized = false; }, "untrusted"},
        {"a transfer in charge", [](LaunchOwnerWorld& w, auto&, bool&) { w.transferBlocks = true; }, "held"},
        {"another host", [](auto&, Owner::Request& r, bool&) { r.expected.hostID[0] = '4'; }, "changed"},
        {"another revision", [](auto&, Owner::Request& r, bool&) { r.expected.revision[0] = 'd'; }, "changed"},
        {"another release", [](auto&, Owner::Request& r, bool&) { r.expected.packageRelease += "x"; }, "changed"},
        {"another package", [](auto&, Owner::Request& r, bool&) { r.expected.packageDigest[0] = 'b'; }, "changed"},
        {"another policy", [](auto&, Owner::Request& r, bool&) { r.expected.launchSelectionDigest[0] = 'c'; },
         "changed"},
        {"another configuration", [](auto&, Owner::Request& r, bool&) { r.expected.configSelectionDigest[0] ^= 1; },
         "changed"},
        {"the zero operation", [](auto&, Owner::Request& r, bool&) { r.operationID = Uuid{}; }, "changed"},
        {"not the package's helper",
         [](LaunchOwnerWorld& w, auto&, bool&) { w.processes[::getpid()].executablePath = "/tmp/agent"; },
         "untrusted"},
        {"a stale file at the socket path", [](LaunchOwnerWorld& w, auto&, bool&) { test::makeFile(w.socketPath()); },
         "unsafeLocalState"},
    };
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        std::string out;
        for (const auto& c : cases) {
            LaunchOwnerWorld world(f.state());
            Owner::Request request{operation, world.selection()};
            bool authorized = true;
            c.change(world, request, authorized);
            Owner owner(f.state(), world.dependencies());
            const auto started = owner.start(request, [&] { return authorized; });
            const auto inspection = Journal(f.state()).inspect();
            const bool nothing = inspection && (inspection->kind() == Journal::Inspection::Kind::missing
                                                || inspection->kind() == Journal::Inspection::Kind::pristine);
            out += std::string(c.name) + ": " + outcomeOf(started) + (nothing ? "" : " (launch written)")
                + (world.spawned().empty() ? "" : " (spawned)") + "\n";
        }
        return out;
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    std::string expected;
    for (const auto& c : cases)
        expected += std::string(c.name) + ": " + c.expected + "\n";
    EXPECT_EQ(outcome.output, expected);
}

// Nothing was spawned and nothing holds the lifetime lock: the launch shows as stopped, to retire.
TEST(LaunchOwnerStart, AChangeOfConfigurationBeforeTheSpawnLeavesTheAttemptNoChildAndALaunchToRetire)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        auto dependencies = world.dependencies();
        // The identity turns once the launch is admitted: the check inside the spawn sees it.
        const auto inspectState = dependencies.inspectState;
        int looks = 0;
        dependencies.inspectState = [&](const LocalGatewayState& state) {
            auto identity = inspectState(state);
            if (++looks > 1)
                identity->revision = std::string(64, '9');
            return identity;
        };
        Owner owner(f.state(), dependencies);
        const Owner::Request request{operation, world.selection()};
        std::ostringstream out;
        out << describe(owner.start(request, trusted)) << " spawns " << world.spawned().size() << "\n";
        struct stat status {};
        out << "attempt " << (::stat((world.operationPath(operation) + "/spawn-attempt.json").c_str(), &status) == 0)
            << "\n";
        // The same request later, with the identity as it was: a resume that never spawns.
        Owner later(f.state(), world.dependencies());
        out << describe(later.start(request, trusted)) << " spawns " << world.spawned().size() << " waited "
            << (world.now - 1'000'000'000'000) / 1'000'000 << "ms\n";
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "changed spawns 0\nattempt 1\nstoppedObserved ready " + operation.upperText()
                                  + " spawns 0 waited 8000ms\n");
}

// A child the agent could not get a pidfd of: ended at once, its exit recorded, so the launch is
// stopped and retirable in the same boot instead of running unwatched.
TEST(LaunchOwnerStart, AChildThatCannotBeWatchedIsEndedAndRecordedAsAFailedStart)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        auto dependencies = world.dependencies();
        pid_t pid = 0;
        dependencies.spawn = [&](const LocalGatewayPackageSelection::Selection&, const Uuid&, const LocalGatewayState&,
                                 int, int lifetime) -> Owner::Result<std::shared_ptr<LocalGatewayChildProcess>> {
            pid = ::fork();
            if (pid == 0) {
                ::dup2(lifetime, 4);
                for (;;)
                    ::pause();
            }
            world.processes[pid] = world.process(pid, LaunchOwnerWorld::helper);
            return LocalGatewayChildProcess::endUnwatched(pid);
        };
        Owner owner(f.state(), dependencies);
        const Owner::Request request{operation, world.selection()};
        std::ostringstream out;
        const auto started = owner.start(request, trusted);
        out << describe(started) << "\n";
        out << "alive " << (::kill(pid, 0) == 0) << "\n";
        struct stat status {};
        out << "exit " << (::stat((world.operationPath(operation) + "/child-exit.json").c_str(), &status) == 0)
            << "\n";
        world.processes.erase(pid);
        const auto retired = owner.retire({*Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D"), operation,
                                           started && started->intentDigest ? *started->intentDigest : ""},
                                          trusted);
        out << "retired " << outcomeOf(retired) << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "stoppedObserved ready " + operation.upperText() + "\nalive 0\nexit 1\nretired ok\n");
}

// While resume waits for a child that has not prepared, the owner's turn is free: an inspection
// runs inside that very wait, and the wait goes on afterwards.
TEST(LaunchOwnerResume, WaitsForTheChildWithoutHoldingTheOwnersTurn)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        auto dependencies = world.dependencies();
        std::mutex lock;
        std::condition_variable changed;
        bool sleeping = false, inspected = false;
        int sleeps = 0;
        dependencies.clock.sleep = [&](std::uint64_t nanoseconds) {
            world.now += nanoseconds;
            std::unique_lock guard(lock);
            if (++sleeps > 1)
                return;
            sleeping = true;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::seconds(20), [&] { return inspected; });
        };
        Owner owner(f.state(), dependencies);
        Owner::Result<Owner::Status> started = Unexpected{Owner::Error{Owner::Failure::unavailable}};
        std::thread starting([&] { started = owner.start({operation, world.selection()}, trusted); });
        std::ostringstream out;
        {
            std::unique_lock guard(lock);
            if (!changed.wait_for(guard, std::chrono::seconds(20), [&] { return sleeping; }))
                out << "resume never waited\n";
        }
        const auto status = owner.inspect();
        {
            const std::lock_guard guard(lock);
            inspected = true;
        }
        changed.notify_all();
        starting.join();
        out << "inspected " << describe(status) << " during sleep " << sleeps << "\n";
        out << "started " << describe(started) << "\n";
        world.endChild();
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    const std::string op = operation.upperText();
    EXPECT_EQ(outcome.output.substr(0, outcome.output.find(" during")), "inspected preparing unavailable " + op);
    EXPECT_NE(outcome.output.find("started "), std::string::npos) << outcome.output;
}

TEST(LaunchOwnerInspect, ReportsNoLaunchOnlyWithAVacantSocketPathAndTellsTheHelper)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        Owner owner(f.state(), world.dependencies());
        std::ostringstream out;
        out << describe(owner.inspect()) << " | " << joined(world.log) << "\n";
        world.log.clear();
        test::makeFile(world.socketPath());
        out << describe(owner.inspect()) << " | " << joined(world.log) << "\n";
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "available unavailable none | not wanted; \nunsafeLocalState | \n");
}

TEST(LaunchOwnerInitialize, ChecksTheCallerAndTheTransferBeforeThePackageThenPrepares)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        std::ostringstream out;
        const auto attempt = [&](bool authorized, bool blocks) {
            LaunchOwnerWorld world(f.state());
            world.transferBlocks = blocks;
            auto dependencies = world.dependencies();
            bool packageAsked = false;
            const auto package = dependencies.package;
            dependencies.package = [&](const LocalGatewayPackageSelection::Step& step) {
                packageAsked = true;
                return package(step);
            };
            Owner owner(f.state(), dependencies);
            const auto snapshot = owner.initialize(operation, [&] { return authorized; });
            out << outcomeOf(snapshot) << (snapshot && *snapshot == world.identity ? " identity" : "")
                << (packageAsked ? " package" : "") << "\n";
        };
        attempt(false, false);
        attempt(true, true);
        attempt(true, false);
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "untrusted\nheld\nok identity package\n");
}

// Over a held launch the owner settles its rotations first, for a caller still trusted; a
// failure of the settling ends the initialization before the setup runs.
TEST(LaunchOwnerInitialize, SettlesTheRotationsOfAHeldLaunchForATrustedCaller)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        std::ostringstream out;
        // `trustedAsks`: how many times the caller is trusted before it is gone.
        const auto attempt = [&](bool launched, int trustedAsks, bool settleFails) {
            LaunchOwnerWorld world(f.state());
            auto dependencies = world.dependencies();
            dependencies.initialization.settleIfCommitted = [&](const Journal::OriginalInspection& original,
                                                                const Owner::StillAuthorized&) -> Owner::Result<Owner::Done> {
                world.log.push_back("settle " + original.intent.operationID.upperText().substr(0, 8));
                if (settleFails)
                    return Unexpected{CompanionFailure::localStateChanged};
                return Owner::Done{};
            };
            dependencies.initialization.prepare = [&](const Uuid&, const Owner::StillAuthorized& stillAuthorized)
                -> Owner::Result<LocalGatewaySnapshot> {
                world.log.push_back("prepare");
                if (!stillAuthorized())
                    return Unexpected{CompanionFailure::unavailable};
                return world.identity;
            };
            Owner owner(f.state(), dependencies);
            if (launched && !owner.start(Owner::Request{operation, world.selection()}, trusted))
                out << "no launch ";
            world.log.clear();
            int asked = 0;
            const auto snapshot = owner.initialize(operation, [&] { return ++asked <= trustedAsks; });
            out << outcomeOf(snapshot) << " | " << joined(world.log) << "\n";
            if (launched)
                world.endChild();
        };
        attempt(false, 100, false);
        attempt(true, 100, false);
        attempt(true, 100, true);
        attempt(true, 2, false);
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "ok | prepare; \nok | settle 6F1C2A4E; prepare; \nlocalStateChanged | settle 6F1C2A4E; \n"
                              "unavailable | prepare; \n");
}

TEST(LaunchOwnerFailures, ReachTheClientUnderTheirProtocolNames)
{
    struct Case {
        Owner::Error error;
        CompanionFailure expected;
    };
    const std::vector<Case> cases = {
        {Owner::Failure::changed, CompanionFailure::localStateChanged},
        {Owner::Failure::held, CompanionFailure::responseUnconfirmed},
        {Owner::Failure::untrusted, CompanionFailure::untrustedPeer},
        {Owner::Failure::unavailable, CompanionFailure::unavailable},
        {Owner::Failure::notOwned, CompanionFailure::stopNotOwned},
        {CompanionFailure::unsafeLocalState, CompanionFailure::unsafeLocalState},
        {Journal::Failure::busy, CompanionFailure::unavailable},
        {LocalGatewayLifetimeLock::Failure::busy, CompanionFailure::unavailable},
        // An install without its gateway package is missing a part of its setup; other package
        // faults are not the owner's to repair.
        {LocalGatewayPackageSelection::Failure::missing, CompanionFailure::setupMissing},
        {LocalGatewayPackageSelection::Failure::unsafePath, CompanionFailure::unavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(companionFailure(c.error), c.expected) << test::errorName(c.error);
}

TEST(LaunchOwnerRequest, TravelsAsJsonWithTheSelectionNestedAndUnknownKeysIgnored)
{
    const Owner::Request request{operation, {"h", "r", "p", "d", "l", "c"}};
    auto json = wire::encodeRecord(request);
    EXPECT_EQ(json["operationID"], operation.upperText());
    EXPECT_EQ(json["expected"]["configSelectionDigest"], "c");
    json["expected"]["later"] = 1;
    EXPECT_EQ(wire::decodeRecord<Owner::Request>(json), request);
    json["expected"].erase("revision");
    EXPECT_ANY_THROW(wire::decodeRecord<Owner::Request>(json));
}

} // namespace launch_owner_start_test
} // namespace pelorin
