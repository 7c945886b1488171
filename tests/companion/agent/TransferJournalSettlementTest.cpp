/*
 * Checks that an operation cut short can be brought to its end by repeating the call, and that
 * what the journal cannot account for is held and left as it is. State is arranged through the
 * journal's own admit and record or by planted files; then settle or archive runs, and the
 * resulting state and tree are read back as text. The kill tests count the steps of a clean run,
 * crash a fresh journal at each of them and expect a second run to reach the same tree. The
 * remaining tests cover opening generations, removing a tree and replacing a file.
 */
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_settlement_test {

using test::activeBytesOf;
using test::admitAndRecord;
using test::JournalFixture;
using test::makeFolder;
using test::outcomeName;
using test::placeFile;
using test::prepareTransferJournal;
using test::TransferJournal;
using test::TransferPaths;
using Step = TransferJournal::Step;
using Intent = TransferJournal::Intent;

std::string receiptBytes(const TransferJournal::Receipt& receipt) { return TransferJournal::encode(receipt).value(); }

// The state as "case receipts pending published", for comparing before and after a settlement.
std::string stateText(const TransferJournal& journal)
{
    // Inspection can itself be refused, as with a foreign directory among the operations; the
    // failure's name is then the whole text.
    const auto state = journal.inspect();
    if (!state)
        return std::string(failureName(state.error()));
    std::string out(rawValue(state->which));
    if (state->inspection) {
        out += " receipts";
        for (const auto& [step, receipt] : state->inspection->receipts)
            out += " " + std::string(rawValue(step));
        out += " pending";
        // A step can stand in both groups: the pending receipt that settle holds back below reads
        // as receipts disabled prepared bootVerified pending bootVerified.
        for (const Step step : state->inspection->pending)
            out += " " + std::string(rawValue(step));
        out += state->inspection->intentPublished ? " published" : " unpublished";
    }
    return out;
}

// A journal left some way, and what settling it does.
struct SettleCase {
    const char* what;
    // Plants the files once the journal is prepared. Returns an empty text, or what failed, which
    // ends the case before settling.
    std::function<std::string(const TransferJournal&, const TransferPaths&)> arrange;
    const char* settled;  // the outcome, then the state afterwards
};

TEST(TransferJournalSettlement, SettlingCompletesWhatWasInterruptedAndRefusesTheRest)
{
    const auto intent = test::transferIntent(JournalFixture().user());
    const std::string intentBytes = TransferJournal::encode(intent).value();
    // The active record holds the whole intent, so settle can write the intent file again when it
    // is absent or torn. Of a lone pending receipt, an empty one is dropped and a complete one
    // that fits is published.
    const std::vector<SettleCase> cases{
        {"only a complete pending active record", [&](const TransferJournal&, const TransferPaths& p) {
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent));
             return std::string();
         }, "ok: active receipts pending published"},
        {"the active record alone", [&](const TransferJournal&, const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             return std::string();
         }, "ok: active receipts pending published"},
        {"a torn pending intent", [&](const TransferJournal&, const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             // The first 64 bytes of the intent, as a write cut short could leave them; settle
             // makes them good from the active record planted above.
             placeFile(p.operation + "/.intent.json.pending", intentBytes.substr(0, 64));
             return std::string();
         }, "ok: active receipts pending published"},
        {"an empty pending receipt", [&](const TransferJournal& j, const TransferPaths& p) {
             const std::string made = admitAndRecord(j, intent, {Step::disabled});
             placeFile(p.operation + "/.prepared.json.pending", "");
             return made;
         }, "ok: active receipts disabled pending published"},
        {"a complete pending receipt", [&](const TransferJournal& j, const TransferPaths& p) {
             const std::string made = admitAndRecord(j, intent, {Step::disabled});
             placeFile(p.operation + "/.prepared.json.pending", receiptBytes(test::receiptFor(intent, Step::prepared)));
             return made;
         }, "ok: active receipts disabled prepared pending published"},
        {"a pending receipt of the admission's boot where a later one belongs",
         [&](const TransferJournal& j, const TransferPaths& p) {
             const std::string made = admitAndRecord(j, intent, {Step::disabled, Step::prepared});
             // The receipt is well formed but recorded in the admission boot, where bootVerified
             // calls for a later one. Both boot fields are changed together, so the helper still
             // agrees with its receipt and the boot rule is what decides.
             auto receipt = test::receiptFor(intent, Step::bootVerified);
             receipt.bootID = intent.bootID;
             receipt.helper.bootID = intent.bootID;
             placeFile(p.operation + "/.bootVerified.json.pending", receiptBytes(receipt));
             return made;
         }, "held: active receipts disabled prepared bootVerified pending bootVerified published"},
        {"two pending receipts", [&](const TransferJournal& j, const TransferPaths& p) {
             const std::string made = admitAndRecord(j, intent, {});
             // One empty pending receipt would be dropped, as in the case above; two at once do
             // not fit a single interrupted write and are held.
             placeFile(p.operation + "/.disabled.json.pending", "");
             placeFile(p.operation + "/.cancelled.json.pending", "");
             return made;
         }, "held: active receipts pending disabled cancelled published"},
        {"another operation's directory", [&](const TransferJournal& j, const TransferPaths& p) {
             const std::string made = admitAndRecord(j, intent, {});
             makeFolder(p.operations + "/0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
             return made;
         }, "held: held"},
        {"the active record of another intent", [&](const TransferJournal&, const TransferPaths& p) {
             // Keeps the operation's id and changes the audit session, so the two intents differ
             // in their digest though not in their id. With no operation directory made, the state
             // stays unpublished.
             auto other = intent;
             other.auditSessionID += 1;
             placeFile(p.root + "/active.json", activeBytesOf(other));
             return std::string();
         }, "held: active receipts pending unpublished"},
        {"no active record", [&](const TransferJournal&, const TransferPaths&) { return std::string(); },
         "held: pristine"},
        {"nothing left to do", [&](const TransferJournal& j, const TransferPaths&) {
             return admitAndRecord(j, intent, {Step::disabled, Step::prepared});
         }, "ok: active receipts disabled prepared pending published"},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        const auto paths = test::transferPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                return "prepare " + made;
            const TransferJournal journal(fixture.state());
            if (const std::string made = c.arrange(journal, paths); !made.empty())
                return "arrange " + made;
            const auto before = test::listTree(paths.root);
            const std::string settled = outcomeName(journal.settle(intent));
            const bool changed = test::listTree(paths.root) != before;
            // A held outcome must leave the tree untouched. If it does not, the suffix spoils the
            // comparison with the expected text. After an ok a change is normal and is not
            // mentioned.
            return settled + ": " + stateText(journal) + (settled == "held" && changed ? " (changed)" : "");
        });
        ASSERT_TRUE(out.returned()) << out.output;
        EXPECT_EQ(out.output, c.settled);
    }
}

