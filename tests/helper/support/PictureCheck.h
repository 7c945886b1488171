#pragma once

#include "helper/PixelBuffer.h"

#include <array>
#include <optional>
#include <string>

namespace pelorin::testing {

using Rgb = std::array<int, 3>;

// Four solid colours, one per quarter: top left, top right, bottom left, bottom right.
inline constexpr std::array<Rgb, 4> quadrantColours{Rgb{230, 20, 20}, Rgb{20, 200, 40}, Rgb{30, 40, 220}, Rgb{240, 230, 30}};

PixelBuffer quadrantPicture(int width, int height);

// A decoded picture that can be read at a point.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    PixelBuffer rgb;  // BGRA
    Rgb at(int x, int y) const;
};

std::optional<DecodedPicture> decodeJpeg(const std::string& data);
// Decodes one independent H.264 picture with limited-range BT.709 as its colours.
std::optional<DecodedPicture> decodeH264(const std::string& data);

// Whether every channel lies within `within` of the expected colour.
bool near(const Rgb& seen, const Rgb& expected, int within = 14);

} // namespace pelorin::testing
