#pragma once

// The launch owner's surroundings for its tests, made inside a JournalFixture child: a verified
// package, the installation's identity, a process table the observer reads, a virtual uptime
// clock, the gate and locks of the neighbouring owners, a socket file and a spawner that forks a
// stand-in gateway child holding the lifetime lock as descriptor 4. Spawned pids are appended to
// "spawned" in the home, so a later run (and the test itself) knows them; the stand-in child's
// prepared record is written when the owner sleeps, as the real child would while it waits.

#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

class LaunchOwnerWorld {
public:
    using Owner = LocalGatewayLaunchOwner;
    using Journal = LocalGatewayLaunchJournal;
    using Snapshot = LocalGatewayProcessIdentity::Snapshot;

    static constexpr std::int32_t auditSession = 100004;
    static constexpr const char* helper = "/opt/pelorin-desk/bin/PelorinCompanionAgent";

    // The state folders a launch needs: ".tessary", "vantra" and "local-tls", each 0700.
    static void layOut(const std::string& home)
    {
        makeFolder(home + "/.tessary");
        makeFolder(home + "/.tessary/vantra");
        makeFolder(home + "/.tessary/vantra/local-tls");
    }

    explicit LaunchOwnerWorld(LocalGatewayState state) : state(std::move(state))
    {
        package.node = "/opt/pelorin-desk/share/GatewayRuntime/runtime/bin/node";
        package.entry = "/opt/pelorin-desk/share/GatewayRuntime/gateway/main.js";
        package.cwd = "/opt/pelorin-desk/share/GatewayRuntime";
        package.helper = helper;
        package.packageRelease = "2026.12.1-desk_3";
        package.packageDigest = std::string(64, 'a');
        package.launchSelectionDigest = std::string(64, 'b');
        package.sourceDigest = std::string(64, 'e');
        identity = {"3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b", std::string(64, 'c')};
        boot = *Uuid::parse("0E1D2C3B-4A59-4687-9766-554433221100");
        processes[::getpid()] = process(::getpid(), helper);
        for (const auto pid : spawned())
            processes[pid] = process(pid, helper);
    }

    LocalGatewayState state;
    LocalGatewayPackageSelection::Selection package;
    LocalGatewaySnapshot identity;
    Uuid boot;
    std::int32_t session = auditSession;  // the agent's audit session
    std::map<std::int32_t, Snapshot> processes;
    std::uint64_t now = 1'000'000'000'000;
    bool transferBlocks = false;
    std::vector<std::string> log;  // "spawn after its attempt", "wanted", "not wanted", ...
    std::shared_ptr<LocalGatewayChildProcess> child;  // the last one spawned here

    Snapshot process(std::int32_t pid, const std::string& executable) const
    {
        return {boot, pid, 1'797'000'000 + static_cast<std::uint64_t>(pid), 250'000, ::getuid(), ::getuid(),
                executable};
    }

    std::string statePath() const { return state.home + "/.tessary/vantra"; }
    std::string socketPath() const { return statePath() + "/local-gateway.sock"; }
    std::string operationPath(const Uuid& operation) const
    {
        return statePath() + "/companion/launch/v1/operations/" + operation.upperText();
    }

    // The pids spawned in this home so far, by any run.
    std::vector<std::int32_t> spawned() const { return spawnedIn(state.home); }
    static std::vector<std::int32_t> spawnedIn(const std::string& home)
    {
        std::vector<std::int32_t> pids;
        std::ifstream in(home + "/spawned");
        for (std::int32_t pid = 0; in >> pid;)
            pids.push_back(pid);
        return pids;
    }

    // How many children the home's runs spawned for `operation`.
    std::size_t spawnsOf(const Uuid& operation) const
    {
        std::size_t count = 0;
        std::ifstream in(state.home + "/spawned-operations");
        for (std::string line; std::getline(in, line);)
            count += line == operation.upperText();
        return count;
    }

    // The gateway's selection as a client would expect it now.
    Owner::Selection selection() const
    {
        return {identity.hostID, identity.revision, package.packageRelease, package.packageDigest,
                package.launchSelectionDigest, LocalGatewayLaunchConfiguration::current(state).value().digest};
    }

