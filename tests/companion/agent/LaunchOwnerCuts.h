#pragma once

// What the crash and road tables of a start share: a start cut at its n-th durable step with each
// step noted in the home, the name of what a cut left behind, and the agent started afresh after
// it, in the same boot (the ended children gone from its process table) or in the next one.

#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

inline JournalFixture& laidOut(JournalFixture& f)
{
    LaunchOwnerWorld::layOut(f.home());
    f.giveBack();
    return f;
}

// The fixture's crashing journal hooks, noting each step's name in "steps" in the home first.
inline LocalGatewayLaunchJournal notedCrash(const JournalFixture& f, int n)
{
    LocalGatewayLaunchJournal crash = f.crashInto(n);
    const std::string path = f.home() + "/steps";
    const auto checkpoint = crash.checkpoint;
    crash.checkpoint = [checkpoint, path](const LocalGatewayLaunchJournal::Checkpoint& step) {
        std::ofstream(path, std::ios::app) << step.text() << "\n";
        return checkpoint(step);
    };
    const auto synchronize = crash.synchronize;
    crash.synchronize = [synchronize, path](int fd) {
        std::ofstream(path, std::ios::app) << "flush\n";
        return synchronize(fd);
    };
    return crash;
}

inline std::string lastStep(const JournalFixture& f)
{
    std::ifstream in(f.home() + "/steps");
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

inline bool pathExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// What a cut start of `operation` left, named by the furthest of its steps that reached the disk.
inline std::string cutKind(const JournalFixture& f, const Uuid& operation)
{
    const std::string root = f.home() + "/.tessary/vantra/companion/launch/v1";
    const std::string operationFolder = root + "/operations/" + operation.upperText();
    const auto either = [&](const std::string& name) {
        return pathExists(operationFolder + "/" + name) || pathExists(operationFolder + "/." + name + ".pending");
    };
    const auto spawned = LaunchOwnerWorld::spawnedIn(f.home());
    // The crashed run ends its child once the start has returned, and then records the exit.
    if (!spawned.empty() && ::kill(spawned.back(), 0) != 0)
        return either("child-exit.json") ? "exit recorded" : "ended unrecorded";
    if (pathExists(operationFolder + "/execution-gate.json"))
        return "gated";
    if (!spawned.empty())
        return "spawned";
    if (either("spawn-attempt.json"))
        return "attempt";
    if (either("custody.json"))
        return "custody";
    if (pathExists(operationFolder + "/intent.json"))
        return "admitted";
    if (pathExists(root + "/active.json") || pathExists(root + "/.active.json.pending"))
        return "admission";
    if (pathExists(root + "/operations"))
        return "prepared";
    return "unprepared";
}

inline const Uuid laterBoot = *Uuid::parse("77777777-2222-4333-8444-555555555555");

// A fresh agent of the same boot, without the children that have ended, or of the next one: every
// process of the old boot gone.
inline void freshAgent(LaunchOwnerWorld& world, bool rebooted)
{
    for (const auto pid : world.spawned())
        if (::kill(pid, 0) != 0)
            world.processes.erase(pid);
    if (!rebooted)
        return;
    world.processes.clear();
    world.boot = laterBoot;
    world.processes[::getpid()] = world.process(::getpid(), LaunchOwnerWorld::helper);
}

// Until each of the processes has gone, at most ten seconds each: the first that stayed, if any.
inline std::optional<pid_t> stayed(const std::vector<std::int32_t>& pids)
{
    for (const auto pid : pids) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::kill(pid, 0) == 0) {
            if (std::chrono::steady_clock::now() >= until)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return std::nullopt;
}

// Ends every child the home's runs spawned and waits until each is gone; empty, else which stayed.
inline std::string endSpawned(const std::string& home)
{
    killSpawned(home);
    if (const auto pid = stayed(LaunchOwnerWorld::spawnedIn(home)))
        return "child " + std::to_string(*pid) + " did not end within ten seconds of SIGKILL";
    return {};
}

// The start of `operation` cut at its n-th flush or checkpoint; "finished ..." once n passed its
// last step, whose child then ends.
inline JournalFixture::Outcome cutStart(JournalFixture& f, int n, const Uuid& operation)
{
    return f.run([&] {
        LaunchOwnerWorld world(f.state());
        LocalGatewayLaunchOwner owner(f.state(), world.dependencies(notedCrash(f, n)));
        const auto started = owner.start({operation, world.selection()}, [] { return true; });
        world.endChild();
        return "finished " + outcomeOf(started);
    });
}

// Cuts the start at each of its durable steps in turn, each in a fresh fixture, until a cut comes
// after its last step: `onCut` follows each cut, and what the cut spawned ends after it. Whether
// a cut finished the start.
inline bool cutEveryStep(const std::function<JournalFixture::Outcome(JournalFixture&, int n)>& cut,
                         const std::function<void(JournalFixture&, int n)>& onCut)
{
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        JournalFixture f;
        laidOut(f);
        const auto crashed = cut(f, n);
        if (crashed.returned()) {
            EXPECT_EQ(crashed.output, "finished ok");
            killSpawned(f.home());
            return true;
        }
        if (crashed.exitCode() != JournalFixture::crashExit) {
            ADD_FAILURE() << "the cut run ended otherwise: " << crashed.output;
            return false;
        }
        onCut(f, n);
        killSpawned(f.home());
    }
    return false;
}

// The launch of `id` runs: its gate recorded and its child alive.
inline bool launchRuns(const LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>& status, const Uuid& id)
{
    return status && status->operationID == id && status->phase == LocalGatewayLaunchOwner::Phase::executionAdmitted;
}

} // namespace pelorin::test
