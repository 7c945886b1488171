#pragma once

#include "platform/secrets/SecretStore.h"

#include <QHash>

namespace pelorin {

// Secrets kept in memory, for fixture mode and tests. Every operation completes before it
// returns; use it from one thread at a time.
class InMemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> get(QString account) override;
    // Never fails: nothing here can be unreadable.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> readForPairing(QString account) override;
    QCoro::Task<bool> set(QString value, QString account) override;
    QCoro::Task<bool> remove(QString account) override;
    QCoro::Task<> migrateAccessibilityIfNeeded(QString account) override;

    const QHash<QString, QString>& values() const { return values_; }

private:
    QHash<QString, QString> values_;
};

} // namespace pelorin
