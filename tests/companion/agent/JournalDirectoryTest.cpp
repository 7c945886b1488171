/*
 * Exercises which folder trees a launch journal accepts as its storage, and what its first use
 * creates there. The tests lay out a tree in a fixture's home, hand it to the fixture's user with
 * giveBack, and then for the most part run walkRoot, prepare or validate in a child through
 * fixture.run. Results come back from the child as text such as "ok", "missing", "held" or
 * "unsafeStorage", which is compared with the expected word. Where a call must leave the disk
 * alone, listTree is taken before and after and the two lists must match. Cases that need root's
 * rights are passed over when the run lacks them.
 */
#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Journal = LocalGatewayLaunchJournal;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using test::outcomeName;
using test::walkName;

// One foreign id serves both the ownership cases and the ACL cases.
constexpr uid_t otherUser = JournalFixture::strangerUser;

// Walks with neither flag in a child running as the fixture's user.
std::string walkAsUser(const JournalFixture& fixture, const std::string& home)
{
    const auto outcome = fixture.run([&] { return walkName(Journal(LocalGatewayState{home}).walkRoot(false, false)); });
    // A child that did not return gets a prefix that no expected word has, so a crash cannot pass
    // for a refusal, and its output shows up in the failure message.
    return outcome.returned() ? outcome.output : "child failed: " + outcome.output;
}

// One row of the table below: how to shape a tree and what the walk must then say. The home is
// returned by arrange because it is not always the fixture's own; some rows walk from a folder
// deeper down.
struct LevelCase {
    const char* what;
    // Lays the tree out (the levels are the user's by then) and returns the home to walk from.
    std::function<std::string(const JournalFixture&)> arrange;
    const char* expected;
    // Set on rows that give a folder to root or to another user, which an ordinary process may not
    // do.
    bool needsRoot = false;
};

// The five levels in the fixture's home, handed to its user, then `change` applied.
std::function<std::string(const JournalFixture&)> withLevels(std::function<void(const std::string& home)> change)
{
    // The closure is kept in a table and called later, so it holds its own copy of change. The
    // change runs after giveBack, so the modes and ACLs it sets are the last word on the tree.
    return [change](const JournalFixture& f) {
        test::layOutLevels(f.home());
        f.giveBack();
        change(f.home());
        return f.home();
    };
}

// The level is appended to the home as it stands, so it brings its own leading slash: "/.tessary"
// with 0775 sets that mode on the folder .tessary in the home. chmod ignores the umask, so the
// bits arrive as written.
std::function<std::string(const JournalFixture&)> withLevelMode(const char* level, mode_t mode)
{
    return withLevels([=](const std::string& home) { ::chmod((home + level).c_str(), mode); });
}

// The home one folder deeper, below "up", which `change` then shapes.
std::function<std::string(const JournalFixture&)> belowUp(std::function<void(const JournalFixture&, const std::string& up)> change)
{
    // "up" starts as the user's with mode 0755, and "me" inside it is the home that is walked. A
    // row that changes "up" therefore tests a folder above the home while the five levels below
    // stay in order.
    return [change](const JournalFixture& f) {
        const std::string up = f.home() + "/up";
        makeFolder(up, 0755);
        makeFolder(up + "/me");
        test::layOutLevels(up + "/me");
        f.giveBack();
        change(f, up);
        return up + "/me";
    };
}

