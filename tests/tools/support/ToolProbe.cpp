// A stand-in helper program for the tools' tests. It tells which build it is and reports what
// it was started with, so that a test can see exactly what reached it.
//
//   probe report <file> [args...]   writes {variant, argv, env, fds} as JSON to <file>, exits 0
//   probe exit <code>               exits with <code>
//   probe signal <number>           dies by that signal
//   probe ignore-term               ignores SIGTERM, says "ready" on stdout, waits for ever
//   probe wait-stdin                says "ready" on stdout, exits 0 at the end of its input

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

nlohmann::json open_descriptors()
{
    nlohmann::json fds = nlohmann::json::array();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

void say_ready()
{
    static const char ready[] = "ready\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, ready, sizeof ready - 1);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "report" && argc > 2) {
        nlohmann::json report;
        report["variant"] = PROBE_VARIANT;
        report["argv"] = nlohmann::json::array();
        for (int i = 0; i < argc; ++i)
            report["argv"].push_back(argv[i]);
        report["env"] = nlohmann::json::array();
        for (char** e = environ; *e; ++e)
            report["env"].push_back(*e);
        report["fds"] = open_descriptors();
        std::ofstream(argv[2]) << report.dump() << '\n';
        return 0;
    }
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        const int sig = std::atoi(argv[2]);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return 100;
    }
    if (mode == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
        say_ready();
        for (;;)
            ::pause();
    }
    if (mode == "wait-stdin") {
        say_ready();
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    return 99;
}
