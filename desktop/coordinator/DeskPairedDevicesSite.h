#pragma once

#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace pelorin {

class HostStore;
class LocalOwnerConnector;

// The desk as the owner's paired devices read it: the selected computer, its token and
// connection revision, the hub, and this computer's owner key with its rotation. The coordinator
// answers it.
class DeskPairedDevicesSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    // A connection, a pairing or an owner authorization runs.
    virtual bool connecting() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;
    virtual LocalOwnerConnector& localOwner() const = 0;
    virtual QCoro::Task<bool> rotateLocalOwnerKey() = 0;
    virtual QCoro::Task<std::optional<QUuid>> localHostID() const = 0;

protected:
    ~DeskPairedDevicesSite() = default;
};

} // namespace pelorin
