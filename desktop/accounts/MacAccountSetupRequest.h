#pragma once

#include "client/models/ManagedProviderAccount.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// One opening of the setup sheet: adding an account, or signing an existing one in again. A new
// request always opens a fresh sheet, so each carries an identity of its own.
struct MacAccountSetupRequest {
    QUuid id;
    QString intent;  // "add" or "reconnect"
    std::optional<ManagedProviderAccount> account;

    static MacAccountSetupRequest add() { return {QUuid::createUuid(), QStringLiteral("add"), std::nullopt}; }
    static MacAccountSetupRequest reconnect(ManagedProviderAccount account)
    {
        return {QUuid::createUuid(), QStringLiteral("reconnect"), std::move(account)};
    }

    bool operator==(const MacAccountSetupRequest&) const = default;
};

} // namespace pelorin
