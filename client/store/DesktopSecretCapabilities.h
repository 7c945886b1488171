#pragma once

#include "platform/secrets/SecretStore.h"

namespace pelorin {

// What the desk's own secret store offers beyond SecretStore. The desk's journals look for each
// capability on the store they are given (the in-memory store of fixture mode has none) before
// they use it. Each refines the strict reading.

// A reading that tells a missing record from a store that cannot be read.
class DesktopPairingReading {
public:
    virtual ~DesktopPairingReading() = default;
    // None only when there is no such record; anything else that keeps the text from being read
    // is `unreadable`.
    virtual QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> pairingRecord(QString account) = 0;
};

// The saved initialization request, written once and never replaced.
class DesktopOriginalInitializationPersisting : public virtual DesktopPairingReading {
public:
    virtual QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalInitialization(QString value) = 0;
};

// The first start request, written once and never replaced.
class DesktopOriginalStartPersisting : public virtual DesktopPairingReading {
public:
    virtual QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalStart(QString value) = 0;
};

// Any lifecycle record, written once under its account and never replaced.
class DesktopOriginalLifecycleRecordPersisting : public virtual DesktopPairingReading {
public:
    virtual QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalLifecycleRecord(QString value,
                                                                                                  QString account) = 0;
};

// Permission to keep the initialization confirmation, which is written with SecretStore::set.
class DesktopInitializationConfirmationPersisting : public virtual DesktopPairingReading {};

} // namespace pelorin
