#pragma once

// The owner authorization request of one connection, through the connection's site.

#include "companion/agent/CompanionConnectionPart.h"

#include <string>

namespace pelorin {

class CompanionConnectionAuthorize final : public CompanionConnectionPart {
public:
    using CompanionConnectionPart::CompanionConnectionPart;

    void authorizeLocalOwner(std::string request, Reply reply);
};

} // namespace pelorin