// The first row is the baseline that passes, so a refusal further down is owed to what its row
// changes. Read together, the rows let the home and .tessary be readable by others (0755) but not
// writable, while vantra is refused even at 0750 or 0701. Above the home, root may own a folder
// that the user does not.
TEST(JournalDirectory, EachLevelOfTheChainHasItsOwnRules)
{
    const LevelCase cases[] = {
        {"as first use makes it", withLevels([](const std::string&) {}), "ok"},
        {"home 0755", withLevelMode("", 0755), "ok"},
        {"home 0775", withLevelMode("", 0775), "unsafeStorage"},
        {"home 01777", withLevelMode("", 01777), "unsafeStorage"},
        {"home of another user", [](const JournalFixture& f) {
             test::layOutLevels(f.home());
             f.giveBack();
             // The change of owner follows giveBack, which would otherwise hand the home to the
             // user again.
             f.chown(f.home(), otherUser);
             ::chmod(f.home().c_str(), 0755);  // still open to the user
             return f.home();
         }, "unsafeStorage", true},
        {".tessary 0755", withLevelMode("/.tessary", 0755), "ok"},
        {".tessary 0775", withLevelMode("/.tessary", 0775), "unsafeStorage"},
        {".tessary 0757", withLevelMode("/.tessary", 0757), "unsafeStorage"},
        {".tessary 01700", withLevelMode("/.tessary", 01700), "unsafeStorage"},
        {".tessary 02700", withLevelMode("/.tessary", 02700), "unsafeStorage"},
        {".tessary 04700", withLevelMode("/.tessary", 04700), "unsafeStorage"},
        {".tessary of another user", [](const JournalFixture& f) {
             test::layOutLevels(f.home());
             f.giveBack();
             f.chown(f.home() + "/.tessary", otherUser);
             return f.home();
         }, "unsafeStorage", true},
        // The ACL leaves the mode at 0750, which alone would pass.
        {".tessary granting another user by ACL",
         withLevels([](const std::string& home) { test::grantByAcl(home + "/.tessary", otherUser, false); }),
         "unsafeStorage"},
        {".tessary with a default ACL",
         withLevels([](const std::string& home) { test::grantByAcl(home + "/.tessary", otherUser, true); }),
         "unsafeStorage"},
        {"vantra 0750", withLevelMode("/.tessary/vantra", 0750), "unsafeStorage"},
        {"vantra 0701", withLevelMode("/.tessary/vantra", 0701), "unsafeStorage"},
        {"companion 0500", withLevelMode("/.tessary/vantra/companion", 0500), "unsafeStorage"},
        {"v1 02700", withLevelMode("/.tessary/vantra/companion/launch/v1", 02700), "unsafeStorage"},
        {"launch of another user", [](const JournalFixture& f) {
             test::layOutLevels(f.home());
             f.giveBack();
             f.chown(f.home() + "/.tessary/vantra/companion/launch", otherUser);
             return f.home();
         }, "unsafeStorage", true},
        {".tessary as a link to a folder", [](const JournalFixture& f) {
             const std::string real = f.home() + "/real";
             makeFolder(real);
             // A full chain lies behind the link, so the refusal is owed to the link itself and
             // not to a missing level.
             test::layOutLevels(real);
             ::symlink("real/.tessary", (f.home() + "/.tessary").c_str());
             f.giveBack();
             return f.home();
         }, "unsafeStorage"},
        {"v1 as a link to a folder", withLevels([](const std::string& home) {
             // The real folder stays beside the link as v0, and the relative target is resolved
             // inside launch, so a walk that followed links would arrive at a proper v1.
             const std::string launch = home + "/.tessary/vantra/companion/launch";
             ::rename((launch + "/v1").c_str(), (launch + "/v0").c_str());
             ::symlink("v0", (launch + "/v1").c_str());
         }), "unsafeStorage"},
        {"launch as a file", withLevels([](const std::string& home) {
             const std::string launch = home + "/.tessary/vantra/companion/launch";
             // The folder has to go before a file can take its name. The file gets 0700, the mode
             // first use gives the folder, so only its type is wrong.
             std::filesystem::remove_all(launch);
             makeFile(launch, 0700);
         }), "unsafeStorage"},
        {"above home: root's, 0755", belowUp([](const JournalFixture& f, const std::string& up) { f.chown(up, 0); }),
         "ok", true},
        {"above home: root's, sticky and open to all",
         belowUp([](const JournalFixture& f, const std::string& up) {
             // In a sticky folder, users can add entries but cannot rename or remove those of
             // others, so the home cannot be swapped by a third user. This holds for root's folder
             // only: the same mode on a folder of the user's is refused further down.
             f.chown(up, 0);
             ::chmod(up.c_str(), 01777);
         }),
         "ok", true},
        {"above home: root's, open to all without the sticky bit",
         belowUp([](const JournalFixture& f, const std::string& up) {
             // Without the sticky bit, anyone could rename the home and put another folder in its
             // place.
             f.chown(up, 0);
             ::chmod(up.c_str(), 0777);
         }),
         "unsafeStorage", true},
        {"above home: root's, group-writable",
         belowUp([](const JournalFixture& f, const std::string& up) {
             f.chown(up, 0);
             ::chmod(up.c_str(), 0775);
         }),
         "unsafeStorage", true},
        {"above home: the user's, 0755", belowUp([](const JournalFixture&, const std::string&) {}), "ok"},
        {"above home: the user's, sticky and open to all",
         belowUp([](const JournalFixture&, const std::string& up) { ::chmod(up.c_str(), 01777); }), "unsafeStorage"},
        {"above home: another user's", belowUp([](const JournalFixture& f, const std::string& up) {
             f.chown(up, otherUser);
         }), "unsafeStorage", true},
        {"above home: a link to a folder", [](const JournalFixture& f) {
             // Here the link sits in the middle of the home's own path, above the home, and not
             // among the journal's levels.
             makeFolder(f.home() + "/real");
             makeFolder(f.home() + "/real/me");
             test::layOutLevels(f.home() + "/real/me");
             ::symlink("real", (f.home() + "/up").c_str());
             f.giveBack();
             return f.home() + "/up/me";
         }, "unsafeStorage"},
    };
    for (const LevelCase& c : cases) {
        // Passing over one row, rather than skipping the whole test, keeps the remaining rows in
        // force for a run without root.
        if (JournalFixture::passesOver(c.needsRoot, c.what))
            continue;
        SCOPED_TRACE(c.what);
        // A fresh fixture for each row keeps one row's modes and owners from reaching the next.
        const JournalFixture fixture;
        const std::string home = c.arrange(fixture);
        EXPECT_EQ(walkAsUser(fixture, home), c.expected);
    }
}

