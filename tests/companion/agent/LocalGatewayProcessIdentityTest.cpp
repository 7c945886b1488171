/*
 * Tests how a process is identified by boot, pid, start time, users and executable, so that a
 * reused pid is not taken for the earlier process. Scripted readers first drive the rules through
 * failures and changes that are hard to produce for real, and leftover or missing answers reveal a
 * read too few or too many. The JSON form of a snapshot is checked next. The live tests then use
 * the kernel's own files and real children, forked inside an unprivileged fixture or, for audit
 * sessions, as root.
 */
#include "companion/agent/LocalGatewayProcessIdentity.h"

#include "JournalFixture.h"
#include "base/FdIo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelorin {
namespace {

using Identity = LocalGatewayProcessIdentity;
using Kind = Identity::Observation::Kind;

// Kept in lower case, as the kernel prints it. The JSON test relies on this to tell the input form
// from the encoded one.
const std::string bootA = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f1";
const std::string bootB = "7a6b5c4d-3e2f-4a1b-8c9d-0e1f2a3b4c5d";
constexpr std::int32_t pid = 4242;

// Order: pid, user, real user, start seconds, start microseconds, status. The table's rows use
// status 2 for running, this 3 for sleeping and 5 for a zombie.
Identity::Fields liveFields()
{
    return {static_cast<std::uint32_t>(pid), 1000, 1000, 512, 250'000, 3};
}

// A usable read has a positive first number and no error. The failed form below has -1 and the
// error code, and the table's empty record has 0 with no error, which is unreadable even though
// its fields look fine.
Identity::ProcessRead ok(Identity::Fields f = liveFields()) { return {312, 0, f}; }
Identity::ProcessRead failed(std::int32_t error) { return {-1, error, {}}; }
Identity::Read<std::string> text(std::string t) { return Identity::Read<std::string>::value(std::move(t)); }
Identity::Read<std::string> error(std::int32_t code) { return Identity::Read<std::string>::failure(code); }

// A kernel that answers from scripts, one answer per read, and counts what was asked.
struct ScriptedKernel {
    std::deque<Identity::Read<std::string>> boots{};
    std::deque<Identity::ProcessRead> processes{};
    std::deque<Identity::Read<std::string>> paths{};
    // Counts the reads of all three scripts together.
    int reads = 0;

    // The readers keep a pointer to this kernel, so it must stay in place for as long as the
    // identity is used. The self-audit reader has no script and just fails, since the tests using
    // this kernel do not ask for it.
    Identity identity()
    {
        return Identity(Identity::Readers{
            [this] { return next(boots); },
            [this](std::int32_t) { return next(processes); },
            [this](std::int32_t) { return next(paths); },
            [] { return Identity::Read<Identity::SelfAudit>::failure(EINVAL); },
        });
    }

    template <class T>
    T next(std::deque<T>& script)
    {
        // Counted before the script is checked, so a read beyond its end is included.
        ++reads;
        // Throwing makes one read too many fail the test at once instead of passing with some
        // default answer.
        if (script.empty())
            throw std::logic_error("read beyond the script");
        // Copied out first, because popping destroys the element.
        T front = script.front();
        script.pop_front();
        return front;
    }
};

// Must agree with liveFields, bootA and the path used in the scripts. The start time comes before
// the users here, the other way round from the fields.
Identity::Snapshot expectedSnapshot()
{
    return {*Uuid::parse(bootA), pid, 512, 250'000, 1000, 1000, "/opt/pelorin/bin/PelorinCompanionAgent"};
}

TEST(LocalGatewayProcessIdentity, AStableProcessIsPresentAndMatchesItsOwnSnapshot)
{
    const std::string exe = "/opt/pelorin/bin/PelorinCompanionAgent";
    // A full observation takes two answers from each script: boot, process and path are all read
    // twice, and the two readings must agree.
    ScriptedKernel kernel{{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}};
    const auto seen = kernel.identity().observe(pid);
    ASSERT_EQ(seen.kind, Kind::present);
    EXPECT_EQ(*seen.snapshot, expectedSnapshot());

    // The first kernel's scripts are used up, so the call with a snapshot to match needs a new
    // one.
    ScriptedKernel again{{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}};
    EXPECT_EQ(again.identity().observe(pid, expectedSnapshot()), Identity::Observation::present(expectedSnapshot()));
}

// Each row scripts just the answers its rule should consume. Present needs two agreeing, plausible
// readings. Absent needs ESRCH on the first process read and the same boot before and after. A
// difference between readings, or from the given snapshot, is changed. What cannot be read or
// believed is unreadable.
TEST(LocalGatewayProcessIdentity, ScriptedKernelTable)
{
    const std::string exe = "/opt/pelorin/bin/PelorinCompanionAgent";
    // Alters one field of an otherwise good record, so the row's result can only come from that
    // field. The next helper does the same for snapshots.
    auto with = [](auto change) {
        auto f = liveFields();
        change(f);
        return ok(f);
    };
    auto snapshotWith = [](auto change) {
        auto s = expectedSnapshot();
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        std::int32_t pid;
        // Observing consumes the scripts, which is why neither the rows nor the loop variable are
        // const.
        ScriptedKernel kernel;
        std::optional<Identity::Snapshot> matching;
        Kind expected;
    };
    // One slash and 4095 letters make 4096 bytes. The path is absolute and has no control byte, so
    // its length is the only ground for refusing it.
    const std::string long4096 = "/" + std::string(4095, 'a');
    // Some rows isolate one check. The boot id in braces keeps 34 characters and adds two, and the
    // one without hyphens has 36 digits, so both have the right length and fail on their form. A
    // snapshot of another pid or boot is settled after one boot read, before the process is looked
    // at. An unreadable path alone gives unreadable, but with a different start time in the second
    // record the answer is changed: a process that was replaced outweighs a path that could not be
    // read.
    std::vector<Case> cases = {
        {"pid zero", 0, {}, std::nullopt, Kind::unreadable},
        {"negative pid", -7, {}, std::nullopt, Kind::unreadable},
        {"boot id in upper case", pid, {{text("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1"), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}}, std::nullopt, Kind::present},
        {"boot id in braces", pid, {{text("{" + bootA.substr(0, 34) + "}")}}, std::nullopt, Kind::unreadable},
        {"boot id without hyphens", pid, {{text("0f1e2d3c4b5a49788695a4b3c2d1e0f1abcd")}}, std::nullopt, Kind::unreadable},
        {"boot id of 35 characters", pid, {{text(bootA.substr(1))}}, std::nullopt, Kind::unreadable},
        {"boot id of 37 characters", pid, {{text(bootA + "0")}}, std::nullopt, Kind::unreadable},
        {"all-zero boot id", pid, {{text("00000000-0000-0000-0000-000000000000")}}, std::nullopt, Kind::unreadable},
        {"boot unreadable", pid, {{error(EACCES)}}, std::nullopt, Kind::unreadable},
        {"no such process", pid, {{text(bootA), text(bootA)}, {failed(ESRCH)}}, std::nullopt, Kind::absent},
        {"no such process across a reboot", pid, {{text(bootA), text(bootB)}, {failed(ESRCH)}}, std::nullopt, Kind::changed},
        {"no such process, boot unreadable after", pid, {{text(bootA), error(EIO)}, {failed(ESRCH)}}, std::nullopt, Kind::unreadable},
        {"process read fails otherwise", pid, {{text(bootA)}, {failed(EACCES)}}, std::nullopt, Kind::unreadable},
        {"snapshot of another pid, pid free", pid, {{text(bootA)}}, snapshotWith([](auto& s) { s.pid = pid + 1; }), Kind::changed},
        {"snapshot of another boot", pid, {{text(bootA)}}, snapshotWith([&](auto& s) { s.bootID = *Uuid::parse(bootB); }), Kind::changed},
        {"owned by root", pid, {{text(bootA)}, {with([](auto& f) { f.userID = 0; })}}, std::nullopt, Kind::unreadable},
        {"real user root", pid, {{text(bootA)}, {with([](auto& f) { f.realUserID = 0; })}}, std::nullopt, Kind::unreadable},
        {"user 4294967295", pid, {{text(bootA)}, {with([](auto& f) { f.userID = 4'294'967'295U; })}}, std::nullopt, Kind::unreadable},
        {"real user 4294967295", pid, {{text(bootA)}, {with([](auto& f) { f.realUserID = 4'294'967'295U; })}}, std::nullopt, Kind::unreadable},
        {"zombie", pid, {{text(bootA)}, {with([](auto& f) { f.status = 5; })}}, std::nullopt, Kind::unreadable},
        {"empty record", pid, {{text(bootA)}, {{0, 0, liveFields()}}}, std::nullopt, Kind::unreadable},
        {"record of another pid", pid, {{text(bootA)}, {with([](auto& f) { f.pid = pid + 1; })}}, std::nullopt, Kind::unreadable},
        {"start at zero", pid, {{text(bootA)}, {with([](auto& f) { f.startSeconds = 0; f.startMicroseconds = 0; })}}, std::nullopt, Kind::unreadable},
        {"a million microseconds", pid, {{text(bootA)}, {with([](auto& f) { f.startMicroseconds = 1'000'000; })}}, std::nullopt, Kind::unreadable},
        {"path unreadable, process stable", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {error(EACCES)}}, std::nullopt, Kind::unreadable},
        {"path relative", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text("bin/agent")}}, std::nullopt, Kind::unreadable},
        {"path is the root", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text("/")}}, std::nullopt, Kind::unreadable},
        {"path of 4096 bytes", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(long4096)}}, std::nullopt, Kind::unreadable},
        {"path with a control byte", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text("/opt/a\tb")}}, std::nullopt, Kind::unreadable},
        {"second path read unusable", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), error(ENOENT)}}, std::nullopt, Kind::unreadable},
        {"path unreadable while the process changed", pid, {{text(bootA), text(bootA)}, {ok(), with([](auto& f) { f.startSeconds = 999; })}, {error(EACCES)}}, std::nullopt, Kind::changed},
        {"executable replaced", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe + " (deleted)")}}, std::nullopt, Kind::changed},
        {"running, then sleeping", pid, {{text(bootA), text(bootA)}, {with([](auto& f) { f.status = 2; }), ok()}, {text(exe), text(exe)}}, std::nullopt, Kind::present},
        {"pid reused: another start time", pid, {{text(bootA), text(bootA)}, {ok(), with([](auto& f) { f.startMicroseconds = 1; })}, {text(exe), text(exe)}}, std::nullopt, Kind::changed},
        {"user changed between reads", pid, {{text(bootA), text(bootA)}, {ok(), with([](auto& f) { f.userID = 1001; })}, {text(exe), text(exe)}}, std::nullopt, Kind::changed},
        {"ended while observed", pid, {{text(bootA), text(bootA)}, {ok(), failed(ESRCH)}, {text(exe), text(exe)}}, std::nullopt, Kind::changed},
        {"second record implausible", pid, {{text(bootA), text(bootA)}, {ok(), with([](auto& f) { f.status = 5; })}, {text(exe), text(exe)}}, std::nullopt, Kind::unreadable},
        {"two paths differ", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text("/usr/bin/other")}}, std::nullopt, Kind::changed},
        {"boot changed meanwhile", pid, {{text(bootA), text(bootB)}, {ok(), ok()}, {text(exe), text(exe)}}, std::nullopt, Kind::changed},
        {"boot unreadable at the end", pid, {{text(bootA), error(EIO)}, {ok(), ok()}, {text(exe), text(exe)}}, std::nullopt, Kind::unreadable},
        {"snapshot differs in its executable", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}}, snapshotWith([](auto& s) { s.executablePath = "/opt/old/agent"; }), Kind::changed},
        {"snapshot differs in its real user", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}}, snapshotWith([](auto& s) { s.realUserID = 1001; }), Kind::changed},
        {"pid reused: snapshot of an earlier start", pid, {{text(bootA), text(bootA)}, {ok(), ok()}, {text(exe), text(exe)}}, snapshotWith([](auto& s) { s.startSeconds = 17; }), Kind::changed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no snapshot to match, the process is compared only with itself across the two
        // readings.
        const auto seen = c.kernel.identity().observe(c.pid, c.matching);
        EXPECT_EQ(seen.kind, c.expected);
        // A snapshot is handed out for present alone; the other kinds must not leave a
        // half-checked one behind.
        EXPECT_EQ(seen.snapshot.has_value(), c.expected == Kind::present);
        // Every scripted answer was used: the rule stopped where it should, not earlier or later.
        EXPECT_TRUE(c.kernel.boots.empty() && c.kernel.processes.empty() && c.kernel.paths.empty());
    }
}

