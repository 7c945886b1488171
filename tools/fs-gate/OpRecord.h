#pragma once

#include "tools/fs-gate/Frames.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelorin::fsgate {

class ReplyBuffer;

// The trailer's counters, in wire order.
enum class Counter : std::size_t {
    entries_seen,
    directories_opened,
    files_opened,
    bytes_read,
    symlinks,
    special_files,
    hard_links,
    device_crossings,
    depth_limited,
    errors,
    path_too_long,
    scan_file_limited,
};
inline constexpr std::size_t kCounterCount = 12;

// What one operation did, cleared for every request.
struct OpRecord {
    std::uint32_t id = 0;
    std::uint64_t deadlineMs = 0;
    std::array<std::uint64_t, kCounterCount> counters{};
    ReplyStatus status = ReplyStatus::complete;
    std::string_view reason;  // always one of the tool's fixed words
    bool stop = false;

    std::uint64_t& operator[](Counter c) { return counters[static_cast<std::size_t>(c)]; }
    std::uint64_t operator[](Counter c) const { return counters[static_cast<std::size_t>(c)]; }
};

// The operation did nothing useful: only the reason and the trailer will be sent.
void refuse(OpRecord& record, std::string_view reason);

// The payload is valid but partial; the first cause met names the reply.
void truncate_op(OpRecord& record, std::string_view reason, bool stop);

void set_reason(OpRecord& record, std::string_view reason);

// Appends the reason (when set) and the trailer, both within the reserve.
void out_trailer(ReplyBuffer& out, const OpRecord& record);

// Appends just the reason, within the reserve, as protocol errors and the refused hello do.
void out_reason(ReplyBuffer& out, std::string_view reason);

} // namespace pelorin::fsgate
