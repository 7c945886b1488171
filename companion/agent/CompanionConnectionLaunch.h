#pragma once

// The launch requests of one connection: inspect, start, resume, stop or retire, and initialize.
// Each works through the connection's site and answers once.

#include "companion/agent/CompanionConnectionPart.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionStop.h"

#include <string>

namespace pelorin {

class CompanionConnectionLaunch final : public CompanionConnectionPart {
public:
    using CompanionConnectionPart::CompanionConnectionPart;

    void inspectGatewayLaunch(Reply reply);
    void startGateway(std::string request, Reply reply);
    void resumeGatewayLaunch(std::string request, Reply reply);
    // A stop request or a retirement request.
    void retireGatewayLaunch(std::string request, Reply reply);
    void initializeGateway(std::string request, Reply reply);

    // A launch owner's error as the client is told it.
    static CompanionFailure launchFailure(const LocalGatewayLaunchOwner::Error& error);
    // The owner's status as the client sees it: no waited process, no false stoppedByBootChange.
    static CompanionLaunchStatus launchStatus(const LocalGatewayLaunchOwner::Status& status);

private:
    void launch(std::string request, bool resume, Reply reply);
    void stopGatewayLaunch(const CompanionStopRequest& request, Reply reply);
};

} // namespace pelorin
