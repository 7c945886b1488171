#pragma once

// A gateway launch for the readiness tests, made inside a JournalFixture child: the state
// directory's host id and token, a real stand-in node process (a copy of sleep run from the
// home, so that it can be replaced under it), and a journal whose records name that process in
// this boot. The package, the launch configuration, the socket walk and the code check are
// stand-ins; the journal, the state files and the process table are real.

#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayReadinessOffer.h"
#include "companion/protocol/CompanionFailure.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace pelorin::test {

inline std::string errorName(const LocalGatewayReadiness::Error& error)
{
    return std::visit(
        [](auto failure) -> std::string {
            if constexpr (std::is_same_v<decltype(failure), CompanionFailure>)
                return std::string(wireName(failure));
            else
                return "other:" + std::string(failureName(failure));
        },
        error);
}

template <class T>
std::string outcomeName(const LocalGatewayReadiness::Result<T>& result)
{
    return result ? "ok" : errorName(result.error());
}

class ReadinessWorld {
public:
    using Journal = LocalGatewayLaunchJournal;
    using Readiness = LocalGatewayReadiness;
    using Identity = LocalGatewayProcessIdentity;

    static constexpr std::string_view hostID = "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b";

    // Writes the state files and starts the node; the journal is laid out by layOut().
    explicit ReadinessWorld(const JournalFixture& fixture) : state{fixture.home()}
    {
        char real[PATH_MAX];
        if (!::realpath(fixture.home().c_str(), real))
            throw std::runtime_error("realpath");
        home = real;
        state = {home};
        vantra = home + "/.tessary/vantra";
        makeFolder(home + "/.tessary");
        makeFolder(vantra);
        makeFolder(vantra + "/session-runtime");
        makeFile(vantra + "/session-runtime/host-id", 0600, std::string(hostID) + "\n");
        writeToken(std::string(64, '7'));
        startNode();
    }
    ~ReadinessWorld() { stopNode(); }

    void writeToken(const std::string& token)
    {
        std::filesystem::remove(vantra + "/token");
        makeFile(vantra + "/token", 0600, token + "\n");
    }

