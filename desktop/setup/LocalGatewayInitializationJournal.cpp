/*
 * Keeps two records for a gateway initialization: the request, whose operation identifier stays
 * the same across restarts, and the confirmation that belongs to it. The byte-level methods only
 * pass records to and from storage, while the typed ones decode them and tie a confirmation to its
 * request by operation identifier. A caller begins first, which saves the request, since a
 * confirmation is written only when a matching request is already saved. The tasks use this object
 * after suspending, so it must outlive them.
 */
#include "desktop/setup/LocalGatewayInitializationJournal.h"

#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/LaunchRecordStorage.h"

namespace pelorin {

LocalGatewayInitializationJournal::LocalGatewayInitializationJournal(DeskJournalBindings::InitializationStorage storage)
    : storage_(std::move(storage))
{
}

LocalGatewayInitializationJournal::LocalGatewayInitializationJournal(std::shared_ptr<SecretStore> secrets)
    : storage_(DeskJournalBindings::initialization(std::move(secrets)))
{
}

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayInitializationJournal::read() const
{
    return readLaunchRecord(storage_.request, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayInitializationJournal::write(QByteArray bytes) const
{
    return writeLaunchRecord(storage_.request, std::move(bytes), Failure::unavailable);
}

// Returns the raw bytes with no check of which operation they belong to; confirmation() adds that
// check.
QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayInitializationJournal::readConfirmation() const
{
    return readLaunchRecord(storage_.confirmation, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayInitializationJournal::writeConfirmation(QByteArray bytes) const
{
    return writeLaunchRecord(storage_.confirmation, std::move(bytes), Failure::unavailable);
}

// The result has two layers: an error means that the record could not be read as a request, and an
// empty optional means that none was saved.
QCoro::Task<SetupResult<std::optional<CompanionInitializationRequest>>> LocalGatewayInitializationJournal::saved() const
{
    return readSavedRequest<CompanionInitializationRequest, Failure>(storage_.request);
}

// Repeating the call is harmless: if operation A is already saved, A is returned and no new
// identifier is made. A read error is passed on instead of being taken for an empty journal, which
// could replace a request still in use.
QCoro::Task<SetupResult<CompanionInitializationRequest>> LocalGatewayInitializationJournal::begin() const
{
    const auto saved = co_await this->saved();
    if (!saved)
        co_return Unexpected{saved.error()};
    if (*saved) {
        CompanionInitializationRequest request = **saved;
        co_return request;
    }
    const CompanionInitializationRequest request{2, newCompanionUuid()};
    co_return co_await saveNewRequest<CompanionInitializationRequest, Failure>(storage_.request, request);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayInitializationJournal::validate(
    CompanionInitializationRequest request) const
{
    // The request's own rules are checked first, so a malformed one fails without touching
    // storage.
    if (const CompanionCheck valid = request.validate(); !valid)
        co_return setupFailure(valid.error());
    co_return co_await validateSavedRequest<CompanionInitializationRequest, Failure>(storage_.request, request);
}

QCoro::Task<std::optional<CompanionInitializationStatus>> LocalGatewayInitializationJournal::confirmation(
    CompanionInitializationRequest request) const
{
    const auto bytes = co_await readConfirmation();
    // A failed read, an absent record, undecodable bytes and a status for another operation all
    // give an empty result, so callers can conclude only that no usable confirmation exists. With
    // request B, for example, a record left by operation A is ignored.
    if (!bytes || !*bytes)
        co_return std::nullopt;
    const auto status = CompanionLaunchWire::decode<CompanionInitializationStatus>(viewOf(**bytes));
    if (!status || status->operationID != request.operationID || !status->validate())
        co_return std::nullopt;
    std::optional<CompanionInitializationStatus> found = *status;
    co_return found;
}

QCoro::Task<> LocalGatewayInitializationJournal::confirm(CompanionInitializationStatus status) const
{
    const auto saved = co_await this->saved();
    // A status that is invalid or belongs to an operation other than the saved one is dropped
    // silently, so it cannot overwrite the stored confirmation.
    if (!saved || !*saved || (*saved)->operationID != status.operationID || !status.validate())
        co_return;
    const auto text = CompanionLaunchWire::encode(status);
    if (!text)
        co_return;
    // The write's result is not reported. A caller that must know whether the confirmation was
    // kept has to read it back through confirmation().
    co_await writeConfirmation(QByteArray::fromStdString(*text));
}

} // namespace pelorin
