#pragma once

#include "helper/Source.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// What the helper knows of one source of the catalogue; the fields the request layer reads.
struct SourceRecord {
    Source source;
    std::string captureGeneration;
    std::optional<std::uint32_t> windowNumber;  // for a window source
    std::optional<std::uint32_t> displayId;  // for a display source
};

} // namespace pelorin
