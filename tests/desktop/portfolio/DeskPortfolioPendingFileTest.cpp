/*
 * Exercises a journal file that holds at most one pending portfolio command, on a real temporary
 * folder and then on an in-memory file system that logs calls and can fail or crash. An insert
 * takes the lock, reads what is there, replaces the journal by a rename, flushes it, reads it back
 * and only then unlocks. Clearing writes "null" in place of the saved command, and loading tells
 * an empty journal from one it cannot decode. The cases pin that order, the private modes, the
 * refusal of links and the error passed on when a step fails.
 */
#include "desktop/portfolio/DeskPortfolioPendingFile.h"

#include "PortfolioCommandsTestSupport.h"

#include "base/FaultPoints.h"
#include "base/PosixFileSystem.h"
#include "tests/base/ForwardingFileSystem.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pelorin {
namespace {

using Code = FileError::Code;
using test::TemporaryFolder;

// A file that cannot be opened gives an empty string, the same as an empty file, so the callers
// compare with content that is not empty.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The mode is set by chmod after writing, so the umask of the process running the tests cannot
// change it.
void put(const std::string& path, const std::string& content, unsigned mode = 0600)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

// Uses lstat, so a link reports its own mode and not its target's. A missing path gives 0, which
// no expected mode equals.
unsigned modeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool isLink(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Success becomes nullopt, so one comparison covers both "no error" and "this error".
std::optional<Code> codeOf(const std::optional<FileError>& error)
{
    return error ? std::optional<Code>(error->code) : std::nullopt;
}

// ---- on real files ----------------------------------------------------------------------------

class JournalOnDisk : public ::testing::Test {
protected:
    // The fixture does not create this folder. An insert has to make it, which is why its mode can
    // be checked afterwards.
    std::string folder() const { return scratch / "data/VantraDesktop"; }
    std::string journalPath() const { return folder() + "/PortfolioPending.json"; }
    std::string lockPath() const { return journalPath() + ".lock"; }
    // Without a file system the journal works on the real disk, where the checks below look. A
    // file system that is passed in must outlive the returned journal.
    DeskPortfolioPendingFile journal(FileSystem* fs = nullptr) const
    {
        return DeskPortfolioPendingFile::inStateFolder(QString::fromStdString(folder()), fs);
    }

    TemporaryFolder scratch;
};

TEST_F(JournalOnDisk, AMissingJournalReadsEmptyAndASavedCommandIsWrittenPrivatelyInItsFormat)
{
    auto file = journal();
    // Nothing exists yet, not even the folder, and that counts as an empty journal and not as an
    // error.
    ASSERT_EQ(file.load().value(), std::nullopt);

    const DeskPortfolioPending pending = test::weightCommand();
    ASSERT_EQ(file.insert(pending), std::nullopt);

    EXPECT_EQ(file.load().value(), pending);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(journalPath()), 0600u);
    EXPECT_EQ(modeOf(lockPath()), 0600u);

    // The file is parsed here without the journal's own coder, so a format change made alike in
    // writing and reading is still noticed.
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(contentOf(journalPath()))).object();
    const QJsonObject host = saved.value(u"host").toObject();
    EXPECT_EQ(host.value(u"id").toString(), upperUuidText(pending.host.id));
    EXPECT_EQ(host.value(u"name").toString(), u"Studio");
    EXPECT_EQ(host.value(u"baseURL").toString(), u"https://studio.example:8443");
    EXPECT_EQ(saved.value(u"operationId").toString(), upperUuidText(pending.operationId));
    EXPECT_EQ(saved.value(u"operation").toString(), u"weight");
    EXPECT_EQ(saved.value(u"projectId").toString(), u"p1");
    EXPECT_EQ(saved.value(u"weight").toInteger(), 4);
    // The body is bytes, which JSON cannot hold directly, so it is stored as base64 and must
    // decode to the same bytes.
    EXPECT_EQ(QByteArray::fromBase64(saved.value(u"body").toString().toLatin1()), pending.body);
    // Fields that a weight command does not use are left out altogether, not written as null. That
    // leaves host, operationId, operation, projectId, weight and body.
    EXPECT_FALSE(saved.contains(u"taskId"));
    EXPECT_FALSE(saved.contains(u"priority"));
    EXPECT_EQ(saved.size(), 6);
}

