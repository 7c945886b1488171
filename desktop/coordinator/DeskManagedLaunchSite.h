#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskAutomationStore.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <map>
#include <memory>
#include <vector>

namespace pelorin {

class HostStore;
class SecretStore;

// The desk as the sheet that starts a managed session reads it: the paired computers, their
// connection and tokens, each one's automation store and the open automation screens, and the
// secrets and hub its reader goes through. The coordinator answers it.
class DeskManagedLaunchSite : public virtual DeskViewSite {
public:
    virtual WallClock& wall() const = 0;
    virtual HostStore& hosts() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual const std::map<QUuid, DeskDriverHandout>& drivers() const = 0;
    virtual QCoro::Task<> driverScreenAppeared(QUuid id) = 0;
    virtual void driverScreenDisappeared(const QUuid& id) = 0;
    virtual const std::shared_ptr<SecretStore>& sharedSecrets() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;

protected:
    ~DeskManagedLaunchSite() = default;
};

} // namespace pelorin
