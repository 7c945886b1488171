// A stand-in service: tells who it is, reads its input to the end, then exits with the status
// it was asked for.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char**)
{
    const std::string line = "ready pid=" + std::to_string(::getpid()) + " sid=" + std::to_string(::getsid(0))
        + " argc=" + std::to_string(argc) + "\n";
    if (::write(1, line.data(), line.size()) < 0)
        return 71;
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    const char* status = std::getenv("CHILD_EXIT");
    return status != nullptr ? std::atoi(status) : 0;
}
