#pragma once

#include "base/Expected.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace pelorin {

// Why a secret store could not answer. Stores word nothing for the owner; their callers do.
enum class SecretStoreError {
    // The item exists but cannot be read (locked, refused, not text), or the store cannot be reached.
    unreadable,
    // An add-only record could not be confirmed: the add was refused, nothing was read back, or
    // the account already holds another text.
    unavailable,
};

// Nothing to return but success. Its own type rather than std::monostate, which QCoro's task
// result would take for "no result yet".
struct SecretStoreDone {
    bool operator==(const SecretStoreDone&) const = default;
};

// Per-account secret text. Every operation is asynchronous: the real store talks to a service
// over D-Bus and must never hold up the thread that awaits it. Arguments are taken by value
// because each operation is a coroutine that may outlive the caller's temporaries.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The account's secret; none when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> get(QString account) = 0;

    // Like get, but a secret that exists and cannot be read is an error rather than none.
    // A store may answer exactly as get and never fail.
    virtual QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> readForPairing(QString account) = 0;

    // Creates or replaces the account's secret; true when the store now holds it.
    virtual QCoro::Task<bool> set(QString value, QString account) = 0;

    // Deletes the account's secret; true when no secret is left, false when the store refused.
    virtual QCoro::Task<bool> remove(QString account) = 0;

    // Brings an existing secret to the store's current protection; nothing for stores without one.
    virtual QCoro::Task<> migrateAccessibilityIfNeeded(QString account) = 0;
};

} // namespace pelorin
