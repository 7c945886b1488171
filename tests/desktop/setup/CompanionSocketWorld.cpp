/*
 * Builds a folder tree with an agent program, a manifest holding its hash, a home and a socket
 * folder, then runs test bodies against it in forked children. Each child opens an audit session
 * while still root, forks a helper that opens another, drops to the user, and sends the body's
 * text back through a pipe. Agents are started by the child itself or by the helper, which reads
 * program paths from a second pipe. Test and agent share plain files in the home: the script goes
 * in, and the starts and the ready mark come out.
 */
#include "tests/desktop/setup/CompanionSocketWorld.h"

#include "tests/base/ChildProcesses.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionPeer.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pelorin::test {

namespace fs = std::filesystem;

namespace {

// The kernel gives a process a new audit session when its login uid is set, and later children
// inherit it. This needs root, so it must come before becomeUser.
bool startAuditSession(uid_t uid)
{
    const UniqueFd fd(::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC));
    const std::string text = std::to_string(uid);
    return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The user ID goes last: once it is dropped, the process may no longer change its groups.
bool becomeUser()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(CompanionSocketWorld::group) == 0
           && ::setuid(CompanionSocketWorld::user) == 0;
}

void copyProgram(const fs::path& program, const fs::path& at)
{
    fs::create_directories(at.parent_path());
    fs::copy_file(program, at, fs::copy_options::overwrite_existing);
    fs::permissions(at, fs::perms(0755));
}

[[noreturn]] void execAgent(const fs::path& program, const fs::path& home, bool leader)
{
    // As the desk starts it: a session, and so a process group, of its own.
    if (leader && ::setsid() < 0)
        ::_exit(126);
    // Nobody reads how far its start comes.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The copy made by dup2 does not inherit close-on-exec, so standard output survives the exec
    // while the first descriptor closes.
    if (null < 0 || ::dup2(null, STDOUT_FILENO) != STDOUT_FILENO)
        ::_exit(125);
    // HOME is the agent's whole environment, so nothing set in the test process reaches it.
    const std::string variable = "HOME=" + home.string();
    char* envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp);
    ::_exit(127);
}

// In another audit session, as the user: starts the program each line names, until the pipe closes.
[[noreturn]] void keep(int commands, const fs::path& home)
{
    if (!startAuditSession(CompanionSocketWorld::user) || !becomeUser())
        ::_exit(120);
    std::string line;
    char c = 0;
    // Ends when the last write end closes, that is when the body's process is gone. A path counts
    // only once its newline has arrived.
    while (retry_eintr([&] { return ::read(commands, &c, 1); }) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (::fork() == 0)
            execAgent(line, home, true);
        line.clear();
    }
    ::_exit(0);
}

} // namespace

CompanionSocketWorld::CompanionSocketWorld()
{
    // Below root's folders alone, as an install lies (the desk believes no install others could
    // change), and short, so that the socket's path stays within the 107 bytes a socket name may have.
    root_ = stage_.path();
    installRoot_ = root_ / "pelorin-desk";
    copyProgram(PELORIN_AGENT_DOUBLE, agent());
    // Same bytes as the listed agent, so only the place tells the two apart.
    copyProgram(PELORIN_AGENT_DOUBLE, elsewhere());
    fs::permissions(installRoot_, fs::perms(0755));
    fs::permissions(installRoot_ / "bin", fs::perms(0755));
    fs::permissions(elsewhere().parent_path(), fs::perms(0755));
    const UniqueFd fd(::open(agent().c_str(), O_RDONLY | O_CLOEXEC));
    // The temporary stream closes at the end of this statement, so the manifest is complete before
    // its mode is set.
    std::ofstream(installRoot_ / "bin" / "release-manifest.json")
        << R"({"programs":{"com.lindqvale.vantra.desktop.companion":{"file":"PelorinCompanionAgent","sha256":")"
        << Sha256::hexOfFile(fd.get()).value() << R"("}},"schema":1})";
    fs::permissions(installRoot_ / "bin" / "release-manifest.json", fs::perms(0644));

    home_ = root_ / "home";
    fs::create_directories(home_ / "agent-double");
    sockets_ = root_ / "sockets";
    fs::create_directories(sockets_ / ("pelorin-" + std::to_string(user)));
    // Like the system's temporary folder: anyone may make a folder of their own there.
    fs::permissions(sockets_, fs::perms(01777));
    fs::permissions(sockets_ / ("pelorin-" + std::to_string(user)), fs::perms(0700));
    if (privileged()) {
        // The socket root itself is not in this list and stays with root; only the user's own
        // folder in it is handed over.
        for (const fs::path& mine : {home_, home_ / "agent-double", sockets_ / ("pelorin-" + std::to_string(user))})
            if (::chown(mine.c_str(), user, group) != 0)
                throw std::runtime_error("cannot hand the world over");
    }
}

CompanionSocketWorld::~CompanionSocketWorld() = default;

bool CompanionSocketWorld::privileged()
{
    return ::geteuid() == 0;
}