// Takes one transfer through several refusals to its archive in a single home, so the order of the
// calls matters: the later ones build on the state that the earlier ones leave.
TEST(TransferJournalSettlement, ArchivingEndsAnOperationOnlyAtItsTerminalStep)
{
    const JournalFixture fixture;
    const std::uint32_t user = fixture.user();
    const auto transfer = test::transferIntent(user);
    const auto restore = test::restoreIntent(user);
    const auto paths = test::transferPaths(fixture.home(), transfer);
    const auto out = fixture.run([&] {
        std::string report;
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        const TransferJournal journal(fixture.state());
        // A restore ends only finished; that is known before the disk is touched.
        report += "unfinished restore " + outcomeName(journal.archive(restore, false)) + "\n";
        if (const std::string made = admitAndRecord(journal, transfer, {Step::disabled, Step::prepared}); !made.empty())
            return made;
        // At prepared the transfer is neither cancelled nor finished, so both forms of the call
        // are held.
        report += "prepared, as cancelled " + outcomeName(journal.archive(transfer, false));
        report += ", as finished " + outcomeName(journal.archive(transfer, true)) + "\n";
        auto other = transfer;
        other.auditSessionID += 1;
        report += "another intent " + outcomeName(journal.archive(other, false)) + "\n";
        (void)journal.record(test::receiptFor(transfer, Step::cancelled), transfer);

        // A name already in the archive is never replaced.
        const std::string id = transfer.operationID.upperText();
        // An empty folder under the archived name is enough to stop the move. With the name in
        // both places the journal reads as held, until the folder is removed and the same call
        // succeeds.
        makeFolder(paths.archived);
        report += "archive holding the name " + outcomeName(journal.archive(transfer, false));
        report += " " + stateText(journal) + "\n";
        ::rmdir(paths.archived.c_str());

        report += "cancelled " + outcomeName(journal.archive(transfer, false));
        report += " " + stateText(journal) + "\n";
        const auto before = test::listTree(paths.root);
        // A caller that did not see the first answer can ask again: the archived operation is
        // recognised, the answer is ok and the tree stays as it was.
        report += "again " + outcomeName(journal.archive(transfer, false));
        report += test::listTree(paths.root) == before ? " unchanged\n" : " changed\n";
        report += "as finished " + outcomeName(journal.archive(transfer, true)) + "\n";
        report += "latest " + test::bytesAt(paths.root + "/latest.json") + "\n";

        // An active record of another operation beside an archived one.
        placeFile(paths.root + "/active.json", activeBytesOf(restore));
        // The transfer lies in the archive, but the active record now names the restore, which is
        // reported as a conflict and not as a repeat.
        report += "another active record " + outcomeName(journal.archive(transfer, false)) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "unfinished restore invalidIntent\n"
              "prepared, as cancelled held, as finished held\n"
              "another intent held\n"
              "archive holding the name unavailable held\n"
              "cancelled ok pristine\n"
              "again ok unchanged\n"
              "as finished held\n"
              "latest {\"finished\":false,\"kind\":\"transfer\",\"operationID\":\""
                  + transfer.operationID.upperText() + "\",\"schema\":1}\n"
              "another active record conflict\n");
}

// Runs an operation to its end through `journal`: admission, every step and the archive.
std::string runToEnd(const TransferJournal& journal, const Intent& intent, bool cancelled)
{
    if (const std::string made = admitAndRecord(journal, intent, test::stepsOf(intent, cancelled)); !made.empty())
        return made;
    if (auto archived = journal.archive(intent, !cancelled); !archived)
        return "archive " + outcomeName(archived);
    return "ok";
}

// Wherever archive dies, the same call has to be able to complete what is left. The steps are the
// checkpoints and flushes that the counting journal counts.
TEST(TransferJournalSettlement, ArchiveKilledAtEveryStepIsFinishedByTheSameCall)
{
    const std::uint32_t user = JournalFixture().user();
    const auto transfer = test::transferIntent(user);
    const auto restore = test::restoreIntent(user);
    // The journal's calls up to the archive run plainly; the archive is the one killed.
    const std::pair<const char*, std::function<std::string(const TransferJournal&, const TransferJournal&)>> runs[] = {
        {"a cancelled transfer", [&](const TransferJournal& plain, const TransferJournal& killed) {
             // Goes through the plain journal, so recording adds nothing to the count and n runs
             // over the steps of archive alone.
             if (const std::string made = admitAndRecord(plain, transfer, test::stepsOf(transfer, true)); !made.empty())
                 return made;
             return outcomeName(killed.archive(transfer, false));
         }},
        {"a finished restore after a finished transfer", [&](const TransferJournal& plain, const TransferJournal& killed) {
             // The transfer is archived first, so the restore's archive also has to replace an
             // existing latest record.
             if (const std::string made = runToEnd(plain, transfer, false); made != "ok")
                 return made;
             if (const std::string made = admitAndRecord(plain, restore, test::stepsOf(restore)); !made.empty())
                 return made;
             return outcomeName(killed.archive(restore, true));
         }},
    };
    for (const auto& [what, run] : runs) {
        SCOPED_TRACE(what);
        // Taken from the label, so the label of a restore run has to contain the word. The value
        // also serves as archive's finished argument below, because the transfer run is the
        // cancelled one.
        const bool restoring = std::string(what).find("restore") != std::string::npos;
        const Intent& intent = restoring ? restore : transfer;
        std::string cleanTree;
        int steps = 0;
        {
            const JournalFixture fixture;
            const auto paths = test::transferPaths(fixture.home(), intent);
            const auto clean = fixture.run([&] {
                if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                    return "prepare " + made;
                int counted = 0;
                const std::string result =
                    run(TransferJournal(fixture.state()), fixture.counting<TransferJournal>(counted));
                return std::to_string(counted) + " " + result + "\n" + test::transferTree(paths.root);
            });
            ASSERT_TRUE(clean.returned()) << clean.output;
            // stoi reads the leading number and stops at the space, so 12 ok gives 12. The next
            // check rebuilds the line from that number, which catches a run that did not end in
            // ok.
            steps = std::stoi(clean.output);
            ASSERT_EQ(clean.output.substr(0, clean.output.find('\n')), std::to_string(steps) + " ok");
            cleanTree = clean.output.substr(clean.output.find('\n') + 1);
            // A clean end has the latest record in place and the active one gone; the crashed runs
            // are measured against this tree.
            ASSERT_NE(cleanTree.find("latest.json="), std::string::npos);
            ASSERT_EQ(cleanTree.find("active.json"), std::string::npos);
        }
        for (int n = 1; n <= steps; ++n) {
            const JournalFixture fixture;
            const auto paths = test::transferPaths(fixture.home(), intent);
            const auto crashed = fixture.run([&] {
                if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                    return "prepare " + made;
                return run(TransferJournal(fixture.state()), fixture.crashInto<TransferJournal>(n));
            });
            // The exit code proves that the crash took place. Otherwise archive may have ended by
            // itself, and the second call would prove nothing.
            ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;
            const auto again = fixture.run([&] {
                const TransferJournal journal(fixture.state());
                const auto blocks = [&] {
                    const auto answer = journal.blocksNativeLaunch();
                    return answer ? std::string(*answer ? "true" : "false") : outcomeName(answer);
                };
                // Until its active record is gone, the operation holds native launches back.
                const bool active = std::filesystem::exists(paths.root + "/active.json");
                std::string report = "blocks " + blocks() + (active ? " while active" : "");
                report += ", archive " + outcomeName(journal.archive(intent, restoring));
                report += ", blocks after " + blocks();
                return report + "\n" + test::transferTree(paths.root);
            });
            ASSERT_TRUE(again.returned()) << n << ": " << again.output;
            const std::string summary = again.output.substr(0, again.output.find('\n'));
            // The final answer depends on the run: after a cancelled transfer native launches are
            // free again, after a finished restore they stay blocked.
            const std::string after = std::string(", archive ok, blocks after ") + (restoring ? "true" : "false");
            // Two states are allowed after a crash. With the active record still there, launches
            // must be blocked; with it gone, the answer must already be the final one. A cancelled
            // transfer without its active record thus reads blocks false, archive ok, blocks after
            // false.
            const bool rightly = summary == "blocks true while active" + after
                || summary == std::string("blocks ") + (restoring ? "true" : "false") + after;
            EXPECT_TRUE(rightly) << n << ": " << summary;
            EXPECT_EQ(again.output.substr(again.output.find('\n') + 1), cleanTree) << n;
        }
    }
}

// Settle has two things to finish here, the pending active record and the pending receipt, so a
// crash can also fall when one is done and the other is not.
TEST(TransferJournalSettlement, SettleKilledAtEveryStepIsFinishedByTheSameCall)
{
    const auto intent = test::transferIntent(JournalFixture().user());
    // What an agent stopped in the middle of recording leaves beside a pending active record: a
    // complete pending receipt.
    const auto arrange = [&](const JournalFixture& fixture, const TransferPaths& paths) {
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        const TransferJournal journal(fixture.state());
        // Admission comes first because it makes the operation's directory, into which the pending
        // receipt is then planted. The active record goes back to its pending name last, once the
        // journal is no longer needed.
        if (const std::string made = admitAndRecord(journal, intent, {Step::disabled}); !made.empty())
            return made;
        placeFile(paths.operation + "/.prepared.json.pending", receiptBytes(test::receiptFor(intent, Step::prepared)));
        ::rename((paths.root + "/active.json").c_str(), (paths.root + "/.active.json.pending").c_str());
        return std::string();
    };
    std::string cleanTree;
    int steps = 0;
    {
        const JournalFixture fixture;
        const auto paths = test::transferPaths(fixture.home(), intent);
        const auto clean = fixture.run([&] {
            if (const std::string made = arrange(fixture, paths); !made.empty())
                return made;
            int counted = 0;
            const std::string result = outcomeName(fixture.counting<TransferJournal>(counted).settle(intent));
            return std::to_string(counted) + " " + result + "\n" + test::transferTree(paths.root);
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        steps = std::stoi(clean.output);
        // An ok is demanded along with the count, since a settle that stopped early could give a
        // short count and leave later steps untried in the loop below.
        ASSERT_EQ(clean.output.substr(0, clean.output.find('\n')), std::to_string(steps) + " ok");
        cleanTree = clean.output.substr(clean.output.find('\n') + 1);
        // Neither pending file may be left, and the pending receipt must have been published, not
        // dropped.
        ASSERT_EQ(cleanTree.find(".pending"), std::string::npos) << cleanTree;
        ASSERT_NE(cleanTree.find("prepared.json="), std::string::npos) << cleanTree;
    }
    for (int n = 1; n <= steps; ++n) {
        const JournalFixture fixture;
        const auto paths = test::transferPaths(fixture.home(), intent);
        const auto crashed = fixture.run([&] {
            if (const std::string made = arrange(fixture, paths); !made.empty())
                return made;
            // The crashing journal is made after the arranging, so n counts from the first step of
            // settle, as in the clean run.
            return outcomeName(fixture.crashInto<TransferJournal>(n).settle(intent));
        });
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;
        const auto again = fixture.run([&] {
            const TransferJournal journal(fixture.state());
            const std::string settled = outcomeName(journal.settle(intent));
            return settled + " " + stateText(journal) + "\n" + test::transferTree(paths.root);
        });
        ASSERT_TRUE(again.returned()) << n << ": " << again.output;
        EXPECT_EQ(again.output, "ok active receipts disabled prepared pending published\n" + cleanTree) << n;
    }
}

// Counts the entries of /proc/self/fd. The descriptor that the iteration itself opens is part of
// the count each time, so two results can be compared with each other.
std::size_t openDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(TransferJournalSettlement, GenerationsOpenOnlyWhenComplete)
{
    const JournalFixture fixture;
    const auto intent = test::transferIntent(fixture.user());
    const auto paths = test::transferPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        const TransferJournal journal(fixture.state());
        const Uuid id = intent.operationID;
        const std::string generation = paths.root + "/generations/" + id.upperText();
        std::string report;
        // The level to return to. It is taken after the journal is made and before the first open,
        // so a later difference comes from the calls in between.
        const std::size_t open = openDescriptors();
        report += "no generations " + outcomeName(journal.openGeneration(id));
        makeFolder(paths.root + "/generations");
        report += ", none of this id " + outcomeName(journal.openGeneration(id));
        makeFolder(generation);
        // The directory is there but lacks its manifest: this counts as incomplete and gives held,
        // where a missing directory gave unsafeStorage.
        report += ", without a manifest " + outcomeName(journal.openGeneration(id));
        report += openDescriptors() == open ? " (nothing left open)" : " (descriptors left open)";
        // An empty object is enough for the generation to open, so opening asks for the manifest
        // but not for particular contents.
        placeFile(generation + "/manifest.json", "{}");
        makeFolder(generation + "/files");
        {
            const auto opened = journal.openGeneration(id);
            struct stat status {};
            // Finding manifest.json through the returned descriptor shows that it is the
            // generation's own directory and not a parent.
            report += ", complete " + outcomeName(opened)
                + (opened && ::fstatat(opened->get(), "manifest.json", &status, 0) == 0 ? " (its own)" : "");
        }
        // Inside a lock the caller already holds, only the form given the root opens it.
        std::string inside;
        // walkRoot gives a result that may hold no root, hence two checks and two dereferences. If
        // either check fails, inside stays empty and the comparison of the report fails.
        if (const auto walked = journal.walkRoot(false, false); walked && *walked)
            (void)journal.withLock(**walked, false, [&]() -> TransferJournal::Result<TransferJournal::Done> {
                // This form works on the root it is given, under the lock taken here. The member
                // form on the next line meets that lock and answers busy, so code that already
                // holds the lock has to use this one.
                inside = outcomeName(TransferJournal::openGeneration((*walked)->root(), id));
                inside += " " + outcomeName(journal.openGeneration(id));
                return TransferJournal::Done{};
            });
        report += ", under the caller's lock " + inside;
        ::chmod(generation.c_str(), 0750);
        // Mode 0750 lets the group in, and an otherwise complete generation is refused for that
        // alone.
        report += ", open to the group " + outcomeName(journal.openGeneration(id));
        report += openDescriptors() == open ? " (nothing left open)" : " (descriptors left open)";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "no generations unsafeStorage, none of this id unsafeStorage, without a manifest held (nothing left "
              "open), complete ok (its own), under the caller's lock ok busy, open to the group unsafeStorage (nothing "
              "left open)");
}

// removeTree empties the folder behind the descriptor but keeps the folder itself, so staging/ is
// still listed at the end.
TEST(TransferJournalSettlement, RemovingATreeRemovesLinksNotWhatTheyName)
{
    const JournalFixture fixture;
    const auto out = fixture.run([&] {
        // The target of both links lies beside the tree: staging/a/link leads to this folder and
        // staging/fileLink to the file in it. Following either while deleting would lose kept.
        makeFolder("outside");
        placeFile("outside/kept", "kept");
        makeFolder("staging");
        makeFolder("staging/a");
        makeFolder("staging/a/b");
        placeFile("staging/a/b/file", "x");
        placeFile("staging/top", "y");
        ::symlink("../../outside", "staging/a/link");
        ::symlink("../outside/kept", "staging/fileLink");
        const UniqueFd staging(::open("staging", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int flushes = 0;
        const auto journal = fixture.counting<TransferJournal>(flushes);
        const std::string removed = outcomeName(journal.removeTree(staging.get()));
        // The count of 3 matches the folders that are emptied: staging, a and b.
        return removed + " " + test::transferTree(".") + "flushes " + std::to_string(flushes);
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "ok outside/\noutside/kept=kept\nstaging/\nflushes 3");
}

TEST(TransferJournalSettlement, ReplacingWritesThroughItsOwnTemporaryName)
{
    const JournalFixture fixture;
    const auto out = fixture.run([&] {
        const TransferJournal journal(fixture.state());
        const UniqueFd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string report = "new " + outcomeName(journal.replace("one", here.get(), "latest.json"));
        // The leftover bears the temporary name that replace uses for latest.json. It must neither
        // block the call nor survive it, so the final tree holds latest.json alone, with the
        // second text.
        placeFile(".latest.json.replacing", "left by a failure");
        report += ", over a leftover " + outcomeName(journal.replace("two", here.get(), "latest.json"));
        return report + "\n" + test::transferTree(".");
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output, "new ok, over a leftover ok\nlatest.json=two\n");
}

} // namespace transfer_settlement_test
} // namespace pelorin
