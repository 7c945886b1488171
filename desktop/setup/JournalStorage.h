#pragma once

#include "base/Expected.h"
#include "platform/secrets/SecretStore.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace pelorin {

// What a local-service journal can fail with on its own; each journal names the cases it uses.
enum class LocalJournalFailure {
    // The store refused, lacks what the journal needs, or a write did not read back the same.
    unavailable,
    // The saved records no longer fit the request: another request, host or state.
    changed,
    // The encoded records would not fit the record's size.
    historyFull,
};

// A journal failure, or the secret store's own error passed through unchanged.
using JournalError = std::variant<LocalJournalFailure, SecretStoreError>;

// The record of one journal as bytes, read and written through the desk's secret store. No
// record reads as none. The functions keep what they were bound to alive.
struct JournalStorage {
    std::function<QCoro::Task<Expected<std::optional<QByteArray>, JournalError>>()> read;
    std::function<QCoro::Task<Expected<SecretStoreDone, JournalError>>(QByteArray bytes)> write;
};

} // namespace pelorin

namespace pelorin {

// Writes the bytes and reads them back: a store that answers yes but keeps something else, or
// nothing, fails with `unavailable`.
QCoro::Task<Expected<SecretStoreDone, JournalError>> writeVerified(JournalStorage storage, QByteArray bytes);

} // namespace pelorin
