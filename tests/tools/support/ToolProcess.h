#pragma once

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::testing {

using namespace std::chrono_literals;

// How to start a program under test.
struct Launch {
    std::string program;
    std::vector<std::string> args;  // after argument zero
    std::optional<std::string> argv0;  // the program path when not given
    std::optional<std::vector<std::string>> env;  // inherited when not given
    std::vector<std::pair<int, int>> keepFds;  // (descriptor here, number in the child)
    bool pipeStdin = true;
    bool pipeStdout = true;
    bool pipeStderr = true;
    // Runs in the child just before the program starts; only async-signal-safe work. A
    // non-zero result ends the child with that status instead (e.g. a namespace it cannot get).
    std::function<int()> inChild;
};

// A started program with pipes to its standard streams. The destructor kills and reaps it when
// the test did not.
class ToolProcess {
public:
    explicit ToolProcess(const Launch& launch);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t pid() const { return pid_; }
    int in() const { return in_.get(); }
    int out() const { return out_.get(); }
    int err() const { return err_.get(); }
    void closeIn() { in_.reset(); }
    void closeOut() { out_.reset(); }

    // The raw wait status, or nothing when the process is still running after `timeout`.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    // Waits up to 30 s; a process still running then is killed and the test fails.
    int wait();

    // Everything the process writes to standard error until it closes it.
    std::string readErr(std::chrono::milliseconds timeout = 30s);
    std::string readOut(std::chrono::milliseconds timeout = 30s);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    UniqueFd in_, out_, err_;
    UniqueFd watch_;
};

// Reads exactly `size` bytes within `timeout`; false at end of input or on time-out.
bool read_exact(int fd, void* buffer, std::size_t size, std::chrono::milliseconds timeout = 30s);
// Reads one line (without its newline); nothing at end of input or on time-out.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout = 30s);
// Reads until end of input.
std::string read_to_end(int fd, std::chrono::milliseconds timeout = 30s);
bool write_exact(int fd, const std::string& bytes);

// The exit code of a normal exit, else -1; the signal of a killed process, else 0.
int exit_code(int status);
int term_signal(int status);

} // namespace pelorin::testing
