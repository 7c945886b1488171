#pragma once

#include "helper/PixelBuffer.h"

#include <optional>
#include <string>

namespace pelorin {

// Writes one BGRA picture as a JPEG file in memory.
namespace JpegWriter {

inline constexpr int quality = 72;
inline constexpr int maxWidth = 2560;
inline constexpr int maxHeight = 4096;
inline constexpr std::size_t maxBytes = 8'388'608;

// Nothing when the picture is too large, the codec fails or the file would exceed the limit.
std::optional<std::string> write(const PixelBuffer& buffer, std::size_t limit = maxBytes);

} // namespace JpegWriter

} // namespace pelorin
