#pragma once

#include "client/core/async/Clock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <memory>

namespace pelorin {

class HostStore;

// The desk as the phone invitation reads it: the selected computer, its token and connection
// revision, the hub the invitation's requests go through, and the clocks its expiry is counted
// on. The coordinator answers it.
class DeskPhoneInvitationSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;

protected:
    ~DeskPhoneInvitationSite() = default;
};

} // namespace pelorin
