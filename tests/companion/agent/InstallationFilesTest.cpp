/*
 * Checks what an installation accepts from the file system: files, folders, every level of the
 * path down to the home, and the exact form of the credential texts. The work under test runs in a
 * child through fixture.run and comes back as one short string, so the assertions stay in the
 * calling test. Most tests are tables whose rows shape a fresh home, after which a single act
 * opens, reads or validates it. Order matters in a row: build the content, hand the home to the
 * user, and only then change owners or ACLs. Rows that need another owner need root and are passed
 * over without it.
 */
#include "InstallationWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/time.h>
#include <thread>

namespace pelorin {
namespace installation_files {

using test::childOutput;
using test::Init;
using test::initOutcome;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

// Serves both as a foreign owner and as the user named in added ACL entries, so it must differ
// from the user the child normally runs as.
constexpr uid_t stranger = JournalFixture::strangerUser;
using Arrange = std::function<void(const std::string& home)>;

// The command goes through a shell with the path in single quotes, so the path itself must not
// contain one. It needs the setfacl tool and a file system with ACL support.
void grantReading(const std::string& path)
{
    // The entry names one extra user with read access only. Owner and content stay as they were,
    // so a refusal afterwards comes from the entry or from the mode bits that its mask changes.
    const std::string command = "setfacl -m 'u:" + std::to_string(stranger) + ":r' '" + path + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("setfacl failed on " + path);
}

// Opens without O_CREAT, so the file must exist already; a mistyped name throws instead of quietly
// making a new file.
void appendTo(const std::string& path, const std::string& text)
{
    // O_APPEND puts the text after the present end without a seek, leaving the earlier bytes and
    // the inode as they were.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // A short write counts as a failure too, because a row that expects a certain final size would
    // otherwise test something else.
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    // Tested only after the close, so the descriptor is released on the failing path as well.
    if (!written)
        throw std::runtime_error("cannot append to " + path);
}

// The caller owns the descriptor and must close it. O_DIRECTORY makes the open fail with -1 on
// anything that is not a folder.
int openFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// One case of a table: `arrange` runs as root before the home is handed to the user (or as the
// caller), `afterGiveBack` as root afterwards (another owner, an ACL).
struct Case {
    // Printed with a failed expectation and given to passesOver, so it should identify the row by
    // itself.
    const char* what;
    Arrange arrange;
    // The whole text that the act returns must equal this, including the spaces between several
    // outcomes.
    const char* expected;
    // Empty unless a row sets it. The default lets a row stop after its expected text, and
    // runCases tests it first because calling an empty std::function throws.
    Arrange afterGiveBack = {};
    // Set on the rows that give something to another owner, which an ordinary user is not allowed
    // to do.
    bool needsRoot = false;
};

// Gives every row a fixture of its own, so a file or owner left by one row cannot affect the next.
// The steps are arrange, giveBack, afterGiveBack, then act in the child; an owner changed before
// giveBack could be overwritten by the hand-over.
template <class Act>
void runCases(const std::vector<Case>& cases, const Act& act)
{
    for (const auto& c : cases) {
        // Leaves out only this row; the rest of the table still runs when the tests are not
        // started as root.
        if (JournalFixture::passesOver(c.needsRoot, c.what))
            continue;
        JournalFixture fixture;
        c.arrange(fixture.home());
        fixture.giveBack();
        if (c.afterGiveBack)
            c.afterGiveBack(fixture.home());
        const std::string home = fixture.home();
        // The act returns its text from the child, and the comparison happens here, so a mismatch
        // is reported under the row's own label.
        EXPECT_EQ(childOutput(fixture.run([&] { return act(home); })), c.expected) << c.what;
    }
}

// The returned function is called long after this one has ended, so it has to copy mode and
// content; a capture by reference would dangle.
Arrange fileOf(mode_t mode, const std::string& content)
{
    return [=](const std::string& home) { makeFile(home + "/f", mode, content); };
}

// Mode 0400 is refused just like 0640, so the mode has to match 0600 and not merely stay within
// it. A missing file is an ordinary answer, "absent", while the unfit ones give a failure.
TEST(InstallationFiles, AFileIsReadOnlyWhenItIsPrivateSingleAndSmall)
{
    const std::vector<Case> cases = {
        {"a private file", fileOf(0600, "abc"), "ok abc"},
        {"exactly the limit", fileOf(0600, "12345678"), "ok 12345678"},
        {"one byte past the limit", fileOf(0600, "123456789"), "unsafeLocalState"},
        {"no file", [](const std::string&) {}, "absent"},
        {"mode 0640", fileOf(0640, "abc"), "unsafeLocalState"},
        {"mode 0400", fileOf(0400, "abc"), "unsafeLocalState"},
        {"another owner", fileOf(0600, "abc"), "unsafeLocalState",
         [](const std::string& home) { ::chown((home + "/f").c_str(), stranger, stranger); }, true},
        {"a second link",
         [](const std::string& home) {
             // Mode, owner and content are those of the accepted row. Only the link count, 2 after
             // the call to link, sets this file apart.
             makeFile(home + "/f", 0600, "abc");
             ::link((home + "/f").c_str(), (home + "/g").c_str());
         },
         "unsafeLocalState"},
        {"an ACL entry", fileOf(0600, "abc"), "unsafeLocalState", [](const std::string& home) { grantReading(home + "/f"); }},
        {"a symbolic link to a private file",
         [](const std::string& home) {
             // The target would be accepted under its own name, so the refusal can only come from
             // reaching it through a link.
             makeFile(home + "/g", 0600, "abc");
             ::symlink("g", (home + "/f").c_str());
         },
         "unsafeLocalState"},
        {"a folder", [](const std::string& home) { makeFolder(home + "/f"); }, "unsafeLocalState"},
        {"a pipe", [](const std::string& home) { ::mkfifo((home + "/f").c_str(), 0600); }, "unsafeLocalState"},
    };
    // The pipe row also shows that the read does not hang: a plain blocking open of a pipe for
    // reading waits until a writer appears, and this one has none.
    runCases(cases, [](const std::string& home) {
        // Files are looked up by name relative to this descriptor, which has to stay open until
        // the read has returned.
        const int fd = openFolder(home);
        // The limit of 8 is what the size rows are built around: "12345678" just fits, and
        // "123456789" is one byte too long.
        const auto file = Init::read(fd, "f", 8);
        ::close(fd);
        // There are two layers here. The outer result carries a failure, and the optional inside
        // it is empty when there is no such file.
        if (!file)
            return initOutcome(file);
        return *file ? "ok " + (*file)->bytes : std::string("absent");
    });
}

// Each row changes "f" while it is being read. The answer depends on what the file has become: a
// changed file, one past the limit and one with two links give three different failures.
TEST(InstallationFiles, AChangeDuringAReadIsNoticed)
{
    // The file starts as the three bytes "abc" with a limit of 8. Appending "d" makes 4 bytes,
    // which still fit and count as a change; appending "defghijk" makes 11, which gives the
    // failure for an oversized file instead.
    const struct {
        const char* what;
        std::function<void(const std::string& home)> change;
        const char* expected;
    } cases[] = {
        {"untouched", [](const std::string&) {}, "ok"},
        {"modified in place to the same size",
         [](const std::string& home) {
             // Neither O_TRUNC nor O_CREAT is given, so the inode and the size of 3 stay the same,
             // and one byte is overwritten where it stands.
             const int fd = ::open((home + "/f").c_str(), O_WRONLY | O_CLOEXEC);
             (void)!::pwrite(fd, "x", 1, 0);
             // Leaves the access time alone and sets the modification time to one second after the
             // epoch. Without this, a write within the same clock tick as the file's creation
             // could leave equal times, and the row would pass or fail by chance.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
             ::futimens(fd, times);
             ::close(fd);
         },
         "localStateChanged"},
        {"appended to", [](const std::string& home) { appendTo(home + "/f", "d"); }, "localStateChanged"},
        {"grown past the limit", [](const std::string& home) { appendTo(home + "/f", "defghijk"); }, "responseUnconfirmed"},
        {"moved away and another file put under its name",
         [](const std::string& home) {
             ::rename((home + "/f").c_str(), (home + "/old").c_str());
             // The new file has the same mode, size and text as the first, so comparing content
             // could not tell them apart; the file's identity has to be compared.
             makeFile(home + "/f", 0600, "abc");
         },
         "localStateChanged"},
        {"given a second link", [](const std::string& home) { ::link((home + "/f").c_str(), (home + "/g").c_str()); },
         "unsafeLocalState"},
    };
    // runCases does not fit here, since the change has to happen inside the child and in the
    // middle of the call under test.
    for (const auto& c : cases) {
        JournalFixture fixture;
        const std::string home = fixture.home();
        const auto outcome = fixture.run([&] {
            // Made inside the child, so the file belongs to the user who reads it and no hand-over
            // is needed.
            makeFile(home + "/f", 0600, "abc");
            const int fd = openFolder(home);
            // The last argument is a hook that runs while the read is under way. It makes the
            // row's change at a fixed point, so no second process or timing is needed.
            const auto file = Init::read(fd, "f", 8, [&] { c.change(home); });
            ::close(fd);
            return initOutcome(file);
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

// Like fileOf, copies its argument because the function it returns is called later.
Arrange folderOf(mode_t mode)
{
    return [=](const std::string& home) { makeFolder(home + "/d", mode); };
}

// Only 0750 and 0755 give different answers in the two modes: a shared folder may be read by group
// or others but not written by them. Special bits, missing owner rights, foreign owners and ACL
// entries are refused in both.
TEST(InstallationFiles, AFolderIsUsedOnlyWhenItIsTheUsersAndClosed)
{
    // Each case opens "d" as a private folder, then as a shared one.
    const std::vector<Case> cases = {
        {"0700", folderOf(0700), "ok ok"},
        {"0750", folderOf(0750), "unsafeLocalState ok"},
        {"0755", folderOf(0755), "unsafeLocalState ok"},
        {"0770", folderOf(0770), "unsafeLocalState unsafeLocalState"},
        {"0702", folderOf(0702), "unsafeLocalState unsafeLocalState"},
        {"01700 (sticky)", folderOf(01700), "unsafeLocalState unsafeLocalState"},
        {"0500", folderOf(0500), "unsafeLocalState unsafeLocalState"},
        {"an ACL entry", folderOf(0700), "unsafeLocalState unsafeLocalState",
         [](const std::string& home) { grantReading(home + "/d"); }},
        {"another owner", folderOf(0700), "unsafeLocalState unsafeLocalState",
         [](const std::string& home) { ::chown((home + "/d").c_str(), stranger, stranger); }, true},
        {"root's", folderOf(0700), "unsafeLocalState unsafeLocalState",
         [](const std::string& home) { ::chown((home + "/d").c_str(), 0, 0); }, true},
        {"a symbolic link to a private folder",
         [](const std::string& home) {
             // "e" is made first and would pass under its own name, which leaves the link as the
             // only cause of the refusal.
             makeFolder(home + "/e");
             ::symlink("e", (home + "/d").c_str());
         },
         "unsafeLocalState unsafeLocalState"},
        {"a file", [](const std::string& home) { makeFile(home + "/d"); }, "unsafeLocalState unsafeLocalState"},
        {"absent", [](const std::string&) {}, "setupMissing setupMissing"},
    };
    runCases(cases, [](const std::string& home) {
        const Init init(LocalGatewayState{home});
        const int fd = openFolder(home);
        std::string out;
        // Private comes first, which fixes the order of the two words in every expected text.
        for (const bool privateMode : {true, false}) {
            // With the two creation flags off nothing is made, so the row without a folder reports
            // setupMissing twice; had the first call created "d", the second would have found it.
            auto dir = init.directory(fd, "d", false, false, privateMode);
            out += (out.empty() ? "" : " ") + initOutcome(dir);
        }
        ::close(fd);
        return out;
    });
}

// Covers the two creation flags in three calls on one name: make it new, accept the existing one,
// then demand a new one where there already is one. The checkpoint list at the end proves that
// only the first call created anything.
TEST(InstallationFiles, MakingAFolderIsCheckedAndRaisedOnce)
{
    JournalFixture fixture;
    const std::string home = fixture.home();
    const auto outcome = fixture.run([&] {
        std::vector<std::string> raised;
        // Notes each checkpoint and answers Done, which lets the work go on. A failure returned
        // here would stop the call instead.
        const Init init(LocalGatewayState{home}, [&](const Init::Checkpoint& c) -> Init::Result<Init::Done> {
            raised.push_back(c.text());
            return Init::Done{};
        });
        const int fd = openFolder(home);
        std::string out;
        // The first flag allows creation, the second demands that the folder be new, and the third
        // asks for private mode.
        auto made = init.directory(fd, "d", true, true, true);
        // The mode is read back from disk, so 0700 is what the folder really has, whatever the
        // umask of the child.
        out += initOutcome(made) + " " + test::octal(test::identityAt(home + "/d").mode);
        // Without the demand for a new folder, the one already there is accepted and no checkpoint
        // is raised.
        auto again = init.directory(fd, "d", true, false, true);
        out += " " + initOutcome(again);
        // Counts the child's open descriptors through procfs, so it needs Linux. The iterator's
        // own descriptor is in both counts and cancels out.
        const auto open = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
        const auto before = open();
        // Fails because "d" exists. The results of the two earlier calls are still alive during
        // both counts, so a difference could only come from something this refused call left open.
        auto exclusive = init.directory(fd, "d", true, true, true);
        out += " " + initOutcome(exclusive) + (open() == before ? "" : " leaked");
        for (const auto& r : raised)
            out += " " + r;
        ::close(fd);
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "ok 0700 ok localStateChanged directoryCreated(d)");
}

// The counts sit on both sides of the limit. With 17 names the listing fails as a whole and does
// not return the first 16.
TEST(InstallationFiles, AListingHoldsAtMostSixteenNames)
{
    for (const int count : {0, 16, 17}) {
        JournalFixture fixture;
        const std::string home = fixture.home();
        const auto outcome = fixture.run([&] {
            makeFolder(home + "/d");
            for (int i = 0; i < count; ++i)
                makeFile(home + "/d/n" + std::to_string(i));
            // Opens "d" itself and not the home, since entries lists the folder behind the
            // descriptor it is given.
            const int fd = openFolder(home + "/d");
            const auto names = Init::entries(fd);
            ::close(fd);
            return names ? std::to_string(names->size()) : initOutcome(names);
        });
        EXPECT_EQ(childOutput(outcome), count == 17 ? "responseUnconfirmed" : std::to_string(count));
    }
}

// Follows one writer through its cases: too long, at the limit, new, repeated with the same bytes,
// repeated with others, interrupted, resumed and refused. Each step prints its outcome with the
// checkpoints it raised, so an empty pair of brackets means that nothing new was written.
TEST(InstallationFiles, WritingCreatesOnceAndFinishesAnInterruptedWrite)
{
    JournalFixture fixture;
    const std::string home = fixture.home();
    const auto outcome = fixture.run([&] {
        std::vector<std::string> raised;
        // The handler captures this by reference, so one Init can be switched between normal work
        // and a simulated stop from step to step.
        bool crashOnWritten = false;
        const Init init(LocalGatewayState{home}, [&](const Init::Checkpoint& c) -> Init::Result<Init::Done> {
            raised.push_back(c.text());
            // Failing at this checkpoint plays a stop after the bytes are on disk but before
            // fileSaved. That is why "b" already reads "three" after the crashed step.
            if (crashOnWritten && c.kind == Init::Checkpoint::Kind::fileWritten)
                return Unexpected{CompanionFailure::unavailable};
            return Init::Done{};
        });
        // Lets a write go ahead without conditions; only the last step passes a validator that
        // says no.
        const Init::Validate pass = [] { return Init::Result<Init::Done>(Init::Done{}); };
        const int fd = openFolder(home);
        std::string out;
        // The write is an argument and has finished before this body starts, so the list already
        // holds its checkpoints. Clearing it at the end keeps them out of the next step's
        // brackets.
        const auto step = [&](const std::string& what, auto result) {
            out += what + "=" + initOutcome(result) + "[";
            for (const auto& r : raised)
                out += r + ";";
            out += "] ";
            raised.clear();
        };
        // One byte over the limit of 8192: it is refused before any checkpoint, and no file of
        // that name is left behind.
        step("too long", init.write(std::string(8193, 'x'), fd, "long", pass));
        out += test::fileText(home + "/long") + " ";
        step("limit", init.write(std::string(8192, 'x'), fd, "limit", pass));
        step("first", init.write("one", fd, "a", pass));
        // Equal bytes under an existing name succeed without raising a checkpoint, so a caller may
        // safely repeat a write whose answer it lost.
        step("repeat", init.write("one", fd, "a", pass));
        // Other bytes under the same name are refused and "one" stays in place: a name is written
        // once and not overwritten.
        step("other", init.write("two", fd, "a", pass));
        out += test::fileText(home + "/a") + " ";
        crashOnWritten = true;
        step("crashed", init.write("three", fd, "b", pass));
        out += test::fileText(home + "/b") + " ";
        crashOnWritten = false;
        // The same call as the crashed one, now allowed to finish. It finds the full text in place
        // and reports ok with no checkpoint.
        step("finished", init.write("three", fd, "b", pass));
        bool asked = false;
        // The validator's own failure comes out as the result of the write, and "c" does not exist
        // afterwards, so the question is put before the file appears under its name.
        step("refused", init.write("four", fd, "c", [&]() -> Init::Result<Init::Done> {
            asked = true;
            return Unexpected{CompanionFailure::localStateChanged};
        }));
        out += test::fileText(home + "/c");
        ::close(fd);
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              "too long=responseUnconfirmed[] <absent> limit=ok[fileWritten(limit);fileSaved(limit);] "
              "first=ok[fileWritten(a);fileSaved(a);] repeat=ok[] other=responseUnconfirmed[] one "
              "crashed=unavailable[fileWritten(b);] three finished=ok[] refused=localStateChanged[] <absent>");
}

// ---- the home chain ----------------------------------------------------------------------

std::string openHomeOf(const std::string& home)
{
    // Only the text leaves this function; the chain that was opened is dropped with the temporary,
    // so nothing stays held between rows.
    return initOutcome(Init(LocalGatewayState{home}).openHome());
}

// The first rows vary only the spelling of the path, and the later ones vary what stands at one
// level. Several spellings lead to a folder that is otherwise accepted, which shows that the text
// of the path is judged as well as the folders.
TEST(InstallationHomeChain, EveryLevelFromTheRootIsChecked)
{
    const struct {
        const char* what;
        // Returns the home to open, below the fixture's, after shaping it as root.
        std::function<std::string(const JournalFixture&)> arrange;
        // "ok" means that the whole chain could be opened; validation of a chain that is already
        // held has its own test.
        const char* expected;
        bool needsRoot = false;
    } cases[] = {
        {"the fixture home", [](const JournalFixture& f) { return f.home(); }, "ok"},
        {"a trailing slash", [](const JournalFixture& f) { return f.home() + "/"; }, "unsafeLocalState"},
        {"a doubled slash",
         [](const JournalFixture& f) {
             // Puts a second slash before the last one, so "/a/ada" becomes "/a//ada". The kernel
             // treats both alike, so the refusal concerns the form of the path.
             auto h = f.home();
             return h.insert(h.rfind('/'), "/");
         },
         "unsafeLocalState"},
        {"a dot level", [](const JournalFixture& f) { return f.home() + "/."; }, "unsafeLocalState"},
        {"a relative path", [](const JournalFixture&) { return std::string("home/ada"); }, "unsafeLocalState"},
        {"the root", [](const JournalFixture&) { return std::string("/"); }, "unsafeLocalState"},
        {"longer than 4,096 bytes", [](const JournalFixture& f) { return f.home() + "/" + std::string(4096, 'a'); },
         "unsafeLocalState"},
        {"home 0755",
         [](const JournalFixture& f) {
             ::chmod(f.home().c_str(), 0755);
             // Reading and passing for group and others are allowed on the home; the next rows
             // each add a single bit to this mode.
             return f.home();
         },
         "ok"},
        {"home 0775",
         [](const JournalFixture& f) {
             ::chmod(f.home().c_str(), 0775);
             // 0775 adds writing for the group, which is enough for a refusal.
             return f.home();
         },
         "unsafeLocalState"},
        {"home 0757",
         [](const JournalFixture& f) {
             ::chmod(f.home().c_str(), 0757);
             // 0757 adds writing for others while the group still has none.
             return f.home();
         },
         "unsafeLocalState"},
        {"home 01755",
         [](const JournalFixture& f) {
             ::chmod(f.home().c_str(), 01755);
             // The permission bits equal those of the accepted 0755; only the sticky bit differs.
             return f.home();
         },
         "unsafeLocalState"},
        {"home with an ACL entry",
         [](const JournalFixture& f) {
             grantReading(f.home());
             return f.home();
         },
         "unsafeLocalState"},
        {"home owned by root",
         [](const JournalFixture& f) {
             ::chown(f.home().c_str(), 0, 0);
             ::chmod(f.home().c_str(), 0755);
             // Mode 0755 keeps the folder open to the user, so the refusal comes from its owner
             // and not from a failed open.
             return f.home();
         },
         "unsafeLocalState", true},
        {"a root-owned level above the home",
         [](const JournalFixture& f) {
             makeFolder(f.home() + "/me");
             // Makes "me" the user's before the level above goes to root; called after the chown,
             // it could take that level back. Root may own a level above the home, although it may
             // not own the home itself.
             f.giveBack();
             ::chown(f.home().c_str(), 0, 0);
             ::chmod(f.home().c_str(), 0755);
             return f.home() + "/me";
         },
         "ok", true},
        {"a level above owned by another user",
         [](const JournalFixture& f) {
             makeFolder(f.home() + "/me");
             // Same shape as the row before, but the level above goes to an ordinary user, who
             // could rename or replace the home below it.
             f.giveBack();
             ::chown(f.home().c_str(), stranger, stranger);
             ::chmod(f.home().c_str(), 0755);
             return f.home() + "/me";
         },
         "unsafeLocalState", true},
        {"a level above of mode 0775",
         [](const JournalFixture& f) {
             makeFolder(f.home() + "/me");
             f.giveBack();
             ::chmod(f.home().c_str(), 0775);
             // Owner and home are fine here; writing for the group on the level above is the
             // single difference.
             return f.home() + "/me";
         },
         "unsafeLocalState"},
        {"a world-writable sticky level above",
         [](const JournalFixture& f) {
             makeFolder(f.home() + "/me");
             f.giveBack();
             ::chown(f.home().c_str(), 0, 0);
             ::chmod(f.home().c_str(), 01777);
             // This is the shape /tmp usually has. The sticky bit keeps other users from renaming
             // the home, yet the level is still refused.
             return f.home() + "/me";
         },
         "unsafeLocalState", true},
        {"a symbolic link as the home",
         [](const JournalFixture& f) {
             // The link's target is a fitting folder, so it is the link as last level that is
             // refused.
             makeFolder(f.home() + "/real");
             ::symlink("real", (f.home() + "/me").c_str());
             f.giveBack();
             return f.home() + "/me";
         },
         "unsafeLocalState"},
        {"a file as the home",
         [](const JournalFixture& f) {
             makeFile(f.home() + "/me");
             f.giveBack();
             return f.home() + "/me";
         },
         "unsafeLocalState"},
    };
    for (const auto& c : cases) {
        if (JournalFixture::passesOver(c.needsRoot, c.what))
            continue;
        // giveBack is not called here. Rows that create something below the fixture's home call it
        // themselves, before they change any owner.
        JournalFixture fixture;
        const std::string home = c.arrange(fixture);
        EXPECT_EQ(childOutput(fixture.run([&] { return openHomeOf(home); })), c.expected) << c.what;
    }
}

// Here the chain is opened first and held, and only then does a level change. Validation compares
// the present state with the state at opening, so even a change to something acceptable must fail.
TEST(InstallationHomeChain, AChangeToAHeldLevelFailsTheNextValidation)
{
    const struct {
        const char* what;
        std::function<void(const std::string& up)> change;  // as the user; the home is up/me
        const char* expected;
    } cases[] = {
        {"nothing", [](const std::string&) {}, "ok"},
        {"the home swapped for a new folder",
         [](const std::string& up) {
             ::rename((up + "/me").c_str(), (up + "/old").c_str());
             ::mkdir((up + "/me").c_str(), 0700);
         },
         "localStateChanged"},
        {"the home swapped for a link to itself",
         [](const std::string& up) {
             ::rename((up + "/me").c_str(), (up + "/old").c_str());
             ::symlink("old", (up + "/me").c_str());
         },
         "localStateChanged"},
        {"a level above loosened to 0775", [](const std::string& up) { ::chmod(up.c_str(), 0775); }, "localStateChanged"},
        {"the home loosened to 0755", [](const std::string& up) { ::chmod((up + "/me").c_str(), 0755); }, "localStateChanged"},
        // The entry's mask equals the group bits, so the mode stays as it was opened.
        {"an ACL entry added to the home", [](const std::string& up) { grantReading(up + "/me"); }, "unsafeLocalState"},
    };
    // The row with the link is the subtle one: the path still leads to the very folder that is
    // held, so only a look at the entry itself shows the swap.
    for (const auto& c : cases) {
        JournalFixture fixture;
        // Both levels lie below the fixture's home and belong to the user, so the child can rename
        // and loosen them without root.
        const std::string up = fixture.home() + "/up";
        makeFolder(up, 0700);
        // The group bits matter for the ACL row. With 0740 the group has r and the added entry is
        // r, so the mask is r and the mode still shows 0740. Starting from 0700 the mask would
        // turn the mode into 0740, and the row would show a changed mode instead of the entry.
        makeFolder(up + "/me", 0740);
        fixture.giveBack();
        const auto outcome = fixture.run([&] {
            auto chain = Init(LocalGatewayState{up + "/me"}).openHome();
            // The prefix keeps a chain that never opened apart from one that failed validation,
            // since both can carry the same failure.
            if (!chain)
                return "open: " + initOutcome(chain);
            // Taken before the change. The path has at least the root, "up" and "me", so a size
            // below 3 would mean that levels were left out.
            const auto size = chain->size();
            c.change(up);
            // A home of 0755 is accepted when it is opened fresh, yet it fails here because the
            // chain was opened with 0740.
            return initOutcome(chain->validate()) + (size >= 3 ? "" : " short");
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.what;
    }
}

// The child runs as the user and cannot change an owner, so a thread in the parent does it. Two
// pipes keep the order: the child opens the chain, the thread re-owns the folder, and the child
// validates.
TEST(InstallationHomeChain, ALevelReOwnedWhileHeldFailsTheNextValidation)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "only root can hand a folder to another user";
    JournalFixture fixture;
    const std::string up = fixture.home() + "/up";
    // With 0755 the user can still pass through "up" after it belongs to the stranger, so
    // validation reaches "me" and sees a changed owner, not a refused lookup.
    makeFolder(up, 0755);
    makeFolder(up + "/me");
    fixture.giveBack();
    // Carries the child's word that the chain is open; the other pipe carries the answer. Both
    // must exist before the child starts, so that it inherits them.
    int opened[2];
    int reowned[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(reowned), 0);
    // The parent re-owns "up" once the child holds the chain, and tells it so.
    std::thread owner([&] {
        char byte = 0;
        // Exactly one byte is the signal. A read of 0 means that the write ends were closed
        // without a word, and then no owner is changed.
        if (::read(opened[0], &byte, 1) == 1)
            ::chown(up.c_str(), stranger, stranger);
        (void)!::write(reowned[1], "r", 1);
    });
    const auto outcome = fixture.run([&] {
        // The byte after this line is sent even when the open failed, so neither side waits for
        // the other, and the failure is reported below.
        auto chain = Init(LocalGatewayState{up + "/me"}).openHome();
        (void)!::write(opened[1], "o", 1);
        // Holds the child until the thread has answered; validating earlier could still find the
        // old owner and pass.
        char byte = 0;
        (void)!::read(reowned[0], &byte, 1);
        return chain ? initOutcome(chain->validate()) : "open: " + initOutcome(chain);
    });
    // A child that ended before it held the chain never wrote: the closed pipe lets the owner go.
    ::close(opened[1]);
    owner.join();
    // These three ends are closed after the join because the thread uses two of them; the fourth
    // is closed already.
    for (const int fd : {opened[0], reowned[0], reowned[1]})
        ::close(fd);
    EXPECT_EQ(childOutput(outcome), "localStateChanged");
}

// A token is 64 lowercase hexadecimal digits, and a host id is a lowercase hyphenated UUID of
// version 4. A final line feed is refused in both, so texts are not trimmed before the check.
TEST(InstallationHomeChain, CredentialFilesHaveOneExactForm)
{
    const struct {
        // A std::string, so a row can hold bytes that are not valid text, such as the last one.
        std::string bytes;
        const char* name;
        const char* expected;
    } cases[] = {
        {test::tokenOf('a'), "token", "ok"},
        {std::string(32, '0') + std::string(32, 'f'), "token", "ok"},
        {test::tokenOf('a') + "\n", "token", "unsafeLocalState"},
        {test::tokenOf('A'), "token", "unsafeLocalState"},
        {std::string(63, 'a'), "token", "unsafeLocalState"},
        {std::string(63, 'a') + "g", "token", "unsafeLocalState"},
        {"", "token", "unsafeLocalState"},
        {test::sampleHost, "host", "ok"},
        {"0f1e2d3c-4b5a-4978-b695-a4b3c2d1e0f9", "host", "ok"},
        {"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "host", "unsafeLocalState"},
        {"{0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9}", "host", "unsafeLocalState"},
        {std::string(test::sampleHost) + "\n", "host", "unsafeLocalState"},
        {"0f1e2d3c-4b5a-1978-8695-a4b3c2d1e0f9", "host", "unsafeLocalState"},  // version 1
        {"0f1e2d3c-4b5a-4978-c695-a4b3c2d1e0f9", "host", "unsafeLocalState"},  // another variant
        {"0f1e2d3c4b5a49788695a4b3c2d1e0f9", "host", "unsafeLocalState"},
        {"\xff\xfe", "host", "unsafeLocalState"},
    };
    // The fourth group of a host id starts with 8, 9, a or b in the standard variant: "b695" is
    // accepted, while "c695" has the wrong top bits.
    for (const auto& c : cases)
        EXPECT_EQ(initOutcome(Init::validateCredential(c.bytes, c.name)), c.expected) << c.bytes;
}

} // namespace installation
} // namespace pelorin
