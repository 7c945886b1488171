/*
 * Tests how the prior generation of a state directory is written back over a live directory that
 * has changed since. The tests build a ColdRestoring, which captures the prior state, then change
 * the live files, capture those as the native generation and call restore. That order matters,
 * because restore removes a surplus live file only when the native generation holds the same
 * bytes. The write-back runs in a child and comes back as text, ok or the name of a failure, so
 * counts and logs kept in the child travel in that text. For a successful run, coldWalked must
 * then give the same map that was taken before the first capture.
 */
#include "ColdStorageWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::Cold;
using test::ColdWorld;
using test::coldOutcome;
using test::Flush;

const Uuid priorID = *Uuid::parse("6b1f0c2e-8d3a-4e5b-9f60-7a8b9c0d1e2f");  // the generation written back
const Uuid nativeID = *Uuid::parse("c4d5e6f7-0819-4a2b-8c3d-4e5f60718293");  // the preserved one

// The seed is fixed, so two calls give the same bytes and a failing run can be repeated. The
// length lies 777 bytes past three whole pieces, so a copy made piece by piece must also get the
// remainder right.
std::string coldLargeBytes()
{
    std::mt19937_64 random(5);
    std::string bytes(3 * Cold::pieceSize + 777, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The files of a state directory that a walk takes, with their bytes.
std::map<std::string, std::string> coldWalked(const ColdWorld& world)
{
    // The skip rules below repeat those of the walk under test. When the walk changes, they have
    // to follow, or the tests compare files that restore leaves alone.
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : ColdWorld::contents(world.stateDirectory())) {
        const std::string name = fs::path(path).filename().string();
        // With no slash in the path, find gives npos and substr keeps the whole path, so top is
        // the first component either way: data/b.db gives data, a.txt gives a.txt. The folder
        // rules look at this component alone, while the other rules look at the last one at any
        // depth, so data/x-shm is skipped too.
        const std::string top = path.substr(0, path.find('/'));
        if (top == "companion" || top == "local-tls" || top == "uploads" || top == "setup-backups" || name.starts_with('.')
            || name.ends_with("-shm") || name.ends_with(".pending") || name == "state-owner-lock.sqlite")
            continue;
        files[path] = bytes;
    }
    return files;
}

// The prior state captured; afterwards the caller changes the live directory and preserves it.
struct ColdRestoring {
    ColdWorld world;
    // What the live directory held when the prior generation was captured, and so what a
    // successful restore has to bring back.
    std::map<std::string, std::string> prior;

    explicit ColdRestoring(bool large = false)
    {
        world.put("a.txt", "alpha");
        world.put("data/b.db", "beta");
        world.put("data/deep/c", "gamma");
        world.put("gone", "only in the prior state");
        if (large)
            world.put("blobs/large.bin", coldLargeBytes());
        world.fixture.giveBack();
        // Read before the capture and from the live directory, so the expected files do not depend
        // on the generation under test.
        prior = coldWalked(world);
        // A flush that merely reports success is enough here: later readers see the written files
        // without an fsync, and no test cuts the power.
        EXPECT_EQ(world.capture(priorID, [](int) { return 0; }), "ok");
    }

    // Call this after the last change that restore may undo. A file that the prior state lacks and
    // that is added or altered later is not held by this generation, and restore then answers
    // extraneousUnverified.
    void preserve() const { EXPECT_EQ(world.capture(nativeID, [](int) { return 0; }), "ok"); }

    // restore(prior, native) in a child, with the given flush; "ok" or the failure.
    std::string restore(Cold::Synchronize synchronize = [](int fd) { return ::fsync(fd); }) const
    {
        return world.inChild([&] {
            // Both handles must outlive the restore call, which is given only what get() returns.
            const auto from = ColdWorld::open(world.generation(priorID));
            const auto preserved = ColdWorld::open(world.generation(nativeID));
            const auto manifest = world.storage(synchronize).restore(from.get(), preserved.get());
            if (!manifest)
                return coldOutcome(manifest);
            // The manifest returned is the prior generation's, byte for byte.
            const bool same = *Cold::encode(*manifest) == ColdWorld::read(world.generation(priorID) + "/manifest.json");
            // A manifest that differs has its own answer, so a caller that expects ok fails even
            // if the files themselves came back right.
            return std::string(same ? "ok" : "another manifest");
        });
    }

    // The native state: one file rewritten, one removed, one added.
    void changeToNative() const
    {
        // Three kinds of difference for the write-back: a.txt has to be replaced, gone has to be
        // created and native-only has to be removed. The flush and replacement counts in later
        // tests build on exactly these three, so a further change here alters those numbers.
        world.put("a.txt", "alpha, as the companion-run gateway left it");
        fs::remove(world.live("gone"));
        world.put("native-only", "made after the hand-over");
        world.fixture.giveBack();
    }
};

std::vector<std::string> coldLeftovers(const std::string& top)
{
    // Searches every folder, since a temporary lies beside the file it is meant for. coldWalked
    // skips these names because of their leading dot, so a leftover would not show in its map.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.path().filename().string().ends_with(".transfer-pending"))
            found.push_back(entry.path().string());
    return found;
}

TEST(ColdStorageRestore, WritesTheGenerationBackExactly)
{
    ColdRestoring restoring(true);
    ColdWorld& world = restoring.world;
    restoring.changeToNative();
    // Cut down before the native generation is taken, so restore has to put more than three pieces
    // back in place of a live file of 8 bytes.
    world.put("blobs/large.bin", "cut down");
    world.fixture.giveBack();
    restoring.preserve();
    // What no walk takes stays as it is.
    world.put("companion/launch/record", "journal");
    // These entries are made after preserving, so the native generation holds none of them. If the
    // walk did take one of the files, restore would refuse it as extraneousUnverified.
    world.put("local-tls/key.pem", "tls");
    world.put(".hidden", "hidden");
    world.put("data/state-owner-lock.sqlite", "lock");
    world.put("data/x-shm", "shm");
    ASSERT_EQ(::symlink("a.txt", world.live("link").c_str()), 0) << std::strerror(errno);
    ::mkfifo(world.live("fifo").c_str(), 0600);
    test::makeFolder(world.live("empty"));
    world.fixture.giveBack();
    const auto untouched = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : test::listTree(world.stateDirectory()))
            if (line.starts_with("companion/launch") || line.starts_with("local-tls") || line.starts_with(".hidden")
                || line.starts_with("data/state-owner-lock") || line.starts_with("data/x-shm")
                || line.starts_with("fifo") || line.starts_with("empty"))
                lines.push_back(line);
        return lines;
    };
    const auto before = untouched();
    // Nine lines: two for companion/launch and its record, two for local-tls and its key, and one
    // each for .hidden, the lock, x-shm, fifo and empty. The count guards against a filter that
    // matches nothing, when before and after would be equal without proving anything.
    ASSERT_EQ(before.size(), 9u) << testing::PrintToString(before);

    EXPECT_EQ(restoring.restore(), "ok");
    EXPECT_EQ(coldWalked(world), restoring.prior);
    EXPECT_EQ(untouched(), before);
    // The link is not in the untouched list, so it is checked by its target: a.txt was written
    // back, the link to it stayed.
    EXPECT_EQ(fs::read_symlink(world.live("link")), "a.txt");
    EXPECT_EQ(coldLeftovers(world.stateDirectory()), std::vector<std::string>{});
    struct stat status {};
    // gone was missing from the live directory, so its mode and owner come from the write-back
    // alone and not from an older file.
    ASSERT_EQ(::stat(world.live("gone").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, world.fixture.user());
}

