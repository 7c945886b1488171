/*
 * Maps the desk's reads and add-only writes onto the inherited get, lookup and insertOnce, adding
 * no checks of its own. Two of the inserts fix their account here; the lifecycle one takes it from
 * the caller.
 */
#include "client/store/DesktopSecretStore.h"

#include "client/models/UuidText.h"

namespace pelorin {

QString DesktopSecretStore::connectionRecoveryAccount(const QUuid& hostId)
{
    // The prefix keeps this copy apart from the computer's current token, which HostStore keeps
    // under the bare upper-case UUID, so writing one leaves the other alone.
    return QStringLiteral("desktop.connection-recovery.") + upperUuidText(hostId);
}

DesktopSecretStore::DesktopSecretStore() : SecretServiceStore(serviceName) {}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> DesktopSecretStore::readForPairing(QString account)
{
    co_return co_await get(std::move(account));
}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> DesktopSecretStore::pairingRecord(QString account)
{
    co_return co_await lookup(std::move(account));
}

QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> DesktopSecretStore::insertOriginalInitialization(QString value)
{
    co_return co_await insertOnce(std::move(value), gatewayInitializeAccount);
}

QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> DesktopSecretStore::insertOriginalStart(QString value)
{
    co_return co_await insertOnce(std::move(value), gatewayStartAccount);
}

QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> DesktopSecretStore::insertOriginalLifecycleRecord(QString value,
                                                                                                          QString account)
{
    co_return co_await insertOnce(std::move(value), std::move(account));
}

} // namespace pelorin