    class FakeSocket : public Owner::ListeningSocket {
    public:
        FakeSocket(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
        ~FakeSocket() override { close(); }
        LocalGatewaySocketBinding::Snapshot snapshot() const override
        {
            LocalGatewaySocketBinding::Snapshot s;
            s.path = path_;
            s.parents = {{1, 2, S_IFDIR | 0755, 0, 19}, {1, 3, S_IFDIR | 0700, ::getuid(), 5}};
            s.socketIdentity = {1, 2, S_IFSOCK | 0600, ::getuid(), 1};
            return s;
        }
        Owner::Result<Owner::Done> withDescriptorForSpawn(
            const std::function<Owner::Result<Owner::Done>(int)>& body) override
        {
            if (descriptor_ < 0)
                return Unexpected{CompanionFailure::unavailable};
            return body(descriptor_);
        }
        void close() override
        {
            if (descriptor_ >= 0)
                ::close(std::exchange(descriptor_, -1));
        }

    private:
        std::string path_;
        int descriptor_;
    };

    // Writes the stand-in child's prepared record once a spawn attempt is recorded and a spawned
    // pid is known.
    void publishPrepared() const
    {
        const Journal journal(state);
        auto intent = journal.currentIntent();
        if (!intent || !*intent)
            return;
        auto records = journal.readLaunchRecords(**intent);
        const auto pids = spawned();
        if (!records || !records->attempt || records->prepared || pids.empty() || !processes.contains(pids.back()))
            return;
        Journal::ChildPrepared prepared;
        prepared.operationID = (*intent)->operationID;
        prepared.attemptDigest = Journal::digestOf(*records->attempt).value();
        prepared.child = processes.at(pids.back());
        prepared.auditSessionID = session;
        (void)journal.recordPreparedChild(prepared, **intent);
    }

    Owner::Dependencies dependencies(const Journal& hooks = Journal(LocalGatewayState{}))
    {
        Owner::Dependencies d;
        d.package = [this](const LocalGatewayPackageSelection::Step&) {
            return LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>(package);
        };
        d.observer.observe = [this](std::int32_t pid, const std::optional<Snapshot>& matching) {
            using Observation = LocalGatewayProcessObserver::Observation;
            const auto found = processes.find(pid);
            if (found == processes.end())
                return Observation::absent();
            if (matching && !(*matching == found->second))
                return Observation::changed();
            Snapshot seen = found->second;
            seen.bootID = pid == ::getpid() ? boot : seen.bootID;
            return Observation::present(seen);
        };
        d.observer.observeSelfAudit = [this] {
            return std::optional<LocalGatewayProcessObserver::SelfAudit>(
                {static_cast<std::int32_t>(::getpid()), ::getuid(), session});
        };
        d.checkpoint = hooks.checkpoint;
        d.synchronize = hooks.synchronize;
        d.handsDemand = [this](bool wanted, const std::optional<Snapshot>& process) {
            log.push_back(wanted ? (process ? "wanted by " + std::to_string(process->pid) : "wanted") : "not wanted");
        };
        d.clock.uptime = [this] { return now; };
        d.clock.sleep = [this](std::uint64_t nanoseconds) {
            now += nanoseconds;
            publishPrepared();
        };
        d.inspectState = [this](const LocalGatewayState&) { return Owner::Result<LocalGatewaySnapshot>(identity); };
        d.retireSocket = [this](const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot& socket,
                                const Journal::Synchronize&) -> Owner::Result<Owner::Done> {
            if (socket.path == socketPath())
                ::unlink(socket.path.c_str());
            return Owner::Done{};
        };
        d.verifyChild = [this](const Snapshot& child, const LocalGatewayPackageSelection::Selection& selection,
                               const LocalGatewayPackageSelection::Step&) -> Owner::Result<Owner::Done> {
            if (child.executablePath != selection.helper || !processes.contains(child.pid))
                return Unexpected{CompanionFailure::untrustedPeer};
            return Owner::Done{};
        };
        d.nativeLaunch.blocksNativeLaunch = [this] { return Owner::Result<bool>(transferBlocks); };
        d.lifecycleAdmission.exclusive = [](const std::function<Owner::Result<Owner::Done>()>& body) { return body(); };
        d.initialization.prepare = [this](const Uuid&, const Owner::StillAuthorized&) {
            return Owner::Result<LocalGatewaySnapshot>(identity);
        };
        d.initialization.settleIfCommitted = [](const Journal::OriginalInspection&, const Owner::StillAuthorized&) {
            return Owner::Result<Owner::Done>(Owner::Done{});
        };
        d.initialization.forgetCommittedValue = [this](const Uuid& rotation) { log.push_back("forget " + rotation.upperText()); };
        d.socketBinding.requireVacantPath = [this](const LocalGatewayState&) -> Owner::Result<Owner::Done> {
            struct stat status {};
            if (::lstat(socketPath().c_str(), &status) == 0)
                return Unexpected{CompanionFailure::unsafeLocalState};
            return Owner::Done{};
        };
        d.socketBinding.vacateUnrecorded = [this](const LocalGatewayState&) -> Owner::Result<Owner::Done> {
            ::unlink(socketPath().c_str());
            return Owner::Done{};
        };
        d.socketBinding.bind = [this](const LocalGatewayState&) -> Owner::Result<std::shared_ptr<Owner::ListeningSocket>> {
            makeFile(socketPath());
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                return Unexpected{CompanionFailure::unavailable};
            ::close(pair[1]);
            return std::shared_ptr<Owner::ListeningSocket>(std::make_shared<FakeSocket>(socketPath(), pair[0]));
        };
        d.socketBinding.validateInherited = [](int descriptor, const LocalGatewayState&,
                                               const LocalGatewaySocketBinding::Snapshot&) -> Owner::Result<Owner::Done> {
            if (::fcntl(descriptor, F_GETFD) < 0)
                return Unexpected{CompanionFailure::localStateChanged};
            return Owner::Done{};
        };
        d.spawn = [this](const LocalGatewayPackageSelection::Selection&, const Uuid& operation,
                         const LocalGatewayState&, int, int lifetime)
            -> Owner::Result<std::shared_ptr<LocalGatewayChildProcess>> {
            struct stat status {};
            const bool recorded = ::stat((operationPath(operation) + "/spawn-attempt.json").c_str(), &status) == 0;
            log.push_back(recorded ? "spawn after its attempt" : "spawn without an attempt");
            child = spawnGatewayChild({.lock = lifetime});
            processes[child->pid()] = process(child->pid(), helper);
            std::ofstream(state.home + "/spawned", std::ios::app) << child->pid() << "\n";
            std::ofstream(state.home + "/spawned-operations", std::ios::app) << operation.upperText() << "\n";
            return child;
        };
        return d;
    }

