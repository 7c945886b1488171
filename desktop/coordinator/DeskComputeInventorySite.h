#pragma once

#include "client/core/async/Clock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <memory>

namespace pelorin {

class HostStore;

// The desk as the remote build machines read it: the selected computer, its token and
// connection revision, and the hub its reads go through. The coordinator answers it.
class DeskComputeInventorySite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual WallClock& wall() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;

protected:
    ~DeskComputeInventorySite() = default;
};

} // namespace pelorin
