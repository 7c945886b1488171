/*
 * Binds each journal to an account in the secret store, as a pair of read and write coroutines.
 * Binding checks nothing: each call looks up the capability it needs with `dynamic_cast` and
 * answers `unavailable` if a required one is missing, so that shows up at the first read or write.
 * Bytes become UTF-8 text on the way in and bytes again on the way out. Add-only records go
 * through insert operations and pass on the store's own error, while replaceable ones go through
 * `set`, whose bare false becomes `unavailable`.
 */
#include "desktop/setup/DeskJournalBindings.h"

#include "client/store/DesktopSecretCapabilities.h"

namespace pelorin::DeskJournalBindings {

namespace {

using ReadResult = Expected<std::optional<QByteArray>, JournalError>;
using WriteResult = Expected<SecretStoreDone, JournalError>;

// Keeps three outcomes apart: a store error stays an error, a missing record is a success holding
// no value, and an empty text is a success holding an empty array. Folding the first two together
// would make a failed read look like a journal that was never written.
ReadResult bytesOf(const Expected<std::optional<QString>, SecretStoreError>& text)
{
    if (!text)
        return Unexpected{JournalError{text.error()}};
    if (!*text)
        return std::optional<QByteArray>{};
    return std::optional<QByteArray>{(*text)->toUtf8()};
}

// Invalid UTF-8 is kept as U+FFFD rather than refused: the journals write only what they encoded.
QString textOf(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// The captures travel as arguments, so they live in the coroutine's frame and not in a lambda
// object that may be gone before the coroutine ends.
QCoro::Task<ReadResult> readStrictOrShared(std::shared_ptr<SecretStore> store, QString account)
{
    // The strict reading is preferred; a store without it still answers through `readForPairing`,
    // so journals bound this way also work there.
    if (auto* strict = dynamic_cast<DesktopPairingReading*>(store.get())) {
        const auto text = co_await strict->pairingRecord(account);
        co_return bytesOf(text);
    }
    const auto text = co_await store->readForPairing(account);
    co_return bytesOf(text);
}

// Unlike `readStrictOrShared`, a store without the strict reading is refused here rather than read
// another way.
QCoro::Task<ReadResult> readStrictOnly(std::shared_ptr<SecretStore> store, QString account)
{
    auto* strict = dynamic_cast<DesktopPairingReading*>(store.get());
    if (!strict)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const auto text = co_await strict->pairingRecord(account);
    co_return bytesOf(text);
}

QCoro::Task<WriteResult> replace(std::shared_ptr<SecretStore> store, QString account, QByteArray bytes)
{
    const QString text = textOf(bytes);
    const bool stored = co_await store->set(text, account);
    // `set` says only yes or no, so there is no store error to pass on. Success here rests on that
    // answer alone; nothing is read back, as `writeVerified` does for its callers.
    if (!stored)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    co_return SecretStoreDone{};
}

// Passes the store's error through, so a caller of an add-only insert still learns why it was
// refused.
WriteResult addOnlyResult(const Expected<SecretStoreDone, SecretStoreError>& done)
{
    if (!done)
        return Unexpected{JournalError{done.error()}};
    return SecretStoreDone{};
}

QCoro::Task<WriteResult> insertStart(std::shared_ptr<SecretStore> store, qint64 generation, QByteArray bytes)
{
    // The lifecycle capability takes an account name, so it can hold a start record for any
    // generation: generation 3 goes to "desktop.gateway-start.v1.3" and generation 0 to the name
    // without a suffix.
    if (auto* lifecycle = dynamic_cast<DesktopOriginalLifecycleRecordPersisting*>(store.get())) {
        const QString text = textOf(bytes);
        const QString account = generationAccount(startAccount, generation);
        const auto done = co_await lifecycle->insertOriginalLifecycleRecord(text, account);
        co_return addOnlyResult(done);
    }
    auto* original = dynamic_cast<DesktopOriginalStartPersisting*>(store.get());
    // `insertOriginalStart` takes no account and so cannot tell generations apart. Only generation
    // 0 may use it; letting generation 2 through would send its record to an operation that cannot
    // name it.
    if (generation != 0 || !original)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const QString text = textOf(bytes);
    const auto done = co_await original->insertOriginalStart(text);
    co_return addOnlyResult(done);
}

QCoro::Task<WriteResult> insertLifecycleRecord(std::shared_ptr<SecretStore> store, QString account, QByteArray bytes)
{
    auto* lifecycle = dynamic_cast<DesktopOriginalLifecycleRecordPersisting*>(store.get());
    if (!lifecycle)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const QString text = textOf(bytes);
    const auto done = co_await lifecycle->insertOriginalLifecycleRecord(text, account);
    co_return addOnlyResult(done);
}

// Shared by the retirement and stop records, which differ only in their account.
JournalStorage addOnlyLifecycleRecord(std::shared_ptr<SecretStore> store, QString account)
{
    return JournalStorage{
        [store, account] { return readStrictOnly(store, account); },
        [store, account](QByteArray bytes) { return insertLifecycleRecord(store, account, std::move(bytes)); },
    };
}

QCoro::Task<WriteResult> insertInitialization(std::shared_ptr<SecretStore> store, QByteArray bytes)
{
    auto* original = dynamic_cast<DesktopOriginalInitializationPersisting*>(store.get());
    if (!original)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const QString text = textOf(bytes);
    const auto done = co_await original->insertOriginalInitialization(text);
    co_return addOnlyResult(done);
}

// Asks for the same capability as the insert, so a store that cannot add the request refuses to
// read it too, even if it has the strict reading.
QCoro::Task<ReadResult> readInitialization(std::shared_ptr<SecretStore> store)
{
    auto* original = dynamic_cast<DesktopOriginalInitializationPersisting*>(store.get());
    if (!original)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const QString account(initializeAccount);
    const auto text = co_await original->pairingRecord(account);
    co_return bytesOf(text);
}

// The confirmation is replaced in place, so only reading it back shows that the store kept it.
QCoro::Task<WriteResult> writeConfirmation(std::shared_ptr<SecretStore> store, QByteArray bytes)
{
    // The cast only tests that the store offers this capability; the write itself goes through the
    // ordinary `set`.
    if (!dynamic_cast<DesktopInitializationConfirmationPersisting*>(store.get()))
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    const QString account(initializeConfirmedAccount);
    const QString text = textOf(bytes);
    const bool stored = co_await store->set(text, account);
    if (!stored)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    auto* strict = dynamic_cast<DesktopPairingReading*>(store.get());
    const auto back = co_await strict->pairingRecord(account);
    // Compares with the text handed to the store, not the original bytes: bytes that were not
    // valid UTF-8 have already become U+FFFD in `text`, and a faithful store would otherwise seem
    // to have changed them. A failure here comes after the write, so the earlier confirmation may
    // already be gone.
    if (!back || !*back || **back != text)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    co_return SecretStoreDone{};
}

// Both functions pass on copies of `store` and `account`, so the storage can be read and written
// repeatedly.
JournalStorage replaceable(std::shared_ptr<SecretStore> store, QString account)
{
    return JournalStorage{
        [store, account] { return readStrictOrShared(store, account); },
        [store, account](QByteArray bytes) { return replace(store, account, std::move(bytes)); },
    };
}

} // namespace

QString generationAccount(QLatin1StringView base, qint64 generation)
{
    // Generations 0 and -1 share the unsuffixed name, while 1 gives the base followed by ".1".
    if (generation < 1)
        return QString(base);
    return QString(base) + QLatin1Char('.') + QString::number(generation);
}

JournalStorage setup(std::shared_ptr<SecretStore> store) { return replaceable(std::move(store), setupAccount); }

JournalStorage ownerRotation(std::shared_ptr<SecretStore> store)
{
    return replaceable(std::move(store), ownerRotationAccount);
}

JournalStorage transfer(std::shared_ptr<SecretStore> store) { return replaceable(std::move(store), transferAccount); }

JournalStorage start(std::shared_ptr<SecretStore> store, qint64 generation)
{
    const QString account = generationAccount(startAccount, generation);
    // The write is given the generation rather than the account, because `insertStart` chooses the
    // store operation by it.
    return JournalStorage{
        [store, account] { return readStrictOnly(store, account); },
        [store, generation](QByteArray bytes) { return insertStart(store, generation, std::move(bytes)); },
    };
}

JournalStorage retirement(std::shared_ptr<SecretStore> store, qint64 generation)
{
    return addOnlyLifecycleRecord(std::move(store), generationAccount(retirementAccount, generation));
}

JournalStorage stop(std::shared_ptr<SecretStore> store, qint64 generation)
{
    return addOnlyLifecycleRecord(std::move(store), generationAccount(stopAccount, generation));
}

// Mixes the two kinds: it is overwritten like the setup record, but has no fallback when the
// strict reading is missing.
JournalStorage lifecycleCursor(std::shared_ptr<SecretStore> store)
{
    const QString account(lifecycleCursorAccount);
    return JournalStorage{
        [store, account] { return readStrictOnly(store, account); },
        [store, account](QByteArray bytes) { return replace(store, account, std::move(bytes)); },
    };
}

// The two records follow different rules: a second request goes to an insert, while a second
// confirmation overwrites the first.
InitializationStorage initialization(std::shared_ptr<SecretStore> store)
{
    const QString confirmed(initializeConfirmedAccount);
    return InitializationStorage{
        JournalStorage{
            [store] { return readInitialization(store); },
            [store](QByteArray bytes) { return insertInitialization(store, std::move(bytes)); },
        },
        JournalStorage{
            [store, confirmed] { return readStrictOnly(store, confirmed); },
            [store](QByteArray bytes) { return writeConfirmation(store, std::move(bytes)); },
        },
    };
}

} // namespace pelorin::DeskJournalBindings
