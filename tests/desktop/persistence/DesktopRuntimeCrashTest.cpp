// Crash safety of the runtime document: the store's writes go through the real write-back and
// DesktopRuntimePersistence onto an in-memory file system that keeps only what was flushed; a
// fault point stands for the crash, and a new persistence reads what survived, as the next
// launch would.

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "desktop/persistence/DesktopRuntimePersistence.h"
#include "client/store/PersistenceWriteBack.h"

#include "PersistenceTestSupport.h"
#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

constexpr const char* folder = "/home/owner/.local/share/VantraDesktop";
constexpr const char* document = "/home/owner/.local/share/VantraDesktop/runtime.json";

class DesktopRuntimeCrashTest : public ::testing::Test {
protected:
    DesktopRuntimeCrashTest() { fs.putFolder("/home/owner"); }

    // What the next launch reads.
    Expected<RuntimeSavedState, FileError> afterRestart()
    {
        return DesktopRuntimePersistence(QString::fromUtf8(document), &fs).load();
    }

    // Starts a forced persist and lets the virtual clock run the coroutine to its end. Returns the
    // write's error, so nullopt means it succeeded; a write that never finished also gives
    // nullopt, but then the EXPECT has already failed the test.
    std::optional<FileError> forcedWrite()
    {
        const auto outcome = test::started(writeBack.persist(true));
        clock.settle();
        EXPECT_TRUE(outcome->done);
        return outcome->done ? *outcome->value : std::nullopt;
    }

    // The last operation of a sample of n + 1, which is the one with index n. operation(1) has a
    // receipt because its index is odd, operation(2) has none, and their request ids differ.
    static SavedRuntimeOperation operation(int n) { return test::sampleSavedState(n + 1).operations.back(); }

    // Members are built in this order: persistence takes the address of fs, and writeBack needs
    // clock, so both must be declared before them.
    InMemoryFileSystem fs;
    VirtualClock clock;
    std::shared_ptr<DesktopRuntimePersistence> persistence =
        std::make_shared<DesktopRuntimePersistence>(QString::fromUtf8(document), &fs);
    RuntimeSavedState saved;  // the store's state
    // The outer lambda copies saved and the shared pointer at the moment it is called; the inner
    // one writes that copy, so a later change to saved cannot alter a write already under way.
    PersistenceWriteBack writeBack{[this] {
                                       return [p = persistence, s = saved] { return p->save(s); };
                                   },
                                   clock.monotonic()};
};

TEST_F(DesktopRuntimeCrashTest, AnOperationWrittenByAForcedWriteSurvivesACrash)
{
    ASSERT_TRUE(persistence->load());
    saved.operations.append(operation(1));
    ASSERT_EQ(forcedWrite(), std::nullopt);
    fs.crash();
    EXPECT_EQ(afterRestart().value(), saved);
}

TEST_F(DesktopRuntimeCrashTest, ADeferredDraftIsLostInACrashButTheOperationsAreNot)
{
    saved.operations.append(operation(1));
    ASSERT_EQ(forcedWrite(), std::nullopt);
    const RuntimeSavedState onDisk = saved;
    saved.drafts.insert(QStringLiteral("scope"), QStringLiteral("typed just now"));
    writeBack.persistLater();
    // Settling runs what is due without moving time on, so the deferred draft write is still
    // waiting when the crash comes.
    clock.settle();
    ASSERT_TRUE(writeBack.deferredWritePending());
    fs.crash();
    EXPECT_EQ(afterRestart().value(), onDisk);
}

