// The companion's authorization check of the installed desk, as the agent makes it on a connection
// the desk made: the first check after the desk's file changed (its admission, which hashes the
// whole executable and finds the desk holding its end), then every later one (before each
// request: the pinned process's executable against the installed program by device, inode and
// change time, and that the desk still holds its end). Beside the later check alone, the same
// check while 8 processes connect to the socket and close again as fast as they can, the worst
// road other programs of the owner found; the table gives it as a ratio to the check alone.
//
// Goals, from what the desk waits for: each of its calls is answered within 50 ms at the 99th
// percentile, and one check runs before each request. So a repeated check stays within a tenth of
// that, 5 ms at its 95th percentile, alone and beside the flood; the first check, which the desk's
// first call after an update carries once, within the whole 50 ms.
//
// The agent answers only a desk of the same user, not root, in an audit session, installed below
// folders nobody else can write. So as root the bench lays out an install root whose every folder
// is root's, with a copy of this program as the desk (as long as the shipped desk where it is
// known, so that a first check hashes as much), and runs as a user of its own in a new audit
// session; the desk is that copy, started by it, connected and holding its end. As anyone else the
// install root is laid out beside this program, which serves where its folders are the user's or
// root's and nobody else's.

#include "benchmarks/BenchGoals.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/agent/CompanionConnectionPeer.h"
#include "tests/base/RunStage.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

constexpr uid_t benchUser = 54325;
constexpr gid_t benchGroup = 54325;
constexpr int floodProcesses = 8;

const char* const rootVariable = "PELORIN_CONNECTION_BENCH_ROOT";
const char* const deskVariable = "PELORIN_CONNECTION_BENCH_DESK";

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("the socket's path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The desk's part: connect as the desk does, on a descriptor that closes on exec, and hold the
// connection until the bench closes it.
int holdConnection(const std::string& socketPath)
{
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(socketPath);
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 1;
    char byte = 0;
    (void)retry_eintr([&] { return ::read(fd.get(), &byte, 1); });
    return 0;
}

// One process of the flood: connect and close until killed.
[[noreturn]] void churn(const std::string& socketPath)
{
    const sockaddr_un address = addressOf(socketPath);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
    }
}

// The installed desk, its connection on the agent's side, and what the agent requires of it.
struct World {
    fs::path desk;
    std::string socketPath;
    UniqueFd listening;
    UniqueFd connection;
    pid_t deskPid = -1;
    CompanionRequirement requirement;
    std::string unmeasured;
};

World& world()
{
    static World instance;
    return instance;
}

