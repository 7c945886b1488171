#pragma once

// How the screen-control supervisor holds a program it started: LocalHandsChild in the agent, a
// scripted handle in tests.

#include "companion/agent/LocalGatewayChildProcess.h"

#include <sys/types.h>

#include <cstdint>

namespace pelorin {

// Why a screen-control program could not be started. Nothing of it stays open or running.
struct LocalHandsChildFailure {
    enum class Kind {
        system,  // `code` is the errno of the call that failed
        unavailable,  // no usable descriptors or signal sets, an empty argument list, no valid pid
    };
    Kind kind = Kind::unavailable;
    std::int32_t code = 0;

    static LocalHandsChildFailure system(std::int32_t code) { return {Kind::system, code}; }
    static LocalHandsChildFailure unavailable() { return {Kind::unavailable, 0}; }
    bool operator==(const LocalHandsChildFailure&) const = default;
};

class LocalHandsChildHandle {
public:
    using Outcome = LocalGatewayChildProcess::Outcome;

    virtual ~LocalHandsChildHandle() = default;

    virtual pid_t pid() const = 0;
    // Running until the program has been seen to end.
    virtual Outcome outcome() const = 0;
    // Closes its standard input and sends SIGTERM, unless it has ended.
    virtual void terminate() = 0;
    // SIGKILL, unless it has ended.
    virtual void forceKill() = 0;
};

} // namespace pelorin
