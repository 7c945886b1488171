#include "companion/agent/CompanionAgentEntry.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace pelorin {

namespace {

std::string loweredArgument(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

CompanionAgentEntry::Command CompanionAgentEntry::parse(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return {Command::Mode::service, std::nullopt};
    if (arguments.size() == 2 && arguments[0] == "--gateway-child") {
        const auto operation = Uuid::parse(arguments[1]);
        if (operation && operation->lowerText() == loweredArgument(arguments[1]))
            return {Command::Mode::gatewayChild, operation};
    }
    return {Command::Mode::usage, std::nullopt};
}

CompanionAgentEntry::Users CompanionAgentEntry::Users::live()
{
    Users users;
    users.realUser = [] { return ::getuid(); };
    users.effectiveUser = [] { return ::geteuid(); };
    users.home = [](uid_t user) -> std::optional<std::string> {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
            || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    };
    users.resolve = [](const std::string& path) -> std::optional<std::string> {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real)
            return std::nullopt;
        return std::string(real.get());
    };
    return users;
}

std::optional<LocalGatewayState> CompanionAgentEntry::userState(const Users& users)
{
    const uid_t user = users.realUser();
    if (user == 0 || users.effectiveUser() != user)
        return std::nullopt;
    const auto home = users.home(user);
    if (!home)
        return std::nullopt;
    auto real = users.resolve(*home);
    if (!real)
        return std::nullopt;
    return LocalGatewayState{std::move(*real)};
}

int CompanionAgentEntry::run(const std::vector<std::string>& arguments, const Modes& modes)
{
    const Command command = parse(arguments);
    switch (command.mode) {
    case Command::Mode::usage:
        return usageStatus;
    case Command::Mode::gatewayChild: {
        const auto state = modes.state();
        if (!state)
            return childFailureStatus;
        modes.child(*command.operationID, *state);
        return childFailureStatus;
    }
    case Command::Mode::service: {
        const auto state = modes.state();
        if (!state) {
            std::cerr << "PelorinCompanionAgent cannot serve: it runs only as a user with a home folder, never as "
                         "root or set-user-id."
                      << std::endl;
            return serviceUserFailureStatus;
        }
        return modes.service(*state);
    }
    }
    return usageStatus;
}

} // namespace pelorin
