/*
 * Builds one reply at a time in a single allocation that each `begin` reuses. Fields are appended
 * after the space left for the header, and `finish` fills that header last, once the length is
 * known. A field opened in place counts only after `close_field`, so nothing else may be appended
 * between the two calls.
 */
#include "tools/fs-gate/ReplyBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelorin::fsgate {

ReplyBuffer::ReplyBuffer(std::size_t maxOutputBytes)
    : bytes_(new std::uint8_t[maxOutputBytes + kReplyHeaderBytes + kReplyReserveBytes]),
      allocated_(maxOutputBytes + kReplyHeaderBytes + kReplyReserveBytes)
{
}

void ReplyBuffer::begin(std::size_t capacity)
{
    len_ = kReplyHeaderBytes;
    // The caller's arithmetic keeps this in range; the clamp keeps the reserve inside the
    // allocation should it ever not.
    cap_ = capacity < kReplyHeaderBytes ? kReplyHeaderBytes
                                        : std::min(capacity, allocated_ - kReplyReserveBytes);
}

std::size_t ReplyBuffer::space(bool reserve) const
{
    const std::size_t limit = cap_ + (reserve ? kReplyReserveBytes : 0);
    // Fields in the reserve can push len_ past cap_; the comparison then gives 0 where a plain
    // subtraction would wrap.
    return limit > len_ ? limit - len_ : 0;
}

bool ReplyBuffer::out_tlv(ReplyField type, const void* value, std::size_t length, bool reserve)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (space(reserve) < length + kFieldHeaderBytes)
        return false;
    std::uint8_t* at = bytes_.get() + len_;
    at[0] = static_cast<std::uint8_t>(type);
    store_u32(at + 1, static_cast<std::uint32_t>(length));
    if (length > 0)
        std::memcpy(at + kFieldHeaderBytes, value, length);
    len_ += kFieldHeaderBytes + length;
    return true;
}

std::uint8_t* ReplyBuffer::open_field(ReplyField type, std::size_t maxLength)
{
    if (space(false) < maxLength + kFieldHeaderBytes)
        return nullptr;
    // len_ stays put here, so an opened field that is never closed leaves the reply unchanged.
    openAt_ = len_;
    bytes_[len_] = static_cast<std::uint8_t>(type);
    return bytes_.get() + len_ + kFieldHeaderBytes;
}

void ReplyBuffer::close_field(std::size_t length)
{
    // The length must not exceed the maxLength given to `open_field`, the only size checked
    // against the space.
    store_u32(bytes_.get() + openAt_ + 1, static_cast<std::uint32_t>(length));
    len_ = openAt_ + kFieldHeaderBytes + length;
}

std::span<const std::uint8_t> ReplyBuffer::finish(std::uint32_t requestId, ReplyStatus status)
{
    if (len_ < kReplyHeaderBytes || len_ - 4 > std::numeric_limits<std::uint32_t>::max())
        return {};
    std::uint8_t* at = bytes_.get();
    // The size field does not count its own four bytes: a reply of just the 10-byte header stores
    // 6.
    store_u32(at, static_cast<std::uint32_t>(len_ - 4));
    at[4] = kProtocolVersion;
    store_u32(at + 5, requestId);
    at[9] = static_cast<std::uint8_t>(status);
    return {at, len_};
}

} // namespace pelorin::fsgate
