// The companion agent's start on demand, as the desk makes it: a call that finds nobody listening
// starts the installed agent and is timed from the call to its first answer (the launch status the
// setup card reads first), 20 times, each time a new agent, which is then ended; beside it a bare
// program (/bin/true) started in a session of its own and timed to its end, in the same run. Both
// alone and beside a CPU hog on every core (as many busy processes as cores, at normal priority,
// started and ended here). Each figure is the median and the worst of 20; each start's stages
// (spawned, the session claimed, the package verified, listening, the first answer) are shown as
// medians from the call, and the slowest start's record is the run's label. Goals: an owner waits
// less than a second for any start alone and for the median beside the hog, less than three for
// its worst; the call gives up at 35 s.
//
// Then the desk's calls to the agent once it runs: an inspection 200 times, one after another,
// each on a connection of its own as the desk makes them, alone and beside each attack of the
// listener's socket table (a connect-and-close flood, hoarded connections, connections that never
// read), run by this program as the table's probe; each figure the median, 99th percentile and
// worst of the 200, and the same as a ratio to the calls alone in the same run. Goal: the 99th
// percentile under 50 ms alone and beside each attack, and every call answered.
//
// The agent serves only a user whose home lies below root-owned folders, in an audit session of
// its own, and answers only the installed desk. So as root the bench lays out an install root (the
// release build's agent, the package double's gateway, and as the desk this program itself, made
// as long as the shipped desk so that the agent's first check of it hashes as much), names a user
// of its own in a password database bound over the system's in mounts of its own, and runs the
// installed copy of itself as that user in a new audit session. As anyone else, or where the
// kernel keeps no audit sessions, the figures are not measured and the run says why.

#include "benchmarks/BenchGoals.h"

#include "base/FdIo.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "desktop/setup/CompanionAgentLauncher.h"
#include "desktop/setup/CompanionClientExchange.h"
#include "tests/base/ChildProcesses.h"
#include "tests/base/PrivateEtc.h"
#include "tests/base/RunStage.h"
#include "tests/companion/agent/DeskProbe.h"
#include "tests/companion/agent/TestPackage.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

constexpr uid_t benchUser = 54321;
constexpr gid_t benchGroup = 54321;

// Set in the installed copy that measures: its install root, a copy of the desk outside it, or why
// nothing can be measured.
std::string installRoot;
std::string elsewhereDesk;
std::string unmeasured;

double milliseconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = std::numeric_limits<double>::quiet_NaN();
    in >> load;
    return load;
}

// As many busy processes as the computer has cores, for as long as it lives.
class CpuHog {
public:
    CpuHog()
    {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < std::max(cores, 1L); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                busy_.push_back(pid);
        }
    }
    ~CpuHog()
    {
        for (const pid_t pid : busy_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : busy_)
            (void)retry_eintr([&] { return ::waitpid(pid, nullptr, 0); });
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::vector<pid_t> busy_;
};

using Parts = CompanionClientExchange::Parts;
using Start = CompanionAgentLauncher::Start;

// The desk's parts with a launcher of its own, as a desk just opened has.
Parts newDesk()
{
    auto parts = CompanionClientExchange::live(installRoot, [] { return true; });
    parts.launcher = std::make_shared<CompanionAgentLauncher>(parts.launcher->program(),
                                                              CompanionAgentLauncher::deskEnvironment(),
                                                              parts.limits.startup, [](const Start&) {});
    return parts;
}

// Until the launcher's record of its start says `reached`, for at most half a minute.
bool awaitStart(const Parts& parts, Start& record, const std::function<bool(const Start&)>& reached)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reached(record = *parts.launcher->lastStart()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return reached(record);
}

// Ends the agent the desk started and waits until it has ended; why it did not, or nothing.
std::optional<std::string> endAgent(const Parts& parts, Start& record)
{
    ::kill(-record.pid, SIGTERM);
    if (!awaitStart(parts, record, [](const Start& start) { return start.ended.has_value(); }))
        return "the agent still ran 30 s after it was told to end: " + record.describe();
    return std::nullopt;
}

