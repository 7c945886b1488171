/*
 * Stores a computer's token, confirms it by reading it back, and only then saves and selects the
 * computer. publishConnection works in a fixed order: read the current token, copy it to the
 * recovery account if it differs, write and confirm the new one, update the hosts, drop the copy.
 * Its error returns all come before the host store is changed.
 */
#include "desktop/coordinator/pairing/ConnectionPublisher.h"

#include "client/devices/DevicePairingInvitation.h"
#include "client/store/DesktopSecretCapabilities.h"
#include "client/store/HostStore.h"

namespace pelorin {

Q_LOGGING_CATEGORY(pairingKeychainLog, "com.lindqvale.vantra.desktop.keychain")

QString ConnectionPublisher::recoveryAccount(const QUuid& hostId)
{
    return QString::fromUtf8("desktop.connection-recovery.") + HostStore::tokenAccount(hostId);
}

const QLoggingCategory& ConnectionPublisher::keychainLog() { return pairingKeychainLog(); }

ConnectionPublisher::ConnectionPublisher(SecretStore& secrets, HostStore& hosts) : secrets_(secrets), hosts_(hosts) {}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> ConnectionPublisher::strictRead(QString account)
{
    // A store that also implements DesktopPairingReading is read through that interface; any other
    // is read with get.
    if (auto* strict = dynamic_cast<DesktopPairingReading*>(&secrets_))
        co_return co_await strict->pairingRecord(std::move(account));
    co_return co_await secrets_.get(std::move(account));
}

QCoro::Task<Expected<ConnectionPublisher::Published, ConnectionPublisher::Error>>
ConnectionPublisher::publishConnection(Host host, QString token)
{
    const QString address = DevicePairingInvitation::trimmedOrigin(host.baseURL);
    std::optional<Host> existing;
    for (const Host& saved : hosts_.hosts()) {
        if (DevicePairingInvitation::trimmedOrigin(saved.baseURL) == address) {
            existing = saved;
            break;
        }
    }
    // A computer already saved at this address keeps its id, so its token goes to the existing
    // account instead of a second one. Saved as A and arriving as B, it is published as A with the
    // new name.
    Host publishing{existing ? existing->id : host.id, host.name, address};
    const QString account = HostStore::tokenAccount(publishing.id);
    const QString recovery = recoveryAccount(publishing.id);

    const auto current = co_await strictRead(account);
    if (!current)
        co_return Unexpected{Error{current.error()}};
    const std::optional<QString> previous = *current;
    bool replaced = false;
    // An unchanged token skips the writes below; only the host entry is saved and selected again.
    if (previous != token) {
        if (previous) {
            const bool copied = co_await secrets_.set(*previous, recovery);
            if (!copied)
                co_return Unexpected{Error{WriteNoPermission{}}};
            const auto copy = co_await strictRead(recovery);
            if (!copy)
                co_return Unexpected{Error{copy.error()}};
            // The current token is overwritten only after its copy has been read back and matches.
            if (*copy != previous)
                co_return Unexpected{Error{WriteNoPermission{}}};
        }
        const bool set = co_await secrets_.set(token, account);
        if (!set)
            co_return Unexpected{Error{WriteNoPermission{}}};
        const auto written = co_await strictRead(account);
        if (!written || *written != token) {
            const Error failure = written ? Error{WriteNoPermission{}} : Error{written.error()};
            // A first token has no predecessor to put back.
            if (!previous)
                co_return Unexpected{failure};
            const bool restored = co_await secrets_.set(*previous, account);
            if (restored)
                co_return Unexpected{failure};
            // Only the computer's id: the log never carries a token.
            qCCritical(pairingKeychainLog, "Could not restore the previous credential for %s; the recovery copy was kept.",
                       qUtf8Printable(account));
            co_return Unexpected{Error{CredentialRestoreFailure{}}};
        }
        // True only when this call made a recovery copy, which is what the removal at the end
        // depends on.
        replaced = previous.has_value();
    }
    const std::optional<QString> noToken;  // the token is already saved above
    // Every reader that checks the token in memory sees it from the first change on, not only
    // after the next start.
    hosts_.rememberStoredToken(publishing.id, token);
    if (existing)
        co_await hosts_.update(publishing, noToken);
    else
        co_await hosts_.add(publishing, noToken);
    hosts_.select(publishing);
    if (replaced)
        co_await secrets_.remove(recovery);
    co_return Published{publishing};
}

} // namespace pelorin