// Brings the desk up: listens, starts the installed desk and takes its connection.
void connectDesk(World& w, const fs::path& root)
{
    w.desk = root / "bin" / "VantraDesktop";
    w.socketPath = (root.parent_path() / "s" / "bench.sock").string();
    w.listening.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(w.socketPath);
    ::unlink(w.socketPath.c_str());
    if (!w.listening || ::bind(w.listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(w.listening.get(), 16) != 0)
        throw std::runtime_error("cannot listen on " + w.socketPath + ": " + std::strerror(errno));
    const UniqueFd exe(::open(w.desk.c_str(), O_RDONLY | O_CLOEXEC));
    w.requirement = {CompanionPeer::desktopApp, "com.lindqvale.vantra.desktop", w.desk,
                     Sha256::hexOfFile(exe.get()).value_or("")};
    w.deskPid = ::fork();
    if (w.deskPid == 0) {
        ::setenv(deskVariable, w.socketPath.c_str(), 1);
        const char* argv[] = {w.desk.c_str(), nullptr};
        ::execve(w.desk.c_str(), const_cast<char* const*>(argv), environ);
        ::_exit(127);
    }
    if (w.deskPid < 0)
        throw std::runtime_error("cannot start the desk");
    w.connection.reset(retry_eintr([&] { return ::accept4(w.listening.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    if (!w.connection)
        throw std::runtime_error("the desk did not connect");
}

void firstAuthorization(benchmark::State& state)
{
    World& w = world();
    if (!w.unmeasured.empty()) {
        state.SkipWithError(w.unmeasured.c_str());
        return;
    }
    const auto digests = std::make_shared<KernelExecutableDigests>();
    IterationSamples samples;
    for (auto _ : state) {
        // The desk's file changed (its change time moved), so the check reads it whole again.
        ::chmod(w.desk.c_str(), 0755);
        QElapsedTimer timer;
        timer.start();
        const auto pinned = CompanionConnectionPeer::pin(w.connection.get(), digests);
        const bool admitted = pinned && pinned->admits(w.requirement);
        samples.add(state, timer.nsecsElapsed());
        if (!admitted) {
            state.SkipWithError("the installed desk was not admitted");
            return;
        }
    }
    samples.report(state);
}
BENCHMARK(firstAuthorization)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The connect-and-close flood, and the agent's side of it: each newcomer's credentials read and
// the connection closed, as the listener refuses it.
class Flood {
public:
    explicit Flood(const World& w) : listening_(w.listening.get())
    {
        refuser_ = std::thread([this] {
            while (!stop_.load()) {
                const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                ucred credentials{};
                socklen_t size = sizeof credentials;
                (void)::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size);
                ::close(fd);
            }
        });
        for (int i = 0; i < floodProcesses; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0)
                churn(w.socketPath);
            if (pid > 0)
                churners_.push_back(pid);
        }
    }
    ~Flood()
    {
        for (const pid_t pid : churners_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : churners_)
            (void)retry_eintr([&] { return ::waitpid(pid, nullptr, 0); });
        stop_.store(true);
        // A last connection wakes the refuser from its accept.
        const UniqueFd wake(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(world().socketPath);
        (void)::connect(wake.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        refuser_.join();
    }

private:
    int listening_;
    std::atomic<bool> stop_{false};
    std::thread refuser_;
    std::vector<pid_t> churners_;
};

void repeated(benchmark::State& state, bool beside)
{
    World& w = world();
    if (!w.unmeasured.empty()) {
        state.SkipWithError(w.unmeasured.c_str());
        return;
    }
    const auto pinned = CompanionConnectionPeer::pin(w.connection.get(), std::make_shared<KernelExecutableDigests>());
    // The admission, once the file's change lies a coarse tick behind, keeps the desk's digest.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!pinned || !pinned->admits(w.requirement)) {
        state.SkipWithError("the installed desk was not admitted");
        return;
    }
    std::optional<Flood> flood;
    if (beside)
        flood.emplace(w);
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool accepted = pinned->acceptsPeer();
        samples.add(state, timer.nsecsElapsed());
        if (!accepted) {
            state.SkipWithError("the installed desk was refused");
            return;
        }
    }
    samples.report(state);
    state.counters["worst_ms"] = samples.worstMilliseconds();
}

void repeatedCheck(benchmark::State& state) { repeated(state, false); }
BENCHMARK(repeatedCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

void repeatedCheckBesideFlood(benchmark::State& state) { repeated(state, true); }
BENCHMARK(repeatedCheckBesideFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

const std::string firstRun = "firstAuthorization/iterations:20/manual_time";
const std::string repeatedRun = "repeatedCheck/iterations:500/manual_time";
const std::string besideRun = "repeatedCheckBesideFlood/iterations:500/manual_time";

const std::vector<Goal> goals = {
    Goal::noneSet("the first check of a changed desk: median (ms)", firstRun, "median_ms"),
    Goal::below("  95th percentile (ms)", firstRun, "p95_ms", 50),
    Goal::below("a repeated authorization check: median (ms)", repeatedRun, "median_ms", 5),
    Goal::below("  95th percentile (ms)", repeatedRun, "p95_ms", 5),
    Goal::noneSet("  worst (ms)", repeatedRun, "worst_ms"),
    Goal::below("a repeated check beside 8 processes connecting and closing: median (ms)", besideRun, "median_ms", 5),
    Goal::below("  95th percentile (ms)", besideRun, "p95_ms", 5),
    Goal::noneSet("  worst (ms)", besideRun, "worst_ms"),
    Goal::ratioNoneSet("  95th percentile as a ratio to the check alone", besideRun, repeatedRun, "p95_ms"),
};

// Measures with the install root `root`, or says why nothing could be measured.
int measure(int argc, char** argv, const char* root, std::string unmeasured)
{
    World& w = world();
    w.unmeasured = std::move(unmeasured);
    if (w.unmeasured.empty()) {
        try {
            connectDesk(w, root);
        } catch (const std::exception& e) {
            w.unmeasured = std::string("not measured: ") + e.what();
        }
    }
    const int code = runWithGoals(argc, argv, goals);
    w.connection.reset();
    if (w.deskPid > 0)
        (void)retry_eintr([&] { return ::waitpid(w.deskPid, nullptr, 0); });
    return code;
}

// The install root: bin/ with this program as the desk; beside it the socket's folder.
fs::path layOut(const fs::path& stage, uid_t user, gid_t group)
{
    const fs::path root = stage / "pelorin-desk";
    fs::create_directories(root / "bin");
    fs::permissions(root, fs::perms(0755));
    fs::permissions(root / "bin", fs::perms(0755));
    const fs::path desk = root / "bin" / "VantraDesktop";
    fs::copy_file("/proc/self/exe", desk);
#ifdef PELORIN_DESKTOP_PROGRAM
    // Trailing bytes leave it a program it runs.
    const auto shipped = fs::file_size(PELORIN_DESKTOP_PROGRAM);
    if (fs::file_size(desk) < shipped)
        fs::resize_file(desk, shipped);
#endif
    fs::permissions(desk, fs::perms(0755));
    // The user's own, so that the bench may change it as the first check needs.
    if (::chown(desk.c_str(), user, group) != 0)
        throw std::runtime_error("cannot give the desk to the bench's user");
    const fs::path sockets = stage / "s";
    fs::create_directory(sockets);
    if (::chown(sockets.c_str(), user, group) != 0)
        throw std::runtime_error("cannot give the socket's folder to the bench's user");
    fs::permissions(sockets, fs::perms(0700));
    return root;
}

int stageAndMeasure(int argc, char** argv)
{
    std::optional<test::RunStage> stage;
    fs::path root;
    try {
        stage.emplace("connection-bench");
        root = layOut(stage->path(), benchUser, benchGroup);
    } catch (const std::exception& e) {
        return measure(argc, argv, nullptr, std::string("the bench's install root could not be laid out: ") + e.what());
    }
    // The bench's user cannot write root's table: its rows go to a file of its own, and are
    // added to the table once it has measured.
    const std::string rows = (fs::path(stage->path()) / "rows").string();
    {
        const UniqueFd made(::open(rows.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!made || ::fchown(made.get(), benchUser, benchGroup) != 0)
            return measure(argc, argv, nullptr, "not measured: the bench's user could be given no file for its rows");
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (std::getenv("PELORIN_BENCH_TABLE"))
            ::setenv("PELORIN_BENCH_TABLE", rows.c_str(), 1);
        const std::string user = std::to_string(benchUser);
        const UniqueFd loginuid(::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC));
        const bool session = loginuid && ::write(loginuid.get(), user.data(), user.size()) == static_cast<ssize_t>(user.size());
        if (::setgroups(0, nullptr) != 0 || ::setresgid(benchGroup, benchGroup, benchGroup) != 0
            || ::setresuid(benchUser, benchUser, benchUser) != 0)
            ::_exit(120);
        if (!session)
            ::_exit(measure(argc, argv, nullptr, "not measured: the kernel keeps no audit session of the bench's own"));
        ::setenv(rootVariable, root.c_str(), 1);
        const std::string desk = (root / "bin" / "VantraDesktop").string();
        ::execv(desk.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    if (child > 0)
        (void)retry_eintr([&] { return ::waitpid(child, &status, 0); });
    if (child < 0)
        return 1;
    if (std::FILE* const table = benchTable()) {
        std::ifstream measured(rows);
        std::string text((std::istreambuf_iterator<char>(measured)), std::istreambuf_iterator<char>());
        std::fputs(text.c_str(), table);
        std::fflush(table);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    using namespace pelorin;
    if (const char* socketPath = std::getenv(deskVariable))
        return holdConnection(socketPath);
    if (const char* root = std::getenv(rootVariable))
        return measure(argc, argv, root, {});
    if (::geteuid() == 0)
        return stageAndMeasure(argc, argv);
    try {
        const test::RunStage stage("connection-bench");
        const fs::path root = layOut(stage.path(), ::getuid(), ::getgid());
        return measure(argc, argv, root.c_str(), {});
    } catch (const std::exception& e) {
        return measure(argc, argv, nullptr, std::string("the bench's install root could not be laid out: ") + e.what());
    }
}
