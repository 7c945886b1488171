#include "LaunchOwnerCuts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin {
namespace launch_owner_retire_test {

using test::JournalFixture;
using test::cutKind;
using test::freshAgent;
using test::laidOut;
using test::lastStep;
using test::launchRuns;
using test::notedCrash;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;

const Uuid operation = *Uuid::parse("6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10");
const Uuid retirementID = *Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D");
const Owner::StillAuthorized trusted = [] { return true; };

std::string dispositionName(Journal::Retirement::Disposition disposition)
{
    return disposition == Journal::Retirement::Disposition::childExit ? "childExit" : "bootChange";
}

std::string describe(const Owner::Result<Owner::RetirementOutcome>& outcome)
{
    if (!outcome)
        return outcomeOf(outcome);
    return dispositionName(outcome->disposition) + (outcome->completed ? " completed" : "")
        + (outcome->launch.operationID ? " still launched" : " no launch");
}

std::string inspectionKind(const LocalGatewayState& state)
{
    const auto inspection = Journal(state).inspect();
    return inspection ? std::string(rawValue(inspection->kind())) : "error";
}

// A launch started and released in the fixture's home; its child ended and the exit recorded
// when `endIt`. Gives the intent's digest.
std::string launched(LaunchOwnerWorld& world, Owner& owner, bool endIt)
{
    const Owner::Request request{operation, world.selection()};
    const auto started = owner.start(request, trusted);
    if (!started || !started->intentDigest)
        return "start: " + outcomeOf(started);
    if (endIt) {
        world.endChild();
        // The owner's own child has gone: resume records its exit.
        if (auto resumed = owner.resume(request, trusted); !resumed)
            return "resume: " + outcomeOf(resumed);
    }
    return *started->intentDigest;
}

TEST(LaunchOwnerRetire, IsBusyWhileTheChildHoldsTheLifetimeLockThenArchivesAndReplays)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        LaunchOwnerWorld world(f.state());
        Owner owner(f.state(), world.dependencies());
        const std::string digest = launched(world, owner, false);
        std::ostringstream out;
        const Owner::RetirementRequest request{retirementID, operation, digest};
        out << describe(owner.retire(request, trusted)) << " " << inspectionKind(f.state()) << "\n";

        world.endChild();
        if (auto resumed = owner.resume({operation, world.selection()}, trusted); !resumed)
            return "resume: " + outcomeOf(resumed);
        const auto first = owner.retire(request, trusted);
        out << describe(first) << " " << inspectionKind(f.state()) << "\n";
        struct stat status {};
        out << "archived " << (::stat((world.statePath() + "/companion/launch/v1/archive/" + operation.upperText()).c_str(),
                                      &status) == 0)
            << " socket " << (::lstat(world.socketPath().c_str(), &status) == 0) << "\n";
        const auto again = owner.retire(request, trusted);
        out << "replay equal " << (first && again && *first == *again) << "\n";
        Owner::RetirementRequest other = request;
        other.retirementID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
        out << describe(owner.retire(other, trusted)) << "\n";
        Owner::RetirementRequest unknown = request;
        unknown.originalOperationID = *Uuid::parse("22222222-2222-4333-8444-555555555555");
        out << describe(owner.retire(unknown, trusted)) << "\n";
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "busy original\nchildExit completed no launch pristine\narchived 1 socket 0\n"
                              "replay equal 1\nchanged\nheld\n");
}

TEST(LaunchOwnerRetire, ALaunchFromBeforeARestartRetiresAsABootChange)
{
    JournalFixture f;
    laidOut(f);
    const auto outcome = f.run([&] {
        std::ostringstream out;
        std::string digest;
        {
            LaunchOwnerWorld world(f.state());
            Owner owner(f.state(), world.dependencies());
            digest = launched(world, owner, false);
            world.endChild();
        }
        // The agent of the next boot: no handle, no exit recorded, another boot session.
        LaunchOwnerWorld world(f.state());
        world.processes.clear();
        world.boot = *Uuid::parse("77777777-2222-4333-8444-555555555555");
        world.processes[::getpid()] = world.process(::getpid(), LaunchOwnerWorld::helper);
        Owner owner(f.state(), world.dependencies());
        const auto status = owner.inspect();
        out << "ready " << (status && status->retirement == Owner::RetirementAvailability::ready)
            << " by boot change " << (status && status->stoppedByBootChange) << "\n";
        out << describe(owner.retire({retirementID, operation, digest}, trusted)) << " "
            << inspectionKind(f.state()) << "\n";
        return out.str();
    });
    test::killSpawned(f.home());
    ASSERT_TRUE(outcome.returned()) << outcome.output;
    EXPECT_EQ(outcome.output, "ready 1 by boot change 1\nbootChange completed no launch pristine\n");
}

