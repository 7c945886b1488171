// The road table of a start. Each row is a place where the start stopped: each of its flushes and
// checkpoints (the row named by what the cut left on disk), and the ends a start meets without a
// crash: a spawn the system refused, a desk that hung up at the last check before the spawn, an
// agent that left for a new install while its gateway ran, one that left while the child it had
// just spawned had not prepared (the desk gone at the check after the spawn), a child that could
// not be watched.
// Each column is what changed before the owner acts again: nothing; the desk was updated (a new
// package); the desk lost its saved request; a logout and a login (another audit session, the
// old session's processes ended); a restart of the computer. Each cell follows the road out as
// the desk takes it: the saved request again (a resume when the agent names its launch, else a
// start), or, without one, the running gateway verified; else the retirement the status offers
// and a new start; else the same after a restart. A cell asserts that one launch runs in the end,
// that no operation was spawned twice, and that the cut launch's processes are gone once it was
// retired. One suite per column, so that the columns run side by side.

#include "LaunchOwnerCuts.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace launch_owner_road_test {

using test::JournalFixture;
using test::LaunchOwnerWorld;
using test::outcomeOf;
using Owner = LocalGatewayLaunchOwner;

const Uuid operation = *Uuid::parse("5E0B1C3D-82A4-4C79-B0D1-9F6A2C4E8B13");
const Uuid nextOperation = *Uuid::parse("2D4F6A8C-1B3E-4D5F-8A7C-9E0B2D4F6A81");
const Uuid retirementID = *Uuid::parse("8C7B6A59-4D3E-4F2A-9B1C-0D9E8F7A6B5C");
const Owner::StillAuthorized trusted = [] { return true; };

enum class Change { nothing, deskUpdated, requestLost, logout, restart };

std::string changeName(Change change)
{
    switch (change) {
    case Change::nothing: return "nothing changed";
    case Change::deskUpdated: return "the desk updated";
    case Change::requestLost: return "the saved request lost";
    case Change::logout: return "a logout and login";
    case Change::restart: return "a restart";
    }
    return "?";
}

// Where a start ends without a crash.
enum class End { failedSpawn, deskHungUp, agentLeft, agentLeftUnprepared, unwatchedChild };

std::string endName(End end)
{
    switch (end) {
    case End::failedSpawn: return "failed spawn";
    case End::deskHungUp: return "desk hung up";
    case End::agentLeft: return "agent left";
    case End::agentLeftUnprepared: return "agent left unprepared";
    case End::unwatchedChild: return "unwatched child";
    }
    return "?";
}

// The agent leaves for a new install, as its listener makes it leave.
void leave(Owner& owner) { (void)owner.stopForLeaving(); }

// The pids the home's runs spawned for `id`.
std::vector<pid_t> pidsOf(const std::string& home, const Uuid& id)
{
    const auto pids = LaunchOwnerWorld::spawnedIn(home);
    std::vector<pid_t> found;
    std::ifstream in(home + "/spawned-operations");
    std::size_t index = 0;
    for (std::string line; std::getline(in, line); ++index)
        if (line == id.upperText() && index < pids.size())
            found.push_back(pids[index]);
    return found;
}

// The start ended as `end`, in the fixture; what it answered.
JournalFixture::Outcome endStart(JournalFixture& f, End end)
{
    return f.run([&] {
        LaunchOwnerWorld world(f.state());
        auto dependencies = world.dependencies();
        Owner::StillAuthorized check = trusted;
        switch (end) {
        case End::failedSpawn:
            dependencies.spawn = [](const LocalGatewayPackageSelection::Selection&, const Uuid&,
                                    const LocalGatewayState&, int, int)
                -> Owner::Result<std::shared_ptr<LocalGatewayChildProcess>> {
                return Unexpected{Owner::Failure::unavailable};
            };
            break;
        case End::deskHungUp:
            // The connection closes once the attempt is recorded: the last check before the spawn.
            check = [path = world.operationPath(operation) + "/spawn-attempt.json"] { return !test::pathExists(path); };
            break;
        case End::unwatchedChild:
            dependencies.spawn = [&](const LocalGatewayPackageSelection::Selection&, const Uuid& id,
                                     const LocalGatewayState&, int, int lifetime)
                -> Owner::Result<std::shared_ptr<LocalGatewayChildProcess>> {
                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::dup2(lifetime, 4);
                    for (;;)
                        ::pause();
                }
                world.processes[pid] = world.process(pid, LaunchOwnerWorld::helper);
                std::ofstream(f.home() + "/spawned", std::ios::app) << pid << "\n";
                std::ofstream(f.home() + "/spawned-operations", std::ios::app) << id.upperText() << "\n";
                return LocalGatewayChildProcess::endUnwatched(pid);
            };
            break;
        case End::agentLeftUnprepared:
            // The desk goes once the child is spawned: the check after the spawn, before it prepared.
            check = [&world] { return world.spawnsOf(operation) == 0; };
            break;
        case End::agentLeft:
            break;
        }
        Owner owner(f.state(), dependencies);
        const auto started = owner.start({operation, world.selection()}, check);
        if (end == End::agentLeft || end == End::agentLeftUnprepared)
            leave(owner);
        return outcomeOf(started);
    });
}

