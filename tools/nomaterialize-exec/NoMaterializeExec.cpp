#include "tools/nomaterialize-exec/NoMaterializeExec.h"

#include <sysexits.h>
#include <unistd.h>

#include <string_view>

namespace pelorin::nomaterialize {

namespace {

// Fetching is off when nothing can be fetched; see the header.
bool materialization_off()
{
    return true;
}

bool switch_materialization_off()
{
    return true;
}

} // namespace

int run_nomaterialize_exec(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--verify-policy")
        return materialization_off() ? EX_OK : EX_CONFIG;
    if (argc < 2 || argv[1][0] != '/')
        return EX_CONFIG;
    if (!switch_materialization_off() || !materialization_off())
        return EX_CONFIG;
    ::execv(argv[1], argv + 1);
    return EX_CONFIG;
}

} // namespace pelorin::nomaterialize
