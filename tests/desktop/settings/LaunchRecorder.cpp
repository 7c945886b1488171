// A stand-in for the screen-control helper: appends one line to the file named by
// PELORIN_LAUNCH_RECORD with the program it runs as, its arguments, whether it runs in a session
// other than the test's and whether 0–2 are /dev/null. With "--linger" it then waits to be stopped, as a helper
// already running does.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

bool isNull(int fd)
{
    struct stat seen {};
    struct stat null {};
    return ::fstat(fd, &seen) == 0 && ::stat("/dev/null", &null) == 0 && seen.st_rdev == null.st_rdev
           && S_ISCHR(seen.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    const char* record = std::getenv("PELORIN_LAUNCH_RECORD");
    if (!record)
        return 64;
    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string line = length > 0 ? std::string(exe, static_cast<std::size_t>(length)) : std::string("?");
    line += "|";
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    // A session of its own: not the one of the test that started the desk's side.
    const char* testSession = std::getenv("PELORIN_LAUNCH_SESSION");
    line += testSession && std::to_string(::getsid(0)) != testSession ? "|session" : "|inherited";
    line += isNull(0) && isNull(1) && isNull(2) ? "|null" : "|streams";
    {
        std::ofstream out(record, std::ios::app);
        out << line << "\n";
    }
    if (argc > 1 && std::string(argv[1]) == "--linger")
        ::pause();
    return 0;
}
