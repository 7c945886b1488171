/*
 * Keeps one launch request in the storage it is given and decides whether a start reuses that
 * request or makes a new one. Control centres on begin, which loads the record through saved,
 * compares it with the caller's status, and creates a request only when no record exists. The
 * other members hand storage_ to shared launch-record helpers, supplying this journal's request
 * and failure types.
 */
#include "desktop/setup/LocalGatewayStartJournal.h"

#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/LaunchRecordStorage.h"

namespace pelorin {

LocalGatewayStartJournal::LocalGatewayStartJournal(JournalStorage storage) : storage_(std::move(storage)) {}

LocalGatewayStartJournal::LocalGatewayStartJournal(std::shared_ptr<SecretStore> secrets, qint64 generation)
    : storage_(DeskJournalBindings::start(std::move(secrets), generation))
{
}

std::optional<CompanionLaunchRequest> LocalGatewayStartJournal::decode(const QByteArray& bytes)
{
    auto request = CompanionLaunchRequest::decode(viewOf(bytes));
    if (!request)
        return std::nullopt;
    return *request;
}

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayStartJournal::read() const
{
    return readLaunchRecord(storage_, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayStartJournal::write(QByteArray bytes) const
{
    return writeLaunchRecord(storage_, std::move(bytes), Failure::unavailable);
}

QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> LocalGatewayStartJournal::saved() const
{
    return readSavedRequest<CompanionLaunchRequest, Failure>(storage_);
}

QCoro::Task<SetupResult<CompanionLaunchRequest>> LocalGatewayStartJournal::begin(CompanionLaunchStatus status) const
{
    // The this-> is required: the local variable hides the method of the same name, even inside
    // its own initializer.
    const auto saved = co_await this->saved();
    // A failed read must stop here; treating it as an empty record could give an already saved
    // launch a second identifier.
    if (!saved)
        co_return Unexpected{saved.error()};
    if (*saved) {
        CompanionLaunchRequest request = **saved;
        // A status without an operationID passes the next check, so saved A with an equal
        // selection returns A, while a reported B gives changed.
        if (request.expected != status.selection)
            co_return setupFailure(Failure::changed);
        if (status.operationID && *status.operationID != request.operationID)
            co_return setupFailure(Failure::changed);
        co_return request;
    }
    // Only a free launch slot may take a new request: anything else is a launch this desk did
    // not save, and a second request for it would start a second copy.
    if (status.phase != CompanionLaunchPhase::available || status.operationID)
        co_return setupFailure(Failure::originalMissing);
    const CompanionLaunchRequest request{2, newCompanionUuid(), status.selection};
    co_return co_await saveNewRequest<CompanionLaunchRequest, Failure>(storage_, request);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayStartJournal::validate(CompanionLaunchRequest request) const
{
    return validateSavedRequest<CompanionLaunchRequest, Failure>(storage_, std::move(request));
}

} // namespace pelorin
