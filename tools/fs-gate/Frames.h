#pragma once

// The bytes on fs-gate's wire: length-prefixed frames whose bodies carry typed length-value
// fields, all integers unsigned and big-endian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelorin::fsgate {

inline constexpr std::uint8_t kProtocolVersion = 1;
inline constexpr std::size_t kMaxRequestBytes = 8192;
inline constexpr std::size_t kReplyHeaderBytes = 10;  // length, version, id, status
inline constexpr std::size_t kReplyReserveBytes = 512;  // reason, trailer and size always fit here
inline constexpr std::size_t kFieldHeaderBytes = 5;  // type, length
inline constexpr std::size_t kTrailerFieldBytes = kFieldHeaderBytes + 96;
inline constexpr std::size_t kHelloBytes = 124;
inline constexpr std::size_t kMaxNeedleBytes = 1024;
inline constexpr std::size_t kMaxReasonBytes = 48;

enum class Op : std::uint8_t { read = 1, list = 2, search = 3, status = 4 };

enum class ReplyStatus : std::uint8_t { complete = 0, truncated = 1, refused = 2, protocol_error = 4 };

enum class RequestField : std::uint8_t { path = 1, offset = 2, length = 3, needle = 4, depth = 5, results = 6 };

enum class ReplyField : std::uint8_t {
    reason = 1,
    trailer = 2,
    limits = 3,
    root = 4,
    status = 6,
    data = 16,
    size = 17,
    entry = 32,
    match = 48,
};

enum class EntryKind : std::uint8_t {
    directory = 'd',
    file = 'f',
    symlink = 'l',
    other = 'o',
    otherDevice = 'x',
};

// One validated request. Byte strings point into the request buffer they were read from.
struct Request {
    Op op = Op::status;
    std::uint32_t id = 0;
    std::optional<std::span<const std::uint8_t>> path;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> length;
    std::optional<std::span<const std::uint8_t>> needle;
    std::optional<std::uint32_t> depth;
    std::optional<std::uint32_t> results;
};

// What validating a request body gave: the request, or the reason word of the protocol error
// and the id its reply carries.
struct RequestCheck {
    Request request;
    std::string_view error;  // empty when the request is valid
    std::uint32_t errorId = 0;
};

// Validates one request body in the documented order; the first failure names the error.
RequestCheck parse_request(std::span<const std::uint8_t> body);

// Whether a frame length announced by the 4-byte prefix is one a request may have.
inline bool request_length_allowed(std::uint32_t length)
{
    return length >= 1 && length <= kMaxRequestBytes;
}

inline std::uint32_t load_u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

inline std::uint64_t load_u64(const std::uint8_t* p)
{
    return std::uint64_t(load_u32(p)) << 32 | load_u32(p + 4);
}

inline void store_u32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline void store_u64(std::uint8_t* p, std::uint64_t v)
{
    store_u32(p, std::uint32_t(v >> 32));
    store_u32(p + 4, std::uint32_t(v));
}

} // namespace pelorin::fsgate