TEST_F(JournalOnDisk, ClearRemovesOnlyTheSavedCommandAndLeavesNull)
{
    auto file = journal();
    const DeskPortfolioPending saved = test::priorityCommand();
    ASSERT_EQ(file.insert(saved), std::nullopt);
    const std::string before = contentOf(journalPath());

    // Another command from the same helper does not equal the saved one, so clearing it is refused
    // and the file stays as it was.
    EXPECT_EQ(codeOf(file.clear(test::priorityCommand())), Code::fileWriteNoPermission);
    EXPECT_EQ(contentOf(journalPath()), before);
    // The journal has a single slot: while a command is saved, a further insert is refused and
    // does not overwrite it.
    EXPECT_EQ(codeOf(file.insert(test::weightCommand())), Code::fileWriteNoPermission);
    EXPECT_EQ(contentOf(journalPath()), before);

    ASSERT_EQ(file.clear(saved), std::nullopt);
    // Clearing keeps the file and writes "null" into it, which loads as no command.
    EXPECT_EQ(contentOf(journalPath()), "null");
    EXPECT_EQ(file.load().value(), std::nullopt);
    // Clearing again is no error, since there is nothing left to protect, and the slot can be
    // filled again.
    EXPECT_EQ(file.clear(saved), std::nullopt);
    EXPECT_EQ(file.insert(test::weightCommand()), std::nullopt);
}

TEST_F(JournalOnDisk, TheLockIsHeldFromTheCheckToTheReadBack)
{
    // Every step of an insert asks whether another descriptor could take the lock now.
    class Probe final : public test::ForwardingFileSystem {
    public:
        Probe(std::string lockPath) : ForwardingFileSystem(PosixFileSystem::instance()), lock_(std::move(lockPath)) {}
        int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                   bool noReplace) override
        {
            // Asked before the call is forwarded, so the answer describes the lock at the moment
            // the step begins.
            note();
            return ForwardingFileSystem::rename(fromFolder, from, toFolder, to, noReplace);
        }
        int sync(int fd) override
        {
            note();
            return ForwardingFileSystem::sync(fd);
        }
        // The folders made before there is a lock file to take are flushed before it too.
        void note()
        {
            if (const int answer = tryLock(); answer != ENOENT)
                answers.push_back(answer);
        }
        // flock belongs to the open file description, so opening the file again conflicts with the
        // journal's lock even within one process. The open does not create the file, so the probe
        // cannot make the lock file itself.
        int tryLock() const
        {
            const int fd = ::open(lock_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return errno;
            // errno is saved before close can change it. If the lock was free, closing the
            // descriptor gives it back, so probing leaves nothing locked.
            const int result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
            ::close(fd);
            return result;
        }
        std::vector<int> answers;

    private:
        std::string lock_;
    };

    Probe probe(lockPath());
    auto file = journal(&probe);
    ASSERT_EQ(file.insert(test::weightCommand()), std::nullopt);
    // Without this an insert that never reached a rename or a flush would pass, because the loop
    // would have nothing to check.
    ASSERT_FALSE(probe.answers.empty());
    for (const int answer : probe.answers)
        EXPECT_EQ(answer, EWOULDBLOCK);
    EXPECT_EQ(probe.tryLock(), 0);  // and given back
}

// What is already at the journal's place, and what an insert and a load then do.
struct Custody {
    const char* name;
    std::function<void(const std::string& scratch)> prepare;
    // None means that the insert succeeds.
    std::optional<Code> insert;
    // Compared only when the insert fails and this is not 0.
    int insertErrno;
    std::optional<Code> load;  // none: loads fine
    // Runs after both the insert and the load, so it also catches a load that changes something.
    std::function<void(const std::string& scratch)> check;
};

class JournalCustody : public JournalOnDisk, public ::testing::WithParamInterface<Custody> {};

