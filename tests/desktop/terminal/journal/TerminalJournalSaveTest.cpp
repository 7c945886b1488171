/*
 * Runs TerminalJournal against a real folder to check what saving, loading and archiving leave on
 * disk, both when they succeed and when a step fails. A shared fixture supplies a private storage
 * folder, a stopped clock and fresh journals over a chosen file system. Races and failures come
 * from HookedFileSystem, whose callback runs before a system call: it can change the file as
 * another process would and return 0 to let the call go on, or return an errno value to refuse it.
 * The tests then inspect names, modes and bytes directly, so they do not depend on the journal's
 * own account.
 */
#include "JournalTestSupport.h"

#include "base/PosixFileSystem.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>

namespace pelorin {
namespace {

using namespace journaltest;
using Kind = TerminalJournalFailure::Kind;

// A wall clock that stands still at the given time.
class StoppedWallClock final : public WallClock {
public:
    explicit StoppedWallClock(time_point at) : at_(at) {}
    time_point now() const override { return at_; }
    // Answers cancelled at once instead of waiting for a time that a stopped clock would never
    // reach.
    QCoro::Task<Slept> sleepUntil(time_point, CancellationToken) override { co_return Slept::cancelled; }

private:
    // Never changes after construction, so two archives made in one test fall into the same second
    // and must compete for a name.
    time_point at_;
};

// The storage folder is made in the constructor, so tests that need a missing folder use another
// path under scratch.
class TerminalJournalOnDisk : public ::testing::Test {
protected:
    TerminalJournalOnDisk() { makeFolder(folder()); }

    std::string folder() const { return scratch / "Terminal"; }
    std::string file() const { return scratch / "Terminal/workspace.json"; }
    // Gives a new journal on each call, so a check through it rests on the disk and not on what an
    // earlier journal may remember. Journals built directly from a path in these tests do not get
    // the stopped clock.
    TerminalJournal journalOver(FileSystem& fs = PosixFileSystem::instance()) const
    {
        return TerminalJournal(QString::fromStdString(folder()), fs, TerminalJournal::realUserID, clock);
    }

    Scratch scratch;
    // 2026-12-17 15:04:05 UTC
    StoppedWallClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'797'519'845))};
};

TEST_F(TerminalJournalOnDisk, TheFirstSaveMakesEveryMissingFolderPrivateAndAPrivateFile)
{
    TerminalJournal journal(QString::fromStdString(scratch / "share/desk/Terminal"));
    ASSERT_EQ(outcomeOf(journal.load()), TerminalJournalOutcome::absent());
    // The one name listed is the fixture's own folder; "share" must not appear until the save.
    EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{"Terminal"}) << "a load creates nothing";

    const TerminalWorkspaceRecord workspace = sampleWorkspace();
    ASSERT_EQ(journal.save(workspace), std::nullopt);

