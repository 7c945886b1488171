#pragma once

// The stand-in desk of the companion listener's tests (companion_desk_probe), which a program of
// another kind can also run as itself, as the agent's benchmark does to be the installed desk; the
// desk's call times as it prints them; and the attacks on the agent's socket that the listener's
// table and the benchmark both run through it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

// One call over the agent's socket (a path, or "-": this session's own) as the desk makes it:
// the reply's document, or why there was none.
struct DeskReply {
    bool answered = false;
    std::string text;  // the document, or the failure's wire name
};
using DeskCall = std::function<DeskReply(const std::string& socket, std::uint32_t method, const std::string& document)>;

// The desk's own client (DeskProbeClient.cpp): the installed agent of the release manifest beside
// the running program, which it never starts.
DeskCall deskClientCall();

// `<socket> <step>...` as companion_desk_probe takes them after its own name (DeskProbeSteps.cpp
// says which steps there are); its exit status. The timed steps call through `deskCall`.
int runDeskProbe(int argc, char** argv, DeskCall deskCall = {});

// A run of the desk's calls: how many were answered, and the median, 99th percentile and worst of
// their times in microseconds (-1 when none was answered).
struct CallTimes {
    long answered = 0;
    long median = -1;
    long p99 = -1;
    long worst = -1;

    static CallTimes of(std::vector<long> microseconds);
    // "timings:<answered>:<median>:<p99>:<worst>", as the probe prints it, and back.
    std::string line() const;
    static std::optional<CallTimes> parse(const std::string& line);
};

// What other programs of the owner do to the agent's socket while the desk calls, as probe steps
// after the socket; run by the installed desk, or by a copy of it elsewhere that the agent refuses.
struct SocketAttack {
    std::string name;
    bool asDesk = false;
    std::vector<std::string> steps;
    std::string underWay;  // the line it prints once it is at work
    // It keeps the agent at work for as long as it runs (a flood of connects); beside every other
    // one the agent rests once the desk has its answers.
    bool keepsAgentBusy = false;
    // It holds more connections than an agent of a desktop session's 1024 descriptors takes, so
    // that the agent is at its connection bound while the desk calls.
    bool fillsTheBound = false;
};
const std::vector<SocketAttack>& socketAttacks();

} // namespace pelorin::test
