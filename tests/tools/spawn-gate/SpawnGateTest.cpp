// spawn-gate as a real process: the helper runs only when its bytes are the expected ones,
// and every path ends in the records and exit status the caller relies on.

#include "base/UniqueFd.h"
#include "tests/tools/support/TempDir.h"
#include "tests/tools/support/ToolProcess.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <thread>

namespace pelorin::testing {
namespace {

using nlohmann::json;

// The two probes can be told apart by the variant in their report, which is "a" for this one. The
// second serves as the wrong program: its hash or its bytes stand against the first.
const std::string kProbeA = PROBE_A_PATH;
const std::string kProbeB = PROBE_B_PATH;
// Several tests below write this number as a literal "5" in their argument lists, so a change here
// has to reach those as well.
constexpr int kStatusFd = 5;

// What the gate expects of a file: the first 20 bytes of its SHA-256 digest, in hex.
std::string cdhash_of(const std::string& path)
{
    const std::string bytes = read_file(path);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    // Twenty of the 32 digest bytes, high half first, give 40 digits: a byte of 0x3f becomes "3f".
    for (int i = 0; i < 20; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// A copy of a probe with this many MiB of padding after it: it still runs, and hashing it
// takes long enough for a test to act while the helper is held.
std::string padded_copy(const TempDir& dir, const std::string& probe, const std::string& name, std::size_t mib)
{
    const std::string path = dir / name;
    std::filesystem::copy_file(probe, path);
    // The descriptor has to be closed again before the gate starts the copy, because Linux refuses
    // to execute a file that is open for writing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // Growing the file this way leaves a hole that reads as zeros, so 256 MiB (256 << 20 =
    // 268435456 bytes) cost almost no disk space. The zeros do count in the hash, so callers must
    // hash the copy and not the probe.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(std::filesystem::file_size(probe) + (mib << 20))), 0);
    ::close(fd);
    ::chmod(path.c_str(), 0755);
    return path;
}

// This sets how long the helper stays held. The tests that signal, rewrite or abandon a held
// helper need that window, and the one with a 1 ms startup limit needs hashing to take longer than
// that.
constexpr std::size_t kSlowPadMiB = 256;

// Waits until the gate runs its verifier thread: by then the held child was checked and the
// hash is being taken.
bool verifier_started(pid_t gate)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Linux lists one entry per thread here, so a second entry means that the gate has started
    // another thread.
    const std::string tasks = "/proc/" + std::to_string(gate) + "/task";
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        const auto count = std::distance(std::filesystem::directory_iterator(tasks, error),
                                         std::filesystem::directory_iterator());
        // If the gate is already gone the listing fails with an error code, and the loop goes on
        // until the deadline. The result is then false, which the caller has to check.
        if (!error && count >= 2)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// One run of the gate with its status pipe.
class GateRun {
public:
    GateRun(const std::vector<std::string>& options, const std::string& helper, const std::vector<std::string>& helperArgs)
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        status_.reset(fds[0]);
        Launch launch;
        launch.program = SPAWN_GATE_PATH;
        launch.args = options;
        // The gate's own options end at "--". The command line becomes, for example,
        // --expect-cdhash HASH --status-fd 5 -- HELPER exit 7.
        launch.args.insert(launch.args.end(), {"--status-fd", std::to_string(kStatusFd), "--"});
        launch.args.push_back(helper);
        launch.args.insert(launch.args.end(), helperArgs.begin(), helperArgs.end());
        // The pipe is close-on-exec, so the gate gets the write end only under the number named
        // here.
        launch.keepFds = {{fds[1], kStatusFd}};
        // The local write end is closed right after the start. While it stayed open, reading the
        // records would never reach the end of the pipe.
        process_ = std::make_unique<ToolProcess>(launch);
        ::close(fds[1]);
    }

    ToolProcess& process() { return *process_; }

    // The next record, checked for its version and its place in the sequence.
    std::optional<json> next()
    {
        const auto line = read_line(status_.get());
        if (!line)
            return std::nullopt;
        EXPECT_LE(line->size(), 254u);
        json record = json::parse(*line);
        EXPECT_EQ(record.value("v", 0), 1);
        // The count rises with each record read, so the first must say 1 and the next 2. A record
        // without the field yields 0, which never matches.
        EXPECT_EQ(record.value("seq", 0u), ++seq_) << *line;
        records_.push_back(record);
        return record;
    }

    // Reads until the pipe ends, then returns the records from the very first, including those a
    // test already took with next(). After three such calls the fourth record is still at index 3.
    std::vector<json> rest()
    {
        while (next()) {
        }
        return records_;
    }

    std::vector<std::string> kinds()
    {
        rest();
        std::vector<std::string> out;
        for (const auto& r : records_)
            out.push_back(r.value("record", ""));
        return out;
    }

    // The raw wait status of the gate, not of the helper. How the helper ended is told by the
    // settled record.
    int status() { return process_->wait(); }

private:
    UniqueFd status_;
    std::unique_ptr<ToolProcess> process_;
    unsigned seq_ = 0;
    std::vector<json> records_;
};

// Gives the options that expect this file's bytes. Naming a file other than the helper is how a
// test provokes a mismatch.
std::vector<std::string> expect(const std::string& path)
{
    return {"--expect-cdhash", cdhash_of(path)};
}

TEST(SpawnGate, TheExpectedHelperRunsWithItsArgumentsAnEmptyEnvironmentAndOnlyTheStandardDescriptors)
{
    TempDir dir;
    const std::string report = dir / "report.json";
    GateRun run(expect(kProbeA), kProbeA, {"report", report, "two words", ""});
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 0);
    ASSERT_EQ(records.size(), 3u);
    // The pid cannot be known beforehand, so it is taken from the first record and then required
    // in the others, which ties all three to one process.
    const int pid = records[0].value("pid", 0);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(records[0], json({{"v", 1}, {"seq", 1}, {"record", "spawned"}, {"pid", pid}}));
    EXPECT_EQ(records[1], json({{"v", 1}, {"seq", 2}, {"record", "verified"}, {"pid", pid}, {"cdhash", cdhash_of(kProbeA)}}));
    EXPECT_EQ(records[2], json({{"v", 1}, {"seq", 3}, {"record", "settled"}, {"pid", pid}, {"cause", "exited"},
                                {"resumed", true}, {"termSent", false}, {"killSent", false}, {"exit", 0}}));
    // The field order is part of the record.
    const json parsed = json::parse(read_file(report));
    EXPECT_EQ(parsed["variant"], "a");
    EXPECT_EQ(parsed["argv"], json({kProbeA, "report", report, "two words", ""}));
    EXPECT_EQ(parsed["env"], json::array());
    // The status pipe at 5 must not leak into the helper.
    EXPECT_EQ(parsed["fds"], json({0, 1, 2}));
}

TEST(SpawnGate, RecordsAreWrittenWithTheirFieldsInOrder)
{
    // A parsed object cannot show field order, since nlohmann::json sorts its keys by default.
    // This run therefore checks only the exit status, which is 0 although the helper exits with 7.
    GateRun run(expect(kProbeA), kProbeA, {"exit", "7"});
    run.rest();
    EXPECT_EQ(exit_code(run.status()), 0);
    // Re-read the raw lines through a second run to see the bytes, not a parsed object.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Launch launch;
    launch.program = SPAWN_GATE_PATH;
    launch.args = {"--status-fd", "5", "--expect-cdhash", cdhash_of(kProbeA), "--", kProbeA, "exit", "7"};
    launch.keepFds = {{fds[1], 5}};
    ToolProcess gate(launch);
    ::close(fds[1]);
    // The text ends only when the last write end is closed, so the copy in the test had to go
    // first.
    const std::string text = read_to_end(fds[0]);
    ::close(fds[0]);
    EXPECT_EQ(exit_code(gate.wait()), 0);
    // The pid is lifted from the first line and put into all three expected lines, so the rest can
    // be compared byte for byte.
    const std::string pid = std::to_string(json::parse(text.substr(0, text.find('\n')))["pid"].get<int>());
    EXPECT_EQ(text, "{\"v\":1,\"seq\":1,\"record\":\"spawned\",\"pid\":" + pid + "}\n"
                    "{\"v\":1,\"seq\":2,\"record\":\"verified\",\"pid\":" + pid + ",\"cdhash\":\"" + cdhash_of(kProbeA) + "\"}\n"
                    "{\"v\":1,\"seq\":3,\"record\":\"settled\",\"pid\":" + pid + ",\"cause\":\"exited\",\"resumed\":true,"
                    "\"termSent\":false,\"killSent\":false,\"exit\":7}\n");
}

TEST(SpawnGate, AWrongHashIsKilledBeforeItRunsAnything)
{
    TempDir dir;
    const std::string marker = dir / "ran";
    // Starts the first probe while expecting the hash of the second.
    GateRun run(expect(kProbeB), kProbeA, {"report", marker});
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 77);
    ASSERT_EQ(records.size(), 3u);
    const int pid = records[0].value("pid", 0);
    EXPECT_EQ(records[1], json({{"v", 1}, {"seq", 2}, {"record", "refused"}, {"pid", pid}, {"reason", "cdhash_mismatch"},
                                {"osstatus", 0}}));
    // A refused helper gets no SIGTERM and no grace: it is killed while still held, hence resumed
    // is false and the signal is 9.
    EXPECT_EQ(records[2], json({{"v", 1}, {"seq", 3}, {"record", "settled"}, {"pid", pid}, {"cause", "refused"},
                                {"resumed", false}, {"termSent", false}, {"killSent", true}, {"signal", 9}}));
    // The probe would have written its report here, so a missing file shows that it never got that
    // far.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SpawnGate, RewritingTheFileAfterTheCheckDoesNotChangeWhatRuns)
{
    TempDir dir;
    const std::string helper = padded_copy(dir, kProbeA, "helper", kSlowPadMiB);
    const std::string report = dir / "report.json";
    GateRun run(expect(helper), helper, {"report", report});
    // Waiting for this record makes sure that the helper is already held when its file is changed.
    ASSERT_EQ(run.next().value_or(json())["record"], "spawned");

    // Rewrite the helper in place, same inode, with the other program's bytes.
    const std::string other = read_file(kProbeB);
    // Opened without truncation and written from offset 0, so the inode and the padding stay and
    // only the front of the file changes.
    const int fd = ::open(helper.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ::close(fd);

    // The hash of the original bytes still has to match, although the file on disk no longer has
    // them.
    EXPECT_EQ(run.kinds(), (std::vector<std::string>{"spawned", "verified", "settled"}));
    EXPECT_EQ(exit_code(run.status()), 0);
    // Any variant other than "a" would mean that the new bytes had been run.
    EXPECT_EQ(json::parse(read_file(report))["variant"], "a");
}

TEST(SpawnGate, AStrayContinueDoesNotStartTheHeldHelper)
{
    TempDir dir;
    const std::string helper = padded_copy(dir, kProbeA, "helper", kSlowPadMiB);
    const std::string marker = dir / "ran";
    GateRun run(expect(helper), helper, {"report", marker});
    const auto spawned = run.next();
    ASSERT_TRUE(spawned);
    // SIGCONT wakes a process that is merely stopped. The signal comes from outside the gate while
    // the hash is still being taken.
    ASSERT_EQ(::kill((*spawned)["pid"].get<int>(), SIGCONT), 0);
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 77);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["record"], "refused");
    // The hash is the right one in this run, so the refusal rests on the state of the child alone.
    EXPECT_EQ(records[1]["reason"], "child_state");
    EXPECT_EQ(records[2]["signal"], 9);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SpawnGate, TheHelpersOwnExitAndTheCallersStandardStreamsPassThrough)
{
    GateRun run(expect(kProbeA), kProbeA, {"wait-stdin"});
    // The line comes from the helper through the standard output that the gate was given, and it
    // shows that the helper has been resumed.
    EXPECT_EQ(read_line(run.process().out()), "ready");
    // The tool let go of its own input, so the helper sees its end when the caller closes it.
    run.process().closeIn();
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]["cause"], "exited");
    EXPECT_EQ(records[2]["exit"], 0);
}