    // The save creates three levels here, and the parents have to be as private as the storage
    // folder itself.
    EXPECT_EQ(modeOf(scratch / "share"), 0700u);
    EXPECT_EQ(modeOf(scratch / "share/desk"), 0700u);
    EXPECT_EQ(modeOf(scratch / "share/desk/Terminal"), 0700u);
    EXPECT_EQ(modeOf(scratch / "share/desk/Terminal/workspace.json"), 0600u);
    EXPECT_EQ(namesIn(scratch / "share/desk/Terminal"), std::vector<std::string>{"workspace.json"});
    // Compared byte for byte, so encoding the same record twice has to give the same text.
    EXPECT_EQ(contentsOf(scratch / "share/desk/Terminal/workspace.json"), encoded(workspace));
    EXPECT_EQ(outcomeOf(journal.load()), TerminalJournalOutcome::loaded(workspace));
}

TEST_F(TerminalJournalOnDisk, ASaveReplacesTheWholeFileAndLeavesNothingElse)
{
    TerminalJournal journal = journalOver();
    ASSERT_EQ(journal.save(sampleWorkspace(QStringLiteral("first"))), std::nullopt);
    const TerminalWorkspaceRecord second = sampleWorkspace(QStringLiteral("second"));
    ASSERT_EQ(journal.save(second), std::nullopt);

    EXPECT_EQ(outcomeOf(journal.load()), TerminalJournalOutcome::loaded(second));
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
    EXPECT_EQ(modeOf(file()), 0600u);
}

struct UnreadableCase {
    const char* name;
    std::string content;
    const char* text;
};

// A save first reads what is there and gives back the load's error if it cannot, so a file this
// version does not understand survives until it is archived.
TEST_F(TerminalJournalOnDisk, AnUnreadableFileIsNeverOverwritten)
{
    QString schemaOne = QString::fromStdString(encoded(sampleWorkspace()));
    // Captures just the digit, so the edit below turns a valid schema 2 file into schema 1 and
    // leaves the other fields valid. The version is then the sole reason for the refusal.
    const auto version = QRegularExpression(QStringLiteral("\"schemaVersion\"\\s*:\\s*(2)")).match(schemaOne);
    // Without a match capturedStart would be -1 and the assignment below would index outside the
    // string.
    ASSERT_TRUE(version.hasMatch());
    schemaOne[version.capturedStart(1)] = u'1';
    ASSERT_TRUE(schemaOne.contains(QRegularExpression(QStringLiteral("\"schemaVersion\"\\s*:\\s*1"))))
        << schemaOne.toStdString();
    QByteArray badName = QByteArray::fromStdString(encoded(sampleWorkspace()));
    // replace does nothing when the text is not found, so this case depends on the sample
    // workspace containing that name.
    badName.replace("pel-build-1a2b", "Build;rm");
    const UnreadableCase cases[] = {
        {"empty", "", "The saved terminal workspace is empty."},
        {"old schema", schemaOne.toUtf8().toStdString(),
         "The saved terminal workspace uses schema version 1; this version reads 2."},
        {"bad session name", badName.toStdString(), "A saved terminal session has an invalid name."},
    };
    for (const UnreadableCase& unreadable : cases) {
        SCOPED_TRACE(unreadable.name);
        putFile(file(), unreadable.content);
        TerminalJournal journal = journalOver();
        const TerminalJournalError corrupt = failureOf(Kind::corrupt, unreadable.text);

        EXPECT_EQ(journal.load().error(), corrupt);
        EXPECT_EQ(journal.save(sampleWorkspace()), corrupt);
        EXPECT_EQ(contentsOf(file()), unreadable.content);
        // A refused save leaves no temporary and does not move the file aside by itself; archiving
        // is a separate call.
        EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
    }

    // The closing brace is missing. The decoder's own detail follows the fixed opening of the
    // message, so only that opening is compared.
    putFile(file(), "{\"schemaVersion\": 2");
    TerminalJournal journal = journalOver();
    const auto loaded = journal.load();
    ASSERT_FALSE(loaded);
    const auto& failure = std::get<TerminalJournalFailure>(loaded.error());
    EXPECT_EQ(failure.kind, Kind::corrupt);
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("The saved terminal workspace could not be decoded: ")))
        << failure.text.toStdString();
    EXPECT_EQ(journal.save(sampleWorkspace()), loaded.error());
    EXPECT_EQ(contentsOf(file()), "{\"schemaVersion\": 2");
}

TEST_F(TerminalJournalOnDisk, ARewriteBetweenTheReadAndTheReplaceIsRefused)
{
    TerminalJournal plain = journalOver();
    ASSERT_EQ(plain.save(sampleWorkspace(QStringLiteral("mine"))), std::nullopt);
    // Has to be a valid workspace: the first round leaves it in the file, and the second round's
    // save must read it successfully before it reaches the write.
    const std::string theirs = encoded(sampleWorkspace(QStringLiteral("theirs")));

    // Another process swaps in its own version while the temporary is being written, and once
    // more in place, keeping the inode: both are caught.
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
        HookedFileSystem hooked(PosixFileSystem::instance());
        bool swapped = false;
        hooked.before = [&](const std::string& op, const std::string&, int) {
            // exchange returns the old flag, so the swap happens before the first write and later
            // writes pass untouched. The operation is tested first, which keeps other calls from
            // using up the flag.
            if (op == "write" && !std::exchange(swapped, true)) {
                if (inPlace) {
                    // The unnamed stream closes at the end of the statement, so the bytes are in
                    // the file before the journal's write proceeds. In this round the file already
                    // held the same bytes: inode, size and content stay equal, and the rewrite
                    // shows in the file's times.
                    std::ofstream(file(), std::ios::binary | std::ios::trunc) << theirs;
                } else {
                    // Written beside the journal and renamed over it, which gives the path another
                    // inode. The rename also uses up the extra name, so the later listing holds
                    // one entry.
                    putFile(scratch / "Terminal/theirs", theirs);
                    std::filesystem::rename(scratch / "Terminal/theirs", file());
                }
            }
            return 0;
        };
        TerminalJournal journal = journalOver(hooked);

        EXPECT_EQ(journal.save(sampleWorkspace(QStringLiteral("again"))),
                  failureOf(Kind::insecure, "The terminal journal file changed while a save was prepared."));
        EXPECT_EQ(contentsOf(file()), theirs);
        EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"}) << "the temporary is removed";
    }
}

