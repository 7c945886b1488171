#include "helper/HandsHelper.h"
#include "helper/HandsPermissionOnboarding.h"
#include "helper/RequestService.h"
#include "helper/ResponsibilityLauncher.h"
#include "helper/X11Services.h"

#include <xcb/xcb.h>

#include <sysexits.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    using namespace pelorin;
    if (argc == 2 && std::strcmp(argv[1], "--request-permissions") == 0)
        return runPermissionOnboarding(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--spawn-disclaimed") == 0)
        ResponsibilityLauncher::launch(argv[0]);
    if (argc != 1)
        return EX_USAGE;

    // One connection to the display for the life of the service; without one there is nothing
    // to serve.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0)
        return EX_UNAVAILABLE;

    // A closed standard output is an error to handle, not a reason to die mid-reply.
    std::signal(SIGPIPE, SIG_IGN);
    HandsHelper helper(x11Services(connection.get()));
    return serveRequests(helper, STDIN_FILENO, STDOUT_FILENO);
}
