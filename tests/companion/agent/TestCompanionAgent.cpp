// The agent as the tests install it in a test package: the real entry, with the home taken from
// PELORIN_TEST_FIXTURE_HOME instead of the password database (the fixture's user has no entry)
// and the gate budget from PELORIN_TEST_GATE_BUDGET_MS, both handed on to its gateway child. The
// service reads the boot id from the file PELORIN_TEST_BOOT_ID_FILE names, when set, so that a
// test can restart the computer; and with PELORIN_TEST_SYSTEMCTL_STATE it asks the fake systemctl
// over that state file instead of the user's manager, which test machines lack. With
// PELORIN_TEST_SOCKET_ROOT its session's socket folder lies in that folder (a short path of the
// test's own, no runtime folder beside it) instead of the user's runtime or temporary folder; with
// PELORIN_TEST_DESCRIPTOR_SIGNALS set, SIGUSR1 leaves the service out of descriptors (its limit
// just above its highest and every number below taken; again, whatever number it has freed since)
// and SIGUSR2 gives them back, since only the process itself may lower its own limit. One more verb
// drives the launch owner as the service would, without a desk:
//   --test-launch start|resume|inspect|ungated <operation id>
// prints the phase or "failed <reason>"; "start" then stays until its standard input closes.
// "ungated" starts with a child check that always refuses, so the child never gets its gate,
// and then also prints how the child ended once the owner has seen it.

#include "base/UniqueFd.h"
#include "companion/agent/CompanionAgentEntry.h"
#include "companion/agent/CompanionService.h"
#include "companion/agent/LocalGatewayChildBootstrap.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"
#include "companion/protocol/linux/InstalledEnvironment.h"

#include "FakeSystemctl.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pelorin;

constexpr const char* fixtureVariable = "PELORIN_TEST_FIXTURE_HOME";
constexpr const char* budgetVariable = "PELORIN_TEST_GATE_BUDGET_MS";
constexpr const char* bootVariable = "PELORIN_TEST_BOOT_ID_FILE";
constexpr const char* systemctlVariable = "PELORIN_TEST_SYSTEMCTL_STATE";
constexpr const char* socketRootVariable = "PELORIN_TEST_SOCKET_ROOT";
constexpr const char* descriptorSignalsVariable = "PELORIN_TEST_DESCRIPTOR_SIGNALS";

// Before any other thread of the service, so that every one of them leaves the two signals to it.
void answerDescriptorSignals()
{
    sigset_t limits;
    ::sigemptyset(&limits);
    ::sigaddset(&limits, SIGUSR1);
    ::sigaddset(&limits, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &limits, nullptr);
    std::thread([limits] {
        std::vector<UniqueFd> taken;
        rlimit own{};
        for (int signal = 0; ::sigwait(&limits, &signal) == 0;) {
            if (signal == SIGUSR2) {
                if (!taken.empty())
                    ::setrlimit(RLIMIT_NOFILE, &own);
                taken.clear();
                continue;
            }
            if (taken.empty()) {
                // The limit the service runs with, once it has raised it for its connections.
                ::getrlimit(RLIMIT_NOFILE, &own);
                rlimit full = own;
                full.rlim_cur = 0;
                for (const auto& open : std::filesystem::directory_iterator("/proc/self/fd"))
                    full.rlim_cur = std::max<rlim_t>(full.rlim_cur, std::stoul(open.path().filename()) + 1);
                ::setrlimit(RLIMIT_NOFILE, &full);
            }
            for (UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
                 fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)))
                taken.push_back(std::move(fd));
        }
    }).detach();
}

// The service's parts with the test's boot and user manager in place of the real ones.
CompanionServiceParts testServiceParts(const LocalGatewayState& state)
{
    auto live = liveServiceParts(state);
    auto transfer = LocalGatewayColdTransferOwner::Dependencies::live(state);
    if (const char* file = std::getenv(bootVariable)) {
        LocalGatewayProcessIdentity identity;
        identity.readers.boot = [path = std::string(file)] {
            std::ifstream in(path);
            std::string text(std::istreambuf_iterator<char>(in), {});
            if (!in && !in.eof())
                return LocalGatewayProcessIdentity::Read<std::string>::failure(EIO);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            return LocalGatewayProcessIdentity::Read<std::string>::value(text);
        };
        const auto observer = LocalGatewayLaunchOwnerLive::observer(std::make_shared<const LocalGatewayProcessIdentity>(identity));
        live.parts.launch.observer = observer;
        transfer.observer = observer;
    }
    if (const char* manager = std::getenv(systemctlVariable))
        transfer.fixedService = LocalGatewayFixedService(state, test::FakeSystemctl::runnerOver(manager));
    live.parts.transfer = std::move(transfer);
    return live;
}

