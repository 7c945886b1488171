// Whether the agent's login session goes on, over a process folder and a sessions folder of the
// test's own. The processes that may stand witness are real ones the test started, so that their
// pidfds end when the test ends them; the folder tells what each is.

#include "companion/agent/CompanionLoginSession.h"

#include "tests/base/RunStage.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace login_session_test {

namespace fs = std::filesystem;
using Source = CompanionLoginSession::Source;

constexpr std::uint32_t ours = 7;

// One process as the folder shows it. Its parent and process session name other rows ("" for
// its parent: init; for its session: its own).
struct Process {
    std::string name;
    std::string parent;
    std::string session;
    std::uint32_t audit = ours;
    bool real = true;  // a process the test runs, whose pidfd can end
    char state = 'S';
    bool exited = false;  // the real process has ended and is not reaped yet, as a zombie's has
};

class LoginSessionWorld {
public:
    LoginSessionWorld()
    {
        fs::create_directory(proc());
        fs::create_directory(sessions());
    }
    ~LoginSessionWorld()
    {
        for (const auto& [name, pid] : running_)
            end(pid);
    }

    fs::path proc() const { return fs::path(stage_.path()) / "proc"; }
    fs::path sessions() const { return fs::path(stage_.path()) / "sessions"; }
    CompanionLoginSession::Roots roots() const { return {proc(), sessions()}; }

    // The agent first, then each row in order: a row is older than the rows after it.
    void lay(const std::vector<Process>& rows)
    {
        pids_["agent"] = 5'000'000;
        for (const Process& row : rows) {
            pids_[row.name] = !row.real ? static_cast<pid_t>(5'000'001 + pids_.size()) : row.exited ? exited() : sleeper();
            if (row.real)
                running_[row.name] = pids_[row.name];
        }
        put({"agent", "", "", ours, false}, 100);
        std::uint64_t start = 10;
        for (const Process& row : rows)
            put(row, start++);
    }

    // The process ends: gone from the folder first, as it is from /proc once reaped.
    void end(const std::string& name)
    {
        fs::remove_all(proc() / std::to_string(pid(name)));
        if (const auto found = running_.find(name); found != running_.end()) {
            end(found->second);
            running_.erase(found);
        }
    }

    pid_t pid(const std::string& name) const { return pids_.at(name); }
    std::string nameOf(pid_t pid) const
    {
        for (const auto& [name, known] : pids_)
            if (known == pid)
                return name;
        return "pid " + std::to_string(pid);
    }

    // As logind writes it: a temporary file renamed over the session's.
    void logind(const std::string& text, const std::string& id = std::to_string(ours)) const
    {
        std::ofstream(sessions() / ".replacing") << text;
        fs::rename(sessions() / ".replacing", sessions() / id);
    }

private:
    static pid_t sleeper()
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            for (;;)
                ::pause();
        return pid;
    }
    // A child that has ended, kept unreaped until the world ends it.
    static pid_t exited()
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        siginfo_t info{};
        (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        return pid;
    }
    static void end(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    void put(const Process& row, std::uint64_t start) const
    {
        const pid_t pid = pids_.at(row.name);
        const pid_t parent = row.parent.empty() ? 1 : pids_.at(row.parent);
        const pid_t session = row.session.empty() ? pid : pids_.at(row.session);
        const fs::path folder = proc() / std::to_string(pid);
        fs::create_directory(folder);
        std::ofstream(folder / "stat") << pid << " (" << row.name << ") x) " << row.state << " " << parent << " " << session
                                       << " " << session << " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " << start
                                       << " 1000 100\n";
        std::ofstream(folder / "sessionid") << row.audit;
    }

    test::RunStage stage_{"login-session"};
    std::map<std::string, pid_t> pids_;
    std::map<std::string, pid_t> running_;
};

// Whether the descriptor turns readable within `seconds`.
bool readable(int fd, int seconds)
{
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, seconds * 1000) == 1;
}