TEST(LaunchOwnerRetire, RefusesAMalformedRequestBeforeReadingTheJournal)
{
    const Uuid other = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    const std::string digest(64, 'a');
    const std::vector<Owner::RetirementRequest> cases = {
        {Uuid{}, operation, digest},
        {retirementID, Uuid{}, digest},
        {operation, operation, digest},
        {retirementID, other, std::string(63, 'a')},
        {retirementID, other, std::string(65, 'a')},
    };
    // No home at all: any read of the journal would fail otherwise.
    Owner owner(LocalGatewayState{"/nonexistent-home"}, Owner::Dependencies{});
    for (const auto& request : cases)
        EXPECT_EQ(describe(owner.retire(request, trusted)), "changed") << request.originalIntentDigest.size();
    EXPECT_EQ(describe(owner.retire({retirementID, other, digest}, [] { return false; })), "untrusted");
}

// Whether the crashed run got as far as publishing the intent.
bool admittedBefore(const JournalFixture& f)
{
    std::ifstream in(f.home() + "/steps");
    for (std::string line; std::getline(in, line);)
        if (line == "published(intent.json)")
            return true;
    return false;
}

std::size_t operationsIn(const JournalFixture& f)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator entry(f.home() + "/.tessary/vantra/companion/launch/v1/operations", error), end;
         !error && entry != end; entry.increment(error))
        ++count;
    return count;
}

const Uuid nextOperation = *Uuid::parse("3C2B1A09-8F7E-4D6C-9B5A-4F3E2D1C0B9A");
// The owner's road out of a cut start, tried in order as the desk would: the same start again;
// else the retirement of what is recorded and a start of another operation; else both after a
// restart of the computer. Names the first road that ends with one running launch.
std::string roadOut(JournalFixture& f)
{
    const auto replayed = f.run([&] {
        LaunchOwnerWorld world(f.state());
        freshAgent(world, false);
        Owner owner(f.state(), world.dependencies());
        return std::string(launchRuns(owner.start({operation, world.selection()}, trusted), operation) ? "replay" : "");
    });
    if (replayed.output == "replay")
        return "replay";
    for (const bool rebooted : {false, true}) {
        if (rebooted)
            test::killSpawned(f.home());
        const auto retired = f.run([&] {
            LaunchOwnerWorld world(f.state());
            freshAgent(world, rebooted);
            Owner owner(f.state(), world.dependencies());
            const auto inspection = Journal(f.state()).inspect();
            if (inspection && inspection->original()) {
                const auto digest = inspection->original()->intentDigest;
                if (!owner.retire({retirementID, operation, digest}, trusted))
                    return std::string();
            }
            return std::string(launchRuns(owner.start({nextOperation, world.selection()}, trusted), nextOperation)
                                   ? "ok"
                                   : "");
        });
        if (retired.output == "ok")
            return rebooted ? "reboot" : "retire";
    }
    return "stuck";
}

// The road out of a cut that a power cut made: every process gone and the computer restarted
// before the owner tries again. The same start again; else the retirement of what is recorded and
// a start of another operation.
std::string powerCutRoad(JournalFixture& f)
{
    test::killSpawned(f.home());
    const auto replayed = f.run([&] {
        LaunchOwnerWorld world(f.state());
        freshAgent(world, true);
        Owner owner(f.state(), world.dependencies());
        return std::string(launchRuns(owner.start({operation, world.selection()}, trusted), operation) ? "replay" : "");
    });
    if (replayed.output == "replay")
        return "replay";
    const auto retired = f.run([&] {
        LaunchOwnerWorld world(f.state());
        freshAgent(world, true);
        Owner owner(f.state(), world.dependencies());
        const auto status = owner.inspect();
        if (!status || !status->intentDigest || status->retirement != Owner::RetirementAvailability::ready
            || !status->stoppedByBootChange)
            return "not offered: " + outcomeOf(status);
        if (auto retirement = owner.retire({retirementID, operation, *status->intentDigest}, trusted); !retirement)
            return "retire: " + outcomeOf(retirement);
        return std::string(launchRuns(owner.start({nextOperation, world.selection()}, trusted), nextOperation) ? "ok" : "");
    });
    return retired.output == "ok" ? "retire" : "stuck (" + retired.output + ")";
}

