#pragma once

#include "tests/tools/support/ToolProcess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::testing {

// An X server of the test's own: Xvfb on the first free display number, kept across client
// connections (-noreset), without a TCP listener, ended with this object.
class XvfbServer {
public:
    XvfbServer();

    bool running() const { return !display_.empty(); }
    // ":<number>"
    const std::string& display() const { return display_; }
    // This process's environment with DISPLAY set to the server (or removed when `display` is
    // false).
    std::vector<std::string> environment(bool display = true) const;
    // This process's environment with DISPLAY set to `display`, or without any when none is given.
    static std::vector<std::string> environmentWith(const std::optional<std::string>& display);

private:
    std::unique_ptr<ToolProcess> server_;
    std::string display_;
};

} // namespace pelorin::testing
