#pragma once

#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/JournalStorage.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>
#include <string_view>

namespace pelorin {

// One saved launch record's bytes through its storage, with the store's errors as that record's
// own: what the store refuses or lacks is `unavailable`, a read it could not answer passes on.
template <class Failure>
QCoro::Task<SetupResult<std::optional<QByteArray>>> readLaunchRecord(JournalStorage storage, Failure unavailable)
{
    auto bytes = co_await storage.read();
    if (!bytes)
        co_return Unexpected{storageError(bytes.error(), unavailable)};
    std::optional<QByteArray> found = *bytes;
    co_return found;
}

template <class Failure>
QCoro::Task<SetupResult<SecretStoreDone>> writeLaunchRecord(JournalStorage storage, QByteArray bytes,
                                                            Failure unavailable)
{
    const auto written = co_await storage.write(std::move(bytes));
    if (!written)
        co_return Unexpected{storageError(written.error(), unavailable)};
    co_return SecretStoreDone{};
}

inline std::string_view viewOf(const QByteArray& bytes) { return std::string_view(bytes.constData(), bytes.size()); }

// The steps every add-only launch request shares. `Request` is the companion message, `Failure`
// the journal's own failure type.

// The saved request, or none; a record that is not a valid canonical request is `unavailable`.
template <class Request, class Failure>
QCoro::Task<SetupResult<std::optional<Request>>> readSavedRequest(JournalStorage storage)
{
    const auto bytes = co_await readLaunchRecord(storage, Failure::unavailable);
    if (!bytes)
        co_return Unexpected{bytes.error()};
    if (!*bytes)
        co_return std::optional<Request>{};
    auto request = Request::decode(viewOf(**bytes));
    if (!request)
        co_return setupFailure(Failure::unavailable);
    std::optional<Request> found = *request;
    co_return found;
}

// Succeeds only while exactly `request` is what the record holds.
template <class Request, class Failure>
QCoro::Task<SetupResult<SecretStoreDone>> validateSavedRequest(JournalStorage storage, Request request)
{
    const auto saved = co_await readSavedRequest<Request, Failure>(storage);
    if (!saved)
        co_return Unexpected{saved.error()};
    if (!*saved || **saved != request)
        co_return setupFailure(Failure::unavailable);
    co_return SecretStoreDone{};
}

// Saves a request made just now, then reads it back: an add-only record that already holds
// another text refuses the write.
template <class Request, class Failure>
QCoro::Task<SetupResult<Request>> saveNewRequest(JournalStorage storage, Request request)
{
    if (const CompanionCheck valid = request.validate(); !valid)
        co_return setupFailure(valid.error());
    const auto text = CompanionLaunchWire::encode(request);
    if (!text)
        co_return setupFailure(text.error().orElse(CompanionFailure::invalidRequest));
    const auto written = co_await writeLaunchRecord(storage, QByteArray::fromStdString(*text), Failure::unavailable);
    if (!written)
        co_return Unexpected{written.error()};
    const auto confirmed = co_await validateSavedRequest<Request, Failure>(storage, request);
    if (!confirmed)
        co_return Unexpected{confirmed.error()};
    co_return request;
}

} // namespace pelorin
