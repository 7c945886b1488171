#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class HostStore;
class PreferencesStore;

// The desk as Settings › Accounts reads it: the paired computers and the selected one with its
// token, the hub its reads go through, the runtime an account refresh is submitted to, and this
// computer's own saved computer. The coordinator answers it.
class DeskAccountsSite : public virtual DeskViewSite {
public:
    virtual bool fixture() const = 0;
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    // Where the account setup keeps what it waits for.
    virtual PreferencesStore& connectionDefaults() const = 0;
    // The saved computers, their selection and connection revision; its changed() too is followed.
    virtual HostStore& hosts() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;
    virtual DeskRuntimeFeed& runtime() const = 0;
    virtual QCoro::Task<std::optional<QUuid>> localHostID() const = 0;

protected:
    ~DeskAccountsSite() = default;
};

} // namespace pelorin
