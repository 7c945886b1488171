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

QCoro::Task<SetupResult<std::optional<QByteArray>>> LocalGatewayInitializationJournal::readConfirmation() const
{
    return readLaunchRecord(storage_.confirmation, Failure::unavailable);
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayInitializationJournal::writeConfirmation(QByteArray bytes) const
{
    return writeLaunchRecord(storage_.confirmation, std::move(bytes), Failure::unavailable);
}

QCoro::Task<SetupResult<std::optional<CompanionInitializationRequest>>> LocalGatewayInitializationJournal::saved() const
{
    const auto bytes = co_await read();
    if (!bytes)
        co_return Unexpected{bytes.error()};
    if (!*bytes)
        co_return std::optional<CompanionInitializationRequest>{};
    auto request = CompanionInitializationRequest::decode(viewOf(**bytes));
    if (!request)
        co_return setupFailure(Failure::unavailable);
    std::optional<CompanionInitializationRequest> found = *request;
    co_return found;
}

QCoro::Task<SetupResult<CompanionInitializationRequest>> LocalGatewayInitializationJournal::begin() const
{
    const auto saved = co_await this->saved();
    if (!saved)
        co_return Unexpected{saved.error()};
    if (*saved) {
        CompanionInitializationRequest request = **saved;
        co_return request;
    }
    CompanionInitializationRequest request{2, newCompanionUuid()};
    if (request.operationID == CompanionLaunchWire::zero)
        co_return setupFailure(CompanionFailure::invalidRequest);
    const auto text = CompanionLaunchWire::encode(request);
    if (!text)
        co_return setupFailure(text.error().orElse(CompanionFailure::invalidRequest));
    const auto written = co_await write(QByteArray::fromStdString(*text));
    if (!written)
        co_return Unexpected{written.error()};
    const auto confirmed = co_await validate(request);
    if (!confirmed)
        co_return Unexpected{confirmed.error()};
    co_return request;
}

QCoro::Task<SetupResult<SecretStoreDone>> LocalGatewayInitializationJournal::validate(
    CompanionInitializationRequest request) const
{
    if (request.schema != 2 || request.operationID == CompanionLaunchWire::zero)
        co_return setupFailure(CompanionFailure::invalidRequest);
    const auto bytes = co_await read();
    if (!bytes)
        co_return Unexpected{bytes.error()};
    if (!*bytes)
        co_return setupFailure(Failure::unavailable);
    const auto saved = CompanionInitializationRequest::decode(viewOf(**bytes));
    if (!saved || *saved != request)
        co_return setupFailure(Failure::unavailable);
    co_return SecretStoreDone{};
}

QCoro::Task<std::optional<CompanionInitializationStatus>> LocalGatewayInitializationJournal::confirmation(
    CompanionInitializationRequest request) const
{
    const auto bytes = co_await readConfirmation();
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
    if (!saved || !*saved || (*saved)->operationID != status.operationID || !status.validate())
        co_return;
    const auto text = CompanionLaunchWire::encode(status);
    if (!text)
        co_return;
    co_await writeConfirmation(QByteArray::fromStdString(*text));
}

} // namespace pelorin
