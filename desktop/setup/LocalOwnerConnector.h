#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/setup/CompanionClient.h"
#include "desktop/setup/LocalConnectionVerifier.h"
#include "desktop/setup/LocalOwnerDesk.h"
#include "desktop/setup/LocalOwnerRotationJournal.h"
#include "desktop/setup/LocalSetupJournal.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace pelorin {

// The desk's steps towards this computer's own service: the restore at start, connecting as its
// owner through the companion agent, and rotating its owner key. Every request to the companion
// is saved in the desk's secret store before it is sent, and a later attempt sends the saved
// request again, never a new one; nothing here retries on its own. Each outcome is one sentence
// in the desk's connection message. Main thread only; emits changed() after its own state moves.
// A step still waiting when the connector goes ends at its next turn without touching the desk.
class LocalOwnerConnector : public QObject {
    Q_OBJECT

public:
    enum class OwnerRotationResult { declined, notStarted, finished, unconfirmed };

    struct RevokedDevice {
        QUuid hostID;
        QString name;
        bool operator==(const RevokedDevice&) const = default;
    };

    // The rotation an authorization finishes.
    struct Rotation {
        LocalOwnerRotationJournal::Record record;
        CompanionRotationStatus status;
    };

    // The desk must outlive the connector.
    explicit LocalOwnerConnector(LocalOwnerDesk& desk, QObject* parent = nullptr);

    // Once per run, at start: reconnects the newest completed setup while its computer is still
    // saved exactly so, or else finishes a rotation left started.
    QCoro::Task<> restoreLocalConnection(std::shared_ptr<CompanionClient> client, LocalConnectionVerifier verifier,
                                         bool allowFixture, CancellationToken token = {});
    // Connects the desk to this computer's service as its owner, finishing a started rotation
    // first; true when connected.
    QCoro::Task<bool> connectLocal(std::shared_ptr<CompanionClient> client, LocalConnectionVerifier verifier,
                                   bool allowFixture, std::optional<LocalSetupJournal::Record> restoring,
                                   CancellationToken token = {});
    // The owner's request to replace the owner key; true when a rotation was finished.
    QCoro::Task<bool> rotateLocalOwnerKey(std::shared_ptr<CompanionClient> client, LocalConnectionVerifier verifier,
                                          bool allowFixture, CancellationToken token = {});

    // The steps the three above are made of.
    QCoro::Task<bool> authorizeLocal(std::shared_ptr<CompanionClient> client, LocalConnectionVerifier verifier,
                                     bool allowFixture, std::optional<LocalSetupJournal::Record> restoring,
                                     std::optional<Rotation> rotation, CancellationToken token = {});
    QCoro::Task<OwnerRotationResult> finishOwnerRotation(LocalOwnerRotationJournal::Record record,
                                                         std::shared_ptr<CompanionClient> client,
                                                         LocalConnectionVerifier verifier, bool allowFixture,
                                                         CancellationToken token = {});
    QCoro::Task<> refreshOwnerRotationPending();

    // The desk's id of this computer's own service, from the newest setup when it is completed.
    QCoro::Task<std::optional<QUuid>> localHostID() const;
    // This computer's service is saved but does not count as connected.
    QCoro::Task<bool> localServiceOffline() const;

    LocalSetupJournal setupJournal() const;
    LocalOwnerRotationJournal rotationJournal() const;

    bool attemptedLocalRestore() const { return attemptedLocalRestore_; }
    bool rotatingOwnerKey() const { return rotatingOwnerKey_; }
    const std::optional<QUuid>& ownerRotationPendingHostID() const { return ownerRotationPendingHostID_; }
    // Whether the rotation journal held a pending record at its last read; none before the first
    // read and when it could not be read.
    std::optional<bool> ownerRotationPending() const { return ownerRotationPending_; }
    const std::optional<QUuid>& ownerRotationRetryHostID() const { return ownerRotationRetryHostID_; }
    const std::optional<QUuid>& ownerRotationUnsupportedHostID() const { return ownerRotationUnsupportedHostID_; }
    const std::optional<QString>& ownerRotationMessage() const { return ownerRotationMessage_; }
    // The owner dismissed the message; a later attempt writes its own.
    void setOwnerRotationMessage(std::optional<QString> message);
    const std::optional<RevokedDevice>& lastRevokedDevice() const { return lastRevokedDevice_; }
    // Set by the paired-devices screen; a finished rotation clears it.
    void setLastRevokedDevice(std::optional<RevokedDevice> device);

signals:
    void changed();

private:
    struct Attempt;

    QCoro::Task<bool> authorizeSteps(Attempt& attempt, std::shared_ptr<CompanionClient> client,
                                     LocalConnectionVerifier verifier, std::optional<LocalSetupJournal::Record> restoring,
                                     std::optional<Rotation> rotation, CancellationToken token);
    QCoro::Task<bool> replaceStoredToken(Host candidate, QString previous, QString token);
    QCoro::Task<std::optional<QString>> storedToken(QUuid hostID, bool* unreadable) const;
    void setRotating(bool rotating);
    void endRotationRequest();

    LocalOwnerDesk& desk_;
    bool attemptedLocalRestore_ = false;
    bool rotatingOwnerKey_ = false;
    std::optional<QUuid> ownerRotationPendingHostID_;
    std::optional<bool> ownerRotationPending_;
    std::optional<QUuid> ownerRotationRetryHostID_;
    std::optional<QUuid> ownerRotationUnsupportedHostID_;
    std::optional<QString> ownerRotationMessage_;
    std::optional<RevokedDevice> lastRevokedDevice_;
};

} // namespace pelorin
