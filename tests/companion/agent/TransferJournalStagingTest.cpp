// A generation folder comes into being whole: built under its staging name, flushed, renamed
// without replacing, its folder flushed. What a crash or a failed attempt leaves is a staging
// folder that the next attempt empties and fills again.

#include "ColdStorageWorld.h"
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_staging_test {

using test::JournalFixture;
using test::makeFolder;
using test::outcomeName;
using test::placeFile;
using test::prepareTransferJournal;
using test::TransferJournal;
using Done = TransferJournal::Done;

// The expected trees are built from upperText() of this id: the final folder carries the bare id,
// the staging folder "." + id + ".staging".
const Uuid stagedID = *Uuid::parse("2F4E6D8C-0B1A-4C3D-9E5F-7A6B8C9D0E1F");

// Tests arrange and read the disk by this path while the journal reaches its storage through
// fixture.state(), so both must lead to the same folder.
std::string journalRoot(const JournalFixture& fixture) { return fixture.home() + "/.tessary/vantra/companion/transfer/v1"; }

// What a capture leaves in the folder it is given: a manifest and one stored file, each flushed.
TransferJournal::Result<std::string> fillWith(const TransferJournal& journal, int folder, const std::string& mark)
{
    // This fails if "files" is already there, so a staging folder that was not emptied first would
    // turn the whole fill into unavailable.
    if (::mkdirat(folder, "files", 0700) != 0)
        return Unexpected{TransferJournal::Failure::unavailable};
    for (const char* name : {"files/stored", "manifest.json"}) {
        // Names are opened relative to the folder descriptor, so the fill needs no staging path.
        // O_EXCL refuses a leftover file of the same name instead of writing over it.
        const UniqueFd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // The flush goes through the journal rather than a plain fsync, so that a journal that
        // counts, records or crashes on flushes meets these two as well. It must follow the write,
        // or it would cover an empty file.
        if (!fd || !TransferJournal::writeAll(fd.get(), mark) || journal.synchronize(fd.get()) != 0)
            return Unexpected{TransferJournal::Failure::unavailable};
    }
    // The mark comes back out through withGenerationStaging, which is how stage() can report "ok
    // new" for a fill marked "new".
    return mark;
}

// Runs one staging attempt and flattens it to text: "ok " and the fill's value on success,
// otherwise the failure's name, such as "occupied". Text lets a fixture run hand its result back
// as plain output.
std::string stage(const TransferJournal& journal, const std::string& mark)
{
    const auto staged = journal.withGenerationStaging<std::string>(
        stagedID, [&](int folder) { return fillWith(journal, folder, mark); });
    return staged ? "ok " + *staged : outcomeName(staged);
}

// The generations folder as "<name>/" and "<name>=<bytes>" lines.
std::string generationsTree(const JournalFixture& fixture)
{
    const std::string folder = journalRoot(fixture) + "/generations";
    // A missing folder gets a line of its own, so a report tells "was not created" from a listing.
    return std::filesystem::exists(folder) ? test::transferTree(folder) : "no generations\n";
}

TEST(TransferJournalStaging, AGenerationAppearsWholeUnderItsFinalName)
{
    const std::string id = stagedID.upperText();
    // Folders end in a slash and come before their contents. Both files hold "new", so bytes
    // surviving from an older attempt would show up as a difference.
    const std::string whole = id + "/\n" + id + "/files/\n" + id + "/files/stored=new\n" + id + "/manifest.json=new\n";
    struct Case {
        const char* name;
        // Called with the journal root after the journal is prepared and before the attempt, so it
        // can plant whatever the attempt should run into.
        std::function<void(const std::string& root)> arrange;
        std::string outcome;
        // An empty string means the tree is not compared, not that the folder is expected to be
        // empty.
        std::string tree;  // the generations folder afterwards
    };
    const std::vector<Case> cases = {
        {"a journal without a generations folder", [](const std::string&) {}, "ok new", whole},
        {"a stale staging folder with files in it",
         [&](const std::string& root) {
             makeFolder(root + "/generations");
             makeFolder(root + "/generations/." + id + ".staging");
             makeFolder(root + "/generations/." + id + ".staging/files");
             // This file sits one level down, so emptying the staging folder has to descend into
             // subfolders. Its name is one the fill does not write, so it would stay visible in
             // the tree if it survived.
             placeFile(root + "/generations/." + id + ".staging/files/left-over", "old");
             placeFile(root + "/generations/." + id + ".staging/manifest.json", "old");
         },
         "ok new", whole},
        {"the generation made already",
         [&](const std::string& root) {
             makeFolder(root + "/generations");
             makeFolder(root + "/generations/" + id);
             // The existing generation has only a manifest with "old" in it. An attempt that
             // replaced or merged into it would add "files/" or change the bytes.
             placeFile(root + "/generations/" + id + "/manifest.json", "old");
         },
         "occupied", id + "/\n" + id + "/manifest.json=old\n"},
        {"a generations folder open to the group",
         [](const std::string& root) { makeFolder(root + "/generations", 0750); }, "unsafeStorage", ""},
        {"a staging folder open to the group",
         [&](const std::string& root) {
             makeFolder(root + "/generations");
             // The group bits alone get the folder refused. The expected tree still shows it under
             // its staging name, so it was neither renamed nor removed.
             makeFolder(root + "/generations/." + id + ".staging", 0750);
         },
         "unsafeStorage", "." + id + ".staging/\n"},
        {"a staging name that is a file",
         [&](const std::string& root) {
             makeFolder(root + "/generations");
             placeFile(root + "/generations/." + id + ".staging", "");
         },
         "unsafeStorage", "." + id + ".staging=\n"},
        {"more than 256 generations",
         [](const std::string& root) {
             makeFolder(root + "/generations");
             // The bound is inclusive: g0 to g256 makes 257 folders, one above the limit. The tree
             // is left out of this case, which keeps those names out of the expectation.
             for (int i = 0; i <= 256; ++i)
                 makeFolder(root + "/generations/g" + std::to_string(i));
         },
         "held", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, so folders planted for one cannot affect the next.
        const JournalFixture fixture;
        const auto out = fixture.run([&] {
            // A failed preparation is returned as text, which matches no expected outcome and
            // shows its cause in the failure message.
            if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                return "prepare " + made;
            c.arrange(journalRoot(fixture));
            const std::string outcome = stage(TransferJournal(fixture.state()), "new");
            if (c.tree.empty())
                return outcome + "\n";
            return outcome + "\n" + generationsTree(fixture);
        });
        // Checked first, because output from a body that did not return says nothing about
        // staging.
        ASSERT_TRUE(out.returned()) << out.output;
        EXPECT_EQ(out.output, c.outcome + "\n" + c.tree);
    }
}

TEST(TransferJournalStaging, AFailedFillLeavesOnlyAStagingFolderThatTheNextAttemptEmpties)
{
    const JournalFixture fixture;
    const std::string id = stagedID.upperText();
    const auto out = fixture.run([&] {
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        const TransferJournal journal(fixture.state());
        const auto failed = journal.withGenerationStaging<std::string>(stagedID, [&](int folder) -> TransferJournal::Result<std::string> {
            // Writing by path while the fill runs shows that the folder already exists under its
            // staging name at that moment. The leftover "half" is what the second attempt has to
            // clear.
            placeFile(journalRoot(fixture) + "/generations/." + id + ".staging/half", "written");
            (void)folder;
            // The fill's own failure must come out unchanged, as "failed conflict" in the report.
            return Unexpected{TransferJournal::Failure::conflict};
        });
        std::string report = "failed " + outcomeName(failed) + "\n" + generationsTree(fixture);
        // Nothing opens a generation that was never completed.
        report += "open " + outcomeName(journal.openGeneration(stagedID)) + "\n";
        // Same id and same journal object as the failed attempt, so success here shows that the
        // failure blocks neither of them.
        report += stage(journal, "new") + "\n";
        return report + generationsTree(fixture);
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "failed conflict\n." + id + ".staging/\n." + id + ".staging/half=written\nopen unsafeStorage\nok new\n"
                              + id + "/\n" + id + "/files/\n" + id + "/files/stored=new\n" + id + "/manifest.json=new\n");
}

TEST(TransferJournalStaging, KilledAtEveryCheckpointAndFlushLeavesNoGenerationOrAWholeOne)
{
    const std::string id = stagedID.upperText();
    const std::string whole = id + "/\n" + id + "/files/\n" + id + "/files/stored=new\n" + id + "/manifest.json=new\n";
    int steps = 0;
    {
        const JournalFixture fixture;
        const auto clean = fixture.run([&] {
            if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                return "prepare " + made;
            // Filled in while stage() runs, so the text below may be put together only after that
            // call has finished.
            int counted = 0;
            const std::string staged = stage(fixture.counting<TransferJournal>(counted), "new");
            return std::to_string(counted) + " " + staged;
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        // stoi reads the leading digits and stops at the space. The next check rebuilds the full
        // line from the number, so "7 occupied" would not pass as seven good steps.
        steps = std::stoi(clean.output);
        ASSERT_EQ(clean.output, std::to_string(steps) + " ok new");
        // A lower bound keeps the crash loop from shrinking to almost nothing if the counting
        // journal stopped seeing steps.
        ASSERT_GE(steps, 6);
    }
    for (int n = 1; n <= steps; ++n) {
        const JournalFixture fixture;
        const auto crashed = fixture.run([&] {
            if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                return "prepare " + made;
            // Marked "cut" so that the bytes found later tell which of the two attempts wrote
            // them.
            return stage(fixture.crashInto<TransferJournal>(n), "cut");
        });
        // The special exit code proves that the crash point was reached. An attempt that ran to
        // its end would otherwise count as a survived crash.
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;
        // Uses the same fixture with an ordinary journal, so it starts from exactly what the crash
        // left on disk.
        const auto again = fixture.run([&] {
            const TransferJournal journal(fixture.state());
            // Has to be read before stage(), which may itself create this folder.
            const bool complete = std::filesystem::exists(journalRoot(fixture) + "/generations/" + id);
            const std::string staged = stage(journal, "new");
            return std::string(complete ? "complete " : "absent ") + staged + "\n" + generationsTree(fixture);
        });
        ASSERT_TRUE(again.returned()) << n << ": " << again.output;
        // Renamed: the cut attempt's generation, whole, and never replaced. Not yet: made again.
        const std::string cut = id + "/\n" + id + "/files/\n" + id + "/files/stored=cut\n" + id + "/manifest.json=cut\n";
        // The two halves are tied together: a generation found complete must be refused as
        // occupied and keep "cut", an absent one must be made with "new". A mix such as "complete
        // ok new" fails.
        EXPECT_TRUE(again.output == "complete occupied\n" + cut || again.output == "absent ok new\n" + whole)
            << n << ": " << again.output;
    }
}

TEST(TransferJournalStaging, TheRenameFollowsTheFlushOfTheFilledFolderAndPrecedesAFlushOfItsParent)
{
    const JournalFixture fixture;
    const std::string id = stagedID.upperText();
    const auto out = fixture.run([&] {
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        std::vector<test::Flush> flushes;
        bool filled = false;
        std::size_t afterFill = 0;
        // The checkpoint function lets every step pass, and the flush function notes the
        // descriptor before doing the real fsync.
        const TransferJournal journal(
            fixture.state(), [](const TransferJournal::Checkpoint&) -> TransferJournal::Result<Done> { return Done{}; },
            [&](int fd) {
                // Described at the time of the flush, since the folder's path and entries change
                // with the rename.
                flushes.push_back(test::describeFlush(fd));
                return ::fsync(fd);
            });
        const auto staged = journal.withGenerationStaging<std::string>(stagedID, [&](int folder) {
            auto made = fillWith(journal, folder, "new");
            filled = true;
            // Marks where the search below begins, so a flush of the staging folder made before it
            // was filled does not count.
            afterFill = flushes.size();
            return made;
        });
        if (!staged || !filled)
            return "staged " + outcomeName(staged);
        const std::string generations = journalRoot(fixture) + "/generations";
        // The filled staging folder flushed under its staging name, then the rename, then its parent.
        std::size_t folderFlush = flushes.size();
        for (std::size_t i = afterFill; i < flushes.size(); ++i)
            if (flushes[i].folder && flushes[i].path == generations + "/." + id + ".staging") {
                folderFlush = i;
                break;
            }
        if (folderFlush == flushes.size())
            return std::string("the filled folder was never flushed");
        // A rename keeps the inode, so finding this number under the final name shows that the
        // flushed folder itself was moved there.
        const ino_t inode = flushes[folderFlush].inode;
        // Starts at zero on purpose: a parent flush that already held the id before the folder
        // flush is found first and reported as "out of order".
        for (std::size_t i = 0; i < flushes.size(); ++i)
            if (flushes[i].folder && flushes[i].path == generations && flushes[i].held.contains(id))
                return std::string(i > folderFlush && flushes[i].held.at(id) == inode ? "in order" : "out of order");
        return std::string("the parent was never flushed after the rename");
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "in order");
}

} // namespace transfer_staging_test
} // namespace pelorin
