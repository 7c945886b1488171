#pragma once

#include "client/core/async/Clock.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskComputeInventorySite.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskPairedDevicesPaneSite.h"
#include "desktop/coordinator/DeskPhoneInvitationSite.h"
#include "desktop/coordinator/pairing/DeskPairing.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class HostStore;
class RavlinAPI;

// The desk as Computers & connection reads it: the paired computers and whether each answers,
// the pairing under way and the connections to recover, and what the owner may ask (connect by
// address, by invitation or this computer's own, resume, recover, retire); with the sites of the
// phone invitation, the owner's devices and the remote build machines it holds. The coordinator
// answers it.
class DeskConnectionSite : public virtual DeskComputeInventorySite,
                           public virtual DeskPhoneInvitationSite,
                           public virtual DeskPairedDevicesPaneSite {
public:
    // Named by more than one of the sites it holds.
    bool fixture() const override = 0;
    WallClock& wall() const override = 0;
    HostStore& hosts() const override = 0;

    virtual std::vector<Host> pairedHosts() const = 0;
    virtual const std::optional<WallClock::time_point>& lastUpdated() const = 0;
    virtual double connectionFreshness() const = 0;
    virtual bool isConnected(const Host& host, WallClock::time_point now) const = 0;
    virtual std::shared_ptr<RavlinAPI> makeAPI(const Host& host) const = 0;
    virtual DeskInventoryFeed& inventory() const = 0;
    virtual const std::optional<QString>& connectionMessage() const = 0;

    virtual DeskPairing& pairing() const = 0;
    virtual QCoro::Task<> connect(QString name, QString origin, QString token) = 0;
    virtual QCoro::Task<> connectInvitation(DevicePairingInvitation invitation) = 0;
    virtual QCoro::Task<bool> connectLocal() = 0;
    virtual QCoro::Task<> resumePairing(bool retryOriginalClaim) = 0;
    virtual QCoro::Task<> retireExpiredPairing(QDateTime now) = 0;
    virtual std::vector<DeskPairing::RecoverableConnection> recoverableConnections() const = 0;
    virtual QCoro::Task<> recoverPairing(QUuid id) = 0;
    virtual bool hasPendingPairing() const = 0;
    virtual bool pairingStorageUnavailable() const = 0;

protected:
    ~DeskConnectionSite() = default;
};

} // namespace pelorin
