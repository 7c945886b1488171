#pragma once

// A small world for the desk's side of the companion socket: an install root whose release
// manifest lists a stand-in agent (tests/desktop/setup/CompanionAgentDouble.cpp) as the companion
// agent, a home for an ordinary user, and the socket folder of that user. Each case runs in a
// forked child as that user in an audit session of its own, as the desk runs; the stand-in agent
// runs in that session too unless a case puts it in another.

#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionTrust.h"
#include "desktop/setup/CompanionClientExchange.h"
#include "tests/base/RunStage.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

class CompanionSocketWorld {
public:
    static constexpr uid_t user = 54331;
    static constexpr gid_t group = 54331;

    CompanionSocketWorld();
    ~CompanionSocketWorld();
    CompanionSocketWorld(const CompanionSocketWorld&) = delete;
    CompanionSocketWorld& operator=(const CompanionSocketWorld&) = delete;

    // Cases need root to start audit sessions and to drop to the user.
    static bool privileged();

    const std::filesystem::path& installRoot() const { return installRoot_; }
    std::filesystem::path agent() const { return installRoot_ / "bin" / "PelorinCompanionAgent"; }
    // A copy of the same program that the manifest does not name.
    std::filesystem::path elsewhere() const { return root_ / "elsewhere" / "PelorinCompanionAgent"; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path doubleFile(const std::string& name) const { return home_ / "agent-double" / name; }
    CompanionSocketPlace place() const;

    // Runs `body` as the user in a new audit session; gives what it returned, or why it did not.
    std::string run(const std::function<std::string()>& body) const;

    // --- inside a body ---

    // This session's socket path (the desk's view), and the script the stand-in follows there.
    std::filesystem::path sessionSocket() const;
    void script(const std::string& line) const;
    void script(const std::string& line, const std::filesystem::path& socket) const;
    // Starts the stand-in from `program`, in this audit session or, with `otherSession`, in a new
    // one, and waits until it listens; its pid. As the desk starts it, it leads a process group of
    // its own, unless `leader` is false.
    pid_t startAgent(const std::filesystem::path& program, bool otherSession = false, bool leader = true) const;
    // Kills every stand-in that recorded a start, and every other child of this process than the helper (one the desk
    // started may not have recorded its start yet).
    void stopAgents() const;
    std::vector<std::string> lines(const std::string& name) const;
    // The exchange's parts for this session, with these limits.
    CompanionClientExchange::Parts parts(CompanionClientExchange::Limits limits = {}) const;

    static std::string describe(const CompanionClientExchange::Exchanged& outcome);

private:
    RunStage stage_{"pcx"};
    std::filesystem::path root_;
    std::filesystem::path installRoot_;
    std::filesystem::path home_;
    std::filesystem::path sockets_;
    // In a body: the pipe to a helper in another audit session that starts what it is told.
    mutable int keeper_ = -1;
    mutable pid_t keeperPid_ = -1;
};

} // namespace pelorin::test