    // A fresh copy of sleep at nodePath, running.
    void startNode()
    {
        nodePath = home + "/node";
        std::filesystem::remove(nodePath);
        std::filesystem::copy_file("/bin/sleep", nodePath);
        ::chmod(nodePath.c_str(), 0700);
        node = ::fork();
        if (node == 0) {
            ::execl(nodePath.c_str(), "node", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ends on the event: the exec has happened and the process reads whole.
        for (int i = 0; i < 200000; ++i) {
            const auto seen = Identity{}.observe(node);
            if (seen.kind == Identity::Observation::Kind::present && seen.snapshot->executablePath == nodePath) {
                nodeSnapshot = *seen.snapshot;
                return;
            }
            ::usleep(100);
        }
        throw std::runtime_error("the node never started");
    }

    void stopNode()
    {
        if (node > 0) {
            ::kill(node, SIGKILL);
            ::waitpid(node, nullptr, 0);
            node = -1;
        }
    }

    // Killed and left unreaped.
    void makeNodeAZombie()
    {
        ::kill(node, SIGKILL);
        for (int i = 0; i < 200000; ++i) {
            const auto read = Identity::readProcess(node);
            if (read.byteCount > 0 && read.fields.status == 5)
                return;
            ::usleep(100);
        }
        throw std::runtime_error("no zombie");
    }

    // The file the node runs from is replaced by another one at the same path.
    void replaceNodeExecutable()
    {
        std::filesystem::remove(nodePath);
        makeFile(nodePath, 0700, "#!/bin/sh\n");
    }

    // The journal of one launch whose prepared child is the node. `steps` are writeLaunch's
    // letters for the step records; `edit` changes the sample before digests are worked out.
    void layOut(std::string_view steps, const std::function<void(SampleLaunch&)>& edit = {})
    {
        revision = state.inspect().value().revision;
        SampleLaunch& l = launch;
        l = sampleLaunch(::getuid());
        l.intent.bootID = nodeSnapshot.bootID;
        l.intent.hostID = std::string(hostID);
        l.intent.configRevision = revision;
        for (auto* helper : {&l.spawnAttempt.parent, &l.executionGate.admittingHelper, &l.retirement.retiringHelper})
            helper->bootID = nodeSnapshot.bootID;
        // Before its gate the child ran the agent's own program, then became the node in place.
        l.childPrepared.child = nodeSnapshot;
        l.childPrepared.child.executablePath = l.spawnAttempt.parent.executablePath;
        l.nodeReady.node = nodeSnapshot;
        l.childExit.pid = nodeSnapshot.pid;
        l.rotationStarted.previousRevision = l.rotationConfirmed.previousRevision = revision;
        if (edit)
            edit(l);
        root = vantra;
        for (const char* level : {"companion", "launch", "v1"}) {
            root += std::string("/") + level;
            makeFolder(root);
        }
        const UniqueFd rootFD = openDirectory(AT_FDCWD, root);
        writeFile(rootFD.get(), "admission.lock", "");
        const UniqueFd operations = makeDirectory(rootFD.get(), "operations");
        const UniqueFd operationFD = makeDirectory(operations.get(), l.intent.operationID.upperText());
        operation = root + "/operations/" + l.intent.operationID.upperText();
        l.custody.snapshot = holdLifetimeFile(operation);
        recompute(l);
        writeFile(rootFD.get(), "active.json", canonical(l.active));
        writeLaunch(operationFD.get(), l, "IC" + std::string(steps));

        selection.node = nodePath;
        selection.entry = home + "/entry.js";
        selection.cwd = home;
        selection.helper = "/opt/pelorin/libexec/PelorinCompanionAgent";
        selection.packageRelease = l.intent.packageRelease;
        selection.packageDigest = l.intent.packageDigest;
        selection.launchSelectionDigest = l.intent.launchSelectionDigest;
        selection.sourceDigest = std::string(64, 'e');
    }

    // Only the journal's levels, its lock and an empty operations folder: no launch.
    void layOutPristine()
    {
        root = vantra;
        for (const char* level : {"companion", "launch", "v1"}) {
            root += std::string("/") + level;
            makeFolder(root);
        }
        makeFile(root + "/admission.lock");
        makeFolder(root + "/operations");
    }

    // The launch moved to the archive with its retirement: the pointer is still to go.
    void archive()
    {
        makeFolder(root + "/archive");
        std::filesystem::rename(operation, root + "/archive/" + launch.intent.operationID.upperText());
    }

    void addRotation(bool confirmed)
    {
        placeFile(operation + "/" + Journal::CredentialRotation::startedName(1), canonical(launch.rotationStarted));
        if (confirmed)
            placeFile(operation + "/" + Journal::CredentialRotation::confirmedName(1),
                      canonical(launch.rotationConfirmed));
    }

    Readiness::Dependencies dependencies()
    {
        Readiness::Dependencies d;
        d.package = [this](const LocalGatewayPackageSelection::Step&)
            -> LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection> {
            return selection;
        };
        d.observe = [](std::int32_t pid) { return Identity{}.observe(pid); };
        d.verifyNode = [this](const Identity::Snapshot& process, const LocalGatewayPackageSelection::Selection&,
                              const LocalGatewayPackageSelection::Step&) -> Readiness::Result<Readiness::Done> {
            ++nodeChecks;
            if (process.executablePath != nodePath)
                return Unexpected{Readiness::Error{CompanionFailure::untrustedPeer}};
            return Readiness::Done{};
        };
        d.now = [this] { return now; };
        d.validateSocket = [this](const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot& socket) {
            return socket == launch.spawnAttempt.socket ? checkPassed() : CompanionCheck(Unexpected{CompanionFailure::localStateChanged});
        };
        d.configuration = [this](const LocalGatewayState&)
            -> LocalGatewayLaunchConfiguration::Result<LocalGatewayLaunchConfiguration::Current> {
            return LocalGatewayLaunchConfiguration::Current{{}, configurationDigest};
        };
        return d;
    }

    std::function<bool()> authorization()
    {
        return [this] { return authorized; };
    }

    Readiness::Result<std::optional<Readiness>> capture() { return Readiness::capture(state, authorization(), dependencies()); }
    Readiness::Result<Readiness> captureForRotation()
    {
        return Readiness::captureForRotation(state, authorization(), dependencies());
    }

    std::string home;
    std::string vantra;
    LocalGatewayState state;
    std::string revision;
    std::string nodePath;
    pid_t node = -1;
    Identity::Snapshot nodeSnapshot;
    SampleLaunch launch;
    std::string root;
    std::string operation;
    LocalGatewayPackageSelection::Selection selection;
    std::string configurationDigest = std::string(64, 'd');
    std::uint64_t now = 7'000'000'000;
    bool authorized = true;
    int nodeChecks = 0;
};

} // namespace pelorin::test
