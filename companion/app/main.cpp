// PelorinCompanionAgent: the companion service with no arguments, the gateway child with
// "--gateway-child <operation id>".

#include "companion/agent/CompanionAgentEntry.h"
#include "companion/agent/CompanionService.h"
#include "companion/agent/LocalGatewayChildBootstrap.h"
#include "companion/protocol/linux/InstalledEnvironment.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace pelorin;
    InstalledEnvironment::startCleanIfInstalled(argv);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CompanionAgentEntry::Modes modes;
    modes.state = [] { return CompanionAgentEntry::userState(CompanionAgentEntry::Users::live()); };
    modes.service = [](const LocalGatewayState& state) {
        // Only the service: the gateway child it starts runs this program too, and the agent reads
        // that child's /proc until it runs the gateway.
        InstalledEnvironment::keepOthersOutIfInstalled();
        prepareCompanionServiceProcess();
        return runCompanionService(state);
    };
    modes.child = [](const Uuid& operationID, const LocalGatewayState& state) {
        LocalGatewayChildBootstrap::run(operationID, state);
    };
    return CompanionAgentEntry::run(arguments, modes);
}
