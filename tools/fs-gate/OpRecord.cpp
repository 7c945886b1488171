/*
 * Keeps the outcome of one operation consistent and writes its closing fields: a refusal overrides
 * what came before, and among truncations the first reason stays.
 */
#include "tools/fs-gate/OpRecord.h"

#include "tools/fs-gate/ReplyBuffer.h"

#include <algorithm>

namespace pelorin::fsgate {

void refuse(OpRecord& record, std::string_view reason)
{
    record.status = ReplyStatus::refused;
    record.reason = reason;
    record.stop = true;
}

void truncate_op(OpRecord& record, std::string_view reason, bool stop)
{
    // Moves complete to truncated but leaves a refusal alone, so a late limit cannot weaken it.
    if (record.status == ReplyStatus::complete)
        record.status = ReplyStatus::truncated;
    if (record.status != ReplyStatus::refused && record.reason.empty())
        record.reason = reason;
    // stop can be raised here but not cleared, so a later call with false does not restart the
    // operation.
    if (stop)
        record.stop = true;
}

void set_reason(OpRecord& record, std::string_view reason)
{
    if (record.reason.empty())
        record.reason = reason;
}

void out_reason(ReplyBuffer& out, std::string_view reason)
{
    if (reason.empty())
        return;
    const std::size_t length = std::min(reason.size(), kMaxReasonBytes);
    out.out_tlv(ReplyField::reason, reason.data(), length, true);
}

void out_trailer(ReplyBuffer& out, const OpRecord& record)
{
    out_reason(out, record.reason);
    if (out.space(true) < kTrailerFieldBytes)
        return;
    // 12 counters of 8 bytes make 96, which with the 5-byte field header equals
    // kTrailerFieldBytes.
    std::uint8_t trailer[kCounterCount * 8];
    for (std::size_t i = 0; i < kCounterCount; ++i)
        store_u64(trailer + 8 * i, record.counters[i]);
    out.out_tlv(ReplyField::trailer, trailer, sizeof trailer, true);
}

} // namespace pelorin::fsgate
