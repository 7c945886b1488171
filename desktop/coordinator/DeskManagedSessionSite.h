#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/models/UnifiedSession.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class HostStore;
class SecretStore;

// The desk as a managed session's window reads it: whether its computer is still paired under
// the same connection and token and its session still the one chosen, the hub and secrets its
// client goes through, the clocks, and whether the places' read loops run. The coordinator
// answers it.
class DeskManagedSessionSite : public virtual DeskViewSite {
public:
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual std::optional<UnifiedSession> currentSession() const = 0;
    virtual const std::shared_ptr<SecretStore>& sharedSecrets() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;
    virtual bool placeLoopsRun() const = 0;

protected:
    ~DeskManagedSessionSite() = default;
};

} // namespace pelorin