TEST_F(DesktopRuntimeCrashTest, ACrashAtAnyStepOfAForcedWriteLeavesTheOldStateOrTheNewOneWhole)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    saved.operations.append(operation(1));
    ASSERT_EQ(forcedWrite(), std::nullopt);
    const RuntimeSavedState before = saved;
    saved.operations.append(operation(2));
    const RuntimeSavedState after = saved;

    // This write replaces an existing document, since the one above has already made the folder
    // and the file. The points it passes therefore match those of the second write in the loop.
    FaultPoints::reset();
    ASSERT_EQ(forcedWrite(), std::nullopt);
    const std::vector<std::string> points = FaultPoints::reached();
    ASSERT_FALSE(points.empty());

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        InMemoryFileSystem disk;
        disk.putFolder("/home/owner");
        auto persisting = std::make_shared<DesktopRuntimePersistence>(QString::fromUtf8(document), &disk);
        RuntimeSavedState state = before;
        // state is captured by reference, so the assignment further down changes what the next
        // persist writes.
        PersistenceWriteBack writer([&] { return [p = persisting, s = state] { return p->save(s); }; },
                                    clock.monotonic());
        FaultPoints::reset();
        const auto first = test::started(writer.persist(true));
        clock.settle();
        ASSERT_TRUE(first->done);
        state = after;
        // Armed after the first write has finished, so that `before` is whole on disk and the
        // crash falls in the write of `after`.
        FaultPoints::arm(point);
        const auto crashed = test::started(writer.persist(true));
        clock.settle();
        EXPECT_EQ(FaultPoints::crashedAt(), point);
        EXPECT_EQ(*crashed->value, std::nullopt);  // the writer died; nobody is told of a failure

        // A dead writer writes nothing more, not even at quit.
        writer.flushBeforeTermination();
        disk.crash();
        FaultPoints::reset();
        const auto survived = DesktopRuntimePersistence(QString::fromUtf8(document), &disk).load();
        ASSERT_TRUE(survived) << survived.error().description();
        // The new document counts as kept once its folder has been synced. A crash at the point
        // after that sync must show both operations; a crash at an earlier point must show
        // operation(1) alone.
        EXPECT_EQ(*survived, point == "atomic.folder-synced" ? after : before);
    }
}

TEST_F(DesktopRuntimeCrashTest, TheFolderMadeByTheFirstWriteSurvivesACrash)
{
    saved.drafts.insert(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_EQ(forcedWrite(), std::nullopt);
    fs.crash();
    EXPECT_EQ(fs.lookUp(folder)->permissions, 0700u);
    EXPECT_EQ(afterRestart().value(), saved);
}

TEST_F(DesktopRuntimeCrashTest, AnUnreadableDocumentIsNeverLostWhateverTheCrash)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    // Valid JSON, but its operation has a string for a request, and load refuses it.
    const std::string unreadable = R"({"operations":[{"request":"sent, never confirmed"}]})";
    const auto unreadableAfter = [&](InMemoryFileSystem& disk) {
        disk.putFolder(folder);
        disk.putFile(document, unreadable);
        auto persisting = std::make_unique<DesktopRuntimePersistence>(QString::fromUtf8(document), &disk);
        EXPECT_FALSE(persisting->load());
        return persisting;
    };

    InMemoryFileSystem probe;
    FaultPoints::reset();
    ASSERT_EQ(unreadableAfter(probe)->save(test::sampleSavedState(1)), std::nullopt);
    const std::vector<std::string> points = FaultPoints::reached();
    // Setting aside comes before the first step of the new write, so the old text has already left
    // its place when the new document is put there.
    EXPECT_EQ(points.front(), "set-aside.renamed");

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        InMemoryFileSystem disk;
        const auto persisting = unreadableAfter(disk);
        FaultPoints::reset();
        FaultPoints::arm(point);
        // save is called directly here, without the write-back, so the simulated crash reaches the
        // test as an exception.
        EXPECT_THROW((void)persisting->save(test::sampleSavedState(1)), SimulatedCrash);
        disk.crash();
        const bool inPlace = disk.contents(document) == unreadable;
        const bool setAside = disk.contents(std::string(document) + ".unreadable") == unreadable;
        // Exactly one of the two must hold: both false would mean the old text is lost, both true
        // that it was left in place as well as set aside.
        EXPECT_TRUE(inPlace != setAside) << "in place " << inPlace << ", set aside " << setAside;
    }
}

TEST_F(DesktopRuntimeCrashTest, WhenSettingAsideFailsNothingIsOverwrittenAndTheNextWriteTriesAgain)
{
    fs.putFolder(folder);
    fs.putFile(document, "not json");
    ASSERT_FALSE(persistence->load());
    // The rename that sets the document aside fails, and save must stop there: going on would
    // overwrite the unread text.
    fs.failCall("rename", EIO);
    saved.drafts.insert(QStringLiteral("k"), QStringLiteral("v"));
    const auto failed = forcedWrite();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->systemError, EIO);
    EXPECT_EQ(fs.contents(document), "not json");

    clock.advance(1s);
    ASSERT_EQ(forcedWrite(), std::nullopt);
    EXPECT_EQ(fs.contents(std::string(document) + ".unreadable"), "not json");
    EXPECT_EQ(afterRestart().value(), saved);
}

} // namespace
} // namespace pelorin
