#pragma once

// The transfer requests of one connection: the inspection and one step of a transfer or its
// restore. Each works through the connection's site and answers once.

#include "companion/agent/CompanionConnectionPart.h"
#include "companion/agent/LocalGatewayColdTransferOwner.h"
#include "companion/protocol/CompanionTransfer.h"

#include <string>

namespace pelorin {

class CompanionConnectionTransfer final : public CompanionConnectionPart {
public:
    using CompanionConnectionPart::CompanionConnectionPart;

    void inspectGatewayTransfer(Reply reply);
    void performGatewayTransfer(std::string request, Reply reply);

    // A transfer owner's error as the client is told it.
    static CompanionFailure transferFailure(const LocalGatewayColdTransferOwner::Error& error);
    // The transfer owner's status, field for field, with schema 2.
    static CompanionTransferStatus transferStatus(const LocalGatewayColdTransferOwner::Status& status);
};

} // namespace pelorin
