/*
 * Checks how the lifecycle admission runs a body under a lock file in the companion folder, and
 * what it refuses. Most tests build a Tree, disturb one thing in it, run one call in a process of
 * the fixture's user and compare a single word: "ran", a failure's name, or the body's own error.
 * The checks follow a call's course: making folder and lock, the home path, each folder level, the
 * lock file, the user, a second caller, the body's error, and a tree changed under the body. The
 * last test takes the launch owner and the rotation through the same lock and reads the names
 * their failures come out under.
 */
#include "JournalFixture.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchOwnerLive.h"
#include "companion/agent/LocalGatewayLifecycleAdmission.h"
#include "companion/agent/LocalOwnerRotation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace pelorin {
namespace lifecycle_admission_test {

using Admission = LocalGatewayLifecycleAdmission;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;

// A body's result: its own text error, or an admission failure the default form converts.
using Error = std::variant<Admission::Failure, std::string>;
using Outcome = Expected<std::string, Error>;

// The "body: " prefix marks a text error as the body's, so a body that fails with the text
// "refused" reads "body: refused". An Admission::Failure reads as its bare name whether the lock
// or the body gave it.
std::string said(const Outcome& outcome)
{
    if (outcome)
        return *outcome;
    // Error holds one of two types: get_if gives null for the text, which makes the std::get below
    // certain to find a string.
    if (const auto* failure = std::get_if<Admission::Failure>(&outcome.error()))
        return std::string(failureName(*failure));
    return "body: " + std::get<std::string>(outcome.error());
}

// The body for calls where only the admission matters: reading "ran" means that the body was
// reached and that its result was kept.
Outcome ran() { return std::string("ran"); }

// The path the kernel gives for an open descriptor, which lets a test name the folder being
// flushed. It is the path at the time of the call, so it has to be asked while the descriptor is
// open.
std::string where(int fd)
{
    std::array<char, 4096> path{};
    // readlink writes no closing zero, so the length it returns bounds the string; a failure or an
    // empty answer becomes "?", which equals no path the tests compare with.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.data(), path.size() - 1);
    return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : "?";
}

// A fixture home with ".tessary" and "vantra" as the installation leaves them.
struct Tree {
    // The companion folder is left out on purpose: a test that starts from here sees a first call,
    // one that needs the lock to exist calls layOutCompanion.
    Tree()
    {
        makeFolder(tessary(), 0700);
        makeFolder(vantra(), 0700);
        fixture.giveBack();
    }

    // These only spell paths, each built on the one before; they say nothing about what exists,
    // and they keep naming the old place after a test has moved a folder.
    std::string home() const { return fixture.home(); }
    std::string tessary() const { return home() + "/.tessary"; }
    std::string vantra() const { return tessary() + "/vantra"; }
    std::string companion() const { return vantra() + "/companion"; }
    std::string lock() const { return companion() + "/lifecycle-admission.lock"; }

    // The companion folder and its lock as a first call leaves them.
    void layOutCompanion() const
    {
        // The same modes that the first-call test finds on what the admission makes, so a later
        // refusal comes from what the test changed and not from this layout.
        makeFolder(companion(), 0700);
        makeFile(lock(), 0600);
        fixture.giveBack();
    }

    // One call as the fixture's user over `over` (the fixture's home unless told), with `body`
    // under the lock.
    std::string call(const std::function<Outcome()>& body = ran, std::optional<std::string> over = std::nullopt) const
    {
        // `over` changes only the path given to the admission; tessary(), lock() and the others
        // still start from the fixture's home.
        const std::string path = over.value_or(home());
        // The callback runs in another process, so only the text it returns comes back: a variable
        // that the body sets is not changed in the test itself.
        return fixture.run([&] { return said(Admission(LocalGatewayState{path}).exclusive(body)); }).output;
    }

