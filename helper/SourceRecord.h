#pragma once

#include "helper/Source.h"
#include "helper/WindowRow.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// What the helper knows of one source of the catalogue.
struct SourceRecord {
    Source source;
    std::string captureGeneration;
    std::optional<std::uint32_t> windowNumber;  // for a window source
    std::optional<std::uint32_t> displayId;  // for a display source
    std::optional<pid_t> pid;  // the process the source belongs to
    std::optional<std::string> appStart;  // that process's kernel birth text, when readable
    std::optional<AccessibilityElement> axWindow;  // the element the source stands for

    bool operator==(const SourceRecord&) const = default;
};

} // namespace pelorin
