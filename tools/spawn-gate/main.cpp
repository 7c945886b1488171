#include "tools/spawn-gate/SpawnGate.h"

int main(int argc, char** argv)
{
    pelorin::spawngate::run_spawn_gate(argc, argv);
}