// The tree is the same and in order throughout, so only the text of the path can decide the
// outcome.
TEST(JournalDirectory, HomeMustBeAPlainAbsolutePath)
{
    const JournalFixture fixture;
    test::layOutLevels(fixture.home());
    fixture.giveBack();
    // For a home of "/a/b/c", parent is "/a/b" and name is "c". The list then holds "/a/b/c/.",
    // "/a/b/../b/c", "/a/b//c", "/a/b/c/" and the relative "a/b/c". In the entry with a zero byte,
    // a C call would stop at that byte and see the plain home; std::string(1, '\0') is needed
    // because a literal starting with a zero byte would append nothing.
    const std::filesystem::path home(fixture.home());
    const std::string parent = home.parent_path().string();
    const std::string name = home.filename().string();
    // Each of these would reach the same laid-out home if the text were taken as it stands.
    const std::string homes[] = {
        fixture.home() + "/.",
        parent + "/../" + home.parent_path().filename().string() + "/" + name,
        parent + "//" + name,
        fixture.home() + "/",
        fixture.home() + std::string(1, '\0') + "/elsewhere",
        fixture.home().substr(1),
        "/",
        "",
    };
    for (const std::string& bad : homes) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(walkAsUser(fixture, bad), "unsafeStorage");
    }
    // The plain spelling of the same home passes, which shows that the refusals above were not
    // caused by the tree.
    EXPECT_EQ(walkAsUser(fixture, fixture.home()), "ok");
}

// The first half calls prepare in the test process itself, which is root here, and the second in a
// child whose real and effective ids differ.
TEST(JournalDirectory, RefusesRootAndABorrowedEffectiveUser)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to run as root and to borrow ids";
    const JournalFixture fixture;
    // The home is listed first because the refusal has to come before any folder is made, not
    // after.
    const auto before = test::listTree(fixture.home());
    EXPECT_EQ(outcomeName(Journal(fixture.state()).prepare()), "unsafeStorage");
    EXPECT_EQ(test::listTree(fixture.home()), before);

    // Real id the user's, effective id root's: everything would open, and still nothing may.
    test::layOutLevels(fixture.home());
    // The chain is now complete and the user's own, which a walk as that user accepts, so the
    // mismatch of ids is what remains to be refused.
    fixture.giveBack();
    const auto borrowed = fixture.run(
        [&] { return walkName(Journal(fixture.state()).walkRoot(false, false)); }, uid_t{0});
    EXPECT_EQ(borrowed.output, "unsafeStorage");
}

