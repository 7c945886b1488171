/*
 * Checks that saving, reading and setting aside a document keeps either the old version or the
 * whole new one, whatever step fails. The first fixture runs AtomicFile over an in-memory file
 * system that records its calls, fails a chosen one and can simulate a crash; the second runs it
 * on the real disk, for links, pipes, modes and the umask. A test prepares the folder first, since
 * a write or a setting aside takes the prepared folder, and then acts and looks at the returned
 * error, the content and the names left in the folder. In the crash tests an armed fault point
 * throws out of the operation, and the crash that follows drops what was not yet flushed.
 */
#include "base/AtomicFile.h"
#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "base/PosixFileSystem.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace pelorin {
namespace {

using Call = InMemoryFileSystem::Call;
using Code = FileError::Code;
using Publish = AtomicFile::Publish;

// Keeps the operation names in call order, so a whole sequence can be compared at once without
// fixing temporary paths, flags or modes.
std::vector<std::string> opsOf(const std::vector<Call>& calls)
{
    std::vector<std::string> ops;
    for (const Call& call : calls)
        ops.push_back(call.op);
    return ops;
}

// ---- against the in-memory file system ----------------------------------------------------------

class AtomicFileOnMemoryTest : public ::testing::Test {
protected:
    static constexpr const char* folderPath = "/home/owner/.local/share/VantraDesktop";
    static constexpr const char* docPath = "/home/owner/.local/share/VantraDesktop/doc.json";

    // Only the fixture's own file system gets the folder here; a test that builds a fresh one has
    // to arrange it itself.
    AtomicFileOnMemoryTest() { fs.putFolder(folderPath); }

    // Prepares the folder again on each call. A test that compares the full list of calls
    // therefore takes the folder first and clears the calls before it writes.
    AtomicFile::Folder folder() { return std::move(AtomicFile::preparePrivateFolder(fs, folderPath)).value(); }

    // No error means the write succeeded. The folder is prepared as part of each call, so the
    // position of a step in the recorded calls is not fixed here and a test has to search for it.
    std::optional<FileError> write(const std::string& content, Publish publish = Publish::replace)
    {
        return AtomicFile::write(fs, folder(), "doc.json", content, publish);
    }

    InMemoryFileSystem fs;
};

TEST_F(AtomicFileOnMemoryTest, AReplaceCreatesExclusivelyWritesSyncsRenamesAndSyncsTheFolder)
{
    const AtomicFile::Folder prepared = folder();
    // The indices below count from the write's first call, so what preparing the folder recorded
    // has to go.
    fs.clearCalls();
    ASSERT_EQ(AtomicFile::write(fs, prepared, "doc.json", "{\"a\":1}", Publish::replace), std::nullopt);

    const std::vector<Call> calls = fs.calls();
    // The order is what makes the replace atomic. The first fsync comes before the rename, so the
    // document's name never leads to content that a crash could lose; the second comes after it,
    // because a rename lasts only once the folder is flushed.
    ASSERT_EQ(opsOf(calls),
              (std::vector<std::string>{"open", "fchmod", "write", "fsync", "close", "rename", "fsync"}));
    const std::string temporary = calls[0].path;
    // The rest of the temporary's name is left open, so only its start is compared: rfind from
    // position 0 gives 0 for a match at the very start and npos otherwise. The temporary sits in
    // the document's own folder, since a rename cannot cross file systems.
    EXPECT_EQ(temporary.rfind(std::string(folderPath) + "/.doc.json.", 0), 0u) << temporary;
    // With O_EXCL a name that already exists, even as a link, fails the open, so the content never
    // lands in a file that somebody else put there.
    EXPECT_EQ(calls[0].flags, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    EXPECT_EQ(calls[0].mode, 0600u);
    // The mode given to open is cut down by the umask, so the permissions are set a second time on
    // the open file.
    EXPECT_EQ(calls[1].mode, 0600u);
    EXPECT_EQ(calls[3].path, temporary);  // the content is flushed before it gets the name
    EXPECT_EQ(calls[5], (Call{"rename", temporary, docPath, 0, 0, 0}));
    EXPECT_EQ(calls[6].path, folderPath);  // and the new name is flushed after
    EXPECT_EQ(fs.contents(docPath), "{\"a\":1}");
    EXPECT_EQ(fs.lookUp(docPath)->permissions, 0600u);
}

TEST_F(AtomicFileOnMemoryTest, AnExclusivePublishNeverReplaces)
{
    ASSERT_EQ(write("first", Publish::exclusive), std::nullopt);
    const std::vector<Call> calls = fs.calls();
    // The search runs over the local copy, so the iterator stays valid whatever is recorded later.
    const auto rename = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.op == "rename"; });
    ASSERT_NE(rename, calls.end());
    EXPECT_EQ(rename->flags, 1);  // no-replace