TEST(SpawnGate, CancellingARunningHelperStopsItAndExitsZero)
{
    GateRun run({"--grace-ms", "5000", "--expect-cdhash", cdhash_of(kProbeA)}, kProbeA, {"wait-stdin"});
    // Without waiting for this line the signal could arrive during verification, where the run
    // ends in another way.
    ASSERT_EQ(read_line(run.process().out()), "ready");
    ::kill(run.process().pid(), SIGTERM);
    const auto records = run.rest();
    // A cancelled run counts as a success of the gate. The caller learns of the cancellation from
    // the records.
    EXPECT_EQ(exit_code(run.status()), 0);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2]["record"], "stopping");
    EXPECT_EQ(records[2]["cause"], "cancelled");
    EXPECT_EQ(records[3]["cause"], "cancelled");
    EXPECT_EQ(records[3]["termSent"], true);
    // The probe dies of SIGTERM well within the 5000 ms, so no SIGKILL is needed.
    EXPECT_EQ(records[3]["killSent"], false);
    EXPECT_EQ(records[3]["signal"], SIGTERM);
}

TEST(SpawnGate, AHelperThatIgnoresTheStopIsKilledAfterTheGrace)
{
    // This probe mode outlasts SIGTERM, so only the end of the 200 ms grace can stop it. The gate
    // is cancelled with SIGINT here, yet the record still speaks of a term signal sent to the
    // helper.
    GateRun run({"--grace-ms", "200", "--expect-cdhash", cdhash_of(kProbeA)}, kProbeA, {"ignore-term"});
    ASSERT_EQ(read_line(run.process().out()), "ready");
    ::kill(run.process().pid(), SIGINT);
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 0);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2]["cause"], "cancelled");
    // Both flags are true: the polite stop was tried first, and the kill that followed is what
    // ended the helper.
    EXPECT_EQ(records[3], json({{"v", 1}, {"seq", 4}, {"record", "settled"}, {"pid", records[0]["pid"]},
                                {"cause", "cancelled"}, {"resumed", true}, {"termSent", true}, {"killSent", true},
                                {"signal", 9}}));
}

