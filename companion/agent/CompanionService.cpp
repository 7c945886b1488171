#include "companion/agent/CompanionService.h"

#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalHandsSupervisor.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <filesystem>
#include <system_error>

namespace pelorin {

int runCompanionService(const LocalGatewayState& state, CompanionListener::Parts parts,
                        const std::function<void()>& listening)
{
    // A reply to a desk that has gone must not end the agent; children get the default back.
    ::signal(SIGPIPE, SIG_IGN);
    // Everything the agent makes is its user's alone, the socket included.
    ::umask(077);
    parts.leavesOnEndSignal = true;
    // A desk that started this agent and reads how far its start came gave it a pipe for that.
    if (!parts.stages)
        parts.stages = std::make_shared<CompanionStartStages>(STDOUT_FILENO);
    CompanionListener listener(state, std::move(parts));
    switch (listener.claim()) {
    case CompanionListener::Claim::alreadyServed: return 0;
    case CompanionListener::Claim::failed:
        // The desk only sees that nobody answers; the owner's log says why.
        std::cerr << "PelorinCompanionAgent " << listener.claimFailure() << std::endl;
        return 1;
    case CompanionListener::Claim::listening: break;
    }
    if (listening)
        listening();
    listener.run();
    return 0;
}

void prepareCompanionServiceProcess()
{
    sigset_t ending;
    ::sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

int runCompanionService(const LocalGatewayState& state)
{
    auto live = liveServiceParts(state);
    return runCompanionService(state, std::move(live.parts), live.listening);
}

CompanionServiceParts liveServiceParts(const LocalGatewayState& state)
{
    CompanionListener::Parts parts;
    parts.launch = liveLaunchDependencies(state);
    // The desk is the program the release manifest beside the agent's own executable lists.
    parts.deskRequirement = [] {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return Expected<CompanionRequirement, CompanionTrust::ConfigurationError>(
                Unexpected{CompanionTrust::ConfigurationError::invalidRequirement});
        return CompanionTrust::requirement(CompanionPeer::desktopApp,
                                           self.parent_path() / LocalGatewayPackageSelection::releaseManifestName);
    };
    // The installed path of the program this process runs, and the very file it runs.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    struct stat running {};
    if (!error && self.is_absolute() && ::stat("/proc/self/exe", &running) == 0)
        parts.program = CompanionListener::Parts::Program{self, running.st_dev, running.st_ino};
    // A per-user service ends with its login session, what it started with it.
    parts.loginSession = [] { return CompanionLoginSession::watch(::getpid()); };
    // The screen-control program starts only once this agent holds the session: an agent that
    // finds the session served must not start one on the start-up inspection's report.
    auto hands = std::make_shared<LocalHandsSupervisor>(LocalHandsSupervisor::Dependencies::live(state));
    parts.hands = [hands](bool wanted, const std::optional<LocalGatewayProcessIdentity::Snapshot>& gateway) {
        hands->report(wanted, gateway);
    };
    return {std::move(parts), [hands] { hands->activate(); }};
}

} // namespace pelorin