const Custody custody[] = {
    {"folder is a link",
     [](const std::string& scratch) {
         std::filesystem::create_directories(scratch + "/elsewhere");
         std::filesystem::create_directories(scratch + "/data");
         put(scratch + "/elsewhere/PortfolioPending.json", "null");
         // The link leads to a usable folder with an empty journal. Following it would succeed, so
         // the refusal has to come from looking at the folder itself.
         std::filesystem::create_directory_symlink(scratch + "/elsewhere", scratch + "/data/VantraDesktop");
     },
     Code::fileWriteNoPermission, 0, Code::fileReadCorruptFile,
     [](const std::string& scratch) {
         EXPECT_EQ(contentOf(scratch + "/elsewhere/PortfolioPending.json"), "null");
         // Not even the lock file may appear behind the link, so the folder is checked before the
         // lock is created.
         EXPECT_FALSE(std::filesystem::exists(scratch + "/elsewhere/PortfolioPending.json.lock"));
     }},
    {"journal is a link",
     [](const std::string& scratch) {
         std::filesystem::create_directories(scratch + "/data/VantraDesktop");
         put(scratch + "/outside.json", "null");
         std::filesystem::create_symlink(scratch + "/outside.json",
                                         scratch + "/data/VantraDesktop/PortfolioPending.json");
     },
     Code::fileReadCorruptFile, 0, Code::fileReadCorruptFile,
     [](const std::string& scratch) {
         // A rename would have replaced the link by a regular file, so a link that is still there
         // shows that the insert stopped earlier.
         EXPECT_TRUE(isLink(scratch + "/data/VantraDesktop/PortfolioPending.json"));
         EXPECT_EQ(contentOf(scratch + "/outside.json"), "null");
     }},
    {"lock file is a link",
     [](const std::string& scratch) {
         std::filesystem::create_directories(scratch + "/data/VantraDesktop");
         // The target does not exist, so an open that creates files and follows links would make
         // it. With O_NOFOLLOW the open fails with ELOOP instead. Loading is expected to succeed,
         // with no journal there.
         std::filesystem::create_symlink(scratch + "/victim",
                                         scratch + "/data/VantraDesktop/PortfolioPending.json.lock");
     },
     Code::system, ELOOP, std::nullopt,
     [](const std::string& scratch) {
         EXPECT_FALSE(std::filesystem::exists(scratch + "/victim"));
         EXPECT_FALSE(std::filesystem::exists(scratch + "/data/VantraDesktop/PortfolioPending.json"));
     }},
    {"another mode is made private",
     [](const std::string& scratch) {
         std::filesystem::create_directories(scratch + "/data/VantraDesktop");
         ::chmod((scratch + "/data/VantraDesktop").c_str(), 0755);
         // Modes that are too open are no reason to refuse: the folder goes from 0755 to 0700 and
         // the journal from 0644 to 0600.
         put(scratch + "/data/VantraDesktop/PortfolioPending.json", "null", 0644);
     },
     std::nullopt, 0, std::nullopt,
     [](const std::string& scratch) {
         EXPECT_EQ(modeOf(scratch + "/data/VantraDesktop"), 0700u);
         EXPECT_EQ(modeOf(scratch + "/data/VantraDesktop/PortfolioPending.json"), 0600u);
     }},
};

TEST_P(JournalCustody, OnlyAPrivateFolderAndRegularFilesAreUsed)
{
    const Custody& c = GetParam();
    c.prepare(scratch.path());

    auto file = journal();
    const auto inserted = file.insert(test::weightCommand());
    EXPECT_EQ(codeOf(inserted), c.insert);
    // An insert returns an optional error, so true means failure. The load below returns a value
    // or an error, where true means success.
    if (inserted && c.insertErrno != 0) {
        EXPECT_EQ(inserted->systemError, c.insertErrno);
    }
    const auto loaded = file.load();
    EXPECT_EQ(loaded ? std::nullopt : std::optional<Code>(loaded.error().code), c.load);
    c.check(scratch.path());
}

