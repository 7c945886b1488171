/*
 * Tests the storage layer below the launch steps: publishing bytes through a pending file, reading
 * them back under strict file rules, listing and verifying directories, the exclusive rename and
 * the digest text. The cases on files run inside fixture.run, build up a report line by line and
 * compare it as a whole outside. Recorder logs the checkpoints a publish passes and can stop it at
 * one of them, while the kill test uses the fixture's counting and crashing journals. The helpers
 * that set up files throw on failure, so a broken setup is not mistaken for an answer of the
 * journal.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin {
namespace journal_storage_test {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using test::JournalFixture;

// A fresh 0700 directory below the working directory (the fixture home), opened.
UniqueFd makeFolder(const std::string& name)
{
    // An existing folder is an error, so names have to be unique within one fixture and no case
    // starts on the leftovers of another.
    if (::mkdir(name.c_str(), 0700) != 0)
        throw std::runtime_error("mkdir " + name);
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        throw std::runtime_error("open " + name);
    return fd;
}

void writeFile(int directory, const std::string& name, const std::string& bytes, mode_t mode = 0600)
{
    // O_EXCL keeps a setup from quietly writing over a file that a case already has.
    UniqueFd fd(::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    // The mode is set again after the write for two reasons: the umask may have taken bits away at
    // creation, and Linux clears the set-user-ID bit when an unprivileged process writes. Setting
    // 04600 before the write would leave 0600. A short write counts as a failure too.
    if (!fd || ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
        || ::fchmod(fd.get(), mode) != 0)
        throw std::runtime_error("write " + name);
}

// "-" for a missing file, the bytes otherwise.
std::string contentOf(int directory, const std::string& name)
{
    // Any open that fails reads as "-", and with O_NOFOLLOW that includes a symbolic link.
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return "-";
    // One byte more than a record may have, so that a file over the limit does not look like one
    // of exactly the limit.
    std::string bytes(Journal::recordLimit + 1, '\0');
    const ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

template <class T>
std::string outcome(const Journal::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

// A plain function is preferred over the template, so results of `read` come here and keep three
// answers apart: a failure by name, "nothing" for a missing file, and the bytes.
std::string outcome(const Journal::Result<std::optional<std::string>>& result)
{
    if (!result)
        return std::string(failureName(result.error()));
    return *result ? "bytes " + **result : std::string("nothing");
}

// A journal whose checkpoints are logged and can fail at one named step.
struct Recorder {
    // In the order they were passed, as texts such as "published(intent.json)".
    std::vector<std::string> reached;
    // Compared with the checkpoint's text each time, so it can be set or cleared after the journal
    // was made.
    std::string failAt;

    Journal journal(const JournalFixture& fixture)
    {
        // The checkpoint function holds a pointer to this recorder, so the recorder must stay in
        // place for as long as the journal is used.
        return Journal(
            fixture.state(),
            [this](const Journal::Checkpoint& c) -> Journal::Result<Journal::Done> {
                // Logged before the comparison, so the step that fails is in the log as well.
                reached.push_back(c.text());
                if (c.text() == failAt)
                    return Unexpected{Failure::unavailable};
                return Journal::Done{};
            },
            [](int fd) { return ::fsync(fd); });
    }
    std::string log() const
    {
        std::string out;
        for (const auto& r : reached)
            out += (out.empty() ? "" : " ") + r;
        return out;
    }
};

// Takes the four states a record can be found in and publishes into each once with the same and
// once with other bytes. The report shows the answer, the checkpoints passed and both files
// afterwards.
TEST(JournalStorage, PublishFromEachStateWithTheSameAndOtherBytes)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        const std::string original = R"({"a":"x/y"})";
        const std::string other = R"({"a":"z"})";
        const std::string name = "intent.json";
        const std::string pending = ".intent.json.pending";
        std::string report;
        // Gives eight folders, case0 to case7, one for each pair of state and content.
        int index = 0;
        for (const char* state : {"notWritten", "interrupted", "published", "unsettled"}) {
            for (const bool same : {true, false}) {
                const UniqueFd dir = makeFolder("case" + std::to_string(index++));
                Recorder recorder;
                Journal journal = recorder.journal(fixture);
                const std::string_view s = state;
                // Each state as a crash leaves it, except the one publishing never makes.
                if (s == "interrupted")
                    recorder.failAt = "temporaryWritten(intent.json)";
                if (s == "published")
                    recorder.failAt = "published(intent.json)";
                // The setup publish is stopped on purpose, so its result does not matter. Failing
                // at temporaryWritten leaves only the pending file, failing at published leaves
                // only the final one. For "unsettled" it runs through, and the pending file is
                // then added by hand.
                if (s != "notWritten")
                    (void)journal.publish(original, dir.get(), name);
                if (s == "unsettled")
                    writeFile(dir.get(), pending, original);
                // The setup's checkpoints must not appear in the report, and the publish under
                // test must not be stopped.
                recorder.reached.clear();
                recorder.failAt.clear();

                // For "interrupted same" the pending file is already complete, so only
                // published(intent.json) is logged. With other bytes nothing is logged and the
                // pending file keeps the first content.
                const auto result = journal.publish(same ? original : other, dir.get(), name);
                report += std::string(state) + (same ? " same: " : " other: ") + outcome(result) + " ["
                    + recorder.log() + "] final " + contentOf(dir.get(), name) + " pending "
                    + contentOf(dir.get(), pending) + "\n";
            }
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    // A repeat on a published record answers ok with an empty log: the record is there and no step
    // is left to do.
    EXPECT_EQ(
        out.output,
        "notWritten same: ok [temporaryWritten(intent.json) published(intent.json)] final {\"a\":\"x/y\"} pending -\n"
        "notWritten other: ok [temporaryWritten(intent.json) published(intent.json)] final {\"a\":\"z\"} pending -\n"
        "interrupted same: ok [published(intent.json)] final {\"a\":\"x/y\"} pending -\n"
        "interrupted other: held [] final - pending {\"a\":\"x/y\"}\n"
        "published same: ok [] final {\"a\":\"x/y\"} pending -\n"
        "published other: conflict [] final {\"a\":\"x/y\"} pending -\n"
        "unsettled same: held [] final {\"a\":\"x/y\"} pending {\"a\":\"x/y\"}\n"
        "unsettled other: held [] final {\"a\":\"x/y\"} pending {\"a\":\"x/y\"}\n");
}

// What a directory holds, name by name with the bytes of each.
std::string treeOf(int directory)
{
    // Pending names are listed too, so a leftover changes the text. One file a with {"a":1} gives
    // `a={"a":1};`.
    std::string out;
    const auto names = Journal::entries(directory, 48).value();
    for (const auto& name : names)
        out += name + "=" + contentOf(directory, name) + ";";
    return out;
}

// A publish is crashed at each of its counted steps. Afterwards bytes that differ slightly have to
// be refused, and the original bytes have to finish the work, with the same directory as a run
// without a crash.
TEST(JournalStorage, PublishKilledAtEveryStepIsFinishedByTheSameReplayAlone)
{
    JournalFixture fixture;
    // The uid 1000 need not exist: the record only provides bytes to publish.
    const std::string bytes = *Journal::encode(test::sampleLaunch(1000).executionGate);
    const std::string name = "execution-gate.json";

    const auto clean = fixture.run([&] {
        int steps = 0;
        const UniqueFd dir = makeFolder("clean");
        const auto published = fixture.counting(steps).publish(bytes, dir.get(), name);
        // A failed publish reports -1 instead of its count, which the check for at least 4 then
        // catches.
        return std::to_string(published ? steps : -1) + " " + treeOf(dir.get());
    });
    ASSERT_TRUE(clean.returned()) << clean.output;
    const int steps = std::stoi(clean.output);
    // With a count of 0 the loop below would not run at all and the test would pass without trying
    // a single crash.
    ASSERT_GE(steps, 4);
    const std::string cleanTree = clean.output.substr(clean.output.find(' ') + 1);

    for (int n = 1; n <= steps; ++n) {
        // All runs share one home, so each crash needs a folder of its own, and its name has to be
        // known to the replay.
        const std::string folder = "crash" + std::to_string(n);
        const auto crashed = fixture.run([&] {
            const UniqueFd dir = makeFolder(folder);
            (void)fixture.crashInto(n).publish(bytes, dir.get(), name);
            // Reached only if the crash did not happen; the exit code check then fails.
            return std::string("survived");
        });
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;

        const auto replayed = fixture.run([&] {
            const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const Journal journal(fixture.state());
            // One trailing space does not change the meaning of the JSON, yet it is refused,
            // because records are compared as bytes. This try goes first, while the crashed state
            // is still untouched.
            const auto other = journal.publish(bytes + " ", dir.get(), name);
            std::string report = std::string(other ? "ok" : failureName(other.error()));
            report += " " + outcome(journal.publish(bytes, dir.get(), name));
            return report + " " + treeOf(dir.get());
        });
        ASSERT_TRUE(replayed.returned()) << replayed.output;
        // `conflict` fits a record already published and `held` one still pending. An "ok" would
        // mean that the crash left nothing to protect.
        const bool refused = replayed.output.starts_with("conflict ") || replayed.output.starts_with("held ");
        EXPECT_TRUE(refused) << n << ": " << replayed.output;
        // The first word is the refusal, so what remains is "ok " and the tree, as in "held ok
        // execution-gate.json=...;".
        EXPECT_EQ(replayed.output.substr(replayed.output.find(' ') + 1), "ok " + cleanTree) << n;
    }
}

TEST(JournalStorage, PublishRefusesWhatItCannotFinish)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        std::string report;
        Recorder recorder;
        const Journal journal = recorder.journal(fixture);

        // A write cut short leaves a pending file that no repeat may finish.
        const UniqueFd cut = makeFolder("cut");
        // Only the first 4 of the 7 bytes are there. The journal does not complete or replace
        // them, even for a caller who has the full record.
        writeFile(cut.get(), ".custody.json.pending", "{\"a\"");
        report += "cut: " + outcome(journal.publish("{\"a\":1}", cut.get(), "custody.json")) + "\n";

        // A flush that fails leaves the complete pending file; a later repeat finishes it.
        const UniqueFd flush = makeFolder("flush");
        // Shares the recorder's checkpoint function and differs only in the flush, which reports
        // failure each time.
        const Journal failing(fixture.state(), journal.checkpoint, [](int) { return -1; });
        // (Operands of + run in no set order: each step is its own statement.)
        report += "flush fails: " + outcome(failing.publish("{\"b\":2}", flush.get(), "node-ready.json"));
        report += " pending " + contentOf(flush.get(), ".node-ready.json.pending") + "\n";
        // The journal with the working flush finds the pending bytes complete and equal, so it can
        // publish them.
        report += "repeat: " + outcome(journal.publish("{\"b\":2}", flush.get(), "node-ready.json"));
        report += " final " + contentOf(flush.get(), "node-ready.json") + "\n";

        // A pending name that is a link is not followed.
        const UniqueFd linked = makeFolder("linked");
        // The link's target has exactly the bytes to be published, so the refusal can only come
        // from the link itself.
        writeFile(linked.get(), "elsewhere", "{\"c\":3}");
        ::symlinkat("elsewhere", linked.get(), ".retirement.json.pending");
        report += "linked pending: " + outcome(journal.publish("{\"c\":3}", linked.get(), "retirement.json")) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "cut: held\n"
              "flush fails: unavailable pending {\"b\":2}\n"
              "repeat: ok final {\"b\":2}\n"
              "linked pending: unsafeStorage\n");
}

// Builds a record of exactly 8192 bytes by padding the path, then goes one byte over in two ways:
// by encoding a longer record and by publishing bytes that are too long.
TEST(JournalStorage, RecordsUpToTheLimitAreWrittenAndOneByteMoreIsRefused)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        auto snapshot = test::sampleProcess(77, static_cast<std::uint32_t>(::getuid()));
        snapshot.executablePath.clear();
        // The size with an empty path is what the other fields take up. If that were 200, the path
        // would be "/" and 7991 times 'p', together 8192. This works because neither character
        // grows when it is encoded.
        const std::size_t bare = Journal::encode(snapshot)->size();
        snapshot.executablePath = "/" + std::string(Journal::recordLimit - bare - 1, 'p');
        const auto exact = Journal::encode(snapshot);
        auto longer = snapshot;
        longer.executablePath += "q";

        const UniqueFd dir = makeFolder("sizes");
        const Journal journal(fixture.state());
        std::string report = "8192: " + std::to_string(exact ? exact->size() : 0) + " ";
        report += outcome(journal.publish(*exact, dir.get(), "spawn-attempt.json"));
        // The first 7 characters, "bytes {", are enough to show that the full-size record can be
        // read again.
        report += " read " + outcome(journal.read(dir.get(), "spawn-attempt.json")).substr(0, 7) + "\n";
        report += "8193: " + outcome(Journal::encode(longer));
        // A single entry afterwards means that the refused publish made no file, not even a
        // pending one.
        report += " publish " + outcome(journal.publish(*exact + " ", dir.get(), "child-exit.json"));
        report += " entries " + std::to_string(Journal::entries(dir.get(), 12)->size()) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "8192: 8192 ok read bytes {\n8193: invalidIntent publish invalidIntent entries 1\n");
}

// A record has to be a regular file of the reader's own, with mode 0600, a single name and at most
// 8192 bytes. Each file here breaks one of these rules, except "good" and the missing one, which
// is an answer of its own and not an error.
TEST(JournalStorage, ReadRefusesWhatTheJournalWouldNotHaveMade)
{
    JournalFixture fixture;
    // Only root can give a file to somebody else; the child then finds it among its own.
    std::string strangers = "stranger";
    if (!JournalFixture::privileged())
        strangers.clear();
    else {
        // The folder is made inside the run so that it belongs to the user who reads it later;
        // root then only adds the strange file.
        fixture.run([] {
            const UniqueFd dir = makeFolder("reads");
            return std::string();
        });
        const std::string path = fixture.home() + "/reads/stranger";
        const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::write(fd.get(), "{}", 2), 2);
        // The owner changes last, after root has written the content.
        fixture.chown(path, JournalFixture::strangerUser);
    }

    const auto out = fixture.run([&] {
        // When privileged, the folder already exists from the run above.
        if (::access("reads", F_OK) != 0)
            (void)makeFolder("reads");
        const UniqueFd dir(::open("reads", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int d = dir.get();
        writeFile(d, "good", "{\"ok\":1}");
        writeFile(d, "open", "{}", 0644);
        writeFile(d, "setuid", "{}", 04600);
        // The second name made next raises the link count to 2, and that alone makes the file
        // unacceptable.
        writeFile(d, "linked", "{}");
        ::linkat(d, "linked", d, "second-link", 0);
        ::symlinkat("good", d, "symlink");
        // One byte over the limit, filled with blanks.
        writeFile(d, "oversize", std::string(Journal::recordLimit + 1, ' '));
        ::mkdirat(d, "folder", 0700);
        ::mkfifoat(d, "fifo", 0600);

        // Nobody opens the fifo for writing, so a read that opened it in blocking mode would hang
        // here instead of answering.
        std::vector<std::string> names{"missing", "good", "open", "setuid", "linked", "symlink", "oversize",
                                       "folder", "fifo"};
        if (!strangers.empty())
            names.push_back(strangers);
        std::string report;
        for (const auto& name : names)
            report += name + ": " + outcome(Journal::read(d, name)) + "\n";

        // Changed while it is read: in place it is caught by its status, replaced by its name.
        writeFile(d, "rewritten", "{\"v\":1}");
        // The function runs in the middle of the read. It truncates the same file and writes 8
        // bytes where 7 were, so the change shows in the size and does not depend on how fine the
        // timestamps are.
        report += "rewritten: " + outcome(readJournalRecordPausing(d, "rewritten", [d] {
                      const UniqueFd fd(::openat(d, "rewritten", O_WRONLY | O_TRUNC | O_CLOEXEC));
                      (void)!::write(fd.get(), "{\"v\":22}", 8);
                  })) + "\n";
        writeFile(d, "renamed", "{\"v\":1}");
        // The replacement has the same bytes, size and mode, so only the identity of the file
        // behind the name gives it away.
        report += "renamed over: " + outcome(readJournalRecordPausing(d, "renamed", [d] {
                      writeFile(d, "replacement", "{\"v\":1}");
                      ::renameat(d, "replacement", d, "renamed");
                  })) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    // The lines follow the order of `names`, with the stranger after the fifo and the two changed
    // files at the end.
    std::string expected = "missing: nothing\n"
                           "good: bytes {\"ok\":1}\n"
                           "open: unsafeStorage\n"
                           "setuid: unsafeStorage\n"
                           "linked: unsafeStorage\n"
                           "symlink: unsafeStorage\n"
                           "oversize: unsafeStorage\n"
                           "folder: unsafeStorage\n"
                           "fifo: unsafeStorage\n";
    if (!strangers.empty())
        expected += "stranger: unsafeStorage\n";
    expected += "rewritten: held\nrenamed over: unsafeStorage\n";
    EXPECT_EQ(out.output, expected);

    // The child cannot even open a stranger's 0600 file; root can, so the owner rule itself is
    // seen here: root's own file reads, the user's file is somebody else's to root.
    if (JournalFixture::privileged()) {
        // This part runs outside fixture.run, with root as the reader.
        const UniqueFd dir(::open((fixture.home() + "/reads").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        writeFile(dir.get(), "roots", "{}");
        EXPECT_EQ(outcome(Journal::read(dir.get(), "roots")), "bytes {}");
        EXPECT_EQ(outcome(Journal::read(dir.get(), "good")), "unsafeStorage");
    }
}

// The limit is inclusive: 12 entries pass at 12, and a thirteenth makes the whole listing fail
// instead of cutting it short. An empty folder gives 0, so "." and ".." are not counted.
TEST(JournalStorage, EntriesAreCountedAgainstTheLimit)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        const UniqueFd dir = makeFolder("list");
        std::string report = "empty: " + std::to_string(Journal::entries(dir.get(), 12)->size()) + "\n";
        for (int i = 0; i < 12; ++i)
            writeFile(dir.get(), "e" + std::to_string(i), "");
        const auto twelve = Journal::entries(dir.get(), 12);
        report += "12 at 12: " + outcome(twelve) + " " + std::to_string(twelve ? twelve->size() : 0) + "\n";
        ::mkdirat(dir.get(), "e12", 0700);
        // The thirteenth entry is a directory, which counts like a file.
        report += "13 at 12: " + outcome(Journal::entries(dir.get(), 12)) + "\n";
        report += "13 at 48: " + std::to_string(Journal::entries(dir.get(), 48)->count("e12")) + "\n";
        const UniqueFd file(::openat(dir.get(), "e0", O_RDONLY | O_CLOEXEC));
        report += "a file: " + outcome(Journal::entries(file.get(), 12)) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "empty: 0\n12 at 12: ok 12\n13 at 12: held\n13 at 48: 1\na file: unavailable\n");
}

TEST(JournalStorage, DirectoriesAndNamesAreCheckedAgainstWhatWasOpened)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        std::string report;
        for (const mode_t mode : {0700, 0750, 0701, 01700, 02700}) {
            // to_string writes the mode in decimal, so 0700 appears as mode448 and 02700 as
            // mode1472 in the expected text. Only exactly 0700 passes; a group or other bit, the
            // sticky bit and the set-group-ID bit are each refused.
            const std::string name = "mode" + std::to_string(mode);
            const UniqueFd dir = makeFolder(name);
            ::fchmod(dir.get(), mode);
            report += name + ": " + outcome(Journal::directoryIdentity(dir.get())) + "\n";
        }
        const UniqueFd home(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd kept = makeFolder("kept");
        // Taken from the open descriptor, so it stays tied to this directory whatever happens to
        // the name later.
        const auto identity = Journal::directoryIdentity(kept.get()).value();
        report += "same: " + outcome(Journal::verifyPath(home.get(), "kept", identity)) + "\n";
        ::renameat(home.get(), "kept", home.get(), "moved");
        ::mkdirat(home.get(), "kept", 0700);
        // The new directory has the same name and mode as the old one; it is refused because it is
        // another directory.
        report += "replaced: " + outcome(Journal::verifyPath(home.get(), "kept", identity)) + "\n";
        ::unlinkat(home.get(), "kept", AT_REMOVEDIR);
        ::symlinkat("moved", home.get(), "kept");
        // The link leads to the very directory the identity was taken from, and is refused all the
        // same: the name itself must be the directory.
        report += "a link to it: " + outcome(Journal::verifyPath(home.get(), "kept", identity)) + "\n";
        // Unlike a missing record, which reads as "nothing", a missing directory is a refusal.
        report += "missing: " + outcome(Journal::verifyPath(home.get(), "absent", identity)) + "\n";
        writeFile(home.get(), "plain", "");
        const UniqueFd file(::openat(home.get(), "plain", O_RDONLY | O_CLOEXEC));
        report += "a file: " + outcome(Journal::directoryIdentity(file.get())) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "mode448: ok\nmode488: unsafeStorage\nmode449: unsafeStorage\nmode960: unsafeStorage\n"
              "mode1472: unsafeStorage\nsame: ok\nreplaced: unsafeStorage\na link to it: unsafeStorage\n"
              "missing: unsafeStorage\na file: unsafeStorage\n");
}

// An ordinary rename would silently replace the target. Here the trees after the call show that a
// refused rename leaves source and target as they were.
TEST(JournalStorage, TheExclusiveRenameNeverReplaces)
{
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        const UniqueFd from = makeFolder("from");
        const UniqueFd to = makeFolder("to");
        writeFile(from.get(), "a", "{\"a\":1}");
        writeFile(from.get(), "b", "{\"b\":2}");
        writeFile(to.get(), "taken", "{\"t\":3}");
        std::string report = "onto a name in use: " + outcome(Journal::renameExclusive(from.get(), "a", to.get(), "taken"));
        // The trees are read in a statement of their own, so they show the state after the rename.
        report += " " + treeOf(from.get()) + " " + treeOf(to.get()) + "\n";
        report += "onto a free name: " + outcome(Journal::renameExclusive(from.get(), "b", to.get(), "free"));
        report += " " + treeOf(from.get()) + " " + treeOf(to.get()) + "\n";
        // "b" was moved away by the rename before, so the source name is free by now.
        report
            += "from a missing name: " + outcome(Journal::renameExclusive(from.get(), "b", to.get(), "other")) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "onto a name in use: unavailable a={\"a\":1};b={\"b\":2}; taken={\"t\":3};\n"
              "onto a free name: ok a={\"a\":1}; free={\"b\":2};taken={\"t\":3};\n"
              "from a missing name: unavailable\n");
}

TEST(JournalStorage, DigestText)
{
    // The published SHA-256 example for "abc", which pins the algorithm as well as the lowercase
    // hex form.
    EXPECT_EQ(Journal::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string good = Journal::digest("");
    // Each bad text breaks one rule: 63 characters, 65 characters, an uppercase letter, a letter
    // that is not hex, and no text at all. The two with a wrong letter keep the length of 64, so
    // length alone cannot reject them.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {good, true},
        {std::string(64, '0'), true},
        {good.substr(0, 63), false},
        {good + "0", false},
        {good.substr(0, 63) + "A", false},
        {good.substr(0, 63) + "g", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Journal::validDigest(c.text), c.valid) << c.text;
}

} // namespace journal_storage_test
} // namespace pelorin