    const auto refused = write("second", Publish::exclusive);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::system);
    EXPECT_EQ(refused->systemError, EEXIST);
    // The refusal comes from the rename itself and not from an earlier look at the name, so there
    // is no gap in which another writer could take the name unnoticed.
    EXPECT_EQ(refused->operation, "rename");
    EXPECT_EQ(fs.contents(docPath), "first");
    EXPECT_EQ(fs.list(folderPath), std::vector<std::string>{"doc.json"});
}

TEST_F(AtomicFileOnMemoryTest, AFailedStepKeepsTheOldVersionAndLeavesNoTemporary)
{
    // The op and its occurrence choose the call that fails, error is the errno it fails with, and
    // expectedOperation is the step the returned error must name.
    struct Case {
        const char* op;
        int occurrence;
        int error;
        std::string expectedOperation;
    };
    // These are the steps up to and including the rename, after any of which the old version must
    // still stand. The fsync here is the first one, the file's; the folder's flush comes after the
    // rename and has a different outcome, tested separately.
    const Case cases[] = {
        {"open", 1, ENOSPC, "open"},   {"fchmod", 1, EPERM, "fchmod"}, {"write", 1, ENOSPC, "write"},
        {"fsync", 1, EIO, "fsync"},    {"close", 1, EIO, "close"},     {"rename", 1, EXDEV, "rename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // A new file system for each case keeps an injected failure or a leftover file from
        // reaching the next one.
        InMemoryFileSystem fresh;
        fresh.putFile(docPath, "old");
        auto prepared = std::move(AtomicFile::preparePrivateFolder(fresh, folderPath)).value();
        // Set once the folder is prepared, so the failure meets the write and not a call made
        // while preparing.
        fresh.failCall(c.op, c.error, c.occurrence);
        const auto failed = AtomicFile::write(fresh, prepared, "doc.json", "new", Publish::replace);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, Code::system);
        EXPECT_EQ(failed->systemError, c.error);
        EXPECT_EQ(failed->operation, c.expectedOperation);
        EXPECT_EQ(failed->action, FileError::Action::writing);
        EXPECT_EQ(fresh.contents(docPath), "old");
        // The listing would show a leftover temporary, so this also checks the cleanup after a
        // failed write, flush, close or rename.
        EXPECT_EQ(fresh.list(folderPath), std::vector<std::string>{"doc.json"});
    }
}

TEST_F(AtomicFileOnMemoryTest, TheCheckBeforePublishingSeesTheFlushedTemporaryAndCanStopTheReplace)
{
    fs.putFile(docPath, "old");
    const AtomicFile::Folder prepared = folder();
    fs.clearCalls();
    std::vector<std::string> seenBefore;
    AtomicFile::WriteOptions options;
    // A fixed name lets the check find the temporary by its path.
    options.temporaryName = ".doc.json-fixed.tmp";
    // Runs inside the write, between closing the temporary and renaming it. A returned error stops
    // the publishing and becomes the result of the write; no error lets the rename go ahead.
    options.beforePublish = [&]() -> std::optional<FileError> {
        seenBefore = opsOf(fs.calls());
        EXPECT_EQ(fs.contents(std::string(folderPath) + "/.doc.json-fixed.tmp"), "new");
        return FileError::refused(Code::fileWriteNoPermission, FileError::Action::writing, docPath, "changed");
    };

    const auto refused = AtomicFile::write(fs, prepared, "doc.json", "new", Publish::replace, options);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::fileWriteNoPermission);
    EXPECT_EQ(refused->detail, "changed");
    EXPECT_EQ(seenBefore, (std::vector<std::string>{"open", "fchmod", "write", "fsync", "close"}));
    EXPECT_EQ(fs.calls().front().path, std::string(folderPath) + "/.doc.json-fixed.tmp");
    EXPECT_EQ(fs.contents(docPath), "old");
    EXPECT_EQ(fs.list(folderPath), std::vector<std::string>{"doc.json"});

    // Passing the check, the same write goes through.
    options.beforePublish = [] { return std::optional<FileError>(); };
    // Reuses the same temporary name, which works only because the refused write removed its file;
    // otherwise the exclusive open would fail with EEXIST.
    ASSERT_EQ(AtomicFile::write(fs, prepared, "doc.json", "new", Publish::replace, options), std::nullopt);
    EXPECT_EQ(fs.contents(docPath), "new");
}