// GoogleTest accepts only letters, digits and underscores in these names, so "folder is a link"
// becomes "folder_is_a_link". Two cases must not come out the same.
INSTANTIATE_TEST_SUITE_P(Places, JournalCustody, ::testing::ValuesIn(custody), [](const auto& place) {
    std::string name;
    for (const char c : std::string(place.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// ---- in memory --------------------------------------------------------------------------------

constexpr auto memoryFolder = "/home/owner/.local/share/VantraDesktop";
constexpr auto memoryJournal = "/home/owner/.local/share/VantraDesktop/PortfolioPending.json";
constexpr auto memoryLock = "/home/owner/.local/share/VantraDesktop/PortfolioPending.json.lock";

// Each call makes a new journal object, so whatever a later one loads has come from the file
// system.
DeskPortfolioPendingFile memoryJournalOn(FileSystem& fs)
{
    return DeskPortfolioPendingFile::inStateFolder(QString::fromLatin1(memoryFolder), &fs);
}

TEST(JournalInMemory, TheCheckAndTheDurableWriteHappenUnderTheLockAndTheCommandOutlivesACrash)
{
    InMemoryFileSystem fs;
    // Only the parent exists, so the insert must create the last folder before it can open the
    // lock file.
    fs.putFolder("/home/owner/.local/share", 0755);
    auto journal = memoryJournalOn(fs);
    const DeskPortfolioPending pending = test::weightCommand();
    ASSERT_EQ(journal.insert(pending), std::nullopt);

    // Taken before the crash and the load, whose own calls would otherwise mix into the order
    // being checked.
    const auto calls = fs.calls();
    // Gives the index of the first matching call, or the number of calls if none matches.
    const auto at = [&](auto&& match) {
        return std::find_if(calls.begin(), calls.end(), match) - calls.begin();
    };
    const auto lockOpen = at([](const auto& c) { return c.op == "open" && c.path == memoryLock; });
    // Must stop the test when the lock was never opened, because the index is used on the next
    // line.
    ASSERT_LT(lockOpen, std::ssize(calls));
    // Masked to the flags that matter, so other flags on the open do not fail the comparison.
    // O_NOFOLLOW is the one that refuses a link in the lock's place.
    EXPECT_EQ(calls[lockOpen].flags & (O_RDWR | O_CREAT | O_NOFOLLOW), O_RDWR | O_CREAT | O_NOFOLLOW);
    EXPECT_EQ(calls[lockOpen].mode, 0600u);
    const auto locked = at([](const auto& c) { return c.op == "flock" && c.flags == LOCK_EX; });
    const auto firstRead = at([](const auto& c) { return c.op == "open" && c.path == memoryJournal; });
    const auto renamed = at([](const auto& c) { return c.op == "rename" && c.target == memoryJournal; });
    const auto unlocked = at([](const auto& c) { return c.op == "flock" && c.flags == LOCK_UN; });
    // Searches from the end. base() points one past the element found, hence the minus one. If
    // there was no such read the result is -1, which fails the comparison with the rename.
    const auto lastRead = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) {
                              return c.op == "read" && c.path == memoryJournal;
                          }).base() - calls.begin() - 1;
    // The steps form one strictly rising chain that ends below the number of calls, so a missing
    // step breaks it as surely as a wrong order does.
    EXPECT_LT(lockOpen, locked);
    EXPECT_LT(locked, firstRead);
    EXPECT_LT(firstRead, renamed);
    EXPECT_LT(renamed, lastRead);
    EXPECT_LT(lastRead, unlocked);
    EXPECT_LT(unlocked, std::ssize(calls));

    // The crash puts the insert's flushes to the proof: the command must be on the disk by the
    // time the insert reports success.
    fs.crash();
    EXPECT_EQ(memoryJournalOn(fs).load().value(), pending);
}

TEST(JournalInMemory, ALockHeldElsewhereStopsTheInsertBeforeAnythingIsWritten)
{
    InMemoryFileSystem fs;
    fs.putFile(memoryLock, "");
    // This descriptor has to stay open until the insert is over, since closing it would release
    // the lock.
    auto other = std::move(fs.open(AT_FDCWD, memoryLock, O_RDWR)).value();
    ASSERT_EQ(fs.lock(other.get(), LOCK_EX), 0);

    const auto inserted = memoryJournalOn(fs).insert(test::weightCommand());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->code, Code::system);
    // The insert asks for the lock without LOCK_NB, so the in-memory file system must answer with
    // an error here instead of waiting. That error comes back as the insert's own.
    EXPECT_EQ(inserted->operation, "flock");
    EXPECT_EQ(fs.contents(memoryJournal), std::nullopt);
}

TEST(JournalInMemory, AJournalThatDoesNotReadBackAsWrittenFails)
{
    // Another writer that ignores the lock puts its own command in place right after ours.
    class Interloper final : public test::ForwardingFileSystem {
    public:
        Interloper(InMemoryFileSystem& fs) : ForwardingFileSystem(fs), fs_(fs) {}
        int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                   bool noReplace) override
        {
            // The real rename goes first, so our command is in place for a moment and is then
            // overwritten before the read back.
            const int result = ForwardingFileSystem::rename(fromFolder, from, toFolder, to, noReplace);
            const auto other = DeskPortfolioJournalCoder{}.encode(test::priorityCommand());
            // Written straight into the memory behind the wrapper, past the lock. The content is a
            // valid command, so only a comparison with what was written can notice it.
            fs_.putFile(memoryJournal, QJsonDocument(other.toObject()).toJson().toStdString());
            return result;
        }

    private:
        InMemoryFileSystem& fs_;
    };
    // Declared before the wrapper, which keeps a reference to it.
    InMemoryFileSystem memory;
    Interloper fs(memory);
    const auto inserted = memoryJournalOn(fs).insert(test::weightCommand());
    EXPECT_EQ(codeOf(inserted), Code::fileWriteUnknown);
}

