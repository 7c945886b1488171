#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin::fuzz {

// Reads a fuzz input a few bytes at a time; past its end every read is zero, so a target can
// draw as many choices as it likes from any input.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    unsigned byte() { return at < size ? data[at++] : 0u; }
    unsigned word() { return byte() | byte() << 8; }
};

} // namespace pelorin::fuzz
