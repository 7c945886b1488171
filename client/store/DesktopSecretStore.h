#pragma once

#include "client/store/DesktopSecretCapabilities.h"
#include "platform/secrets/SecretServiceStore.h"

#include <QLatin1StringView>
#include <QUuid>

namespace pelorin {

// The desk's store of secrets and small durable records: each saved computer's access token
// (under its id as upper-case UUID text), the pairing saved for later and its archive, the
// recovery copy of a replaced token, and the local service's saved requests.
//
// Besides the shared operations it reads strictly (a missing record apart from an unreadable
// store) and writes add-only records, whose first value stays: inserting the same text again
// succeeds and changes nothing, inserting another text fails and leaves the first.
class DesktopSecretStore : public SecretServiceStore,
                           public DesktopOriginalInitializationPersisting,
                           public DesktopOriginalStartPersisting,
                           public DesktopOriginalLifecycleRecordPersisting,
                           public DesktopInitializationConfirmationPersisting {
public:
    static constexpr QLatin1StringView serviceName{"com.lindqvale.vantra.desktop.token"};

    static constexpr QLatin1StringView pendingPairingAccount{"desktop.pending-pairing.v1"};
    static constexpr QLatin1StringView archivedPairingsAccount{"desktop.archived-pairings.v1"};
    static constexpr QLatin1StringView gatewayInitializeAccount{"desktop.gateway-initialize.v1"};
    static constexpr QLatin1StringView gatewayStartAccount{"desktop.gateway-start.v1"};
    // The previous token of a computer whose connection was replaced.
    static QString connectionRecoveryAccount(const QUuid& hostId);

    DesktopSecretStore();

    // Never fails: every failure reads as none. Callers that must tell the two apart use
    // pairingRecord.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> readForPairing(QString account) override;

    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> pairingRecord(QString account) override;

    // `unavailable` when the add is refused or the account holds another text; `unreadable` when
    // an item is there, found or just written, but cannot be read back to compare.
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalInitialization(QString value) override;
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalStart(QString value) override;
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalLifecycleRecord(QString value,
                                                                                          QString account) override;
};

} // namespace pelorin