TEST(JournalInMemory, AFailedStepPassesItsFailureOnAndLeavesTheJournalAsItWas)
{
    struct Case {
        const char* op;
        int occurrence;  // of the op within one insert into an existing folder
        std::string failedOperation;
    };
    // The fsyncs of an insert: the temporary, the folder after the rename, then our own flush of
    // the journal and of the folder.
    const Case cases[] = {{"flock", 1, "flock"}, {"rename", 1, "rename"}, {"fsync", 3, "fsync"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.occurrence));
        InMemoryFileSystem fs;
        // Putting the journal first also makes its folder exist, so no flush for a new folder
        // shifts the count of fsync calls.
        fs.putFile(memoryJournal, "null");
        // Lets the earlier calls of the same kind succeed: with 3, the two flushes around the
        // rename pass and the flush of the journal itself fails.
        fs.failCall(c.op, EIO, c.occurrence);
        const auto inserted = memoryJournalOn(fs).insert(test::weightCommand());
        ASSERT_TRUE(inserted);
        EXPECT_EQ(inserted->code, Code::system);
        EXPECT_EQ(inserted->systemError, EIO);
        EXPECT_EQ(inserted->operation, c.failedOperation);
        // By the third fsync the rename has already happened, so the old content can no longer be
        // expected. A failed lock or rename must leave "null" in place.
        if (std::string(c.op) != "fsync") {
            EXPECT_EQ(fs.contents(memoryJournal), "null");
        }
    }
}

TEST(JournalInMemory, DocumentsReadAsTheirFormatSays)
{
    const DeskPortfolioPending priority = test::priorityCommand();
    // Written in lower case without braces, unlike the upper case the journal writes itself, so
    // reading must not depend on the case.
    const QString id = priority.operationId.toString(QUuid::WithoutBraces);
    const QString body = QString::fromLatin1(priority.body.toBase64());
    const QString host = QStringLiteral(
        R"("host":{"id":"6F1C2A4E-1B7D-4C55-9A0E-2D3F4B5C6D7E","name":"Studio","baseURL":"https://studio.example:8443"})");
    // A complete priority command with one key the format does not know. The broken documents
    // below are cut from it, so each has a single fault.
    const QString whole = QStringLiteral(R"({%1,"operationId":"%2","operation":"priority","projectId":"p1",)"
                                         R"("taskId":"t1","priority":"P0","body":"%3","extra":true})")
                              .arg(host, id, body);

    struct Case {
        const char* name;
        QString document;
        std::optional<DeskPortfolioPending> expected;
        // Kept apart from the expected value, because "null" also gives no command and yet is not
        // a failure.
        bool fails;
    };
    // The padding case drops two characters if the body ends in "==" and one otherwise. The case
    // without a body also removes the comma in front, so the JSON stays valid and only the key is
    // missing. An empty file fails, unlike a file holding "null".
    const Case cases[] = {
        {"null", QStringLiteral("null"), std::nullopt, false},
        {"a command, its id in lower case, an unknown key", whole, priority, false},
        {"a body that is not base64", QString(whole).replace(body, QStringLiteral("not base64!")), std::nullopt, true},
        {"a body without its padding", QString(whole).replace(body, body.chopped(body.endsWith(u"==") ? 2 : 1)),
         std::nullopt, true},
        {"no body", QString(whole).replace(QStringLiteral(R"(,"body":")") + body + u'"', QString()), std::nullopt,
         true},
        {"an empty file", QString(), std::nullopt, true},
        {"an array", QStringLiteral("[]"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryFileSystem fs;
        fs.putFile(memoryJournal, c.document.toStdString());
        const auto loaded = memoryJournalOn(fs).load();
        // Stops here on a mismatch, so that neither the value nor the error is read from a result
        // that does not hold it.
        ASSERT_EQ(!loaded, c.fails);
        if (loaded)
            EXPECT_EQ(*loaded, c.expected);
        else
            EXPECT_EQ(loaded.error().code, Code::undecodable);
    }
}

TEST(JournalInMemory, ClearingAnEmptyJournalWritesNothing)
{
    InMemoryFileSystem fs;
    fs.putFile(memoryJournal, "null");
    ASSERT_EQ(memoryJournalOn(fs).clear(test::weightCommand()), std::nullopt);
    // A new journal is put in place by a rename, so a log without one shows that the file was not
    // replaced, although the command given was never saved.
    for (const auto& call : fs.calls())
        EXPECT_NE(call.op, "rename");
}

} // namespace
} // namespace pelorin
