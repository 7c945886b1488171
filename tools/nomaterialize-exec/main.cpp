/*
 * Hands the command line over and exits with the status returned.
 */
#include "tools/nomaterialize-exec/NoMaterializeExec.h"

int main(int argc, char** argv)
{
    return pelorin::nomaterialize::run_nomaterialize_exec(argc, argv);
}
