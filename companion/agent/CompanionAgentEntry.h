#pragma once

// The agent's command line and the user it runs for. With no arguments it is the companion
// service; with exactly "--gateway-child" and an operation id it is that launch's gateway child.
// Anything else exits 64, before any user check, so a wrong command line gives 64 even for root.
// The home always comes from the password database of the real user, made real with realpath
// (a linked home would fail every walk that refuses links); HOME is never read.

#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/Uuid.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

struct CompanionAgentEntry {
    static constexpr int usageStatus = 64;
    static constexpr int childFailureStatus = 70;
    static constexpr int serviceUserFailureStatus = 1;

    struct Command {
        enum class Mode { service, gatewayChild, usage };
        Mode mode = Mode::usage;
        std::optional<Uuid> operationID;  // with gatewayChild only

        bool operator==(const Command&) const = default;
    };

    // The arguments after the program path.
    static Command parse(const std::vector<std::string>& arguments);

    // What the user checks read.
    struct Users {
        std::function<uid_t()> realUser;
        std::function<uid_t()> effectiveUser;
        // The password database's home of a user; nothing without an entry or a home.
        std::function<std::optional<std::string>(uid_t)> home;
        // The path made real; nothing when it cannot be.
        std::function<std::optional<std::string>(const std::string&)> resolve;

        static Users live();
    };

    // Not root, effective user the real one, a password entry with a home that resolves.
    static std::optional<LocalGatewayState> userState(const Users& users);

    struct Modes {
        std::function<std::optional<LocalGatewayState>()> state;
        std::function<int(const LocalGatewayState&)> service;
        // Never returns in the program; a returning stand-in ends the child with 70.
        std::function<void(const Uuid&, const LocalGatewayState&)> child;
    };

    // The program's exit status.
    static int run(const std::vector<std::string>& arguments, const Modes& modes);
};

} // namespace pelorin
