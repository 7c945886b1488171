#pragma once

#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"
#include "desktop/setup/JournalStorage.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelorin {

class SecretStore;

// The one retirement request of a launch generation: it asks the companion to retire that
// generation's launch once it has ended. Saved add-only before it is sent, so every attempt for
// the launch sends the same retirement id.
class LocalGatewayRetirementJournal {
public:
    using Failure = LocalGatewayRetirementJournalFailure;

    explicit LocalGatewayRetirementJournal(JournalStorage storage);
    // The generation's record in the desk's secret store; any other store is `unavailable`.
    LocalGatewayRetirementJournal(std::shared_ptr<SecretStore> secrets, qint64 generation);

    QCoro::Task<SetupResult<std::optional<QByteArray>>> read() const;
    QCoro::Task<SetupResult<SecretStoreDone>> write(QByteArray bytes) const;

    // The saved request; a record that is not a valid canonical request is `unavailable`.
    QCoro::Task<SetupResult<std::optional<CompanionRetirementRequest>>> current() const;
    // The request to send for the launch of this status, which `original` started: the saved one
    // for that launch, or a new one saved and read back while the launch is ready to retire.
    QCoro::Task<SetupResult<CompanionRetirementRequest>> begin(CompanionLaunchStatus status,
                                                               CompanionLaunchRequest original) const;
    QCoro::Task<SetupResult<SecretStoreDone>> validate(CompanionRetirementRequest request) const;

    // Bytes as a saved retirement request: canonical and valid, else none.
    static std::optional<CompanionRetirementRequest> decode(const QByteArray& bytes);

private:
    JournalStorage storage_;
};

// The one stop request of a launch generation: it asks the companion to stop that generation's
// running launch after an update. Saved add-only before it is sent.
class LocalGatewayStopJournal {
public:
    using Failure = LocalGatewayStopJournalFailure;

    explicit LocalGatewayStopJournal(JournalStorage storage);
    LocalGatewayStopJournal(std::shared_ptr<SecretStore> secrets, qint64 generation);

    QCoro::Task<SetupResult<std::optional<QByteArray>>> read() const;
    QCoro::Task<SetupResult<SecretStoreDone>> write(QByteArray bytes) const;

    QCoro::Task<SetupResult<std::optional<CompanionStopRequest>>> current() const;
    // As the retirement's, whatever the launch's retirement availability.
    QCoro::Task<SetupResult<CompanionStopRequest>> begin(CompanionLaunchStatus status,
                                                         CompanionLaunchRequest original) const;
    QCoro::Task<SetupResult<SecretStoreDone>> validate(CompanionStopRequest request) const;

private:
    JournalStorage storage_;
};

// How far the generations have been passed over: the newest generation the desk has moved to,
// so a later resolution need not read every old generation again. It only moves forward.
// The record: {"schema": 1, "generation": n}.
class LocalGatewayLifecycleCursor {
public:
    using Failure = LocalGatewayLifecycleCursorFailure;

    static constexpr std::int64_t schema = 1;
    static constexpr std::int64_t largestGeneration = (std::int64_t{1} << 61) - 1;

    explicit LocalGatewayLifecycleCursor(JournalStorage storage);
    explicit LocalGatewayLifecycleCursor(std::shared_ptr<SecretStore> secrets);

    QCoro::Task<SetupResult<std::optional<QByteArray>>> read() const;
    QCoro::Task<SetupResult<SecretStoreDone>> write(QByteArray bytes) const;

    // The recorded generation; none for no record, one that does not read or one out of range.
    // Only a failing read is an error.
    QCoro::Task<SetupResult<std::optional<std::int64_t>>> current() const;
    // Moves the cursor to `generation` unless it already stands there or beyond; best effort.
    QCoro::Task<> advance(std::int64_t generation) const;

    static QByteArray encode(std::int64_t generation);
    static std::optional<std::int64_t> decode(const QByteArray& bytes);

private:
    JournalStorage storage_;
};

} // namespace pelorin