TEST_F(AtomicFileOnMemoryTest, AChosenTemporaryNameThatIsTakenFailsWithoutAnotherTry)
{
    fs.putFile(docPath, "old");
    fs.putFile(std::string(folderPath) + "/.doc.json-fixed.tmp", "someone else's");
    AtomicFile::WriteOptions options;
    options.temporaryName = ".doc.json-fixed.tmp";

    const auto failed = AtomicFile::write(fs, folder(), "doc.json", "new", Publish::replace, options);
    ASSERT_TRUE(failed);
    // A chosen name leaves no other to try, so the EEXIST of the open is returned as it is.
    EXPECT_EQ(failed->operation, "open");
    EXPECT_EQ(failed->systemError, EEXIST);
    EXPECT_EQ(fs.contents(docPath), "old");
    // Cleaning up must not touch a temporary that this write did not create.
    EXPECT_EQ(fs.contents(std::string(folderPath) + "/.doc.json-fixed.tmp"), "someone else's");
}

TEST_F(AtomicFileOnMemoryTest, AFailedFolderFlushIsReportedWithTheNewVersionInPlace)
{
    fs.putFile(docPath, "old");
    const AtomicFile::Folder prepared = folder();
    fs.failCall("fsync", EIO, 2);  // the file's flush passes, the folder's fails
    const auto failed = AtomicFile::write(fs, prepared, "doc.json", "new", Publish::replace);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->operation, "fsync");
    // Both flushes report the same operation, so the path is what tells the folder's failure from
    // the file's.
    EXPECT_EQ(failed->path, folderPath);
    // There is no way back after the rename. An error that names the folder's flush therefore does
    // not mean that the old version is still in place.
    EXPECT_EQ(fs.contents(docPath), "new");
}

TEST_F(AtomicFileOnMemoryTest, AfterASuccessfulWriteTheNewVersionSurvivesACrash)
{
    fs.putFile(docPath, "old");
    ASSERT_EQ(write(std::string(100000, 'n')), std::nullopt);
    // Drops whatever was not flushed, so the checks below hold only if the content, its mode and
    // the new name were all flushed before the write returned.
    fs.crash();
    EXPECT_EQ(fs.contents(docPath), std::string(100000, 'n'));
    EXPECT_EQ(fs.lookUp(docPath)->permissions, 0600u);
}

TEST_F(AtomicFileOnMemoryTest, ACrashAtAnyStepLeavesTheOldVersionOrTheWholeNewOne)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    fs.putFile(docPath, "old");
    ASSERT_EQ(write("new"), std::nullopt);
    // The unarmed run above collects the names of the points it passes, and the loop below crashes
    // at each of them. Comparing the list makes a point that is added or renamed show up here.
    const std::vector<std::string> points = FaultPoints::reached();
    ASSERT_EQ(points, (std::vector<std::string>{"atomic.temporary-created", "atomic.written", "atomic.synced",
                                                "atomic.renamed", "atomic.folder-synced"}));

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        FaultPoints::reset();
        InMemoryFileSystem fresh;
        fresh.putFile(docPath, "old");
        auto prepared = std::move(AtomicFile::preparePrivateFolder(fresh, folderPath)).value();
        FaultPoints::arm(point);
        // The throw leaves the write at the armed point. At "atomic.renamed", for example, the new
        // name is in place but not flushed, so the crash below brings back "old".
        EXPECT_THROW(AtomicFile::write(fresh, prepared, "doc.json", "new", Publish::replace), SimulatedCrash);
        fresh.crash();
        // Until the folder is flushed the rename itself may be lost; after, the new version stays.
        EXPECT_EQ(fresh.contents(docPath), point == "atomic.folder-synced" ? "new" : "old");
        EXPECT_EQ(fresh.list(folderPath), std::vector<std::string>{"doc.json"});
    }
}