TEST(JournalDirectory, InspectionOfAMissingJournalMakesNothing)
{
    struct Case {
        const char* what;
        // Levels are listed parent first, since they are made in this order.
        std::vector<const char*> present;
        const char* expected;  // with allowMissing
    };
    const Case cases[] = {
        {"nothing", {}, "missing"},
        {"only the shared ancestor", {"/.tessary"}, "missing"},
        {"all but v1", {"/.tessary", "/.tessary/vantra", "/.tessary/vantra/companion",
                        "/.tessary/vantra/companion/launch"}, "missing"},
        {"a loosened level above the missing one", {"/.tessary", "/.tessary/vantra"}, "unsafeStorage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        for (const char* level : c.present)
            makeFolder(fixture.home() + level);
        fixture.giveBack();
        // The expected word also selects the row to loosen. That row has vantra but no companion,
        // so it shows that a bad level wins over a missing one even when missing levels are
        // allowed.
        if (std::string_view(c.expected) == "unsafeStorage")
            ::chmod((fixture.home() + "/.tessary/vantra").c_str(), 0750);
        const auto before = test::listTree(fixture.home());
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            // The two walks differ only in the second flag. A row expecting "missing" yields
            // "missing unsafeStorage": without the allowance, an absent level is a refusal.
            return walkName(journal.walkRoot(false, true)) + " " + walkName(journal.walkRoot(false, false));
        });
        EXPECT_EQ(outcome.output, std::string(c.expected) + " unsafeStorage");
        EXPECT_EQ(test::listTree(fixture.home()), before);
    }
}

TEST(JournalDirectory, FirstUseMakesExactlyTheJournalsFolders)
{
    const JournalFixture fixture;
    // Each call starts a new child with a new journal, so the second one can rely only on what the
    // first left on disk.
    const auto prepare = [&] {
        return fixture.run([&] { return outcomeName(Journal(fixture.state()).prepare()); }).output;
    };
    ASSERT_EQ(prepare(), "ok");
    const std::string uid = "uid" + std::to_string(fixture.user());
    // The whole list is compared, so an extra file, a looser mode or a wrong owner fails as surely
    // as a missing folder.
    EXPECT_EQ(test::listTree(fixture.home(), false), (std::vector<std::string>{
                  ".tessary d0700 " + uid + " size0",
                  ".tessary/vantra d0700 " + uid + " size0",
                  ".tessary/vantra/companion d0700 " + uid + " size0",
                  ".tessary/vantra/companion/launch d0700 " + uid + " size0",
                  ".tessary/vantra/companion/launch/v1 d0700 " + uid + " size0",
                  ".tessary/vantra/companion/launch/v1/admission.lock f0600 " + uid + " size0",
                  ".tessary/vantra/companion/launch/v1/operations d0700 " + uid + " size0",
              }));

    // Preparing again must find everything in place and alter nothing.
    const auto made = test::listTree(fixture.home());
    EXPECT_EQ(prepare(), "ok");
    EXPECT_EQ(test::listTree(fixture.home()), made);
}