// Ends the start at its n-th durable step, then follows the owner's road out as an agent started
// afresh would: every cut ends with one running launch, and its operation spawned once at most.
TEST(LaunchOwnerCrash, AStartKilledAtEveryStepReplaysToOneLaunchAndOneSpawnAtMost)
{
    // Each kind of cut and the road that gets the owner out of it. A spawn attempt recorded without
    // a child, and a child that ended with no agent to record its exit, are retired in the same
    // boot: nobody holds the launch's lifetime lock, which every process of it inherits.
    const std::map<std::string, std::string> roads = {
        {"unprepared", "replay"},     {"prepared", "replay"}, {"admission", "replay"},
        {"admitted", "replay"},       {"custody", "replay"},  {"attempt", "retire"},
        {"spawned", "replay"},        {"gated", "replay"},    {"exit recorded", "retire"},
        {"ended unrecorded", "retire"},
    };
    // After a power cut nothing of the launch runs: a launch recorded is retired for a new one.
    const std::map<std::string, std::string> afterPowerCut = {
        {"unprepared", "replay"}, {"prepared", "replay"},  {"admission", "retire"},
        {"admitted", "retire"},   {"custody", "retire"},   {"attempt", "retire"},
        {"spawned", "retire"},    {"gated", "retire"},     {"exit recorded", "retire"},
        {"ended unrecorded", "retire"},
    };
    std::map<std::string, int> cuts;
    int recovered = 0, beforeSpawn = 0, recoveredBeforeSpawn = 0, recoveredAfterPowerCut = 0, powerCuts = 0;
    bool finished = false;
    const auto cut = [](JournalFixture& f, int n) { return test::cutStart(f, n, operation); };
    finished = test::cutEveryStep(cut, [&](JournalFixture& f, int n) {
        const std::string kind = cutKind(f, operation);
        const bool admitted = admittedBefore(f);
        const std::string road = roadOut(f);
        const auto spawns = LaunchOwnerWorld::spawnedIn(f.home()).size();
        test::killSpawned(f.home());
        ++cuts[kind];
        const bool spawnedBefore = kind == "spawned" || kind == "gated" || kind == "exit recorded"
            || kind == "ended unrecorded";
        recovered += road != "stuck";
        beforeSpawn += !spawnedBefore;
        recoveredBeforeSpawn += !spawnedBefore && road != "stuck";
        ASSERT_TRUE(roads.contains(kind)) << kind;
        EXPECT_EQ(road, roads.at(kind)) << kind << " after " << lastStep(f);
        // One spawn for the cut launch at most; the road's own start of another operation adds one.
        EXPECT_LE(spawns, road == "replay" ? 1u : 2u) << kind << " after " << lastStep(f);
        if (admitted) {
            EXPECT_NE(kind, "admission") << lastStep(f);
        }
        EXPECT_LE(operationsIn(f), 1u) << lastStep(f);

        // The first cut of each kind again, and this time the computer restarts before anyone looks.
        if (cuts[kind] != 1)
            return;
        JournalFixture again;
        laidOut(again);
        ASSERT_EQ(cut(again, n).exitCode(), JournalFixture::crashExit);
        ASSERT_EQ(cutKind(again, operation), kind);
        const std::string powerCut = powerCutRoad(again);
        test::killSpawned(again.home());
        ++powerCuts;
        recoveredAfterPowerCut += powerCut == "replay" || powerCut == "retire";
        EXPECT_EQ(powerCut, afterPowerCut.at(kind)) << kind << " after " << lastStep(again);
    });
    EXPECT_TRUE(finished);
    std::string counted;
    for (const auto& [kind, count] : cuts)
        counted += kind + " " + std::to_string(count) + "; ";
    RecordProperty("cuts", counted);
    std::cout << "cuts that recover: " << recovered << " of " << (beforeSpawn + cuts["spawned"] + cuts["gated"] + cuts["exit recorded"] + cuts["ended unrecorded"])
              << " (before the spawn " << recoveredBeforeSpawn << " of " << beforeSpawn << "), after a power cut "
              << recoveredAfterPowerCut << " of " << powerCuts << "; " << counted << "\n";
}

TEST(LaunchOwnerCrash, ARetirementKilledAtEveryStepCompletesOnTheSameRequest)
{
    bool finished = false;
    for (int n = 1; n < 60 && !finished; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        JournalFixture f;
        laidOut(f);
        const auto ended = f.run([&] {
            LaunchOwnerWorld world(f.state());
            Owner owner(f.state(), world.dependencies());
            return launched(world, owner, true);
        });
        ASSERT_TRUE(ended.returned()) << ended.output;
        const Owner::RetirementRequest request{retirementID, operation, ended.output};
        // A fresh agent each time: no child handle, the ended child gone from the process table.
        const auto crashed = f.run([&] {
            LaunchOwnerWorld world(f.state());
            world.processes.erase(world.spawned().back());
            Owner owner(f.state(), world.dependencies(notedCrash(f, n)));
            return "finished " + describe(owner.retire(request, trusted));
        });
        if (crashed.returned()) {
            finished = true;
            EXPECT_EQ(crashed.output, "finished childExit completed no launch");
        } else {
            ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << crashed.output;
        }
        const auto replayed = f.run([&] {
            LaunchOwnerWorld world(f.state());
            world.processes.erase(world.spawned().back());
            Owner owner(f.state(), world.dependencies());
            const std::string retired = describe(owner.retire(request, trusted));
            return retired + " " + inspectionKind(f.state());
        });
        EXPECT_EQ(replayed.output, "childExit completed no launch pristine");
        EXPECT_EQ(LaunchOwnerWorld::spawnedIn(f.home()).size(), 1u);
        test::killSpawned(f.home());
    }
    EXPECT_TRUE(finished);
}

} // namespace launch_owner_retire_test
} // namespace pelorin
