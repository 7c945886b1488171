#pragma once

#include "platform/secrets/SecretStore.h"

namespace pelorin {

// Secrets as Secret Service items of one service, one item per account. Each call runs on the
// process's secrets worker and resumes the awaiting coroutine on its own thread. Reads may run
// side by side; a write or a removal runs after every call made before it and before every call
// made after it. Nothing is cached, so every read asks the service.
//
// A secret is text: an item whose bytes are not UTF-8 is unreadable. A locked collection is
// unreadable too and refuses writes and deletions; nothing here ever asks the owner to unlock.
class SecretServiceStore : public SecretStore {
public:
    explicit SecretServiceStore(QString service);

    const QString& service() const { return service_; }

    QCoro::Task<std::optional<QString>> get(QString account) override;
    // Strict: an item that exists and cannot be read, or a service that cannot be asked, fails.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> readForPairing(QString account) override;
    QCoro::Task<bool> set(QString value, QString account) override;
    QCoro::Task<bool> remove(QString account) override;
    // The Secret Service has no protection classes to move an item between.
    QCoro::Task<> migrateAccessibilityIfNeeded(QString account) override;

    // The strict reading: none only when the service says there is no such item.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> lookup(QString account);

    // Add-only write: an existing item is never replaced. Succeeds when the account holds exactly
    // `value`, whether written now (and read back) or recorded earlier; `unavailable` when it
    // holds another text or the service refused the write; `unreadable` when an item is there but
    // cannot be read. The reading, the write and the reading back run as one step on the worker,
    // so two inserts of this process cannot interleave.
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOnce(QString value, QString account);

private:
    QString service_;
};

} // namespace pelorin