// One start as the desk makes it, with a launcher of its own as a desk just opened has; the agent
// is then ended and reaped, so that the next call starts another. Its failure, with how far the
// start came, or nothing.
std::optional<std::string> startAgentOnce(std::int64_t& took, Start& record)
{
    const Parts parts = newDesk();
    const CompanionClientExchange::Cancel cancel;
    const std::int64_t begun = companionMonotonicNow();
    const auto reply =
        CompanionClientExchange::performExchange(parts, CompanionMethod::inspectGatewayLaunch, "", cancel);
    took = companionMonotonicNow() - begun;
    if (!parts.launcher->lastStart())
        return reply ? "an agent the call did not start answered it" : "the call started no agent";
    // The start-up inspection's look at the package may come after the first answer; it is part
    // of the record, not of the call.
    const auto told = [](const Start& start) {
        return start.ended || start.stages[std::size_t(CompanionStartStage::packageVerified)]
               || start.stages[std::size_t(CompanionStartStage::packageRefused)];
    };
    const bool toldPackage = awaitStart(parts, record, told);
    if (auto unended = endAgent(parts, record))
        return unended;
    if (!toldPackage)
        return "the agent told nothing of its package within 30 s: " + record.describe();
    if (!reply)
        return "no answer (" + std::string(wireName(reply.error())) + "): " + record.describe();
    // The bench's desk not believed would time a refusal, not the desk's call.
    if (reply->find("untrustedPeer") != std::string::npos)
        return "the agent did not believe the bench's desk: " + *reply;
    return std::nullopt;
}

// A bare program's start in a session of its own, timed to its end.
std::optional<std::string> startBareOnce(std::int64_t& took)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    char* envp[] = {nullptr};
    const std::int64_t begun = companionMonotonicNow();
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, program, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return std::string("/bin/true could not be started: ") + std::strerror(failure);
    int status = 0;
    (void)retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    took = companionMonotonicNow() - begun;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "/bin/true failed";
    return std::nullopt;
}

// Twenty starts that `once` times, alone or beside the hog; false once one failed, which the run
// says.
template <class Once>
bool timeStarts(benchmark::State& state, bool hogged, Once once)
{
    if (!unmeasured.empty()) {
        state.SkipWithError(unmeasured.c_str());
        return false;
    }
    std::optional<CpuHog> hog;
    if (hogged)
        hog.emplace();
    IterationSamples samples;
    for (auto _ : state) {
        std::int64_t took = 0;
        if (const std::optional<std::string> failure = once(took)) {
            state.SkipWithError(failure->c_str());
            return false;
        }
        samples.add(state, took);
    }
    samples.report(state);
    state.counters["worst_ms"] = samples.worstMilliseconds();
    state.counters["load_1m"] = loadAverage();
    return true;
}

void agentStarts(benchmark::State& state, bool hogged)
{
    // Each stage's time from the call, one list per stage, and the slowest start's record.
    std::vector<std::vector<double>> stages(companionStartStageCount + 2);
    std::string slowest;
    std::int64_t longest = -1;
    const bool timed = timeStarts(state, hogged, [&](std::int64_t& took) {
        Start record;
        auto failure = startAgentOnce(took, record);
        if (failure)
            return failure;
        stages[0].push_back(milliseconds(record.spawned - record.begun));
        for (std::size_t i = 0; i < companionStartStageCount; ++i)
            if (record.stages[i])
                stages[i + 1].push_back(milliseconds(*record.stages[i] - record.begun));
        if (record.answered)
            stages.back().push_back(milliseconds(*record.answered - record.begun));
        if (took > longest) {
            longest = took;
            slowest = record.describe();
        }
        return std::optional<std::string>();
    });
    if (!timed)
        return;
    state.counters["spawned_ms"] = medianOf(stages[0]);
    for (std::size_t i = 0; i < companionStartStageCount; ++i)
        if (!stages[i + 1].empty())
            state.counters[std::string(companionStartStageWord(static_cast<CompanionStartStage>(i))) + "_ms"] =
                medianOf(stages[i + 1]);
    state.counters["answered_ms"] = medianOf(stages.back());
    state.SetLabel("slowest: " + slowest);
}

void bareStarts(benchmark::State& state, bool hogged) { timeStarts(state, hogged, startBareOnce); }

void agentStart(benchmark::State& state) { agentStarts(state, false); }
void agentStartBesideHog(benchmark::State& state) { agentStarts(state, true); }
void bareStart(benchmark::State& state) { bareStarts(state, false); }
void bareStartBesideHog(benchmark::State& state) { bareStarts(state, true); }
BENCHMARK(agentStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(agentStartBesideHog)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bareStartBesideHog)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::string alone = "agentStart/iterations:20/manual_time";
const std::string hogged = "agentStartBesideHog/iterations:20/manual_time";
const std::string bare = "bareStart/iterations:20/manual_time";
const std::string bareHogged = "bareStartBesideHog/iterations:20/manual_time";