// One attempt of the owner, as a fresh agent in the world after `change` (and a restart more when
// `restarted`); the road that ended with a running launch, or what held it.
std::string attemptRoad(JournalFixture& f, Change change, bool restarted)
{
    const bool rebooted = restarted || change == Change::restart;
    const auto attempted = f.run([&] {
        LaunchOwnerWorld world(f.state());
        const Owner::Selection saved = world.selection();
        test::freshAgent(world, rebooted);
        if (change == Change::logout)
            world.session = LaunchOwnerWorld::auditSession + 1;
        if (change == Change::deskUpdated) {
            world.package.packageRelease = "2027.1.1-desk_1";
            world.package.packageDigest = std::string(64, 'd');
        }
        Owner owner(f.state(), world.dependencies());

        if (!restarted && change != Change::requestLost) {
            const Owner::Request request{operation, saved};
            const auto status = owner.inspect();
            const auto sent = status && status->operationID == operation ? owner.resume(request, trusted)
                                                                         : owner.start(request, trusted);
            if (test::launchRuns(sent, operation))
                return std::string("replay");
        }
        auto status = owner.inspect();
        if (!restarted && change == Change::requestLost && test::launchRuns(status, operation))
            return std::string("verify");
        if (!status)
            return "inspect: " + outcomeOf(status);
        bool retired = false;
        if (status->operationID) {
            if (status->retirement == Owner::RetirementAvailability::unavailable || !status->intentDigest)
                return "no retirement offered (" + std::string(wireName(status->phase)) + ")";
            const auto retirement = owner.retire({retirementID, *status->operationID, *status->intentDigest}, trusted);
            if (!retirement)
                return "retire: " + outcomeOf(retirement);
            retired = true;
        }
        const auto started = owner.start({nextOperation, world.selection()}, trusted);
        if (test::launchRuns(started, nextOperation))
            return std::string(restarted ? "reboot" : retired ? "retire" : "new start");
        return "start: " + outcomeOf(started);
    });
    return attempted.returned() ? attempted.output : "the agent ended: " + std::to_string(attempted.status);
}

// Until every process spawned for `id` has ended; what stayed.
std::string goneWithin(const std::string& home, const Uuid& id)
{
    if (const auto pid = test::stayed(pidsOf(home, id)))
        return "the cut launch's child " + std::to_string(*pid) + " still runs";
    return {};
}

struct Road {
    std::string taken;  // "replay", "new start", "retire", "verify", "reboot", or what held it
    std::string held;  // what held it in the boot where the owner acted first, when it needed a restart
};

// The cell's road: the attempt in the world after the change, and after a restart if it stayed.
Road roadOut(JournalFixture& f, Change change)
{
    // A child that waits for its gate gives up long before the owner comes back from an update or
    // a lost request; a logout ends the session's processes, and a restart every process.
    const bool ungated = !test::pathExists(LaunchOwnerWorld(f.state()).operationPath(operation) + "/execution-gate.json");
    if (change == Change::logout || change == Change::restart
        || ((change == Change::deskUpdated || change == Change::requestLost) && ungated)) {
        if (const auto stayed = test::endSpawned(f.home()); !stayed.empty())
            return {stayed, {}};
    }
    const std::string road = attemptRoad(f, change, false);
    if (road == "replay" || road == "new start" || road == "retire" || road == "verify" || change == Change::restart)
        return {road, {}};
    if (const auto stayed = test::endSpawned(f.home()); !stayed.empty())
        return {stayed, road};
    const std::string afterRestart = attemptRoad(f, change, true);
    return {afterRestart == "reboot" ? afterRestart : "after a restart " + afterRestart, road};
}