CompanionSocketPlace CompanionSocketWorld::place() const
{
    CompanionSocketPlace place;
    place.runtimeRoot = root_ / "no-runtime";
    place.temporaryRoot = sockets_;
    return place;
}

std::string CompanionSocketWorld::run(const std::function<std::string()>& body) const
{
    int output[2];
    int commands[2];
    // Close-on-exec keeps agents from holding a pipe end, which would keep the reading side from
    // ever seeing its end.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(commands, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Marks left by an earlier run would make startAgent count old starts.
    for (const char* name : {"starts", "log", "member", "ready", "script", "socket"})
        fs::remove(doubleFile(name));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(output[0]);
        if (!startAuditSession(user))
            ::_exit(120);
        // Forked while still root, because the helper has to open an audit session of its own.
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            ::close(commands[1]);
            ::close(output[1]);
            keep(commands[0], home_);
        }
        ::close(commands[0]);
        // Set in the child's copy of the object only; in the calling process both stay -1.
        keeper_ = commands[1];
        keeperPid_ = keeper;
        if (!becomeUser())
            ::_exit(121);
        ::setenv("HOME", home_.c_str(), 1);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        stopAgents();
        write_all(output[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(output[1]);
    ::close(commands[0]);
    ::close(commands[1]);
    std::string text;
    std::array<char, 4096> buffer;
    // Reading to the end comes before waiting: a text larger than the pipe holds would block the
    // child's write, and both sides would wait forever.
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(output[0], buffer.data(), buffer.size()); });
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    // This is the raw wait status: exit code 120, a failed audit session, shows as 30720 (120
    // times 256).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended with status " + std::to_string(status);
    return text;
}

fs::path CompanionSocketWorld::sessionSocket() const
{
    const auto path = companionSocketPath(place());
    if (!path)
        throw std::runtime_error("no socket path for this session");
    return *path;
}

void CompanionSocketWorld::script(const std::string& line) const
{
    script(line, sessionSocket());
}

void CompanionSocketWorld::script(const std::string& line, const fs::path& socket) const
{
    std::ofstream(doubleFile("script")) << line << "\n";
    std::ofstream(doubleFile("socket")) << socket.string() << "\n";
}

pid_t CompanionSocketWorld::startAgent(const fs::path& program, bool otherSession, bool leader) const
{
    fs::remove(doubleFile("ready"));
    const std::size_t before = lines("starts").size();
    // The helper starts each agent as a group leader, so the leader flag has no effect on this
    // path.
    if (otherSession) {
        const std::string line = program.string() + "\n";
        write_all(keeper_, line.data(), line.size());
    } else if (::fork() == 0) {
        execAgent(program, home_, leader);
    }
    // Waits at most about 5 seconds, 1000 times 5 ms.
    for (int i = 0; i < 1000 && !fs::exists(doubleFile("ready")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With 2 starts recorded before, there must be exactly 3 now; the last line is then the new
    // agent's pid.
    const auto starts = lines("starts");
    if (!fs::exists(doubleFile("ready")) || starts.size() != before + 1)
        throw std::runtime_error("the stand-in agent did not start");
    return static_cast<pid_t>(std::stol(starts.back()));
}

void CompanionSocketWorld::stopAgents() const
{
    for (const char* name : {"starts", "member"}) {
        for (const std::string& line : lines(name))
            ::kill(static_cast<pid_t>(std::stol(line)), SIGKILL);
    }
    // The helper is spared; it ends by itself when this process exits and the pipe closes.
    for (const pid_t child : childrenOf(::getpid()))
        if (child != keeperPid_)
            ::kill(child, SIGKILL);
    // Must not block, since the helper is a child too and is still running.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

std::vector<std::string> CompanionSocketWorld::lines(const std::string& name) const
{
    std::vector<std::string> out;
    // A missing file gives an empty list, which startAgent relies on before the first start.
    std::ifstream in(doubleFile(name));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

CompanionClientExchange::Parts CompanionSocketWorld::parts(CompanionClientExchange::Limits limits) const
{
    CompanionClientExchange::Parts parts;
    const CompanionSocketPlace where = place();
    // The lambdas hold copies, not this object, and the path is worked out when asked for, in the
    // session of the calling process.
    parts.socketPath = [where] { return companionSocketPath(where); };
    const fs::path manifest = installRoot_ / "bin" / "release-manifest.json";
    parts.agentRequirement = [manifest] { return CompanionTrust::requirement(CompanionPeer::companionAgent, manifest); };
    parts.registered = [] { return false; };
    parts.limits = limits;
    return parts;
}

std::string CompanionSocketWorld::describe(const CompanionClientExchange::Exchanged& outcome)
{
    // Gives the size, not the content: a 12-byte reply becomes reply:12.
    if (outcome)
        return "reply:" + std::to_string(outcome->size());
    return std::string("failure:") + std::string(wireName(outcome.error()));
}

} // namespace pelorin::test
