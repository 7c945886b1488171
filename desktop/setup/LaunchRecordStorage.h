#pragma once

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

} // namespace pelorin
