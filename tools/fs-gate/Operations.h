#pragma once

#include "tools/fs-gate/Beneath.h"
#include "tools/fs-gate/Frames.h"
#include "tools/fs-gate/Limits.h"

#include <cstdint>
#include <optional>

namespace pelorin::fsgate {

class ReplyBuffer;
class Walk;
struct OpRecord;

// The size of the search buffer: up to 65536 new bytes after up to 1103 carried ones.
inline constexpr std::size_t kChunkBytes = 66640;
inline constexpr std::size_t kReadChunkBytes = 65536;

// What one operation works with. Everything in it was allocated at set-up; the operation
// leaves its status, reason and counters in the record and its payload in the reply.
struct OpContext {
    const Limits& limits;
    Root root;
    ReplyBuffer& out;
    OpRecord& record;
    Walk& walk;
    std::uint8_t* chunk;  // kChunkBytes
    std::uint64_t opsAccepted = 0;  // this operation included
    std::uint64_t totalWritten = 0;  // before this reply
};

// Monotonic milliseconds; nothing when the clock cannot be read.
std::optional<std::uint64_t> monotonic_ms();

// True once the operation's soft deadline has passed (or the clock fails); the operation is
// then truncated with "time_limit" and told to stop.
bool out_of_time(OpContext& context);

void run_operation(OpContext& context, const Request& request);

} // namespace pelorin::fsgate