TEST_F(AtomicFileOnMemoryTest, MissingFoldersAreMadePrivateAndSurviveACrash)
{
    InMemoryFileSystem fresh;
    // Only the owner's home exists, so three levels have to be made, and each is checked for 0700
    // rather than the last alone.
    fresh.putFolder("/home/owner");
    ASSERT_TRUE(AtomicFile::preparePrivateFolder(fresh, folderPath));
    for (const char* path : {"/home/owner/.local", "/home/owner/.local/share", folderPath})
        EXPECT_EQ(fresh.lookUp(path)->permissions, 0700u) << path;
    fresh.crash();
    // The last folder can be found only if every level above it survived as well, so this one
    // lookup covers the flush of each new name.
    EXPECT_EQ(fresh.lookUp(folderPath)->kind, FileStatus::Kind::directory);
}

TEST_F(AtomicFileOnMemoryTest, ALargeFileIsRefusedBeforeAnyOfItIsRead)
{
    // One byte over the limit of 16 passed below.
    fs.putFile(docPath, std::string(17, 'x'));
    fs.clearCalls();
    const auto read = AtomicFile::read(fs, docPath, 16);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, Code::fileReadCorruptFile);
    // No read appears between fstat and close: the size alone decides, and the file is closed on
    // the refusal too.
    EXPECT_EQ(opsOf(fs.calls()), (std::vector<std::string>{"open", "fstat", "close"}));
    EXPECT_EQ(fs.calls()[0].flags & O_NOFOLLOW, O_NOFOLLOW);
}

TEST_F(AtomicFileOnMemoryTest, SettingAsideSurvivesACrashOnlyOnceTheFolderIsFlushed)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    // The two points lie on either side of the folder's flush. A crash at the first loses the
    // rename and the document keeps its name; a crash at the second keeps the new name. In both
    // cases the file is there under exactly one name.
    for (const char* point : {"set-aside.renamed", "set-aside.folder-synced"}) {
        SCOPED_TRACE(point);
        FaultPoints::reset();
        InMemoryFileSystem fresh;
        fresh.putFile(docPath, "unreadable");
        auto prepared = std::move(AtomicFile::preparePrivateFolder(fresh, folderPath)).value();
        FaultPoints::arm(point);
        EXPECT_THROW((void)AtomicFile::setAside(fresh, prepared, "doc.json", "unreadable"), SimulatedCrash);
        fresh.crash();
        EXPECT_EQ(fresh.list(folderPath), std::vector<std::string>{std::string(point) == "set-aside.renamed"
                                                                        ? "doc.json"
                                                                        : "doc.json.unreadable"});
    }
}

// ---- against the real file system ---------------------------------------------------------------

class AtomicFileOnDiskTest : public ::testing::Test {
protected:
    FileSystem& fs = PosixFileSystem::instance();
    // A new folder for each test, since the fixture is built anew each time. The tests that run
    // through a table make a further one for each case.
    test::ScratchFolder scratch;
};

