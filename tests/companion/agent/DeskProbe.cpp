#include "tests/companion/agent/DeskProbe.h"

#include "companion/protocol/linux/InstalledEnvironment.h"

// Installed, it keeps other programs out as the installed desk does.
int main(int argc, char** argv)
{
    pelorin::InstalledEnvironment::keepOthersOutIfInstalled();
    return pelorin::test::runDeskProbe(argc, argv, pelorin::test::deskClientCall());
}
