/*
 * Confirms a write by reading it back; the check comes afterwards, so a failure does not mean the
 * old record survived.
 */
#include "desktop/setup/JournalStorage.h"

namespace pelorin {

QCoro::Task<Expected<SecretStoreDone, JournalError>> writeVerified(JournalStorage storage, QByteArray bytes)
{
    // Passed as a copy, since the comparison below needs `bytes`.
    const auto written = co_await storage.write(bytes);
    if (!written)
        co_return Unexpected{written.error()};
    const auto back = co_await storage.read();
    if (!back || !*back || **back != bytes)
        co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
    co_return SecretStoreDone{};
}

} // namespace pelorin
