#pragma once

#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <memory>

namespace pelorin {

class HostStore;
class SecretStore;

// The desk as every dashboard reader reads it: the selected computer, its connection and its
// token, and the hub the reads go through. The coordinator answers it.
class DeskTodayReadersSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual SecretStore& secrets() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;

protected:
    ~DeskTodayReadersSite() = default;
};

} // namespace pelorin
