#pragma once

#include "base/Expected.h"
#include "client/models/Host.h"
#include "platform/secrets/SecretStore.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <variant>

namespace pelorin {

class HostStore;

// Publishes a verified remote computer: its token goes into the secret store under the
// computer's id, then the computer is saved and selected. A token it replaces is first copied to
// the computer's recovery account and written back when the new one cannot be confirmed, so the
// desk never ends up without a working credential.
//
// The recovery copy is needed only while a replacement is under way: once the new token is
// confirmed and the computer saved it is removed (best effort; the next replacement overwrites
// it anyway). It stays when the previous token could not be put back.
class ConnectionPublisher {
public:
    // The previous token could not be put back; its recovery copy stays.
    struct CredentialRestoreFailure {
        bool operator==(const CredentialRestoreFailure&) const = default;
    };
    // A write that was refused or could not be confirmed.
    struct WriteNoPermission {
        bool operator==(const WriteNoPermission&) const = default;
    };
    using Error = std::variant<SecretStoreError, WriteNoPermission, CredentialRestoreFailure>;
    struct Published {
        Host host;  // as saved: the existing id for a known address, the normalised address
        bool operator==(const Published&) const = default;
    };

    static QString recoveryAccount(const QUuid& hostId);
    static const QLoggingCategory& keychainLog();

    // Both must outlive the publisher.
    ConnectionPublisher(SecretStore& secrets, HostStore& hosts);

    QCoro::Task<Expected<Published, Error>> publishConnection(Host host, QString token);

private:
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> strictRead(QString account);

    SecretStore& secrets_;
    HostStore& hosts_;
};

} // namespace pelorin