std::optional<LocalGatewayState> fixtureState()
{
    const char* home = std::getenv(fixtureVariable);
    if (!home)
        return std::nullopt;
    auto users = CompanionAgentEntry::Users::live();
    users.home = [fixture = std::string(home)](uid_t) { return std::optional<std::string>(fixture); };
    return CompanionAgentEntry::userState(users);
}

int drive(const std::string& verb, const std::string& operation)
{
    const auto state = fixtureState();
    const auto operationID = Uuid::parse(operation);
    if (!state || !operationID)
        return 2;
    auto dependencies = LocalGatewayLaunchOwnerLive::dependencies(*state, {});
    if (verb == "ungated")
        dependencies.verifyChild = [](const auto&, const auto&, const auto&) {
            return LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>(
                Unexpected{LocalGatewayLaunchOwner::Error{CompanionFailure::untrustedPeer}});
        };
    LocalGatewayLaunchOwner owner(*state, dependencies);
    auto describe = [](const LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>& status) {
        if (!status)
            return std::string("failed ") + std::string(wireName(companionFailure(status.error()))) + " ("
                   + std::visit([](auto failure) { return std::string(failureName(failure)); }, status.error()) + ")";
        std::string text(wireName(status->phase));
        // How the child ended, when it has while this agent held it.
        if (status->waited && !status->waited->isRunning())
            text += " child " + std::to_string(static_cast<int>(status->waited->kind)) + " "
                    + std::to_string(status->waited->value);
        return text;
    };
    const auto always = [] { return true; };
    std::string line;
    if (verb == "inspect") {
        line = describe(owner.inspect());
    } else {
        auto package = LocalGatewayPackageSelection::current();
        if (!package) {
            line = "failed package " + std::string(failureName(package.error()));
        } else {
            const auto deps = LocalGatewayLaunchOwnerLive::dependencies(*state, {});
            auto selection = LocalGatewayLaunchOwner::currentSelection(*state, *package, deps.inspectState);
            if (!selection) {
                line = "failed selection " + std::string(wireName(companionFailure(selection.error())));
            } else {
                const LocalGatewayLaunchOwner::Request request{*operationID, *selection};
                line = describe(verb == "resume" ? owner.resume(request, always) : owner.start(request, always));
            }
        }
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (verb == "ungated") {
        for (;;) {
            const auto status = owner.inspect();
            if (status && status->waited && status->waited->isExit()) {
                std::printf("exited %d\n", status->waited->value);
                break;
            }
            ::usleep(100'000);
        }
        std::fflush(stdout);
    }
    if (verb == "start") {
        char byte = 0;
        while (::read(0, &byte, 1) > 0) {
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    LocalGatewayLaunchOwnerLive::Options options;
    for (const char* name : {fixtureVariable, budgetVariable})
        if (const char* value = std::getenv(name))
            options.childEnvironment.push_back(std::string(name) + "=" + value);
    LocalGatewayLaunchOwnerLive::setProcessOptions(options);

    if (arguments.size() == 3 && arguments[0] == "--test-launch") {
        // As the service sets it before anything is made.
        ::umask(077);
        return drive(arguments[1], arguments[2]);
    }

    CompanionAgentEntry::Modes modes;
    modes.state = fixtureState;
    modes.service = [](const LocalGatewayState& state) {
        // Installed, it keeps other programs out as the installed agent does.
        InstalledEnvironment::keepOthersOutIfInstalled();
        prepareCompanionServiceProcess();
        // After the ending signals are blocked, which its thread then leaves to the listener too.
        if (std::getenv(descriptorSignalsVariable))
            answerDescriptorSignals();
        auto parts = testServiceParts(state);
        if (const char* root = std::getenv(socketRootVariable)) {
            parts.parts.place.runtimeRoot = std::filesystem::path(root) / "no-runtime";
            parts.parts.place.temporaryRoot = root;
        }
        return runCompanionService(state, std::move(parts.parts), parts.listening);
    };
    modes.child = [](const Uuid& operationID, const LocalGatewayState& state) {
        auto surroundings = LocalGatewayChildBootstrap::Surroundings::live();
        if (const char* budget = std::getenv(budgetVariable))
            surroundings.budget = std::strtoull(budget, nullptr, 10) * 1'000'000;
        LocalGatewayChildBootstrap::run(operationID, state, surroundings);
    };
    return CompanionAgentEntry::run(arguments, modes);
}
