#pragma once

// The one way the agent asks the user's service manager about a fixed service: systemctl of the
// user's own manager, started without a shell, with its output captured and a time limit. Nothing
// of the agent's environment or descriptors reaches it, so what it answers cannot be redirected
// from outside.

#include "base/Expected.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

class FixedServiceRunner {
public:
    // How the command ended. `status` is its exit code, or 128 plus the signal that ended it.
    struct Outcome {
        std::int32_t status = 0;
        std::string output;  // standard output and error together, the first outputLimit bytes
        bool timedOut = false;

        bool operator==(const Outcome&) const = default;
    };
    // The errno of the call that kept the command from being started or reaped.
    using Result = Expected<Outcome, std::int32_t>;

    static constexpr std::size_t outputLimit = 65536;

    // What the live runner starts: a fixed program with fixed leading words and a fixed
    // environment.
    struct Program {
        std::string executable;  // an absolute path, never searched for
        std::vector<std::string> arguments;  // after the path, before each command's own
        std::vector<std::string> environment;
        std::chrono::milliseconds limit{20000};  // then SIGKILL, reported as timed out
    };

    virtual ~FixedServiceRunner() = default;

    // Runs the program with its own arguments, then `arguments`; standard input is /dev/null,
    // only descriptors 0 to 2 reach it, and output and errors share one pipe.
    virtual Result runLaunchctl(const std::vector<std::string>& arguments) = 0;

    // /usr/bin/systemctl --user --no-pager, with the real user's runtime folder, which --user
    // needs to find the manager, the user's home from the password database, and a fixed PATH,
    // LANG and colour setting.
    static Program systemctl();
    static std::shared_ptr<FixedServiceRunner> running(Program program);
    static std::shared_ptr<FixedServiceRunner> live() { return running(systemctl()); }

    // The home directory of the real user id in the password database; "/var/empty" when the
    // agent runs as root, with an effective user id of its own, or the entry has no absolute
    // home.
    static std::string passwordHome();

    // The screen-control service of the earlier, service-managed gateway.
    static std::vector<std::string> handsServiceQuery()
    {
        return {"is-active", "--quiet", "com.tessary.quorrel.service"};
    }
    // Loaded means the command ran to its end in time and exited 0; a runner that failed counts
    // as not loaded.
    static bool loaded(const Result& result) { return result && !result->timedOut && result->status == 0; }
};

} // namespace pelorin