TEST(LoginSession, WithoutLogindTheSessionEndsWithItsLastProcessOutsideTheAgentsOwn)
{
    struct Case {
        const char* name;
        std::vector<Process> processes;
        std::vector<std::string> ending;  // what ends, in this order
        bool endedAtStart;
        bool ended;
        std::optional<std::string> witness;  // standing at the end
    };
    const Case cases[] = {
        {"the desk stands witness", {{"desk", "", ""}}, {}, false, false, "desk"},
        {"the oldest stands witness", {{"shell", "", ""}, {"desk", "shell", "shell"}}, {}, false, false, "shell"},
        {"the desk ends, the shell it ran from remains",
         {{"desk", "", ""}, {"shell", "", ""}}, {"desk"}, false, false, "shell"},
        {"the last process of the session ends", {{"desk", "", ""}}, {"desk"}, false, true, std::nullopt},
        {"the agent's own count for nothing: what it started, what they started, what it adopted, what "
         "its child's process session holds",
         {{"desk", "", ""},
          {"gateway", "agent", ""},
          {"program", "gateway", "gateway"},
          {"adopted", "agent", ""},
          {"detached", "", "gateway"}},
         {"desk"}, false, true, std::nullopt},
        {"a member of its child's process session still counts for nothing once the child ended",
         {{"desk", "", ""}, {"gateway", "agent", "", ours, false}, {"detached", "", "gateway"}},
         {"gateway", "desk"}, false, true, std::nullopt},
        {"another audit session, a zombie and a process of no session count for nothing",
         {{"desk", "", ""},
          {"elsewhere", "", "", ours + 1},
          {"zombie", "", "", ours, true, 'Z', true},
          {"unset", "", "", 4294967295u}},
         {"desk"}, false, true, std::nullopt},
        {"nobody but the agent's own at the start", {{"gateway", "agent", ""}}, {}, true, true, std::nullopt},
        {"a program whose first thread ended reads as a zombie while its others run on, and stands witness",
         {{"desk", "", ""}, {"threaded", "", "", ours, true, 'Z'}}, {"desk"}, false, false, "threaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginSessionWorld world;
        world.lay(c.processes);
        const auto session = CompanionLoginSession::watch(world.pid("agent"), world.roots());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->source(), Source::processes);
        EXPECT_EQ(session->auditSession(), ours);
        // Nothing changed, nothing to look at; an end at the start is told once.
        EXPECT_EQ(readable(session->descriptor(), 0), c.endedAtStart);
        EXPECT_EQ(session->ended(), c.endedAtStart);
        EXPECT_FALSE(readable(session->descriptor(), 0));
        for (const std::string& name : c.ending) {
            const bool watched = session->witness() == world.pid(name);
            world.end(name);
            // Only the witness's end is news.
            EXPECT_EQ(readable(session->descriptor(), watched ? 10 : 0), watched) << name << " ended";
            session->ended();
        }
        EXPECT_EQ(session->ended(), c.ended);
        EXPECT_FALSE(readable(session->descriptor(), 0)) << "the descriptor stays readable";
        const auto witness = session->witness();
        EXPECT_EQ(witness ? std::optional(world.nameOf(*witness)) : std::nullopt, c.witness);
    }
}

TEST(LoginSession, WhereLogindKnowsTheSessionItEndsWhenLogindSaysSo)
{
    struct Case {
        const char* name;
        std::string before;                // the session's file at the start
        std::optional<std::string> after;  // and then; none: removed
        bool endedAtStart;
        bool ended;
    };
    const std::string head = "# This is private data. Do not parse.\nUID=54321\nUSER=owner\nACTIVE=1\nIS_DISPLAY=0\n";
    const std::string tail = "REMOTE=0\nTYPE=x11\nCLASS=user\nSCOPE=session-7.scope\nLEADER=812\nAUDIT=7\n";
    const auto file = [&](const char* state) { return head + "STATE=" + state + "\n" + tail; };
    const Case cases[] = {
        {"active, then online: another session in front", file("active"), file("online"), false, false},
        {"opening, then active", file("opening"), file("active"), false, false},
        {"online, then closing: logged out, its processes kept", file("online"), file("closing"), false, true},
        {"active, then gone", file("active"), std::nullopt, false, true},
        {"closing at the start", file("closing"), file("closing"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginSessionWorld world;
        // No process but the agent: what logind says is all that counts.
        world.lay({});
        world.logind(c.before);
        const auto session = CompanionLoginSession::watch(world.pid("agent"), world.roots());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->source(), Source::logind);
        EXPECT_EQ(readable(session->descriptor(), 0), c.endedAtStart);
        EXPECT_EQ(session->ended(), c.endedAtStart);
        EXPECT_FALSE(readable(session->descriptor(), 0));
        if (c.endedAtStart)
            continue;
        // Another session's file changing is looked at, and changes nothing.
        world.logind(file("closing"), "c12");
        ASSERT_TRUE(readable(session->descriptor(), 10)) << "another session's change was not seen";
        EXPECT_FALSE(session->ended());
        if (c.after)
            world.logind(*c.after);
        else
            fs::remove(world.sessions() / std::to_string(ours));
        ASSERT_TRUE(readable(session->descriptor(), 10)) << "the change was not seen";
        EXPECT_EQ(session->ended(), c.ended);
        EXPECT_FALSE(readable(session->descriptor(), 0)) << "the descriptor stays readable";
    }
}

TEST(LoginSession, WhatLogindDoesNotKnowIsWatchedThroughItsProcesses)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;  // the file named by the audit session
    };
    const Case cases[] = {
        {"no file: no logind, or a session it did not register", std::nullopt},
        {"a file of that name for another audit session", "STATE=active\nAUDIT=9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginSessionWorld world;
        world.lay({{"desk", "", ""}});
        if (c.file)
            world.logind(*c.file);
        const auto session = CompanionLoginSession::watch(world.pid("agent"), world.roots());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->source(), Source::processes);
        EXPECT_EQ(session->witness(), world.pid("desk"));
        world.end("desk");
        ASSERT_TRUE(readable(session->descriptor(), 10));
        EXPECT_TRUE(session->ended());
    }
}

TEST(LoginSession, AProcessOfNoLoginSessionHasNoneToWatch)
{
    LoginSessionWorld world;
    world.lay({});
    fs::remove(world.proc() / std::to_string(world.pid("agent")) / "sessionid");
    std::ofstream(world.proc() / std::to_string(world.pid("agent")) / "sessionid") << 4294967295u;
    EXPECT_FALSE(CompanionLoginSession::watch(world.pid("agent"), world.roots()));
    fs::remove(world.proc() / std::to_string(world.pid("agent")) / "sessionid");
    EXPECT_FALSE(CompanionLoginSession::watch(world.pid("agent"), world.roots()));
}

} // namespace login_session_test
} // namespace pelorin