TEST_F(TerminalJournalOnDisk, AFileThatAppearsDuringAFirstSaveIsKept)
{
    HookedFileSystem hooked(PosixFileSystem::instance());
    bool appeared = false;
    hooked.before = [&](const std::string& op, const std::string&, int) {
        if (op == "write" && !std::exchange(appeared, true)) {
            // This content is no workspace, yet the save reports an insecure change and not a
            // corrupt file: what appears at a path that was empty is refused without being
            // decoded.
            putFile(file(), "theirs");
        }
        return 0;
    };
    TerminalJournal journal = journalOver(hooked);

    EXPECT_EQ(journal.save(sampleWorkspace()),
              failureOf(Kind::insecure, "The terminal journal path changed while a save was prepared."));
    EXPECT_EQ(contentsOf(file()), "theirs");
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
}

TEST_F(TerminalJournalOnDisk, AFileChangedWhileBeingOpenedOrReadIsRefused)
{
    TerminalJournal plain = journalOver();
    ASSERT_EQ(plain.save(sampleWorkspace()), std::nullopt);
    // Kept to restore the file after each race, since the added byte would otherwise carry over
    // into the next round.
    const std::string original = *contentsOf(file());

    struct Race {
        const char* name;
        const char* op;  // the call before which the file is replaced
        const char* text;
    };
    const Race races[] = {
        {"between inspection and open", "open", "The terminal journal file changed while it was being opened."},
        {"while reading", "read", "The terminal journal file changed while it was being read."},
    };
    for (const Race& race : races) {
        SCOPED_TRACE(race.name);
        HookedFileSystem hooked(PosixFileSystem::instance());
        bool changed = false;
        hooked.before = [&](const std::string& op, const std::string& path, int) {
            // Opens are matched by path as well, because folders are opened too on the way to the
            // file. A read needs no such filter; the first one triggers the change.
            if (op == race.op && (op != "open" || path == file()) && !std::exchange(changed, true)) {
                // Appended in place: same inode, another size.
                std::ofstream(file(), std::ios::binary | std::ios::app) << " ";
            }
            return 0;
        };
        TerminalJournal journal = journalOver(hooked);
        EXPECT_EQ(journal.load().error(), failureOf(Kind::insecure, race.text));
        putFile(file(), original);
    }
}

TEST_F(TerminalJournalOnDisk, FailuresWhileWritingKeepTheOldFileAndRemoveTheTemporary)
{
    struct Step {
        const char* op;
        // Zero for the other calls, which makes the flag test true for them: any value masked with
        // 0 equals 0.
        int flags;  // for "open": the flags that mark the call
        std::string text;
    };
    const Step steps[] = {
        {"open", O_CREAT, "The terminal workspace could not be written (temporary file)."},
        {"write", 0, "The terminal workspace could not be flushed to disk: Input/output error."},
        {"rename", 0, "The terminal workspace could not be replaced: Input/output error."},
    };
    const TerminalWorkspaceRecord old = sampleWorkspace(QStringLiteral("old"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.op);
        // Every round starts from a good save through the plain file system, so the bytes kept
        // below are those a failed save must leave alone.
        ASSERT_EQ(journalOver().save(old), std::nullopt);
        const std::string before = *contentsOf(file());
        HookedFileSystem hooked(PosixFileSystem::instance());
        hooked.before = [&](const std::string& op, const std::string&, int flags) {
            // For "open" just the calls with O_CREAT fail, which hits the creation of the
            // temporary while the opens that inspect folders and the existing file go through.
            // Matching calls fail each time, not only the first.
            return op == step.op && (flags & step.flags) == step.flags ? EIO : 0;
        };
        TerminalJournal journal = journalOver(hooked);

        EXPECT_EQ(journal.save(sampleWorkspace(QStringLiteral("new"))),
                  failureOf(Kind::unavailable, step.text.c_str()));
        EXPECT_EQ(contentsOf(file()), before);
        EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
    }
}

TEST_F(TerminalJournalOnDisk, AFailedFolderFlushAfterTheReplaceIsReportedWithTheNewFileInPlace)
{
    ASSERT_EQ(journalOver().save(sampleWorkspace(QStringLiteral("old"))), std::nullopt);
    int syncs = 0;
    HookedFileSystem hooked(PosixFileSystem::instance());
    hooked.before = [&](const std::string& op, const std::string&, int) {
        // The temporary's flush first, then the folder's.
        return op == "fsync" && ++syncs == 2 ? EIO : 0;
    };
    const TerminalWorkspaceRecord fresh = sampleWorkspace(QStringLiteral("new"));

    // An unavailable error from a save does not prove that the old file is still there. By this
    // step the rename is done, so the new workspace is what the next load finds.
    EXPECT_EQ(journalOver(hooked).save(fresh),
              failureOf(Kind::unavailable, "The terminal storage directory could not be synced to disk: "
                                           "Input/output error."));
    EXPECT_EQ(outcomeOf(journalOver().load()), TerminalJournalOutcome::loaded(fresh));
}

