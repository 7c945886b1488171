#pragma once

#include <string>

namespace pelorin {

// What the companion knows of its user before it reads anything: the home directory, taken once
// from the password database of the real user id when the agent starts. The private state
// directory is `home` + "/.tessary/vantra".
struct LocalGatewayState {
    // Absolute path text of the home directory.
    std::string home;

    bool operator==(const LocalGatewayState&) const = default;
};

} // namespace pelorin
