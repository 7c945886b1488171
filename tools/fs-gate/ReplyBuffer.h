#pragma once

#include "tools/fs-gate/Frames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pelorin::fsgate {

// The one reply being built: a 10-byte header, payload fields up to the capacity, and a
// reserve beyond it in which the reason, the trailer and the size field always fit. Allocated
// once for the session, max-output-bytes + 522 bytes.
class ReplyBuffer {
public:
    explicit ReplyBuffer(std::size_t maxOutputBytes);

    std::size_t allocated() const { return allocated_; }
    std::size_t size() const { return len_; }
    std::size_t capacity() const { return cap_; }

    // Starts a new reply. `capacity` counts the header and never exceeds max-output-bytes + 10.
    void begin(std::size_t capacity);

    // Bytes still free for a field's header and value, with or without the reserve.
    std::size_t space(bool reserve) const;

    // Appends one field; silently skipped when it does not fit.
    bool out_tlv(ReplyField type, const void* value, std::size_t length, bool reserve);

    // Opens a field whose value the caller writes in place (file bytes read straight into the
    // reply); `close_field` then fixes its length. Only within the capacity.
    std::uint8_t* open_field(ReplyField type, std::size_t maxLength);
    void close_field(std::size_t length);

    // Drops every field built after the header.
    void drop_fields() { len_ = kReplyHeaderBytes; }

    // Fills the header and gives the whole frame; empty when the frame cannot be a frame.
    std::span<const std::uint8_t> finish(std::uint32_t requestId, ReplyStatus status);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t allocated_;
    std::size_t len_ = kReplyHeaderBytes;
    std::size_t cap_ = kReplyHeaderBytes;
    std::size_t openAt_ = 0;
};

} // namespace pelorin::fsgate