TEST_F(AtomicFileOnDiskTest, PreparingTheFolder)
{
    // Without a refused code the folder must be accepted and end as 0700. A systemError of 0 marks
    // a refusal by AtomicFile's own rule, anything else the errno of a failed call.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> arrange;
        std::optional<Code> refused;
        int systemError;
    };
    const Case cases[] = {
        {"missing, with missing parents", [](const std::string&) {}, std::nullopt, 0},
        {"existing with 0755", [](const std::string& f) { std::filesystem::create_directories(f), ::chmod(f.c_str(), 0755); },
         std::nullopt, 0},
        {"a link to a folder",
         [](const std::string& f) {
             std::filesystem::create_directories(f + ".real");
             std::filesystem::create_directories(std::filesystem::path(f).parent_path());
             std::filesystem::create_directory_symlink(f + ".real", f);
         },
         Code::fileWriteNoPermission, 0},
        {"a regular file",
         [](const std::string& f) {
             std::filesystem::create_directories(std::filesystem::path(f).parent_path());
             test::writeFile(f, "x");
         },
         Code::system, EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchFolder root;
        const std::string folder = root / "a/b/VantraDesktop";
        c.arrange(folder);
        const auto prepared = AtomicFile::preparePrivateFolder(fs, folder);
        if (!c.refused) {
            ASSERT_TRUE(prepared) << prepared.error().description();
            EXPECT_EQ(test::modeOf(folder), 0700u);
            continue;
        }
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error().code, *c.refused);
        EXPECT_EQ(prepared.error().systemError, c.systemError);
        // Only the case with the link makes this folder. It must still be empty, which shows that
        // nothing was created through the link.
        if (std::filesystem::exists(folder + ".real")) {
            EXPECT_TRUE(std::filesystem::is_empty(folder + ".real"));
        }
    }
    // The parents that had to be made are private as well, not just the folder asked for.
    const test::ScratchFolder root;
    ASSERT_TRUE(AtomicFile::preparePrivateFolder(fs, root / "x/y/z"));
    EXPECT_EQ(test::modeOf(root / "x"), 0700u);
    EXPECT_EQ(test::modeOf(root / "x/y"), 0700u);
}

TEST_F(AtomicFileOnDiskTest, Reading)
{
    // An absent document is a successful answer without content, not an error. When corrupt is
    // set, the content is not compared.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        std::optional<std::string> content;  // none: nothing there
        bool corrupt;
    };
    constexpr std::uint64_t limit = 16;
    // A link to nothing counts as absent, while a link to a file is refused even though its target
    // would fit. The pipe must be refused without waiting: a plain open of a pipe for reading
    // blocks until a writer comes, which would hang the test.
    const Case cases[] = {
        {"nothing there", [](const std::string&) {}, std::nullopt, false},
        {"a link to nothing", [](const std::string& p) { ::symlink("missing", p.c_str()); }, std::nullopt, false},
        {"a file of exactly the limit", [](const std::string& p) { test::writeFile(p, std::string(limit, 'x')); },
         std::string(limit, 'x'), false},
        {"an empty file", [](const std::string& p) { test::writeFile(p, ""); }, std::string(), false},
        {"a file one byte over the limit",
         [](const std::string& p) { test::writeFile(p, std::string(limit + 1, 'x')); }, std::nullopt, true},
        {"a link to a file",
         [](const std::string& p) {
             test::writeFile(p + ".target", "{}");
             ::symlink((p + ".target").c_str(), p.c_str());
         },
         std::nullopt, true},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, std::nullopt, true},
        {"a named pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchFolder root;
        const std::string path = root / "doc.json";
        c.arrange(path);
        const auto read = AtomicFile::read(fs, path, limit);
        // The same into the caller's storage, which held something else before: it ends holding
        // the content alone.
        std::string storage = "stale bytes, longer than any content";
        // The callback is given the size, fits the string to it and hands back its buffer. The old
        // text is longer than the limit of 16, so a string that was not shortened would fail the
        // comparison below.
        const auto size = AtomicFile::readInto(fs, path, limit, [&](std::size_t n) {
            storage.resize(n);
            return storage.data();
        });
        if (c.corrupt) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().code, Code::fileReadCorruptFile);
            ASSERT_FALSE(size);
            EXPECT_EQ(size.error().code, Code::fileReadCorruptFile);
            continue;
        }
        ASSERT_TRUE(read) << read.error().description();
        EXPECT_EQ(*read, c.content);
        ASSERT_TRUE(size) << size.error().description();
        // The outer value says that the read succeeded, the inner one whether a document was
        // there; an empty file has an inner value of 0, an absent one has none.
        ASSERT_EQ(size->has_value(), c.content.has_value());
        if (c.content) {
            EXPECT_EQ(**size, c.content->size());
            EXPECT_EQ(storage, *c.content);
        }
    }
}