TEST_F(TerminalJournalOnDisk, ArchivingMovesTheFileAsideUnderAStampedName)
{
    // Archiving does not need the content to decode; it moves whatever passes the custody checks.
    putFile(file(), "not json");
    TerminalJournal journal = journalOver();

    const auto first = journal.archiveUnreadableJournal();
    ASSERT_TRUE(first);
    // The stamp is the stopped clock's time in UTC, 2026-12-17 15:04:05, written as
    // 20261217-150405.
    EXPECT_EQ(*first, QString::fromStdString(scratch / "Terminal/workspace.json.unreadable-20261217-150405"));
    EXPECT_EQ(contentsOf(first->toStdString()), "not json");
    EXPECT_EQ(outcomeOf(journal.load()), TerminalJournalOutcome::absent());

    // The same second again: eight upper-case hex digits of a fresh id keep the first archive.
    putFile(file(), "also not json");
    const auto second = journal.archiveUnreadableJournal();
    ASSERT_TRUE(second);
    const QString prefix = QString::fromStdString(scratch / "Terminal/workspace.json.unreadable-20261217-150405-");
    ASSERT_TRUE(second->startsWith(prefix)) << second->toStdString();
    const QString suffix = second->mid(prefix.size());
    EXPECT_EQ(suffix.size(), 8);
    EXPECT_TRUE(std::ranges::all_of(suffix, [](QChar c) { return c.isDigit() || (c >= u'A' && c <= u'F'); }))
        << suffix.toStdString();
    EXPECT_EQ(contentsOf(first->toStdString()), "not json");
    EXPECT_EQ(contentsOf(second->toStdString()), "also not json");
    EXPECT_EQ(outcomeOf(journal.load()), TerminalJournalOutcome::absent());

    // Then the first save starts a new file beside the archives.
    ASSERT_EQ(journal.save(sampleWorkspace()), std::nullopt);
    // Two archives and the new workspace.json.
    EXPECT_EQ(namesIn(folder()).size(), 3u);
}

TEST_F(TerminalJournalOnDisk, ArchivingNeedsAFileThatPassesCustody)
{
    // The same error serves for a missing file in an existing folder and for a missing folder, and
    // archiving must not create that folder.
    const TerminalJournalError noFile = failureOf(
        Kind::unavailable, "There is no saved terminal workspace file to move aside; it may already have been removed.");
    EXPECT_EQ(journalOver().archiveUnreadableJournal().error(), noFile);
    TerminalJournal elsewhere(QString::fromStdString(scratch / "missing/Terminal"));
    EXPECT_EQ(elsewhere.archiveUnreadableJournal().error(), noFile);
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));

    // The content is irrelevant here: 0644 alone stops the move, and the file keeps its name.
    putFile(file(), "x", 0644);
    EXPECT_EQ(journalOver().archiveUnreadableJournal().error(),
              failureOf(Kind::insecure, "The terminal journal file is readable or writable by other users."));
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
}

