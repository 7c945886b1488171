#pragma once

#include "base/Expected.h"
#include "client/core/async/Clock.h"
#include "client/devices/DeviceAccessAPI.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/pairing/ConnectionPublisher.h"
#include "desktop/coordinator/pairing/DeskConnectionState.h"
#include "desktop/persistence/DesktopPendingPairing.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class HostStore;
class SecretStore;

// Connecting computers for the desk: by name, address and token, by re-verifying the selected
// computer's token, and by pairing from an invitation whose device token is saved securely before
// any claim is sent. Every outcome is one sentence in connectionMessage(); nothing throws to views.
// Main thread only; the coordinator owns one and forwards its entry points to it.
class DeskPairing : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView pendingAccount{"desktop.pending-pairing.v1"};
    static constexpr QLatin1StringView archiveAccount{"desktop.archived-pairings.v1"};
    static constexpr qsizetype maximumArchived = 16;
    static constexpr qsizetype maximumRecordBytes = 1024 * 1024;

    struct VerifiedAccess {
        QUuid hostID;
        qint64 revision = 0;
        QString role;
        bool operator==(const VerifiedAccess&) const = default;
    };
    struct RecoverableConnection {
        QUuid id;
        QString name;
        bool operator==(const RecoverableConnection&) const = default;
    };

    struct Dependencies {
        SecretStore& secrets;
        HostStore& hosts;
        WallClock& wall;
        // The request function for a computer; fails when the hub refuses the computer.
        std::function<Expected<DeviceAccessTransport, TransportError>(const Host&)> transportFor;
        // One full read of every paired computer.
        std::function<QCoro::Task<>()> refreshEverything;
        std::function<void(const Host&, const QString& gatewayID)> rememberHandoffHost;
        // The name this computer gives itself in a claim.
        QString deviceName;
        bool fixture = false;
        // Shared with the desk's other ways of connecting; absent, the pairing keeps its own.
        std::shared_ptr<DeskConnectionState> connection = nullptr;
    };

    explicit DeskPairing(Dependencies dependencies, QObject* parent = nullptr);

    bool connecting() const { return connection_->connecting; }
    const std::optional<QString>& connectionMessage() const { return connection_->message; }
    void setConnectionMessage(std::optional<QString> message);
    const std::optional<VerifiedAccess>& verifiedAccess() const { return verifiedAccess_; }
    const QUuid& accessVerificationID() const { return accessVerificationID_; }
    bool hasPendingPairing() const { return hasPendingPairing_; }
    bool pairingStorageUnavailable() const { return pairingStorageUnavailable_; }
    const std::optional<DesktopPendingPairing>& pendingPairing() const { return pendingPairing_; }
    const std::vector<DesktopPendingPairing>& pairingArchive() const { return pairingArchive_; }

    // ---- by hand ----
    QCoro::Task<> connect(QString name, QString origin, QString token);
    QCoro::Task<> verifySelectedAccess();
    std::optional<QString> verifiedAccessLabel() const;
    bool verifiedAccessIsOwner() const;
    // The saved computers changed: a verification under way publishes nothing.
    void savedConnectionsChanged();

    // ---- pairing ----
    QCoro::Task<bool> reloadPairingStorage();
    QCoro::Task<> connectInvitation(DevicePairingInvitation invitation);
    QCoro::Task<> resumePairing(bool retryOriginalClaim);
    QCoro::Task<> retireExpiredPairing(QDateTime now);
    std::vector<RecoverableConnection> recoverableConnections() const;
    QCoro::Task<> recoverPairing(QUuid id);

    // The receipt shapes the desk accepts: the owner with no device, or an unrevoked device with a
    // UUID id.
    static bool validAccess(const DeviceAccessReceipt& receipt);
    static bool runtimeAccepted(const RuntimeStatus& status, const QString& hostId);

signals:
    void changed();

private:
    struct Failure {
        enum class Kind { pairing, cancelled, wrongIdentity, publish } kind;
        std::optional<DevicePairingError> pairing;
        std::optional<ConnectionPublisher::Error> publish;
    };

    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> pairingRecord(QString account);
    QCoro::Task<bool> verifiedWrite(QString text, QString account);
    QCoro::Task<bool> verifiedRemoval(QString account);
    QCoro::Task<bool> invitationIsSpent(DesktopPendingPairing pairing);
    // The bodies of connectInvitation and resumePairing, run while they hold `connecting`.
    QCoro::Task<> claimInvitation(DevicePairingInvitation invitation);
    QCoro::Task<> resumeHeld(bool retryOriginalClaim);
    QCoro::Task<Expected<bool, Failure>> completePairing(DesktopPendingPairing pending, bool retryOriginalClaim);
    QCoro::Task<> discardRefusedPairing();
    QCoro::Task<bool> clearSpentInvitation();
    // Archived pairings that a confirmed connection has made useless.
    QCoro::Task<> pruneArchive(QString address);
    DeviceAccessAPI accessClient(const Host& host, std::optional<QString> token) const;
    void setConnecting(bool value);
    void emitChanged() { emit changed(); }

    Dependencies deps_;
    ConnectionPublisher publisher_;
    std::shared_ptr<DeskConnectionState> connection_;
    std::optional<VerifiedAccess> verifiedAccess_;
    QUuid accessVerificationID_;
    std::optional<DesktopPendingPairing> pendingPairing_;
    std::vector<DesktopPendingPairing> pairingArchive_;
    bool hasPendingPairing_ = false;
    bool pairingStorageUnavailable_ = false;
};

} // namespace pelorin