TEST(SpawnGate, ASecondCancelDuringTheGraceKillsAtOnce)
{
    GateRun run({"--grace-ms", "60000", "--expect-cdhash", cdhash_of(kProbeA)}, kProbeA, {"ignore-term"});
    ASSERT_EQ(read_line(run.process().out()), "ready");
    ::kill(run.process().pid(), SIGTERM);
    ASSERT_EQ(run.next().value_or(json())["record"], "spawned");
    ASSERT_EQ(run.next().value_or(json())["record"], "verified");
    // The second signal may go out only after this record. Sent earlier, both could arrive before
    // the gate had begun to stop the helper, and no grace would be cut short.
    ASSERT_EQ(run.next().value_or(json())["record"], "stopping");
    const auto start = std::chrono::steady_clock::now();
    ::kill(run.process().pid(), SIGHUP);
    const auto records = run.rest();
    // The grace is 60 s, so an end within 20 s cannot come from its expiry.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(exit_code(run.status()), 0);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3]["killSent"], true);
    EXPECT_EQ(records[3]["signal"], 9);
}

TEST(SpawnGate, AVerifierThatDoesNotAnswerInTimeEndsTheRun)
{
    TempDir dir;
    const std::string helper = padded_copy(dir, kProbeA, "helper", kSlowPadMiB);
    const std::string marker = dir / "ran";
    // Hashing the padded copy takes far longer than 1 ms, so the limit passes while the helper is
    // held.
    GateRun run({"--startup-ms", "1", "--expect-cdhash", cdhash_of(helper)}, helper, {"report", marker});
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 78);
    // There is neither a verified nor a refused record, so settled takes the second place. The
    // exit status is 78 and not 77, as no verdict was reached.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], json({{"v", 1}, {"seq", 2}, {"record", "settled"}, {"pid", records[0]["pid"]},
                                {"cause", "startup_deadline"}, {"resumed", false}, {"termSent", false},
                                {"killSent", true}, {"signal", 9}}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SpawnGate, AHelperThatEndsWhileHeldIsReportedAsEndedBeforeResume)
{
    TempDir dir;
    const std::string helper = padded_copy(dir, kProbeA, "helper", kSlowPadMiB);
    GateRun run(expect(helper), helper, {"exit", "0"});
    const auto spawned = run.next();
    ASSERT_TRUE(spawned);
    // The kill must not land before the gate has checked the held child, or the run could end for
    // a different reason.
    ASSERT_TRUE(verifier_started(run.process().pid()));
    ::kill((*spawned)["pid"].get<int>(), SIGKILL);
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 78);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["cause"], "exited_before_resume");
    EXPECT_EQ(records[1]["resumed"], false);
    // The flag tells what the gate did, not how the helper died: the signal is 9, but the test
    // sent it.
    EXPECT_EQ(records[1]["killSent"], false);
    EXPECT_EQ(records[1]["signal"], 9);
}

