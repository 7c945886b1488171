#pragma once

// Every process of one launch, found in the kernel's process table, and their end. A launch is
// the gateway child, which leads a session and process group of its own and is a child subreaper
// of what it starts; so whatever the gateway started is in that session or group, or below the
// gateway, or (once the gateway has gone) a child of the agent in a session of its own, left to
// the agent as the child subreaper above it. Nothing here goes by a program's name: the leader is
// pinned by its recorded pid and start time, and every member by a pidfd opened and checked
// against the table before it is signalled.
//
// While the recorded leader runs, its session and group are the launch's: no process can join a
// session, nor a group outside its own session. Once the leader has gone its numbers prove
// nothing (another program may have taken its pid, led a session of that number and left), and
// neither does being the agent's child (the agent adopts whatever any program of its own leaves):
// such a process is the launch's only when it carries the launch's mark, the binding the gateway
// child put in the environment every program of the launch inherits, naming the launch's
// operation. What descends from a member is a member, as the kernel's parent links say.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class LocalGatewayLaunchProcesses {
public:
    // One row of /proc/<pid>/stat, with the real user and the thread count of its status.
    struct Entry {
        pid_t pid = 0;
        pid_t parent = 0;
        pid_t group = 0;
        pid_t session = 0;
        std::uint64_t startTicks = 0;  // since boot, in clock ticks
        uid_t user = 0;  // the real user, as the kernel's permission to signal goes
        bool zombie = false;  // no thread of it runs

        bool operator==(const Entry&) const = default;
    };
    using Table = std::vector<Entry>;

    // The launch's leader as the journal recorded it, and the launch's operation.
    struct Leader {
        pid_t pid = 0;
        std::uint64_t startSeconds = 0;
        std::uint64_t startMicroseconds = 0;
        uid_t user = 0;
        std::string operationID;  // lower-case UUID text; empty: no process is proven by its mark
    };

    // The leader as the table shows it now: a gateway child that has just exited, still unreaped.
    static Leader leaderOf(const Entry& entry, std::string operationID);

    // The operation whose mark the process carries: what its environment's launch binding names;
    // none where it has none or its environment cannot be read (a setuid program's).
    using Mark = std::function<std::optional<std::string>(pid_t)>;
    static std::optional<std::string> markOf(pid_t pid, const std::string& procRoot = "/proc");

    // The agent that took in what a launch's processes left behind.
    struct Adopter {
        pid_t pid = 0;
        pid_t session = 0;  // the agent's own session: its own children there are not the launch's
        std::vector<pid_t> watched;  // the agent's children it watches itself (a gateway child)
    };

    // The live table, under `procRoot`.
    static Table read(const std::string& procRoot = "/proc");

    // The launch's live processes in `table`, the leader first when it still runs; `mark` reads a
    // process's mark (live: markOf).
    static std::vector<Entry> members(const Table& table, const Leader& leader,
                                      const std::optional<Adopter>& adopter = std::nullopt, const Mark& mark = {});

    struct EndOptions {
        std::uint64_t grace = 2'000'000'000;  // after the polite signal, in nanoseconds
        std::uint64_t killGrace = 5'000'000'000;  // after SIGKILL
        int terminateSignal = 15;
        std::vector<pid_t> keepReaping;  // children whose own watcher reaps them
    };

    // Ends every process `members` finds now, and what it finds of the launch until none is left:
    // the polite signal through each one's pidfd, SIGKILL after the grace, and the agent's own
    // children among them reaped. True once none is left; false when some outlived the kill grace.
    static bool end(const Leader& leader, const std::optional<Adopter>& adopter, const EndOptions& options,
                    const std::string& procRoot = "/proc");

    // This agent as the adopter of what its launches leave; `watched` as given.
    static Adopter self(std::vector<pid_t> watched = {});

    // Reaps this agent's exited children in `table` in sessions other than its own, except
    // `watched`: what the launch's processes left to the agent and that ended there.
    static void reapAdopted(const Table& table, const std::vector<pid_t>& watched);
};

} // namespace pelorin