// The journal makes its own folders 0700, but a .tessary that is already there at 0755 must not be
// tightened, as other programs may keep folders in it.
TEST(JournalDirectory, FirstUseLeavesASharedAncestorAsItFindsIt)
{
    const JournalFixture fixture;
    makeFolder(fixture.home() + "/.tessary", 0755);
    makeFolder(fixture.home() + "/.tessary/other-program", 0755);
    fixture.giveBack();
    const auto outcome = fixture.run([&] { return outcomeName(Journal(fixture.state()).prepare()); });
    EXPECT_EQ(outcome.output, "ok");
    const auto listed = test::listTree(fixture.home() + "/.tessary", false);
    // The 20 characters cover the name, the mode and the space after it, leaving out owner and
    // size. The entry comes first because the list is in order and "other-program" sorts before
    // "vantra".
    EXPECT_EQ(listed.front().substr(0, 20), "other-program d0755 ");
    struct stat status {};
    ASSERT_EQ(::stat((fixture.home() + "/.tessary").c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(JournalDirectory, FirstUseMakesNothingThroughALink)
{
    const JournalFixture fixture;
    makeFolder(fixture.home() + "/.tessary");
    // Dangling: a walk that followed it would make "decoy" and the levels below it there.
    ::symlink("../decoy", (fixture.home() + "/.tessary/vantra").c_str());
    fixture.giveBack();
    // Seen from .tessary, "../decoy" is a folder in the home, so this list would also show
    // anything made through the link.
    const auto before = test::listTree(fixture.home());
    const auto outcome = fixture.run([&] { return outcomeName(Journal(fixture.state()).prepare()); });
    EXPECT_EQ(outcome.output, "unsafeStorage");
    EXPECT_EQ(test::listTree(fixture.home()), before);
}

// Two kinds of refusal are told apart: "held" for contents the journal cannot account for,
// "unsafeStorage" for an operations entry of the wrong mode or type.
TEST(JournalDirectory, FirstUseRefusesWhatTheJournalWouldNotHaveMade)
{
    struct Case {
        const char* what;
        // Receives what layOutLevels returns, the v1 folder that holds the lock file and
        // operations.
        std::function<void(const std::string& root)> arrange;
        const char* expected;
        bool makesOperations = false;  // "operations" is made before the layout is checked
    };
    const Case cases[] = {
        {"a root with a pointer but no lock file", [](const std::string& root) { makeFile(root + "/active.json"); },
         "held"},
        {"a stray file beside the lock file",
         [](const std::string& root) {
             // With the lock file present and operations absent, prepare gets as far as making
             // operations before the stray file stops it, hence the flag on this row.
             makeFile(root + "/admission.lock");
             makeFile(root + "/notes.txt");
         },
         "held", true},
        {"two operations",
         [](const std::string& root) {
             makeFile(root + "/admission.lock");
             makeFolder(root + "/operations");
             makeFolder(root + "/operations/6F1C2E9A-3B4D-4E5F-8A7B-1C2D3E4F5A6B");
             makeFolder(root + "/operations/0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
         },
         "held"},
        {"operations with mode 0755",
         [](const std::string& root) {
             makeFile(root + "/admission.lock");
             makeFolder(root + "/operations", 0755);
         },
         "unsafeStorage"},
        {"operations as a file",
         [](const std::string& root) {
             makeFile(root + "/admission.lock");
             makeFile(root + "/operations");
         },
         "unsafeStorage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        c.arrange(test::layOutLevels(fixture.home()));
        fixture.giveBack();
        // Not const, because a row may add the line for the folder that prepare is expected to
        // make.
        auto before = test::listTree(fixture.home(), false);
        const auto outcome = fixture.run([&] { return outcomeName(Journal(fixture.state()).prepare()); });
        EXPECT_EQ(outcome.output, c.expected);
        if (c.makesOperations) {
            before.push_back(".tessary/vantra/companion/launch/v1/operations d0700 uid" + std::to_string(fixture.user())
                             + " size0");
            // The added line went to the end, and the lists are compared in order, so it has to be
            // sorted into its place.
            std::sort(before.begin(), before.end());
        }
        EXPECT_EQ(test::listTree(fixture.home(), false), before);
    }
}

TEST(JournalDirectory, FirstUseReportsAFailedFlush)
{
    const JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        // The first callback lets every checkpoint through, so the second, which fails with -1 as
        // fsync does, is the only cause of the outcome.
        const Journal journal(fixture.state(), [](const Journal::Checkpoint&) -> Journal::Result<Journal::Done> {
            return Journal::Done{};
        }, [](int) { return -1; });
        return outcomeName(journal.prepare());
    });
    EXPECT_EQ(outcome.output, "unavailable");
}

// A walk's result describes the chain at one moment; validate has to notice when a level no longer
// matches it.
TEST(JournalDirectory, ChainNoticesALevelChangedAfterTheWalk)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& home)> change;  // run as the user, after the walk
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, "ok"},
        {"companion replaced by a folder of the same name, owner and mode",
         [](const std::string& home) {
             // Names, owner and modes are the same afterwards, so only the identity of the folder
             // tells the two apart. Moving the old one aside, rather than deleting it, keeps its
             // inode in use, so the new folder cannot be given the same number.
             const std::string vantra = home + "/.tessary/vantra";
             ::rename((vantra + "/companion").c_str(), (home + "/companion-before").c_str());
             makeFolder(vantra + "/companion");
             makeFolder(vantra + "/companion/launch");
             makeFolder(vantra + "/companion/launch/v1");
         },
         "unsafeStorage"},
        {"vantra loosened to 0750", [](const std::string& home) { ::chmod((home + "/.tessary/vantra").c_str(), 0750); },
         "unsafeStorage"},
        {".tessary made group-writable", [](const std::string& home) { ::chmod((home + "/.tessary").c_str(), 0770); },
         "unsafeStorage"},
        {".tessary given an ACL",
         [](const std::string& home) { test::grantByAcl(home + "/.tessary", otherUser, false); }, "unsafeStorage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        // Walk, change and validate share one child because the walked chain is an object in that
        // process and must outlive the change.
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            if (!journal.prepare())
                return std::string("prepare failed");
            auto walked = journal.walkRoot(false, false);
            // The result can fail, or succeed while holding no chain, so both are ruled out before
            // the double dereference below.
            if (!walked || !*walked)
                return std::string("walk failed");
            c.change(fixture.home());
            return outcomeName((*walked)->validate());
        });
        EXPECT_EQ(outcome.output, c.expected);
    }
}

} // namespace
} // namespace pelorin