TEST(ColdStorageRestore, OntoAnEqualStateDirectoryWritesNothing)
{
    ColdRestoring restoring;
    const ColdWorld& world = restoring.world;
    // Nothing changes between the two captures, so the live directory, the prior generation and
    // the native one all agree.
    restoring.preserve();
    const auto before = test::listTree(world.stateDirectory());
    const std::string outcome = world.inChild([&] {
        int flushes = 0;
        const auto from = ColdWorld::open(world.generation(priorID));
        const auto preserved = ColdWorld::open(world.generation(nativeID));
        // The comma expression counts the call and then yields 0, the result of a flush that
        // succeeded.
        const auto manifest = world.storage([&flushes](int) { return ++flushes, 0; }).restore(from.get(), preserved.get());
        return coldOutcome(manifest) + " flushes " + std::to_string(flushes);
    });
    // Removals and replacements each bring a flush with them, so a count of 0 means that none took
    // place.
    EXPECT_EQ(outcome, "ok flushes 0");
    EXPECT_EQ(test::listTree(world.stateDirectory()), before);
}

TEST(ColdStorageRestore, LiveFilesTheGenerationLacksTable)
{
    struct Case {
        const char* name;
        // Before and after the native generation is preserved.
        std::function<void(const ColdWorld&)> beforePreserving;
        // Runs after preserve, so the native generation knows nothing of what it writes.
        std::function<void(const ColdWorld&)> afterPreserving;
        std::string expected;
        std::vector<std::string> remaining;  // of "x" and "y"
    };
    const auto none = [](const ColdWorld&) {};
    // The prior state has neither x nor y, so each case is about surplus files. nativE is as long
    // as native, so the size cannot show the difference. In the last case x is removed before y
    // stops the run, and that removal is not undone, which leaves y alone.
    const std::vector<Case> cases = {
        {"held byte for byte by the preserved generation: removed",
         [](const ColdWorld& w) { w.put("x", "native"); }, none, "ok", {}},
        {"held with one byte changed: kept",
         [](const ColdWorld& w) { w.put("x", "native"); }, [](const ColdWorld& w) { w.put("x", "nativE"); },
         "extraneousUnverified", {"x"}},
        {"not held at all: kept", none, [](const ColdWorld& w) { w.put("x", "late"); }, "extraneousUnverified", {"x"}},
        {"the first held, the second not: the first stays removed",
         [](const ColdWorld& w) { w.put("x", "native"); }, [](const ColdWorld& w) { w.put("y", "late"); },
         "extraneousUnverified", {"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdRestoring restoring;
        const ColdWorld& world = restoring.world;
        c.beforePreserving(world);
        world.fixture.giveBack();
        restoring.preserve();
        c.afterPreserving(world);
        world.fixture.giveBack();
        EXPECT_EQ(restoring.restore(), c.expected);
        std::vector<std::string> remaining;
        for (const char* name : {"x", "y"})
            if (fs::exists(world.live(name)))
                remaining.push_back(name);
        EXPECT_EQ(remaining, c.remaining);
        // After a refusal a surplus file is still there, so the live directory can equal the prior
        // state only after ok.
        if (c.expected == "ok") {
            EXPECT_EQ(coldWalked(world), restoring.prior);
        }
    }
}

TEST(ColdStorageRestore, ChangedIdentityIsRefusedBeforeAnythingIsTouched)
{
    const std::vector<std::pair<const char*, std::function<void(const ColdWorld&)>>> cases = {
        {"another owner token", [](const ColdWorld& w) { w.put("token", std::string(64, 'e') + "\n"); }},
        {"another host id", [](const ColdWorld& w) { w.put("session-runtime/host-id", "9d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f\n"); }},
        {"no host id", [](const ColdWorld& w) { fs::remove(w.live("session-runtime/host-id")); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        ColdRestoring restoring;
        const ColdWorld& world = restoring.world;
        // Gives restore real work to do, so an unchanged tree shows that it stopped before the
        // first write.
        restoring.changeToNative();
        change(world);
        world.fixture.giveBack();
        // The changed identity goes into the native generation as well. What leads to
        // identityChanged is therefore the difference from the prior generation, not a file that
        // nobody holds.
        restoring.preserve();
        const auto before = test::listTree(world.stateDirectory());
        EXPECT_EQ(restoring.restore(), "identityChanged");
        EXPECT_EQ(test::listTree(world.stateDirectory()), before);
    }
}

TEST(ColdStorageRestore, RefusedGenerationsTouchNothing)
{
    const std::vector<std::tuple<const char*, std::function<void(const ColdWorld&)>, std::string>> cases = {
        {"a stored copy of the prior generation altered",
         [](const ColdWorld& w) { ColdWorld::putAt(w.generation(priorID), "files/a.txt", "alphA"); }, "manifestInvalid"},
        {"the preserved generation's copy removed",
         [](const ColdWorld& w) { fs::remove(w.generation(nativeID) + "/files/a.txt"); }, "changed"},
        {"the prior generation without a manifest",
         [](const ColdWorld& w) { fs::remove(w.generation(priorID) + "/manifest.json"); }, "manifestInvalid"},
    };
    for (const auto& [name, spoil, expected] : cases) {
        SCOPED_TRACE(name);
        ColdRestoring restoring;
        const ColdWorld& world = restoring.world;
        restoring.changeToNative();
        restoring.preserve();
        // Both generations are complete before one of them is damaged. restore needs the prior one
        // as its source and the native one as proof for removals, so damage to either has to stop
        // it before it touches a live file.
        spoil(world);
        world.fixture.giveBack();
        // Taken after the damage is done, so the damage itself cannot count as a change made by
        // restore.
        const auto before = test::listTree(world.stateDirectory());
        EXPECT_EQ(restoring.restore(), expected);
        EXPECT_EQ(test::listTree(world.stateDirectory()), before);
    }
}

TEST(ColdStorageRestore, ReplacesWhatIsNotTheRecordedFile)
{
    ColdRestoring restoring;
    const ColdWorld& world = restoring.world;
    // A link to a file with the right bytes (which the preserved generation holds), a missing
    // file with the temporary of an interrupted write-back beside it, and a temporary beside a
    // file that is already right.
    fs::rename(world.live("a.txt"), world.live("elsewhere"));
    ::symlink("elsewhere", world.live("a.txt").c_str());
    fs::remove(world.live("gone"));
    // A temporary has the name of its target with a dot in front and the suffix behind: gone gives
    // .gone.transfer-pending. Writing gone uses that name again and the rename takes it away. b.db
    // needs no write, so its temporary is not touched.
    world.put(".gone.transfer-pending", "half a write-back");
    world.put("data/.b.db.transfer-pending", "left alone: b.db is already right");
    world.fixture.giveBack();
    restoring.preserve();

    EXPECT_EQ(restoring.restore(), "ok");
    EXPECT_EQ(coldWalked(world), restoring.prior);
    struct stat status {};
    // lstat looks at the name itself. stat would follow a link that was still there and report a
    // regular file.
    ASSERT_EQ(::lstat(world.live("a.txt").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_FALSE(fs::exists(world.live("elsewhere")));
    EXPECT_FALSE(fs::exists(world.live(".gone.transfer-pending")));
    EXPECT_EQ(ColdWorld::read(world.live("data/.b.db.transfer-pending")), "left alone: b.db is already right");
}

// The write-back dies at every flush in turn; the next call finishes it, and no file that the
// preserved generation does not hold is ever removed.
TEST(ColdStorageRestore, WriteBackKilledAfterAnyFlushIsFinished)
{
    int completedAt = 0;
    // Each round starts from a fresh world and dies one flush later than the round before. The
    // bound of 100 ends the loop if no round completes; completedAt then stays 0 and the last
    // check fails.
    for (int k = 1; k < 100 && completedAt == 0; ++k) {
        SCOPED_TRACE("killed at flush " + std::to_string(k));
        ColdRestoring restoring;
        const ColdWorld& world = restoring.world;
        restoring.changeToNative();
        world.put("data/deep/c", "gamma, changed");
        world.put("new/folder/d", "native too");
        world.fixture.giveBack();
        restoring.preserve();

        int count = 0;
        const auto first = world.fixture.run([&] {
            const auto from = ColdWorld::open(world.generation(priorID));
            const auto preserved = ColdWorld::open(world.generation(nativeID));
            const auto result = world.storage([&](int fd) {
                // Exits before the fsync, so the k-th flush is never carried out. _exit runs no
                // destructors, so nothing tidies up and the directory stays as it was at that
                // moment.
                if (++count == k)
                    ::_exit(test::JournalFixture::crashExit);
                return ::fsync(fd);
            }).restore(from.get(), preserved.get());
            return coldOutcome(result);
        });
        if (first.returned()) {
            EXPECT_EQ(first.output, "ok");
            completedAt = k;
        } else {
            ASSERT_EQ(first.exitCode(), test::JournalFixture::crashExit);
        }
        // By now some surplus files may be gone and a temporary may lie beside its target. The
        // same call has to cope with both, and it must also give ok when the first run was already
        // complete.
        EXPECT_EQ(restoring.restore(), "ok");
        EXPECT_EQ(coldWalked(world), restoring.prior);
        EXPECT_EQ(coldLeftovers(world.stateDirectory()), std::vector<std::string>{});
    }
    // A folder flush for each of the two removals, a file and a folder flush for each of the
    // three replacements: the ninth flush is never reached.
    EXPECT_EQ(completedAt, 9);
}

TEST(ColdStorageRestore, AnUnheldFileIsNeverRemovedHoweverOftenAsked)
{
    ColdRestoring restoring;
    const ColdWorld& world = restoring.world;
    restoring.changeToNative();
    restoring.preserve();
    // Written after preserve, so neither generation has these bytes and removing the file would
    // lose them for good.
    world.put("unheld", "never preserved");
    world.fixture.giveBack();
    // The second run starts from whatever the first one left, so the refusal must not wear off
    // when the call is repeated.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(restoring.restore(), "extraneousUnverified");
    EXPECT_EQ(ColdWorld::read(world.live("unheld")), "never preserved");
}

TEST(ColdStorageRestore, EachRenameFollowsTheFlushOfItsSourceAndPrecedesAFlushOfItsFolder)
{
    ColdRestoring restoring;
    const ColdWorld& world = restoring.world;
    restoring.changeToNative();
    world.put("data/deep/c", "gamma, changed");
    world.fixture.giveBack();
    restoring.preserve();
    const std::string log = world.inChild([&] {
        std::vector<Flush> flushes;
        const auto from = ColdWorld::open(world.generation(priorID));
        const auto preserved = ColdWorld::open(world.generation(nativeID));
        const auto manifest = world.storage([&flushes](int fd) {
            // The path is taken down before the fsync, while the temporary still has its own name,
            // as the rename comes afterwards.
            flushes.push_back(test::describeFlush(fd));
            return ::fsync(fd);
        }).restore(from.get(), preserved.get());
        std::string text = coldOutcome(manifest);
        int replaced = 0;
        // The condition adds 0 or 1. Folder flushes are left out, so each replaced file counts
        // once, by the flush of its temporary.
        for (const Flush& flush : flushes)
            replaced += !flush.folder && flush.path.ends_with(".transfer-pending");
        text += " replaced " + std::to_string(replaced);
        // Each breach of the order is added to the text, so the comparison at the end fails and
        // shows which one it was.
        for (const std::string& broken : test::renamesOutOfOrder(flushes, ".transfer-pending"))
            text += " broken " + broken;
        return text;
    });
    // a.txt, gone and data/deep/c.
    EXPECT_EQ(log, "ok replaced 3");
}

} // namespace
} // namespace pelorin