    JournalFixture fixture;
};

// gtest builds this object anew for each test, so each one starts with its own tree and without a
// companion folder.
class LifecycleAdmission : public ::testing::Test {
protected:
    Tree tree;
};

// A first call on a fresh account makes the companion folder and the empty lock file and
// flushes each into its parent; later calls make and flush nothing.
TEST_F(LifecycleAdmission, AFirstCallMakesTheCompanionFolderAndTheLockFileAndFlushesBoth)
{
    const auto flushes = [&] {
        return tree.fixture
            .run([&] {
                // Kept inside the callback and returned with the result, as a list filled in the
                // other process would stay empty in the test.
                std::string flushed;
                // The second argument takes the place of the flush: it notes which folder the
                // descriptor is, then does the real fsync and hands on its answer, so the
                // admission goes on as usual.
                const Admission admission(tree.fixture.state(), [&flushed](int fd) {
                    flushed += where(fd) + ";";
                    return ::fsync(fd);
                });
                return said(admission.exclusive(ran)) + " " + flushed;
            })
            .output;
    };
    // The order shows the steps: the companion folder is made and its parent vantra flushed, and
    // only then is the lock made and its parent, companion, flushed. A new name lasts through a
    // crash only once the folder holding it is flushed.
    EXPECT_EQ(flushes(), "ran " + tree.vantra() + ";" + tree.companion() + ";");
    struct stat folder {};
    // lstat does not follow links, so a link to a proper folder would fail the type check here.
    ASSERT_EQ(::lstat(tree.companion().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    // The mask 07777 takes in the set-id and sticky bits, so 02700 would not pass as 0700.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, tree.fixture.user());
    struct stat file {};
    ASSERT_EQ(::lstat(tree.lock().c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_size, 0);
    EXPECT_EQ(file.st_uid, tree.fixture.user());

    // Nothing after the space: with folder and file in place, the flush was not called once.
    EXPECT_EQ(flushes(), "ran ");
    struct stat again {};
    ASSERT_EQ(::lstat(tree.lock().c_str(), &again), 0);
    // The inode must stay the same, since a lock belongs to the file and not to its name: callers
    // holding locks on two different files would not shut each other out.
    EXPECT_EQ(again.st_ino, file.st_ino);
}

// A flush that fails leaves what it made in place; the next call goes on from there.
TEST_F(LifecycleAdmission, AFailedFlushIsUnavailableAndWhatWasMadeStays)
{
    // Fails the flush of one folder, told by its path, and does the real one for any other, so
    // each call below stops at a chosen step.
    const auto failing = [&](const std::string& at) {
        return tree.fixture
            .run([&] {
                const Admission admission(tree.fixture.state(),
                                          [&at](int fd) { return where(fd) == at ? -1 : ::fsync(fd); });
                return said(admission.exclusive(ran));
            })
            .output;
    };
    // The companion folder was made before its parent's flush failed, and the call stopped there,
    // so no lock file exists yet.
    EXPECT_EQ(failing(tree.vantra()), "unavailable");
    EXPECT_TRUE(std::filesystem::is_directory(tree.companion()));
    EXPECT_FALSE(std::filesystem::exists(tree.lock()));

    // The folder exists now, so this call goes straight to the lock file, makes it, and fails at
    // the flush after it.
    EXPECT_EQ(failing(tree.companion()), "unavailable");
    EXPECT_TRUE(std::filesystem::is_regular_file(tree.lock()));
    EXPECT_EQ(std::filesystem::file_size(tree.lock()), 0u);

    // Both exist, so no flush is made and the failing one is never reached.
    EXPECT_EQ(failing(tree.companion()), "ran");
}

// Only the companion folder is ever made: the installation makes the folders above it.
TEST_F(LifecycleAdmission, AMissingFolderAboveTheCompanionFolderIsUnsafeAndNotMade)
{
    // std::filesystem::remove takes only an empty folder, so vantra has to go before .tessary; it
    // is empty because no call has made the companion folder.
    std::filesystem::remove(tree.vantra());
    EXPECT_EQ(tree.call(), "unsafeStorage");
    EXPECT_FALSE(std::filesystem::exists(tree.vantra()));
    std::filesystem::remove(tree.tessary());
    EXPECT_EQ(tree.call(), "unsafeStorage");
    EXPECT_FALSE(std::filesystem::exists(tree.tessary()));
}

// The path is judged by its spelling, not by where it leads. With a home of /tmp/h, the kernel
// would take /tmp//h, /tmp/./h and /tmp/h/.tessary/.. to the same good folder, yet each is
// refused.
TEST_F(LifecycleAdmission, AHomePathWithAnEmptyOrDotComponentIsUnsafe)
{
    const std::string home = tree.home();
    const std::string parent = std::filesystem::path(home).parent_path().string();
    const std::string last = std::filesystem::path(home).filename().string();
    // The first row is the plain path, which shows that the tree is good and the spelling alone
    // decides the rest. substr(1) drops the leading slash and leaves a relative path; the last row
    // ends in a zero byte, where a C string would stop and name the real home.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {home, "ran"},
        {home + "/", "unsafeStorage"},
        {parent + "//" + last, "unsafeStorage"},
        {parent + "/./" + last, "unsafeStorage"},
        {home + "/.tessary/..", "unsafeStorage"},
        {home.substr(1), "unsafeStorage"},
        {"/", "unsafeStorage"},
        {"", "unsafeStorage"},
        {home + std::string(1, '\0'), "unsafeStorage"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(tree.call(ran, path), expected);
    }
}

// Owner and mode, level by level: above the home, the home itself, ".tessary", "vantra" and
// "companion", and links and other files in their place. Nothing is ever repaired.
TEST(LifecycleAdmissionLevels, EachLevelIsCheckedForItsOwnerModeAndType)
{
    const auto mode = [](const std::string& path, mode_t bits) { ::chmod(path.c_str(), bits); };
    // lchown acts on a link itself and not on its target; a group of -1 leaves the group as it is.
    const auto give = [](const std::string& path, uid_t owner) { ::lchown(path.c_str(), owner, static_cast<gid_t>(-1)); };
    constexpr uid_t stranger = JournalFixture::strangerUser;
    struct Case {
        const char* name;
        std::function<void(const Tree&)> arrange;
        std::string expected;
        bool privileged = false;  // needs root to hand something to another user
        bool inner = false;  // the home is a folder inside the fixture's, which then stands above it
    };
    // The levels differ in what they allow: .tessary may be 0755, while vantra and companion are
    // refused at that mode. Folders above the home may be writable by everybody only when they are
    // root's and sticky.
    const std::vector<Case> cases = {
        {"a private tree", [](const Tree&) {}, "ran"},
        {".tessary others may read", [&](const Tree& t) { mode(t.tessary(), 0755); }, "ran"},
        {".tessary its group may write", [&](const Tree& t) { mode(t.tessary(), 0770); }, "unsafeStorage"},
        {".tessary set-id", [&](const Tree& t) { mode(t.tessary(), 02700); }, "unsafeStorage"},
        {".tessary another user's",
         [&](const Tree& t) {
             // Opened to 0755 before it is given away, so that the fixture's user can still pass
             // through it and the owner is what is wrong.
             mode(t.tessary(), 0755);
             give(t.tessary(), stranger);
         },
         "unsafeStorage", true},
        {"vantra others may read", [&](const Tree& t) { mode(t.vantra(), 0755); }, "unsafeStorage"},
        {"companion others may read",
         [&](const Tree& t) {
             t.layOutCompanion();
             mode(t.companion(), 0755);
         },
         "unsafeStorage"},
        {"companion a file",
         [](const Tree& t) {
             makeFile(t.companion());
             t.fixture.giveBack();
         },
         "unsafeStorage"},
        {"vantra a link",
         [](const Tree& t) {
             // The link leads to the real folder, with its right owner and mode, so a check that
             // followed links would let it pass.
             std::filesystem::rename(t.vantra(), t.tessary() + "/elsewhere");
             ::symlink("elsewhere", t.vantra().c_str());
             t.fixture.giveBack();
         },
         "unsafeStorage"},
        {"the home its group may write", [&](const Tree& t) { mode(t.home(), 0770); }, "unsafeStorage"},
        {"the home another user's",
         [&](const Tree& t) {
             mode(t.home(), 0755);
             give(t.home(), stranger);
         },
         "unsafeStorage", true},
        {"above the home: the user's", [](const Tree&) {}, "ran", false, true},
        {"above the home: root's, everybody's, sticky",
         [&](const Tree& t) {
             // In the rows with `inner`, t.home() is the folder above the home that is called
             // with. This makes it like /tmp: the sticky bit keeps users from renaming entries
             // that are not theirs, so the home below stays where it is.
             give(t.home(), 0);
             mode(t.home(), 01777);
         },
         "ran", true, true},
        {"above the home: root's, everybody's, not sticky",
         [&](const Tree& t) {
             // Without the sticky bit, any user who may write here could rename the home or put
             // another in its place.
             give(t.home(), 0);
             mode(t.home(), 0777);
         },
         "unsafeStorage", true, true},
        {"above the home: the user's, everybody's, sticky", [&](const Tree& t) { mode(t.home(), 01777); },
         "unsafeStorage", false, true},
        {"above the home: another user's",
         [&](const Tree& t) {
             mode(t.home(), 0755);
             give(t.home(), stranger);
         },
         "unsafeStorage", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (JournalFixture::passesOver(c.privileged, c.name))
            continue;
        const Tree t;
        std::string home = t.home();
        if (c.inner) {
            // The same tree one level down.
            home += "/inner";
            makeFolder(home);
            // After this move t.tessary() and t.vantra() name nothing, so the arrangements of the
            // `inner` rows touch t.home() alone.
            std::filesystem::rename(t.tessary(), home + "/.tessary");
            t.fixture.giveBack();
        }
        c.arrange(t);
        // Listed after the arrangement, so the comparison shows only what the call itself did.
        const auto before = test::listTree(t.home());
        EXPECT_EQ(t.call(ran, home), c.expected);
        // A call that ran has made the companion folder and its lock, so only refusals can leave
        // the tree as it was.
        if (c.expected != "ran") {
            EXPECT_EQ(test::listTree(t.home()), before);
        }
        // The fixture's home back as it was, so that it can be removed.
        give(t.home(), t.fixture.user());
        // Done for every row that ran, whether or not it changed the home; the arrangements may
        // have left another owner or mode.
        mode(t.home(), 0700);
    }
}

// The lock file must be the private, empty, single-link file the admission makes; any other is
// refused as it stands.
TEST(LifecycleAdmissionLockFile, ALockFileItWouldNotHaveMadeIsUnsafeAndLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void(const Tree&)> arrange;
        bool privileged = false;
    };
    const std::vector<Case> cases = {
        {"others may read it", [](const Tree& t) { ::chmod(t.lock().c_str(), 0644); }},
        {"not empty", [](const Tree& t) { std::ofstream(t.lock()) << "x"; }},
        {"a second link", [](const Tree& t) { ::link(t.lock().c_str(), (t.companion() + "/again").c_str()); }},
        {"a link",
         [](const Tree& t) {
             // The file behind the link is the proper lock file, so only the link in its place can
             // be the reason for the refusal.
             std::filesystem::rename(t.lock(), t.companion() + "/real");
             ::symlink("real", t.lock().c_str());
         }},
        {"a folder",
         [](const Tree& t) {
             std::filesystem::remove(t.lock());
             makeFolder(t.lock());
         }},
        {"another user's",
         [](const Tree& t) { ::lchown(t.lock().c_str(), JournalFixture::strangerUser, static_cast<gid_t>(-1)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (JournalFixture::passesOver(c.privileged, c.name))
            continue;
        const Tree t;
        // Each row starts from a lock file that would be accepted and spoils one thing about it.
        t.layOutCompanion();
        c.arrange(t);
        const auto before = test::listTree(t.home());
        EXPECT_EQ(t.call(), "unsafeStorage");
        EXPECT_EQ(test::listTree(t.home()), before);
    }
}

// Who calls matters as well as what the tree looks like. The companion folder is laid out first,
// and the last call, as the fixture's user, runs on the same tree, so the refusals before it come
// from the user alone.
TEST_F(LifecycleAdmission, RootOrABorrowedEffectiveUserIsUnsafe)
{
    tree.layOutCompanion();
    if (JournalFixture::privileged()) {
        // Called directly and not through the fixture, so it runs as the test's own user, root.
        EXPECT_EQ(said(Admission(tree.fixture.state()).exclusive(ran)), "unsafeStorage");
        const auto borrowed = tree.fixture.run([&] { return said(Admission(tree.fixture.state()).exclusive(ran)); },
                                               JournalFixture::strangerUser);
        EXPECT_EQ(borrowed.output, "unsafeStorage");
    }
    EXPECT_EQ(tree.call(), "ran");
}

// While one caller holds the lock, another in the same process or in another one is refused at
// once, and no descriptor of the lock reaches a program started meanwhile.
TEST_F(LifecycleAdmission, ASecondCallerIsBusyAtOnceWhileTheLockIsHeld)
{
    // All of this happens inside the body, while the outer call holds the lock, and comes back as
    // one line: the two answers, then a word for each thing that should not have happened.
    const std::string output = tree.call([&]() -> Outcome {
        bool innerRan = false;
        // A second Admission over the same state, in the process that holds the lock. A lock that
        // belongs to the process, as one taken with fcntl's F_SETLK does, would let this call in.
        const std::string sameProcess = said(Admission(tree.fixture.state()).exclusive([&]() -> Outcome {
            innerRan = true;
            return ran();
        }));
        const std::string otherProcess = tree.fixture
                                             .run([&] {
                                                 // A lock that waited would be ended here.
                                                 ::alarm(10);
                                                 return said(Admission(tree.fixture.state()).exclusive(ran));
                                             })
                                             .output;
        std::string spawned;
        // ls lists its own descriptors, so a lock descriptor left open across the exec would
        // appear here as a link to the lock file.
        if (FILE* listing = ::popen("ls -l /proc/self/fd", "r")) {
            std::array<char, 512> line{};
            // fgets cuts a line longer than 511 characters; appending the pieces joins them again,
            // so the name is found even when it was cut.
            while (std::fgets(line.data(), static_cast<int>(line.size()), listing))
                spawned += line.data();
            ::pclose(listing);
        }
        const bool inherited = spawned.find("lifecycle-admission.lock") != std::string::npos;
        return sameProcess + " " + otherProcess + (innerRan ? " inner ran" : "") + (inherited ? " inherited" : "");
    });
    EXPECT_EQ(output, "busy busy");
    EXPECT_EQ(tree.call(), "ran");
}

// A body's own error comes back unchanged, even when the tree changed under it, and the lock
// is free again afterwards.
TEST_F(LifecycleAdmission, TheBodysErrorPassesThroughAndTheLockIsReleased)
{
    tree.layOutCompanion();
    EXPECT_EQ(tree.call([]() -> Outcome { return Unexpected{Error{std::string("refused")}}; }), "body: refused");
    // A failure the body returns itself has no prefix in said(), so this "busy" is the body's and
    // not the lock's.
    EXPECT_EQ(tree.call([]() -> Outcome { return Unexpected{Error{Admission::Failure::busy}}; }), "busy");
    // The lock file is moved away under the body, which turns a success into "unsafeStorage" in
    // the tests of changes below; here the body's error wins. Getting as far as the body also
    // shows that the errors before it left the lock free.
    EXPECT_EQ(tree.call([&]() -> Outcome {
                  std::filesystem::rename(tree.lock(), tree.companion() + "/moved");
                  return Unexpected{Error{std::string("refused")}};
              }),
              "body: refused");
    // The lock's name is vacant after the move, so this call makes a new file there and locks
    // that.
    EXPECT_EQ(tree.call(), "ran");
}

// A chain or lock file moved, replaced or linked while the body ran: the body's work stays, its
// result is dropped.
TEST(LifecycleAdmissionChanges, ATreeChangedWhileTheBodyRanIsUnsafeAfterIt)
{
    struct Case {
        const char* name;
        std::function<void(const Tree&)> change;
    };
    const std::vector<Case> cases = {
        {"lock file moved", [](const Tree& t) { std::filesystem::rename(t.lock(), t.companion() + "/moved"); }},
        {"lock file replaced",
         [](const Tree& t) {
             // The new file stands at the right path, but it is not the one that was locked, so a
             // check of the path's owner and mode alone would not notice.
             std::filesystem::rename(t.lock(), t.companion() + "/moved");
             makeFile(t.lock());
         }},
        {"lock file linked", [](const Tree& t) { ::link(t.lock().c_str(), (t.companion() + "/again").c_str()); }},
        {"companion replaced",
         [](const Tree& t) {
             // The locked file itself is carried into the new folder and is again at its old path;
             // only the folder that holds it is a different one.
             std::filesystem::rename(t.companion(), t.vantra() + "/moved");
             makeFolder(t.companion());
             std::filesystem::rename(t.vantra() + "/moved/lifecycle-admission.lock", t.lock());
         }},
        {"vantra moved", [](const Tree& t) { std::filesystem::rename(t.vantra(), t.tessary() + "/moved"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree t;
        t.layOutCompanion();
        EXPECT_EQ(t.call([&]() -> Outcome {
                      // Written before the change, so that it can be found afterwards although the
                      // call reports a failure.
                      std::ofstream(t.home() + "/work") << "done";
                      c.change(t);
                      return ran();
                  }),
                  "unsafeStorage");
        EXPECT_TRUE(std::filesystem::exists(t.home() + "/work"));
    }
}

// The launch owner's and the rotation's admission: the lock's failures under the launch
// journal's names, the body's error unchanged.
TEST_F(LifecycleAdmission, TheLaunchStartAndTheRotationRunUnderTheSameLock)
{
    using Owner = LocalGatewayLaunchOwner;
    using Rotation = LocalOwnerRotation;
    using JournalFailure = LocalGatewayLaunchJournal::Failure;
    // The first word tells which type the error had: a failure of the lock must come out as a
    // journal failure, while an error of the body keeps the owner's own type.
    const auto ownerSaid = [](const Owner::Result<Owner::Done>& result) -> std::string {
        if (result)
            return "ran";
        if (const auto* journal = std::get_if<JournalFailure>(&result.error()))
            return "journal " + std::string(failureName(*journal));
        if (const auto* own = std::get_if<Owner::Failure>(&result.error()))
            return "owner " + std::string(failureName(*own));
        return "other";
    };
    // The same for the rotation, whose own errors are CompanionFailure values.
    const auto rotationSaid = [](const Rotation::Result<Rotation::Done>& result) -> std::string {
        if (result)
            return "ran";
        if (const auto* journal = std::get_if<JournalFailure>(&result.error()))
            return "journal " + std::string(failureName(*journal));
        if (const auto* companion = std::get_if<CompanionFailure>(&result.error()))
            return "companion " + std::string(wireName(*companion));
        return "other";
    };
    const std::string output = tree.fixture
                                   .run([&] {
                                       const auto state = tree.fixture.state();
                                       const auto rotation = Rotation::Dependencies::live(state, [] { return true; });
                                       std::string seen;
                                       // The outer call's body appends to `seen` before the outer
                                       // result is known, so the two inner answers stand before
                                       // its "ran".
                                       seen += ownerSaid(LocalGatewayLaunchOwnerLive::exclusiveAdmission(
                                           state, [&]() -> Owner::Result<Owner::Done> {
                                               seen += ownerSaid(LocalGatewayLaunchOwnerLive::exclusiveAdmission(
                                                           state, [] { return Owner::Result<Owner::Done>(Owner::Done{}); }))
                                                   + ", ";
                                               // Tried while the launch owner's call holds the
                                               // lock: the rotation must find it taken, which shows
                                               // that both use one lock.
                                               seen += rotationSaid(rotation.exclusive([] {
                                                           return Rotation::Result<Rotation::Done>(Rotation::Done{});
                                                       }))
                                                   + ", ";
                                               return Owner::Done{};
                                           }));
                                       // The lock is free again here, so the body is reached, and
                                       // its `held` must come back as the owner's failure, not
                                       // turned into a journal one.
                                       seen += ", " + ownerSaid(LocalGatewayLaunchOwnerLive::exclusiveAdmission(state, [] {
                                                   return Owner::Result<Owner::Done>(Unexpected{Owner::Error{Owner::Failure::held}});
                                               }));
                                       seen += ", " + rotationSaid(rotation.exclusive([] {
                                                   return Rotation::Result<Rotation::Done>(
                                                       Unexpected{Rotation::Error{CompanionFailure::rotationLimit}});
                                               }));
                                       ::chmod((tree.home() + "/.tessary/vantra").c_str(), 0755);
                                       // vantra is now 0755, which the admission refuses, so
                                       // neither of these two bodies is reached.
                                       seen += ", " + ownerSaid(LocalGatewayLaunchOwnerLive::exclusiveAdmission(state, [] {
                                                   return Owner::Result<Owner::Done>(Owner::Done{});
                                               }));
                                       seen += ", " + rotationSaid(rotation.exclusive([] {
                                                   return Rotation::Result<Rotation::Done>(Rotation::Done{});
                                               }));
                                       return seen;
                                   })
                                   .output;
    // In order: the owner's and the rotation's calls inside the held lock, the outer call, the two
    // bodies' own errors, and both calls after the mode change.
    EXPECT_EQ(output, "journal busy, journal busy, ran, owner held, companion rotationLimit, journal unsafeStorage, "
                      "journal unsafeStorage");
}

} // namespace lifecycle_admission_test
} // namespace pelorin