// The caller goes away while the helper is held: the gate kills it and exits 78. The test
// adopts the orphaned gate to learn its status.
TEST(SpawnGate, TheCallerLeavingDuringVerificationEndsTheRun)
{
    TempDir dir;
    const std::string helper = padded_copy(dir, kProbeA, "helper", kSlowPadMiB);
    const std::string marker = dir / "ran";
    // Taken before the fork, so the child processes need not spend time on hashing.
    const std::string hash = cdhash_of(helper);

    // The chain is test, keeper, caller, gate. The forked processes leave through _exit, so they
    // do not run the test binary's exit handlers or flush its buffers a second time.
    const pid_t keeper = ::fork();
    ASSERT_GE(keeper, 0);
    if (keeper == 0) {
        // A process of its own that adopts orphans, so the rest of the test binary is unaffected.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        // One pipe carries the gate's records, one holds the caller back until the keeper lets go,
        // and one brings the gate's pid up to the keeper.
        int status[2], go[2], report[2];
        if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
            ::_exit(100);
        const pid_t caller = ::fork();
        if (caller == 0) {
            ::close(go[1]);
            const pid_t gate = ::fork();
            if (gate == 0) {
                // The status pipe may already sit at its number; it must not close on exec.
                if (status[1] == kStatusFd)
                    ::fcntl(kStatusFd, F_SETFD, 0);
                else
                    ::dup2(status[1], kStatusFd);
                // The gate is started directly here and not through GateRun, because its parent
                // has to be the caller that will leave.
                const char* argv[] = {SPAWN_GATE_PATH, "--status-fd", "5", "--expect-cdhash", hash.c_str(), "--",
                                      helper.c_str(), "report", marker.c_str(), nullptr};
                ::execv(argv[0], const_cast<char* const*>(argv));
                ::_exit(101);
            }
            ::close(status[1]);
            // Only the caller learns this pid from fork, and the keeper needs it to wait for the
            // gate later.
            [[maybe_unused]] const ssize_t w = ::write(report[1], &gate, sizeof gate);
            char byte;
            // Blocks until the keeper closes its write end. The caller closed its own copy at the
            // start, otherwise the end would never come.
            [[maybe_unused]] const ssize_t r = ::read(go[0], &byte, 1);
            ::_exit(0);  // the caller leaves
        }
        ::close(status[1]);
        ::close(report[1]);
        pid_t gate = -1;
        if (::read(report[0], &gate, sizeof gate) != sizeof gate)
            ::_exit(102);
        // The caller is let go only after this record, so it leaves while a helper exists and is
        // being held.
        const auto spawned = read_line(status[0]);
        if (!spawned || spawned->find("\"spawned\"") == std::string::npos)
            ::_exit(103);
        ::close(go[1]);
        ::waitpid(caller, nullptr, 0);
        int gateStatus = 0;
        // The caller has been reaped by now, so the gate has passed to the keeper as the nearest
        // subreaper. Without that role this wait would fail, as the gate is not the keeper's own
        // child.
        if (::waitpid(gate, &gateStatus, 0) != gate)
            ::_exit(104);
        // The keeper closed its copy of the write end earlier, so this read can reach the end of
        // the pipe.
        const std::string rest = read_to_end(status[0]);
        if (rest.find("\"seq\":2,\"record\":\"settled\"") == std::string::npos
            || rest.find("\"cause\":\"parent_lost\"") == std::string::npos || rest.find("verified") != std::string::npos)
            ::_exit(105);
        ::_exit(exit_code(gateStatus) == 78 ? 0 : 106);
    }
    int status = 0;
    // The status variable of the keeper's branch was an array of its own; this one receives how
    // the keeper ended.
    ASSERT_EQ(::waitpid(keeper, &status, 0), keeper);
    EXPECT_EQ(exit_code(status), 0) << "100-106 name the step that failed in the keeper";
    EXPECT_FALSE(std::filesystem::exists(marker));
}