// What each cell's road is: every launch ends running, in the same boot but for a gateway that
// still runs from before an update, which no agent holds and only a restart ends.
std::string expectedRoad(const std::string& row, Change change)
{
    const bool unadmitted = row == "unprepared" || row == "prepared";
    if (unadmitted)
        return change == Change::deskUpdated || change == Change::requestLost ? "new start" : "replay";
    if (change == Change::nothing)
        return row == "spawned" || row == "gated" ? "replay" : "retire";
    if (row == "gated" && change == Change::deskUpdated)
        return "reboot";
    if (row == "gated" && change == Change::requestLost)
        return "verify";
    return "retire";
}

struct Cell {
    std::string row;
    std::string road;
};

// Fills the cell of one row, once the cut was made: its road, and what it must not leave.
Cell followRoad(JournalFixture& f, const std::string& row, Change change)
{
    const Road road = roadOut(f, change);
    Cell cell{row, road.taken};
    EXPECT_EQ(cell.road, expectedRoad(row, change)) << row << " / " << changeName(change) << " after "
                                                    << test::lastStep(f) << "; held first by: " << road.held;
    const LaunchOwnerWorld world(f.state());
    EXPECT_LE(world.spawnsOf(operation), 1u) << row << ": the cut launch was spawned twice";
    EXPECT_LE(world.spawnsOf(nextOperation), 1u) << row << ": the new launch was spawned twice";
    if (cell.road != "replay" && cell.road != "verify") {
        EXPECT_EQ(goneWithin(f.home(), operation), "") << row << " / " << changeName(change);
    }
    return cell;
}

// Every row of one column, and the column's figures: the cells that end with a launch running
// in the world of the column, those that need a restart more first, and all of them.
void roadColumn(Change change)
{
    std::vector<Cell> cells;
    const auto cut = [](JournalFixture& f, int n) { return test::cutStart(f, n, operation); };
    EXPECT_TRUE(test::cutEveryStep(cut, [&](JournalFixture& f, int) {
        cells.push_back(followRoad(f, test::cutKind(f, operation), change));
    }));
    for (const End end : {End::failedSpawn, End::deskHungUp, End::agentLeft, End::agentLeftUnprepared, End::unwatchedChild}) {
        JournalFixture f;
        test::laidOut(f);
        const auto ended = endStart(f, end);
        ASSERT_TRUE(ended.returned()) << endName(end) << ": " << ended.output;
        cells.push_back(followRoad(f, endName(end), change));
        test::killSpawned(f.home());
    }

    std::map<std::string, std::map<std::string, int>> table;
    int running = 0, afterRestart = 0;
    for (const auto& cell : cells) {
        ++table[cell.row][cell.road];
        running += cell.road == "replay" || cell.road == "new start" || cell.road == "retire" || cell.road == "verify";
        afterRestart += cell.road == "reboot";
    }
    std::string text;
    for (const auto& [row, roads] : table) {
        text += row + ":";
        for (const auto& [road, count] : roads)
            text += " " + road + " " + std::to_string(count);
        text += "; ";
    }
    std::cout << changeName(change) << ": " << running << " of " << cells.size()
              << " cells end running, " << afterRestart << " more only after a restart; " << text << "\n";
    ::testing::Test::RecordProperty("running", running);
    ::testing::Test::RecordProperty("cells", static_cast<int>(cells.size()));
}

TEST(LaunchRoadNothingChanged, EveryStopOfAStartEndsRunning) { roadColumn(Change::nothing); }
TEST(LaunchRoadDeskUpdated, EveryStopOfAStartEndsRunning) { roadColumn(Change::deskUpdated); }
TEST(LaunchRoadRequestLost, EveryStopOfAStartEndsRunning) { roadColumn(Change::requestLost); }
TEST(LaunchRoadLogoutAndLogin, EveryStopOfAStartEndsRunning) { roadColumn(Change::logout); }
TEST(LaunchRoadRestart, EveryStopOfAStartEndsRunning) { roadColumn(Change::restart); }

} // namespace launch_owner_road_test
} // namespace pelorin