    // Ends the stand-in child and forgets it in the process table.
    void endChild()
    {
        if (!child)
            return;
        child->signalIfRunning(SIGKILL);
        child->waitForTermination();
        processes.erase(child->pid());
    }
};

// Kills every stand-in child a home's runs spawned (they outlive a crashed run).
inline void killSpawned(const std::string& home)
{
    for (const auto pid : LaunchOwnerWorld::spawnedIn(home))
        ::kill(pid, SIGKILL);
}

// The owner's error as a name: the owner's own failure, or the name of the part's.
inline std::string errorName(const LocalGatewayLaunchOwner::Error& error)
{
    return std::visit([](const auto& failure) { return std::string(failureName(failure)); }, error);
}

template <class T>
std::string outcomeOf(const LocalGatewayLaunchOwner::Result<T>& result)
{
    return result ? std::string("ok") : errorName(result.error());
}

// `body` run in `f`'s home as its user, over a world laid out there, a real owner over that world
// (its dependencies first changed by `change`) and a custody of the test's own.
using OwnerBody = std::function<std::string(LaunchOwnerWorld&, LocalGatewayLaunchOwner&, LocalGatewayLaunchCustody&)>;
using DependencyChange = std::function<void(LaunchOwnerWorld&, LocalGatewayLaunchOwner::Dependencies&)>;
inline JournalFixture::Outcome runOnOwner(const JournalFixture& f, const OwnerBody& body,
                                          const DependencyChange& change = {})
{
    LaunchOwnerWorld::layOut(f.home());
    f.giveBack();
    return f.run([&] {
        LaunchOwnerWorld world(f.state());
        auto dependencies = world.dependencies();
        if (change)
            change(world, dependencies);
        // Before the owner, so that the owner's watchers are gone before it.
        LocalGatewayLaunchCustody custody;
        LocalGatewayLaunchOwner owner(world.state, dependencies);
        return body(world, owner, custody);
    });
}

} // namespace pelorin::test