// For a process known by a pidfd the program is read once; nothing it could not run is named.
TEST(LocalGatewayProcessIdentity, OneReadOfTheProgramNamesOnlyAUsablePath)
{
    const std::string exe = "/opt/pelorin/bin/PelorinCompanionAgent";
    struct Case {
        const char* name;
        std::int32_t pid;
        // One answer at most, as the program is read once here. It is empty for pid 0, which must
        // be refused without a read.
        std::deque<Identity::Read<std::string>> paths;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a usable path", pid, {text(exe)}, exe},
        {"gone", pid, {error(ESRCH)}, std::nullopt},
        {"unreadable", pid, {error(EACCES)}, std::nullopt},
        {"relative", pid, {text("bin/agent")}, std::nullopt},
        {"replaced on disk", pid, {text(exe + " (deleted)")}, std::nullopt},
        {"no pid", 0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Boot and process scripts stay empty, so asking either of them would throw.
        ScriptedKernel kernel{.paths = c.paths};
        EXPECT_EQ(kernel.identity().program(c.pid), c.expected);
        EXPECT_TRUE(kernel.paths.empty());
        // Together with the empty script this shows that exactly the scripted path reads took
        // place and nothing else was asked.
        EXPECT_EQ(kernel.reads, static_cast<int>(c.paths.size()));
    }
}

TEST(LocalGatewayProcessIdentity, SelfAuditTable)
{
    using K = Identity::SelfAuditObservation::Kind;
    using R = Identity::Read<Identity::SelfAudit>;
    // Pid, audit user and session, in that order.
    const Identity::SelfAudit good{4242, 1000, 7};
    struct Case {
        const char* name;
        std::vector<R> reads;
        K expected;
    };
    // Rows with an unusable first reading script just one, so a second attempt must not follow it.
    // Session 0 and -1 and audit users 0 and 4294967295 are refused even though the read itself
    // succeeded. Two good readings that differ, session 7 and then 8, give changed.
    const std::vector<Case> cases = {
        {"two equal reads", {R::value(good), R::value(good)}, K::present},
        {"session zero", {R::value({4242, 1000, 0})}, K::unreadable},
        {"session unset", {R::value({4242, 1000, -1})}, K::unreadable},
        {"audit user root", {R::value({4242, 0, 7})}, K::unreadable},
        {"audit user unset", {R::value({4242, 4'294'967'295U, 7})}, K::unreadable},
        {"first read failed", {R::failure(ENOENT)}, K::unreadable},
        {"second read failed", {R::value(good), R::failure(EIO)}, K::unreadable},
        {"sessions differ", {R::value(good), R::value({4242, 1000, 8})}, K::changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared, because the reader may be copied into the identity: all copies then take from
        // one queue, and the test can still check afterwards that it is empty.
        auto reads = std::make_shared<std::deque<R>>(c.reads.begin(), c.reads.end());
        // The other three readers are left empty, so observing the audit must get by with the last
        // one.
        Identity identity(Identity::Readers{{}, {}, {}, [reads] {
                                                 R r = reads->front();
                                                 reads->pop_front();
                                                 return r;
                                             }});
        const auto seen = identity.observeSelfAudit();
        EXPECT_EQ(seen.kind, c.expected);
        // The audit is compared only where the row expects one.
        if (c.expected == K::present) {
            EXPECT_EQ(seen.audit, good);
        }
        EXPECT_TRUE(reads->empty());
    }
}

// Encoding writes the boot id in upper case, while decoding accepts either case and gives an equal
// snapshot. A missing field or one of the wrong type is refused with an exception, not filled with
// a default.
TEST(LocalGatewayProcessIdentity, SnapshotTravelsAsJsonWithAnUpperCaseBootID)
{
    const auto snapshot = expectedSnapshot();
    const auto json = wire::encodeRecord(snapshot);
    EXPECT_EQ(json.at("bootID"), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1");
    // One key for each of the snapshot's seven fields; a new field has to be counted here.
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(wire::decodeRecord<Identity::Snapshot>(json), snapshot);

    auto lower = json;
    // The same id in the other case must not make it a different boot.
    lower["bootID"] = bootA;
    EXPECT_EQ(wire::decodeRecord<Identity::Snapshot>(lower), snapshot);
    for (const char* key : {"bootID", "pid", "executablePath"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_THROW(wire::decodeRecord<Identity::Snapshot>(broken), wire::Failure) << key;
    }
    // The text "4242" is not converted to the number.
    auto wrongType = json;
    wrongType["pid"] = "4242";
    EXPECT_THROW(wire::decodeRecord<Identity::Snapshot>(wrongType), wire::Failure);
}

TEST(LocalGatewayProcessIdentity, LiveBootReaderGivesTheKernelsBootID)
{
    // Extraction with >> stops at white space, so the line's newline is not part of the value. The
    // reader under test has to return the id without it as well.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string kernel;
    in >> kernel;
    const auto read = Identity::readBoot();
    // Stops the test on a failed read, because the pointer is followed next.
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(*read.get(), kernel);
    EXPECT_TRUE(Identity::bootUUID(*read.get()).has_value());
}

// The running process certainly exists and can be read, so the result comes from its user: root is
// refused, as in the scripted rows for user 0.
TEST(LocalGatewayProcessIdentity, RootIsNeverPresent)
{
    if (!test::JournalFixture::privileged())
        GTEST_SKIP() << "runs as root only";
    EXPECT_EQ(Identity().observe(::getpid()).kind, Kind::unreadable);
}

// A process that starts an audit session of its own, as a login does, reads it back.
TEST(LocalGatewayProcessIdentity, LiveSelfAuditReadsTheLoginSession)
{
    if (!test::JournalFixture::privileged())
        GTEST_SKIP() << "needs root to start an audit session";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Writing the login id changes the audit session of the process that does it, so a child does
    // it and the test process keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // Sent unless the login id was written in full. The parent turns it into a skip, so a
        // kernel that refuses the write does not count as a failure.
        std::string answer = "no session";
        const int fd = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
        const std::string user = std::to_string(test::JournalFixture::droppedUser);
        if (fd >= 0 && ::write(fd, user.data(), user.size()) == static_cast<ssize_t>(user.size())) {
            const auto seen = Identity().observeSelfAudit();
            std::ostringstream out;
            // Four values: the kind is present, the pid is the child's own, the audit user, and
            // whether the session number is positive.
            out << (seen.kind == Identity::SelfAuditObservation::Kind::present) << ' '
                << (seen.audit && seen.audit->pid == ::getpid()) << ' ' << (seen.audit ? seen.audit->userID : 0) << ' '
                << (seen.audit && seen.audit->sessionID > 0);
            answer = out.str();
        }
        // The child leaves with _exit right after this, so it does not run on into the parent's
        // part of the test or its clean-up.
        write_all(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer(64, '\0');
    // The parent has closed its write end by now. If the child dies without writing, this read
    // ends with 0 bytes instead of blocking.
    const ssize_t n = retry_eintr([&] { return ::read(fds[0], answer.data(), answer.size()); });
    // An error and an early end both become an empty answer, which the comparison below reports as
    // a mismatch.
    answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    if (answer == "no session")
        GTEST_SKIP() << "this kernel does not let a process start an audit session";
    // The session number is chosen by the kernel, so only its being positive is compared. The user
    // must be the one written to the login id.
    EXPECT_EQ(answer, "1 1 " + std::to_string(test::JournalFixture::droppedUser) + " 1");
}

// In the fixture's unprivileged child: starts `program` (with "sleep"-like arguments) and returns
// its pid once it has replaced itself, which a close-on-exec pipe shows.
pid_t startProgram(const std::string& program)
{
    int fds[2];
    // Close-on-exec is what carries the signal: a successful exec closes the child's write end
    // without the new program taking part.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char byte;
    // Nothing is ever written, so this returns at end of file, once the last write end is gone.
    // The parent's own copy has to be closed first or the read would never end. A failed exec
    // closes the pipe too, through _exit, so callers learn of that from what they observe next.
    retry_eintr([&] { return ::read(fds[0], &byte, 1); });
    ::close(fds[0]);
    return child;
}

// Killing is followed by the wait because an ended child stays as a zombie until it is collected,
// and a zombie is observed as unreadable, not absent.
void endProgram(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    retry_eintr([&] { return ::waitpid(child, &status, 0); });
}

std::string describe(const Identity::Observation& seen)
{
    std::ostringstream out;
    out << seen.kind;
    return out.str();
}

TEST(LocalGatewayProcessIdentity, RealProcessLivesThenIsGone)
{
    test::JournalFixture fixture;
    // /bin may be a link to another directory. The kernel reports the resolved path, so the
    // expected one has to be resolved as well.
    const auto sleepPath = std::filesystem::canonical("/bin/sleep").string();
    const auto outcome = fixture.run([&] {
        const Identity identity;
        const pid_t child = startProgram("/bin/sleep");
        const auto first = identity.observe(child);
        // Returning early keeps the snapshot from being read when there is none, and the text
        // names the kind that was seen.
        if (first.kind != Kind::present)
            return "first: " + describe(first);
        const auto& s = *first.snapshot;
        std::ostringstream out;
        out << (s.executablePath == sleepPath) << ' ' << (s.userID == ::getuid()) << ' '
            << (s.realUserID == ::getuid()) << ' ' << describe(identity.observe(child, s));
        // The same pid with another start time is not this process: a reused pid.
        auto reused = s;
        // The remainder keeps the value below a million: 999'999 becomes 0. The altered snapshot
        // stays plausible and differs only in its start time.
        reused.startMicroseconds = (reused.startMicroseconds + 1) % 1'000'000;
        out << ' ' << describe(identity.observe(child, reused));
        endProgram(child);
        // Once the child is collected its pid is free, so the answer is absent with or without the
        // earlier snapshot.
        out << ' ' << describe(identity.observe(child, s)) << ' ' << describe(identity.observe(child));
        // This very process, from itself.
        const auto self = identity.observe(::getpid());
        out << ' ' << describe(self);
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.status;
    // Three matching fields, present against its own snapshot, changed against the altered one,
    // absent twice after the end, and present for the observing process itself.
    EXPECT_EQ(outcome.output, "1 1 1 present changed absent absent present");
}

TEST(LocalGatewayProcessIdentity, ZombieAndReplacedExecutable)
{
    test::JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        const Identity identity;
        std::ostringstream out;

        const pid_t zombie = ::fork();
        if (zombie == 0)
            ::_exit(0);
        // Not reaped: wait until it has ended without collecting it.
        siginfo_t info{};
        // WNOWAIT leaves the child collectable, so it is surely a zombie during the observation
        // and can still be reaped afterwards.
        retry_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT); });
        out << describe(identity.observe(zombie));
        retry_eintr([&] { return ::waitpid(zombie, nullptr, 0); });

        // A copy of the program that is deleted while it runs.
        const std::string copy = fixture.home() + "/sleeper";
        // A private copy in the fixture's home can be deleted without touching the system's
        // program.
        std::filesystem::copy_file("/bin/sleep", copy);
        ::chmod(copy.c_str(), 0700);
        const pid_t child = startProgram(copy);
        const auto before = identity.observe(child);
        // Shows that the copy was recognised under its own path before the deletion, so the later
        // change is due to that alone.
        out << ' ' << describe(before) << ' ' << (before.snapshot && before.snapshot->executablePath == copy);
        // The process runs on, but the kernel now adds " (deleted)" to its executable path. That
        // gives changed even when no earlier snapshot is passed.
        std::filesystem::remove(copy);
        out << ' ' << describe(identity.observe(child));
        if (before.snapshot)
            out << ' ' << describe(identity.observe(child, before.snapshot));
        endProgram(child);
        return out.str();
    });
    ASSERT_TRUE(outcome.returned()) << outcome.status;
    // The zombie is unreadable, the running copy is present under its path, and after the deletion
    // it is changed both without and with its snapshot.
    EXPECT_EQ(outcome.output, "unreadable present 1 changed changed");
}

} // namespace
} // namespace pelorin
