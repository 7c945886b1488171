#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "desktop/setup/JournalStorage.h"
#include "platform/secrets/SecretStore.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// What each saved launch request can fail with on its own, one type per request, so that the
// owner is told which saved request could not be used.
enum class LocalGatewayStartJournalFailure {
    // The store cannot serve the record, or it does not read back as the request expected.
    unavailable,
    // A request is saved, but the companion's launch no longer matches it.
    changed,
    // Nothing is saved, but the companion reports a launch this desk did not save.
    originalMissing,
};
enum class LocalGatewayRetirementJournalFailure { unavailable, changed, originalMissing };
enum class LocalGatewayStopJournalFailure { unavailable, changed };
enum class LocalGatewayInitializationJournalFailure { unavailable };
enum class LocalGatewayLifecycleCursorFailure { unavailable };
enum class LocalGatewayTransferJournalFailure {
    unavailable,
    changed,
    historyFull,
    // A restore was asked for, but the newest record is not that transfer's completed record.
    nothingToRestore,
};

// Why the desk cannot stop the running launch: the companion is older than the stop request, or
// it has restarted since it started that launch.
enum class StopUnsupported { olderHelper, notOwned };

// A step that has nothing to return succeeded. Its own type rather than std::monostate, which
// QCoro's task result would take for "no result yet".
struct SetupDone {
    bool operator==(const SetupDone&) const = default;
};

// The flow's task was cancelled at one of its checks.
struct SetupCancelled {
    bool operator==(const SetupCancelled&) const = default;
};
// A new gateway package waits until the earlier launch has ended.
struct UpdateAwaitsRestart {
    bool operator==(const UpdateAwaitsRestart&) const = default;
};
// The stop was refused or not confirmed.
struct StopRefused {
    std::optional<StopUnsupported> unsupported;
    bool operator==(const StopRefused&) const = default;
};
// Nobody answered the read of the launch status: nothing was asked of the companion, and what it
// runs is not known. `reason`: the sentence the agent this desk started wrote as it ended.
struct LaunchStatusUnread {
    std::optional<QString> reason;
    bool operator==(const LaunchStatusUnread&) const = default;
};
// The companion reports no launch selection for a new transfer request to expect.
struct TransferSelectionUnavailable {
    bool operator==(const TransferSelectionUnavailable&) const = default;
};

// Every error of the local service's setup flows: a companion code, the secret store's own read
// error passed through, a saved request's refusal, or one of the flows' own.
using LocalGatewaySetupError =
    std::variant<CompanionFailure, SecretStoreError, LocalGatewayStartJournalFailure,
                 LocalGatewayRetirementJournalFailure, LocalGatewayStopJournalFailure,
                 LocalGatewayInitializationJournalFailure, LocalGatewayLifecycleCursorFailure,
                 LocalGatewayTransferJournalFailure, SetupCancelled, UpdateAwaitsRestart, StopRefused,
                 TransferSelectionUnavailable, LaunchStatusUnread>;

template <class T>
using SetupResult = Expected<T, LocalGatewaySetupError>;

template <class E>
Unexpected<LocalGatewaySetupError> setupFailure(E error)
{
    return Unexpected{LocalGatewaySetupError{error}};
}

// The flow stops: its task was cancelled, or the model it works for is gone.
inline Unexpected<LocalGatewaySetupError> setupCancelled() { return setupFailure(SetupCancelled{}); }

template <class E>
bool isSetupError(const LocalGatewaySetupError& error, E value)
{
    const auto* held = std::get_if<E>(&error);
    return held && *held == value;
}

// A record store's error as one saved request reports it: a refusal of the store, a capability
// it lacks or an add-only write it did not take is that request's `unavailable`; a read the
// store could not answer passes through.
template <class Failure>
LocalGatewaySetupError storageError(const JournalError& error, Failure unavailable)
{
    if (const auto* store = std::get_if<SecretStoreError>(&error); store && *store == SecretStoreError::unreadable)
        return *store;
    return unavailable;
}

} // namespace pelorin
