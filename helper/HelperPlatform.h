#pragma once

#include <optional>
#include <string>

namespace pelorin {

// What the request layer reads of the platform itself. The checks never ask the owner anything.
class HelperPlatform {
public:
    virtual ~HelperPlatform() = default;
    virtual bool screenCaptureAllowed() = 0;
    virtual bool accessibilityAllowed() = 0;
    virtual bool inputMonitoringAllowed() = 0;
    // The clipboard's text; nothing when it holds none.
    virtual std::optional<std::string> clipboardText() = 0;
};

} // namespace pelorin
