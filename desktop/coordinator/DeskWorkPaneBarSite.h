#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class SecretStore;

// The desk as Work's pane bar reads and asks it: the paired computers, where the window is and
// where a button takes it, a new session, a read of everything, and the secrets and hub a new
// project folder is added through. The coordinator answers it.
class DeskWorkPaneBarSite : public virtual DeskViewSite {
public:
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual bool terminalInFront() const = 0;
    virtual void showTerminal() = 0;
    virtual void setPlace(DeskPlace place) = 0;
    virtual void setWorkPane(DeskWorkPane pane) = 0;
    virtual void setDeskSheet(std::optional<DeskSheet> sheet) = 0;
    virtual void setNewSessionRequested(bool requested) = 0;
    virtual QCoro::Task<> refresh(CancellationToken token = {}) = 0;
    virtual const std::shared_ptr<SecretStore>& sharedSecrets() const = 0;
    virtual const std::shared_ptr<MacGatewayTransportHub>& transports() const = 0;

protected:
    ~DeskWorkPaneBarSite() = default;
};

} // namespace pelorin
