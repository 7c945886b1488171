#pragma once

#include "client/core/async/Clock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <memory>

namespace pelorin {

class HostStore;

// The desk as the machine sections read it: the selected computer and its connection, the hub its
// registry changes go through, the clocks, and whether the places' read loops run. The
// coordinator answers it.
class DeskMachinesSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    // The saved computers, their selection and connection revision; its changed() too is followed.
    virtual HostStore& hosts() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;
    virtual bool placeLoopsRun() const = 0;

protected:
    ~DeskMachinesSite() = default;
};

} // namespace pelorin