TEST_F(AtomicFileOnDiskTest, ANewVersionIs0600WhateverTheUmaskAndTheOldMode)
{
    test::writeFile(scratch / "doc.json", "old", 0644);
    // This mask would cut the 0600 of the open down to 0400, so the final mode comes out right
    // only if it is set explicitly. The old file's 0644 must not carry over either.
    const mode_t saved = ::umask(0277);
    const auto folder = AtomicFile::preparePrivateFolder(fs, scratch.path());
    const auto failed = AtomicFile::write(fs, *folder, "doc.json", "new", Publish::replace);
    ::umask(saved);
    // Checked only after the umask is restored: a failed ASSERT returns at once, and the mask
    // belongs to the whole process.
    ASSERT_EQ(failed, std::nullopt);
    EXPECT_EQ(test::readFile(scratch / "doc.json"), "new");
    EXPECT_EQ(test::modeOf(scratch / "doc.json"), 0600u);
}

TEST_F(AtomicFileOnDiskTest, AnExclusivePublishRefusesATakenNameAndCleansUp)
{
    const auto folder = AtomicFile::preparePrivateFolder(fs, scratch.path());
    ASSERT_EQ(AtomicFile::write(fs, *folder, "doc.json", "first", Publish::exclusive), std::nullopt);
    const auto refused = AtomicFile::write(fs, *folder, "doc.json", "second", Publish::exclusive);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->systemError, EEXIST);
    EXPECT_EQ(test::readFile(scratch / "doc.json"), "first");
    // The directory iterator also returns names that begin with a dot, so a leftover temporary
    // would be listed.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"doc.json"});
}

TEST_F(AtomicFileOnDiskTest, SettingAsideNeverReplacesAnEarlierOne)
{
    const auto folder = AtomicFile::preparePrivateFolder(fs, scratch.path());
    test::writeFile(scratch / "doc.json", "first");
    EXPECT_EQ(AtomicFile::setAside(fs, *folder, "doc.json", "unreadable").value(), "doc.json.unreadable");
    // The first setting aside moved the document away, so this creates it anew and the next one
    // finds "doc.json.unreadable" taken. It then moves on to the suffix "-2" and returns the name
    // it used.
    test::writeFile(scratch / "doc.json", "second");
    EXPECT_EQ(AtomicFile::setAside(fs, *folder, "doc.json", "unreadable").value(), "doc.json.unreadable-2");
    EXPECT_EQ(test::readFile(scratch / "doc.json.unreadable"), "first");
    EXPECT_EQ(test::readFile(scratch / "doc.json.unreadable-2"), "second");
    EXPECT_FALSE(std::filesystem::exists(scratch / "doc.json"));

    // Both documents have been moved by now, so there is nothing left to rename and the caller
    // gets ENOENT.
    const auto nothing = AtomicFile::setAside(fs, *folder, "doc.json", "unreadable");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().systemError, ENOENT);
}

TEST(FileErrorTest, DescriptionsNameTheFileAndTheReason)
{
    using Action = FileError::Action;
    // The path is cut to its last part, so "/s/runtime.json" is shown as "runtime.json". An error
    // from errno ends with the system's own text, a refusal has fixed wording for its code, and a
    // detail, where given, follows after a colon.
    const std::pair<FileError, std::string> cases[] = {
        {FileError::fromErrno(ENOSPC, Action::writing, "write", "/s/runtime.json"),
         "The file \u201cruntime.json\u201d couldn\u2019t be saved: No space left on device."},
        {FileError::fromErrno(EACCES, Action::reading, "open", "/s/runtime.json"),
         "The file \u201cruntime.json\u201d couldn\u2019t be read: Permission denied."},
        {FileError::refused(Code::fileReadCorruptFile, Action::reading, "/s/runtime.json"),
         "The file \u201cruntime.json\u201d couldn\u2019t be opened because it isn\u2019t in the correct format."},
        {FileError::refused(Code::undecodable, Action::reading, "/s/runtime.json", "drafts is missing"),
         "The file \u201cruntime.json\u201d couldn\u2019t be read because it isn\u2019t in the correct format: "
         "drafts is missing."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

} // namespace
} // namespace pelorin