struct NotStartedCase {
    const char* name;
    // A function and not a path, because the temporary directory exists only once the test is
    // running.
    std::function<std::string(const TempDir&)> helper;
    int error;
    friend void PrintTo(const NotStartedCase& c, std::ostream* os) { *os << c.name; }
};

class SpawnGateNotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(SpawnGateNotStarted, AHelperThatCannotBeStartedGivesOneFailedRecord)
{
    TempDir dir;
    write_file(dir / "plain", "not a program");
    make_dirs(dir / "folder");
    // The value has the 40 digits of a real hash, but it is never the reason for the result: the
    // start fails first.
    GateRun run({"--expect-cdhash", std::string(40, '0')}, GetParam().helper(dir), {});
    const auto records = run.rest();
    EXPECT_EQ(exit_code(run.status()), 71);
    // Without a child there is no pid to name and nothing to settle, so the failed record is also
    // the last.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], json({{"v", 1}, {"seq", 1}, {"record", "failed"}, {"reason", "spawn_failed"},
                                {"errno", GetParam().error}}));
}

// A file without execute permission and a directory both give EACCES from exec; only the missing
// path gives ENOENT.
INSTANTIATE_TEST_SUITE_P(Helpers, SpawnGateNotStarted,
                         ::testing::Values(NotStartedCase{"missing", [](const TempDir& d) { return d / "nothing"; }, ENOENT},
                                           NotStartedCase{"not_executable", [](const TempDir& d) { return d / "plain"; }, EACCES},
                                           NotStartedCase{"directory", [](const TempDir& d) { return d / "folder"; }, EACCES}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SpawnGate, ABrokenStatusChannelStillStopsTheHelperAndSays74)
{
    TempDir dir;
    const std::string marker = dir / "ran";
    int fds[2];
    // With the read end closed before the gate starts, its very first record already fails to be
    // written.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    Launch launch;
    launch.program = SPAWN_GATE_PATH;
    launch.args = {"--status-fd", "5", "--expect-cdhash", cdhash_of(kProbeA), "--", kProbeA, "report", marker};
    launch.keepFds = {{fds[1], 5}};
    ToolProcess gate(launch);
    ::close(fds[1]);
    // An exit status here also means that the gate was not ended by SIGPIPE, which would have left
    // the held helper behind.
    EXPECT_EQ(exit_code(gate.wait()), 74);
    // The hash is correct, so only the failed record keeps the helper from running.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
} // namespace pelorin::testing
