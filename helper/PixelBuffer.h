#pragma once

#include <cstdint>
#include <vector>

namespace pelorin {

// One captured picture in memory: 32-bit BGRA rows, `stride` bytes apart.
struct PixelBuffer {
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int stride = 0;

    PixelBuffer() = default;
    PixelBuffer(int w, int h)
        : bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4), width(w), height(h), stride(w * 4)
    {
    }
};

} // namespace pelorin