const std::vector<Goal> goals = {
    Goal::below("the agent's start on demand, desk call to first answer, median of 20 (ms)", alone, "median_ms", 1000),
    Goal::below("  worst of 20 (ms)", alone, "worst_ms", 1000),
    Goal::ratioNoneSet("  median against a bare program's start", alone, bare, "median_ms"),
    Goal::ratioNoneSet("  worst against a bare program's worst", alone, bare, "worst_ms"),
    Goal::noneSet("  the machine's load meanwhile (1-minute average)", alone, "load_1m"),
    Goal::below("beside a CPU hog on every core, median of 20 (ms)", hogged, "median_ms", 1000),
    Goal::below("  worst of 20 (ms)", hogged, "worst_ms", 3000),
    Goal::ratioNoneSet("  median against a bare program's start beside the hog", hogged, bareHogged, "median_ms"),
    Goal::ratioNoneSet("  worst against a bare program's worst beside the hog", hogged, bareHogged, "worst_ms"),
    Goal::noneSet("  the machine's load meanwhile (1-minute average)", hogged, "load_1m"),
};

// ---- the desk's calls to the running agent, alone and beside the socket table's attacks ----------

constexpr int deskCallCount = 200;
const char* const probeFlag = "--probe";

// An attack of the socket table, run by this program as the table's probe in a process group of
// its own, at work from its start to its end.
class Attacker {
public:
    explicit Attacker(const test::SocketAttack& attack)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            failure_ = "no pipe for the attack";
            return;
        }
        output_.reset(out[0]);
        const std::string program = attack.asDesk ? installRoot + "/bin/VantraDesktop" : elsewhereDesk;
        std::vector<std::string> arguments{program, probeFlag, "-"};
        arguments.insert(arguments.end(), attack.steps.begin(), attack.steps.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            if (::dup2(out[1], STDOUT_FILENO) != STDOUT_FILENO)
                ::_exit(126);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            failure_ = "the attack could not be started";
            return;
        }
        ::setpgid(pid_, pid_);
        if (!printed(attack.underWay))
            failure_ = "the attack \"" + attack.name + "\" never printed \"" + attack.underWay + "\" within 60 s";
    }
    ~Attacker()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        (void)retry_eintr([&] { return ::waitpid(pid_, nullptr, 0); });
    }
    Attacker(const Attacker&) = delete;
    Attacker& operator=(const Attacker&) = delete;

    const std::string& failure() const { return failure_; }

