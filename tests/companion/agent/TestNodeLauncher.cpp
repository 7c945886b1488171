// A tiny ELF standing in for the package's node runtime: it runs the system's node with the same
// arguments.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    (void)argc;
    argv[0] = const_cast<char*>("node");
    ::execv(PELORIN_SYSTEM_NODE, argv);
    std::perror(PELORIN_SYSTEM_NODE);
    return 127;
}