TEST_F(TerminalJournalOnDisk, RefusedSystemCallsGiveTheirOwnSentences)
{
    ASSERT_EQ(journalOver().save(sampleWorkspace()), std::nullopt);
    struct Refusal {
        const char* op;
        const char* path;  // empty: the first such call, whatever its path
        bool saving;       // a save into a folder that is not there yet; else a load
        TerminalJournalError expected;
    };
    // The same EIO gives different kinds depending on the call. Failing to inspect the folder or
    // file, or to open the file without following links, counts as insecure; failing to open the
    // root, read the content or create a folder counts as unavailable. The read message ends
    // without a full stop, unlike the others.
    const Refusal refusals[] = {
        {"open", "/", false,
         failureOf(Kind::unavailable, "The filesystem root could not be opened while validating terminal storage.")},
        {"fstat", "", false, failureOf(Kind::insecure, "The terminal storage directory could not be inspected.")},
        {"fstatat", "", false, failureOf(Kind::insecure, "The terminal journal file could not be inspected.")},
        {"open", "workspace.json", false,
         failureOf(Kind::insecure, "The terminal journal file could not be opened without following links.")},
        {"read", "", false,
         failureOf(Kind::unavailable, "The saved terminal workspace could not be read: Input/output error")},
        {"mkdir", "", true, failureOf(Kind::unavailable, "The terminal storage directory could not be created.")},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.op) + " " + refusal.path);
        HookedFileSystem hooked(PosixFileSystem::instance());
        bool refused = false;
        hooked.before = [&](const std::string& op, const std::string& path, int) {
            const std::string wanted = refusal.path;
            // A name such as "workspace.json" matches both as a bare name and at the end of a
            // longer path, so the case holds whichever form the journal passes. The root is
            // compared exactly.
            const bool matches = op == refusal.op && (wanted.empty() || path == wanted ||
                                                      (wanted != "/" && path.ends_with("/" + wanted)));
            // Only the first match is refused, so the expected sentence belongs to that one call
            // and not to later calls failing as well.
            return matches && !std::exchange(refused, true) ? EIO : 0;
        };
        if (refusal.saving) {
            // Neither level of this path exists, so the save has to call mkdir; the fixture's own
            // folder would never reach it.
            TerminalJournal journal(QString::fromStdString(scratch / "new/Terminal"), hooked);
            EXPECT_EQ(journal.save(sampleWorkspace()), refusal.expected);
            EXPECT_FALSE(std::filesystem::exists(scratch / "new/Terminal"));
        } else {
            EXPECT_EQ(journalOver(hooked).load().error(), refusal.expected);
        }
    }
}

TEST_F(TerminalJournalOnDisk, AWorkspaceThatCannotBeEncodedWritesNothing)
{
    ASSERT_EQ(journalOver().save(sampleWorkspace(QStringLiteral("kept"))), std::nullopt);
    const std::string before = *contentsOf(file());
    TerminalWorkspaceRecord broken = sampleWorkspace();
    // A default QDateTime is invalid, and this one field is enough to make the encoding fail. That
    // has to happen before the existing file is touched.
    broken.sessions.front().createdAt = QDateTime();

    const auto failed = journalOver().save(broken);
    ASSERT_TRUE(failed);
    const auto& failure = std::get<TerminalJournalFailure>(*failed);
    EXPECT_EQ(failure.kind, Kind::unavailable);
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("The terminal workspace could not be encoded: ")))
        << failure.text.toStdString();
    EXPECT_EQ(contentsOf(file()), before);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});
}

TEST_F(TerminalJournalOnDisk, AFailedMoveAsideKeepsTheFileAndAFailedFlushAfterItIsIgnored)
{
    putFile(file(), "not json");
    HookedFileSystem hooked(PosixFileSystem::instance());
    std::string failing = "rename";
    // Captures failing by reference, so assigning another name below switches the refused call
    // without building a new file system.
    hooked.before = [&](const std::string& op, const std::string&, int) { return op == failing ? EIO : 0; };

    EXPECT_EQ(journalOver(hooked).archiveUnreadableJournal().error(),
              failureOf(Kind::unavailable, "The unreadable terminal workspace could not be moved aside: "
                                           "Input/output error."));
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"workspace.json"});

    // The rename has already happened when the flush fails, so the archive still returns its new
    // path. This differs from a save, which reports a failed folder flush as an error.
    failing = "fsync";
    const auto moved = journalOver(hooked).archiveUnreadableJournal();
    ASSERT_TRUE(moved);
    EXPECT_EQ(contentsOf(moved->toStdString()), "not json");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(TerminalJournalSyncTest, FlushingAFolderNeedsAFolderThatOpens)
{
    const Scratch scratch;
    auto& fs = PosixFileSystem::instance();
    EXPECT_EQ(TerminalJournal::syncDirectoryContents(fs, QString::fromStdString(scratch.path())), std::nullopt);
    // A folder that cannot be opened is an error and not a silent success, so a caller can tell
    // that nothing was flushed.
    EXPECT_EQ(TerminalJournal::syncDirectoryContents(fs, QString::fromStdString(scratch / "none")),
              TerminalJournalFailure::unavailable(
                  QStringLiteral("The terminal storage directory could not be opened for sync.")));
}

TEST(TerminalJournalErrorTest, EitherKindOfErrorDescribesItself)
{
    EXPECT_EQ(describe(TerminalJournalFailure::corrupt(QStringLiteral("Broken."))), QStringLiteral("Broken."));
    // The second alternative of the error has no kind, just text, and describe has to accept it as
    // well as a TerminalJournalFailure.
    EXPECT_EQ(describe(TerminalJournalOtherError{QStringLiteral("Disk gone.")}), QStringLiteral("Disk gone."));
}

} // namespace
} // namespace pelorin