private:
    // Until the probe prints a line that starts with `prefix`, for at most a minute.
    bool printed(const std::string& prefix)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string text;
        for (;;) {
            for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                if (text.compare(start, prefix.size(), prefix) == 0)
                    return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd readable{output_.get(), POLLIN, 0};
            if (left.count() <= 0 || retry_eintr([&] { return ::poll(&readable, 1, static_cast<int>(left.count())); }) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = retry_eintr([&] { return ::read(output_.get(), buffer, sizeof buffer); });
            if (n <= 0)
                return false;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

    UniqueFd output_;
    pid_t pid_ = -1;
    std::string failure_;
};

// 200 inspections as the desk makes them to an agent its first call started, beside `attack` or
// alone; the agent is ended after. Calls that are not answered are counted, not timed.
void deskCalls(benchmark::State& state, const test::SocketAttack* attack)
{
    if (!unmeasured.empty()) {
        state.SkipWithError(unmeasured.c_str());
        return;
    }
    const Parts parts = newDesk();
    const CompanionClientExchange::Cancel cancel;
    // The start, and the agent's first check of the desk, which reads it whole, are not timed.
    const auto first = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
    if (!parts.launcher->lastStart()) {
        state.SkipWithError(first ? "an agent the call did not start answered it" : "the call started no agent");
        return;
    }
    Start record = *parts.launcher->lastStart();
    std::optional<std::string> failure;
    if (!first || first->find("untrustedPeer") != std::string::npos)
        failure = "the agent did not answer the desk's first call: " + (first ? *first : std::string(wireName(first.error())));
    std::optional<Attacker> attacker;
    if (!failure && attack) {
        attacker.emplace(*attack);
        if (!attacker->failure().empty())
            failure = attacker->failure();
    }
    std::vector<long> took;
    long unanswered = 0;
    for (auto _ : state) {
        if (failure)
            break;
        const std::int64_t begun = companionMonotonicNow();
        const auto reply = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
        const std::int64_t nanoseconds = companionMonotonicNow() - begun;
        state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
        if (reply && reply->find("untrustedPeer") == std::string::npos)
            took.push_back(static_cast<long>(nanoseconds / 1000));
        else
            ++unanswered;
    }
    attacker.reset();
    if (auto unended = endAgent(parts, record); unended && !failure)
        failure = unended;
    if (failure) {
        state.SkipWithError(failure->c_str());
        return;
    }
    const test::CallTimes times = test::CallTimes::of(std::move(took));
    state.counters["answered"] = static_cast<double>(times.answered);
    state.counters["unanswered"] = static_cast<double>(unanswered);
    state.counters["median_ms"] = static_cast<double>(times.median) / 1e3;
    state.counters["p99_ms"] = static_cast<double>(times.p99) / 1e3;
    state.counters["worst_ms"] = static_cast<double>(times.worst) / 1e3;
    state.counters["load_1m"] = loadAverage();
}

// A run's name for the attack's first step: "deskCallsBeside/churn_8".
std::string callsBeside(const test::SocketAttack& attack)
{
    std::string step = attack.steps.front();
    std::replace(step.begin(), step.end(), ':', '_');
    return "deskCallsBeside/" + step;
}

std::string runOf(const std::string& name) { return name + "/iterations:" + std::to_string(deskCallCount) + "/manual_time"; }

const std::string callsAlone = "deskCallsAlone";

void registerDeskCalls()
{
    benchmark::RegisterBenchmark(callsAlone.c_str(), [](benchmark::State& state) { deskCalls(state, nullptr); })
        ->Iterations(deskCallCount)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const test::SocketAttack& attack : test::socketAttacks())
        benchmark::RegisterBenchmark(callsBeside(attack).c_str(),
                                     [&attack](benchmark::State& state) { deskCalls(state, &attack); })
            ->Iterations(deskCallCount)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

std::vector<Goal> deskCallGoals()
{
    const std::string alone = runOf(callsAlone);
    const double every = deskCallCount;
    std::vector<Goal> rows = {
        Goal::noneSet("the desk's call to the running agent, 200 one after another, alone: median (ms)", alone,
                      "median_ms"),
        Goal::below("  99th percentile (ms)", alone, "p99_ms", 50),
        Goal::noneSet("  worst (ms)", alone, "worst_ms"),
        Goal::notBelow("  calls answered", alone, "answered", every),
    };
    for (const test::SocketAttack& attack : test::socketAttacks()) {
        const std::string beside = runOf(callsBeside(attack));
        rows.push_back(Goal::noneSet("the same beside " + attack.name + ": median (ms)", beside, "median_ms"));
        rows.push_back(Goal::below("  99th percentile (ms)", beside, "p99_ms", 50));
        rows.push_back(Goal::noneSet("  worst (ms)", beside, "worst_ms"));
        rows.push_back(Goal::ratioNoneSet("  median as a ratio to the calls alone", beside, alone, "median_ms"));
        rows.push_back(Goal::ratioNoneSet("  99th percentile as a ratio to the calls alone", beside, alone, "p99_ms"));
        rows.push_back(Goal::ratioNoneSet("  worst as a ratio to the calls alone", beside, alone, "worst_ms"));
        rows.push_back(Goal::notBelow("  calls answered", beside, "answered", every));
    }
    return rows;
}

// Twenty starts, and 200 calls, are the figures: one repetition (a later flag wins).
int measure(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=1";
    arguments.insert(arguments.begin() + 1, repetitions.data());
    registerDeskCalls();
    std::vector<Goal> all = goals;
    for (Goal& goal : deskCallGoals())
        all.push_back(std::move(goal));
    const int code = runWithGoals(static_cast<int>(arguments.size()), arguments.data(), all);
    // What the last agent left of this session's socket.
    if (const auto session = ownAuditSession())
        if (const auto folder = CompanionSocketPlace{}.folder(::getuid(), false)) {
            std::error_code ignored;
            std::filesystem::remove(*folder / CompanionSocketPlace::socketName(*session), ignored);
            std::filesystem::remove(*folder / CompanionSocketPlace::lockName(*session), ignored);
        }
    return code;
}

// The bench's stage, laid out as root; it is removed when it goes.
struct Staged {
    test::RunStage top{"agent-start"};
    test::RunStage install{"agent-start-install"};
    std::string home;
    std::string table;
    std::string desk;
    // The bench user's password database, the system's /etc copied below `top`: the last member,
    // so it is unbound before the stage goes.
    std::optional<test::PrivateEtc> etc;
};

std::string slurp(const std::string& path) { return test::TestPackage::slurp(path); }

void layOut(Staged& staged)
{
    staged.home = staged.top.path() + "/h";
    if (::mkdir(staged.home.c_str(), 0700) != 0 || ::lchown(staged.home.c_str(), benchUser, benchGroup) != 0)
        throw std::runtime_error("cannot make the bench user's home");
    test::TestPackage package(staged.install.path());
    package.usePackageDouble();
    package.agent = slurp(PELORIN_COMPANION_AGENT);
    // Trailing bytes leave it a program it runs.
    package.desktop = slurp("/proc/self/exe");
    const auto shipped = static_cast<std::size_t>(std::filesystem::file_size(PELORIN_DESKTOP_PROGRAM));
    if (package.desktop.size() < shipped)
        package.desktop.resize(shipped, '\0');
    package.write();
    staged.desk = package.root() + "/bin/VantraDesktop";
    installRoot = package.root();
    // The desk outside its install, which the agent refuses.
    const std::string elsewhere = staged.top.path() + "/elsewhere";
    if (::mkdir(elsewhere.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make the folder of the desk's copy elsewhere");
    elsewhereDesk = elsewhere + "/VantraDesktop";
    test::TestPackage::put(elsewhereDesk, slurp("/proc/self/exe"), 0755);

    staged.etc.emplace(staged.top.path(), "pelorin-bench:x:" + std::to_string(benchUser) + ":" + std::to_string(benchGroup)
                                              + ":Bench owner:" + staged.home + ":/bin/sh");
    staged.table = staged.top.path() + "/table";
    test::TestPackage::put(staged.table, "", 0600);
    ::lchown(staged.table.c_str(), benchUser, benchGroup);
}

// The installed copy as the bench user in an audit session of its own; its rows go to the table
// scripts/bench reads, which is root's.
int stageAndMeasure(int argc, char** argv)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        unmeasured = "no mounts of the bench's own to name its user in";
        return measure(argc, argv);
    }
    std::optional<Staged> staged;
    try {
        staged.emplace();
        layOut(*staged);
    } catch (const std::exception& e) {
        staged.reset();
        unmeasured = std::string("the bench's install root could not be laid out: ") + e.what();
        return measure(argc, argv);
    }
    // The agents and hogs the copy leaves come back here, to be ended.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::string> environment{"HOME=" + staged->home, "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8",
                                             "PELORIN_AGENT_START_ROOT=" + installRoot,
                                             "PELORIN_AGENT_START_ELSEWHERE=" + elsewhereDesk,
                                             "PELORIN_BENCH_TABLE=" + staged->table};
        const std::string user = std::to_string(benchUser);
        const UniqueFd loginuid(::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC));
        if (!loginuid || ::write(loginuid.get(), user.data(), user.size()) != static_cast<ssize_t>(user.size()))
            environment.push_back("PELORIN_AGENT_START_UNMEASURED=the kernel keeps no audit session of the bench's own");
        if (::setgroups(0, nullptr) != 0 || ::setresgid(benchGroup, benchGroup, benchGroup) != 0
            || ::setresuid(benchUser, benchUser, benchUser) != 0)
            ::_exit(120);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve(staged->desk.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0)
        (void)retry_eintr([&] { return ::waitpid(child, &status, 0); });
    for (const pid_t left : test::childrenOf(::getpid()))
        ::kill(left, SIGKILL);
    for (const pid_t left : test::childrenOf(::getpid()))
        (void)retry_eintr([&] { return ::waitpid(left, nullptr, 0); });
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    staged->etc.reset();
    if (std::FILE* const table = benchTable()) {
        const std::string rows = slurp(staged->table);
        std::fputs(rows.c_str(), table);
        std::fflush(table);
    }
    if (child < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], pelorin::probeFlag) == 0)
        return pelorin::test::runDeskProbe(argc - 1, argv + 1, pelorin::test::deskClientCall());
    if (const char* root = std::getenv("PELORIN_AGENT_START_ROOT")) {
        pelorin::installRoot = root;
        if (const char* elsewhere = std::getenv("PELORIN_AGENT_START_ELSEWHERE"))
            pelorin::elsewhereDesk = elsewhere;
        if (const char* why = std::getenv("PELORIN_AGENT_START_UNMEASURED"))
            pelorin::unmeasured = why;
        return pelorin::measure(argc, argv);
    }
    if (::geteuid() != 0) {
        pelorin::unmeasured = "not measured as a plain user: the agent serves only a user whose home lies below "
                              "root-owned folders, in an audit session of its own, which the bench makes as root";
        return pelorin::measure(argc, argv);
    }
    return pelorin::stageAndMeasure(argc, argv);
}
