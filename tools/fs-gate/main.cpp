/*
 * Parses the command line and runs one session; bad options exit with EX_USAGE.
 */
#include "tools/fs-gate/Limits.h"
#include "tools/fs-gate/Session.h"

#include <sysexits.h>

int main(int argc, char** argv)
{
    const auto options = pelorin::fsgate::parse_options(argc, argv);
    if (!options)
        return EX_USAGE;
    pelorin::fsgate::run_session(*options);
}
