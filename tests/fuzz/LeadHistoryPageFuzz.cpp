#include "client/core/Codec.h"
#include "client/models/LeadHistory.h"
#include "client/models/LeadHistoryFailure.h"

#include <cstddef>
#include <cstdint>

// Any reply body as a history page: read leniently or refused, never a crash, and a page that was
// read writes out to the same page. The same body as a refusal gives a code or none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    (void)pelorin::LeadHistoryFailure::message(
        pelorin::GatewayFailure{403, QString::fromUtf8(bytes), QStringLiteral("refused")});
    const auto page = pelorin::decodeJson<pelorin::LeadHistoryResponse>(bytes);
    if (!page)
        return 0;
    const auto written = pelorin::encodeJson(*page);
    if (!written)
        __builtin_trap();
    const auto again = pelorin::decodeJson<pelorin::LeadHistoryResponse>(*written);
    if (!again || !(*again == *page))
        __builtin_trap();
    for (const auto& gap : page->gaps)
        (void)gap.id();
    return 0;
}
