#pragma once

// The owner-credential rotation request of one connection, through the connection's site.

#include "companion/agent/CompanionConnectionPart.h"

#include <string>

namespace pelorin {

class CompanionConnectionRotate final : public CompanionConnectionPart {
public:
    using CompanionConnectionPart::CompanionConnectionPart;

    void rotateOwnerCredential(std::string request, Reply reply);
};

} // namespace pelorin
