/*
 * Starts Xvfb, learns its display number from its output, and builds environments that point
 * programs at that display or at none.
 */
#include "tests/helper/support/XvfbServer.h"

#include <string_view>

extern char** environ;

namespace pelorin::testing {

XvfbServer::XvfbServer()
{
    Launch launch;
    launch.program = "/usr/bin/Xvfb";
    // -displayfd: Xvfb takes the first free display number and writes it on standard output.
    launch.args = {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
    launch.pipeStdin = false;
    server_ = std::make_unique<ToolProcess>(launch);
    // Waiting for the number also waits for the server to be ready. On a timeout or an empty line
    // display_ stays empty, which is what running() reports.
    const auto number = read_line(server_->out(), 20s);
    if (number && !number->empty())
        display_ = ":" + *number;
}

std::vector<std::string> XvfbServer::environment(bool display) const
{
    return environmentWith(display ? std::optional<std::string>(display_) : std::nullopt);
}

std::vector<std::string> XvfbServer::environmentWith(const std::optional<std::string>& display)
{
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        // The inherited entry is dropped first, so the one added below is the only DISPLAY.
        if (!std::string_view(*e).starts_with("DISPLAY="))
            out.emplace_back(*e);
    }
    if (display)
        out.push_back("DISPLAY=" + *display);
    return out;
}

} // namespace pelorin::testing
