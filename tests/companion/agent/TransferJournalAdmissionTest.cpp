/*
 * Drives a TransferJournal against real folders and compares text reports of outcomes, checkpoints
 * and the trees left behind. Each test does its work inside fixture.run and checks the returned
 * text outside it. The admission and receipt tests go through states arranged by hand. The kill
 * test counts the stopping points of an uninterrupted run, then crashes a new fixture at each of
 * them and repeats the calls. FlushLog serves the last test: it takes the place of the journal's
 * flush function and merges flushes with inotify events into one ordered list, against which the
 * renames are judged.
 */
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "base/FdIo.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_admission_test {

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

// A journal whose checkpoints are written down in order.
using Logged = test::CheckpointLog<TransferJournal>;

// Turns an admission into one word: the failure's name, fresh or replayed. A success that carries
// another intent or digest than the one passed in gets a suffix, so no expected string matches it.
std::string admitted(const TransferJournal::Result<TransferJournal::Admission>& result, const Intent& intent)
{
    if (!result)
        return std::string(failureName(result.error()));
    const bool right = result->intent == intent && result->intentDigest == test::intentDigestOf(intent);
    return std::string(result->replayed ? "replayed" : "fresh") + (right ? "" : " (wrong intent or digest)");
}

// Only the operation ID differs, so the two intents are equal in everything but the operation they
// name. While the first is active, admitting this one gives occupied.
Intent otherOperation(Intent intent)
{
    intent.operationID = *Uuid::parse("0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
    return intent;
}

// Keeps the operation ID and changes one field: the same operation claimed with different content.
// Admission answers conflict to this, not occupied.
Intent otherPlist(Intent intent)
{
    intent.plist.size += 1;
    return intent;
}

TEST(TransferJournalAdmission, AdmitsInOrderThenConfirmsTheSameIntentWithoutWriting)
{
    const JournalFixture fixture;
    const auto intent = test::transferIntent(fixture.user());
    const auto paths = test::transferPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        std::string report = "prepare " + prepareTransferJournal(fixture.home()) + "\n";
        Logged logged;
        const TransferJournal journal = logged.journal(fixture);
        // The active record is published before the intent file is written. A crash between the
        // two leaves a record that names the operation, and the same intent can then finish as a
        // replay.
        const std::string first = admitted(journal.admit(intent), intent);
        report += "first: " + first + " [" + logged.take() + "]\n";
        // Taken after the first admission, so it is the baseline for the replay and for the three
        // refusals, none of which may leave a trace.
        const auto before = test::listTree(paths.root);
        const std::string again = admitted(journal.admit(intent), intent);
        report += "again: " + again + " [" + logged.take() + "]";
        report += test::listTree(paths.root) == before ? " unchanged\n" : " changed\n";

        auto invalid = intent;
        // The operation is still the admitted one and only the helper's boot is wrong. The
        // expected invalidIntent shows that an unacceptable intent is reported as such ahead of
        // its difference from the active record.
        invalid.helper.bootID = test::laterBoot();
        const std::pair<const char*, Intent> others[] = {
            {"other operation", otherOperation(intent)},
            {"other plist", otherPlist(intent)},
            {"helper of another boot", invalid},
        };
        for (const auto& [what, other] : others) {
            const std::string result = admitted(journal.admit(other), other);
            report += std::string(what) + ": " + result + " [" + logged.take() + "]";
            report += test::listTree(paths.root) == before ? " unchanged\n" : " changed\n";
        }
        report += "state " + test::transferTree(paths.root);
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    // Empty brackets and "unchanged" are separate checks. The first says that no checkpoint was
    // reached; the second would also catch a write made without one.
    EXPECT_EQ(out.output,
              "prepare ok\n"
              "first: fresh [temporaryWritten(active.json) published(active.json) temporaryWritten(intent.json) "
              "published(intent.json)]\n"
              "again: replayed [] unchanged\n"
              "other operation: occupied [] unchanged\n"
              "other plist: conflict [] unchanged\n"
              "helper of another boot: invalidIntent [] unchanged\n"
              "state active.json="
                  + activeBytesOf(intent) + "\nadmission.lock=\noperations/\noperations/" + intent.operationID.upperText()
                  + "/\noperations/" + intent.operationID.upperText()
                  + "/intent.json=" + TransferJournal::encode(intent).value() + "\n");
}

// A state an admission may meet, and what the same intent then does.
struct AdmissionCase {
    const char* what;
    // Runs after the journal's folders are prepared and before the admission. The root and
    // operations/ exist by then, but the operation's own folder has to be made here.
    std::function<void(const TransferPaths&)> arrange;
    // One of fresh, replayed or held. A held case must also leave the tree as arranged; the other
    // two must end in one and the same finished tree, whatever was there before.
    const char* expected;
};

TEST(TransferJournalAdmission, WhatACrashOrAStrayLeftIsFinishedOrRefused)
{
    // One intent serves all cases, though each has its own fixture, so the finished tree can be
    // worked out once. The temporary fixture only lends its user.
    const auto intent = test::transferIntent(JournalFixture().user());
    const std::string intentBytes = TransferJournal::encode(intent).value();
    // A finished admission leaves published names only, with no pending copy and no receipt.
    // Comparing the entire tree therefore also catches a pending file left behind.
    const std::string clean = "active.json=" + activeBytesOf(intent) + "\nadmission.lock=\noperations/\noperations/"
        + intent.operationID.upperText() + "/\noperations/" + intent.operationID.upperText() + "/intent.json="
        + intentBytes + "\n";
    const std::vector<AdmissionCase> cases{
        {"nothing", [](const TransferPaths&) {}, "fresh"},
        {"a complete pending active record", [&](const TransferPaths& p) {
             // A whole record under the pending name already counts, so the same intent is
             // replayed although active.json was not published. The next case cuts the record to
             // 20 bytes; that admits nothing, and the call is fresh.
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent));
         }, "replayed"},
        {"a torn pending active record", [&](const TransferPaths& p) {
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent).substr(0, 20));
         }, "fresh"},
        {"the active record and an empty directory", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
         }, "replayed"},
        {"an empty pending intent", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             placeFile(p.operation + "/.intent.json.pending", "");
         }, "replayed"},
        {"the first half of the intent", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             // Half the bytes, or none as in the case above, is what an interrupted write can
             // leave, and the admission finishes it.
             placeFile(p.operation + "/.intent.json.pending", intentBytes.substr(0, intentBytes.size() / 2));
         }, "replayed"},
        {"a complete pending intent", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             placeFile(p.operation + "/.intent.json.pending", intentBytes);
         }, "replayed"},
        {"a pending intent of other bytes", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.operation);
             // These bytes do not come from this intent, so an interrupted write of it cannot
             // explain them. The admission leaves them in place and does not overwrite them.
             placeFile(p.operation + "/.intent.json.pending", "{\"kind\":\"restore\"}");
         }, "held"},
        {"the active record beside its pending copy", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             // Publishing is a rename, which uses up the pending name, so a crash leaves one name
             // or the other. Both together are refused even when their bytes are equal.
             placeFile(p.root + "/.active.json.pending", activeBytesOf(intent));
         }, "held"},
        {"a directory without an active record", [&](const TransferPaths& p) { makeFolder(p.operation); }, "held"},
        {"another directory beside the operation's", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             // A folder named for a second operation is enough to hold the admission, although the
             // active record is the right one.
             makeFolder(p.operations + "/0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
         }, "held"},
        {"the operation in the archive", [&](const TransferPaths& p) {
             makeFolder(p.root + "/archive");
             makeFolder(p.archived);
             // An archived operation is not admitted again, and the next case shows that an active
             // record still naming it makes no difference.
             placeFile(p.archived + "/intent.json", intentBytes);
         }, "held"},
        {"the active record of an archived operation", [&](const TransferPaths& p) {
             placeFile(p.root + "/active.json", activeBytesOf(intent));
             makeFolder(p.root + "/archive");
             makeFolder(p.archived);
             placeFile(p.archived + "/intent.json", intentBytes);
         }, "held"},
    };
    for (const AdmissionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const JournalFixture fixture;
        const auto paths = test::transferPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
                return "prepare " + made;
            c.arrange(paths);
            // Listed after arrange, so the arranged files belong to the baseline and only the
            // admission's own changes count.
            const auto before = test::listTree(paths.root);
            const std::string result = admitted(TransferJournal(fixture.state()).admit(intent), intent);
            const bool touched = test::listTree(paths.root) != before;
            // A refusal returns no tree, because the arranged leftovers differ from case to case;
            // the comparison before and after takes its place. A successful admission may change
            // the tree, so its result is judged by the finished tree instead.
            if (result == "held")
                return result + (touched ? " (changed)" : "");
            return result + "\n" + test::transferTree(paths.root);
        });
        ASSERT_TRUE(out.returned()) << out.output;
        const std::string expected = c.expected;
        EXPECT_EQ(out.output, expected == "held" ? expected : expected + "\n" + clean);
    }
}

TEST(TransferJournalAdmission, AReceiptIsRecordedOnlyForItsLiveOperationAndWhenAcceptable)
{
    const JournalFixture fixture;
    const auto intent = test::transferIntent(fixture.user());
    const auto paths = test::transferPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        std::string report = "prepare " + prepareTransferJournal(fixture.home()) + "\n";
        Logged logged;
        const TransferJournal journal = logged.journal(fixture);
        // Offers one receipt and reports its outcome, its checkpoints and whether the tree stayed
        // as it was. Only an unchanged tree is spelled out, so the line of a receipt that was
        // written ends at the bracket.
        const auto record = [&](const char* what, const TransferJournal::Receipt& receipt, const Intent& of) {
            const auto before = test::listTree(paths.root);
            const std::string result = outcomeName(journal.record(receipt, of));
            report += std::string(what) + ": " + result + " [" + logged.take() + "]";
            report += test::listTree(paths.root) == before ? " unchanged\n" : "\n";
        };
        record("before admission", test::receiptFor(intent, Step::disabled), intent);
        (void)journal.admit(intent);
        // Drops the admission's checkpoints, which would otherwise show up in the brackets of the
        // next receipt.
        logged.take();
        record("disabled", test::receiptFor(intent, Step::disabled), intent);
        record("disabled again", test::receiptFor(intent, Step::disabled), intent);
        // The same step with one field changed. The identical receipt just above is ok without a
        // write; this one conflicts with the published file and must not replace it.
        auto otherHelper = test::receiptFor(intent, Step::disabled);
        otherHelper.helper.pid += 1;
        record("disabled by another helper", otherHelper, intent);
        record("boot verified before prepared", test::receiptFor(intent, Step::bootVerified), intent);
        record("for another operation", test::receiptFor(otherOperation(intent), Step::disabled),
               otherOperation(intent));
        // The operation ID matches the active one here, which is not enough: the receipt must
        // belong to the admitted intent itself.
        record("for another intent of this operation", test::receiptFor(otherPlist(intent), Step::prepared),
               otherPlist(intent));
        // Offered only after prepared has been recorded. Any earlier, the missing prepared receipt
        // would already give conflict and the boot rule would go untested: bootVerified has to
        // come from another boot than the admission's.
        auto sameBoot = test::receiptFor(intent, Step::bootVerified);
        sameBoot.bootID = intent.bootID;
        sameBoot.helper.bootID = intent.bootID;

        // A publication stopped right after its pending copy was written: only it may go on.
        logged.failAt = TransferJournal::Checkpoint::Kind::temporaryWritten;
        record("prepared, stopped", test::receiptFor(intent, Step::prepared), intent);
        logged.failAt.reset();
        // Shows both names at once. The first ten characters of the pending copy are {"bootID":
        // and the absent prepared.json shows as a dash, which makes up the "left" line expected
        // below.
        report += "left " + test::bytesAt(paths.operation + "/.prepared.json.pending").substr(0, 10) + " "
            + test::bytesAt(paths.operation + "/prepared.json") + "\n";
        // While the pending copy waits, a receipt for a later step and a different receipt for the
        // same step are both held, and neither disturbs the copy.
        record("boot verified meanwhile", test::receiptFor(intent, Step::bootVerified), intent);
        auto otherPrepared = test::receiptFor(intent, Step::prepared);
        otherPrepared.helper.pid += 1;
        record("another prepared meanwhile", otherPrepared, intent);
        // The identical receipt may go on. It writes its pending copy again, as the second
        // temporaryWritten shows, and then publishes it.
        record("prepared again", test::receiptFor(intent, Step::prepared), intent);
        record("boot verified in the admission's boot", sameBoot, intent);
        record("boot verified", test::receiptFor(intent, Step::bootVerified), intent);

        // Only a published active record counts for a receipt.
        ::rename((paths.root + "/active.json").c_str(), (paths.root + "/.active.json.pending").c_str());
        record("with only a pending active record", test::receiptFor(intent, Step::generationPreserved), intent);
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "prepare ok\n"
              "before admission: held [] unchanged\n"
              "disabled: ok [temporaryWritten(disabled.json) published(disabled.json)]\n"
              "disabled again: ok [] unchanged\n"
              "disabled by another helper: conflict [] unchanged\n"
              "boot verified before prepared: conflict [] unchanged\n"
              "for another operation: held [] unchanged\n"
              "for another intent of this operation: held [] unchanged\n"
              "prepared, stopped: unavailable [temporaryWritten(prepared.json)]\n"
              "left {\"bootID\": -\n"
              "boot verified meanwhile: held [] unchanged\n"
              "another prepared meanwhile: held [] unchanged\n"
              "prepared again: ok [temporaryWritten(prepared.json) published(prepared.json)]\n"
              "boot verified in the admission's boot: conflict [] unchanged\n"
              "boot verified: ok [temporaryWritten(bootVerified.json) published(bootVerified.json)]\n"
              "with only a pending active record: held [] unchanged\n");
}

// The whole life of an operation's records, each call in turn from the step `from` on; the
// first failure ends it.
std::string runOperation(const TransferJournal& journal, const Intent& intent, std::optional<Step> from = {})
{
    // Belongs to the run, so that any checkpoint or flush made by prepare is counted and crashed
    // into like the rest. It must therefore also cope with being repeated on folders that are
    // partly made.
    if (auto made = journal.prepare(); !made)
        return "prepare " + outcomeName(made);
    const auto steps = test::stepsOf(intent);
    // Admission is repeated wherever the receipts start. With steps A, B, C and `from` at B, the
    // calls are prepare, admit, B, C. Resuming at the step left over lets its pending copy finish
    // before another receipt is offered, which would be held.
    const auto first = from ? std::find(steps.begin(), steps.end(), *from) : steps.begin();
    const std::string failed = admitAndRecord(journal, intent, {first, steps.end()});
    return failed.empty() ? "ok" : failed;
}

// The last step, in recording order, that left its receipt file in either form; nothing before
// the first.
std::optional<Step> lastStepLeft(const TransferPaths& paths, const Intent& intent)
{
    std::optional<Step> found;
    // Goes on after a match, so the furthest step wins: a published receipt for one step and a
    // pending copy for the next give the next.
    for (const Step step : test::stepsOf(intent)) {
        const std::string name = TransferJournal::receiptName(step);
        if (std::filesystem::exists(paths.operation + "/" + name)
            || std::filesystem::exists(paths.operation + "/." + name + ".pending"))
            found = step;
    }
    return found;
}

TEST(TransferJournalAdmission, KilledAtEveryCheckpointAndFlushTheSameCallsFinishAndOthersAreRefused)
{
    for (const bool restore : {false, true}) {
        const std::uint32_t user = JournalFixture().user();
        const auto intent = restore ? test::restoreIntent(user) : test::transferIntent(user);
        SCOPED_TRACE(restore ? "restore" : "transfer");
        std::string cleanTree;
        int steps = 0;
        {
            const JournalFixture fixture;
            const auto paths = test::transferPaths(fixture.home(), intent);
            const auto clean = fixture.run([&] {
                makeFolder(fixture.home() + "/.tessary");
                int counted = 0;
                const std::string result = runOperation(fixture.counting<TransferJournal>(counted), intent);
                // `counted` lives inside the lambda, so it travels out as the first word of the
                // text, as in "12 ok" followed by the tree on the next lines.
                return std::to_string(counted) + " " + result + "\n" + test::transferTree(paths.root);
            });
            ASSERT_TRUE(clean.returned()) << clean.output;
            // stoi stops at the first character that is not a digit, so "12 ok" gives 12. The
            // check after it insists on ok, since a run that failed early would have counted only
            // part of the stopping points.
            steps = std::stoi(clean.output);
            ASSERT_EQ(clean.output.substr(0, clean.output.find('\n')), std::to_string(steps) + " ok");
            cleanTree = clean.output.substr(clean.output.find('\n') + 1);
        }
        // Each n gets a new fixture, so one crash's leftovers do not reach the next. The exit code
        // must be crashExit; with any other ending the nth point was not hit and the replay would
        // show nothing.
        for (int n = 1; n <= steps; ++n) {
            const JournalFixture fixture;
            const auto paths = test::transferPaths(fixture.home(), intent);
            const auto crashed = fixture.run([&] {
                makeFolder(fixture.home() + "/.tessary");
                return runOperation(fixture.crashInto<TransferJournal>(n), intent);
            });
            ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;

            // A second run in the same fixture, so it meets exactly what the crash left, now with
            // a journal that has no hooks.
            const auto replayed = fixture.run([&] {
                const TransferJournal journal(fixture.state());
                std::string refused;
                // Once anything names the operation, no other operation or intent gets in, and
                // no other receipt of the step under way.
                const auto last = lastStepLeft(paths, intent);
                // If inspect fails or finds no active operation, the attempts are skipped and
                // `refused` stays empty. These attempts come before the real calls, so anything
                // they wrote would also spoil the final tree.
                const auto state = journal.inspect();
                if (state && state->which == TransferJournal::State::Case::active) {
                    refused += outcomeName(journal.admit(otherOperation(intent))) + ",";
                    refused += outcomeName(journal.admit(otherPlist(intent))) + ",";
                    if (last) {
                        // Held if the step has only its pending copy, conflict if its receipt is
                        // published, just as in the receipt test.
                        auto other = test::receiptFor(intent, *last);
                        other.helper.pid += 1;
                        refused += outcomeName(journal.record(other, intent)) + ",";
                    }
                }
                // The call that was under way, then the rest.
                const std::string result = runOperation(journal, intent, last);
                return refused + ";" + result + "\n" + test::transferTree(paths.root);
            });
            ASSERT_TRUE(replayed.returned()) << n << ": " << replayed.output;
            // The first line reads like "occupied,conflict,held,;ok": refusals before the
            // semicolon, the outcome of the resumed run after it.
            const std::string summary = replayed.output.substr(0, replayed.output.find('\n'));
            const std::string refused = summary.substr(0, summary.find(';'));
            // The four forms are no active operation, an active one without receipts, and one
            // whose last receipt is pending or published. An attempt that got in would add ok and
            // match none of them.
            const bool rightly = refused.empty() || refused == "occupied,conflict," || refused == "occupied,conflict,held,"
                || refused == "occupied,conflict,conflict,";
            EXPECT_TRUE(rightly) << n << ": " << summary;
            EXPECT_EQ(summary.substr(summary.find(';')), ";ok") << n;
            const std::string tree = replayed.output.substr(replayed.output.find('\n') + 1);
            // Finishing with ok is not enough: the tree must equal that of the run that was not
            // stopped. This needs intents and receipts whose bytes are the same in each fixture.
            EXPECT_EQ(tree, cleanTree) << n;
        }
    }
}

// Every flush of the journal, and what the journal's folders saw happen between two flushes,
// from inotify: names are written, renamed and made in order, and each flush names its path.
class FlushLog {
public:
    // The root and operations/ must exist by now; folders made later are picked up by drain. The
    // descriptor is non-blocking so that drain can read until the queue is empty.
    explicit FlushLog(std::string root) : root_(std::move(root)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watch(".");
        watch("operations");
    }
    ~FlushLog() { ::close(inotify_); }

    int synchronize(int fd)
    {
        // Events still queued happened before this flush, so they must be logged first. In the
        // other order, a write followed by its flush would look like a flush followed by a write,
        // and the rename after it would be reported.
        drain();
        entries_.push_back({"flush", pathOf(fd), {}});
        return ::fsync(fd);
    }
    void drain();

    struct Entry {
        std::string what;  // "flush", "write", "rename"
        std::string path;  // relative to the root; the source of a rename
        std::string to;  // the target of a rename
    };
    const std::vector<Entry>& entries() const { return entries_; }

    // Renames whose source was not flushed after its last change, or whose folders were not
    // flushed before the next rename.
    std::vector<std::string> violations() const;

private:
    void watch(const std::string& relative)
    {
        const std::string path = relative == "." ? root_ : root_ + "/" + relative;
        const int wd = ::inotify_add_watch(inotify_, path.c_str(),
                                           IN_CREATE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
        if (wd >= 0)
            watches_[wd] = relative;
    }
    // Asks the kernel for the descriptor's current path and makes it relative, so that it compares
    // equal to the paths built from events. root_ must be spelled as the kernel spells it; a path
    // that does not match is returned whole. readlink adds no terminator, hence the explicit
    // length.
    std::string pathOf(int fd) const
    {
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        const std::string path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (path == root_)
            return ".";
        return path.starts_with(root_ + "/") ? path.substr(root_.size() + 1) : path;
    }
    std::string join(int wd, const char* name) const
    {
        const std::string& folder = watches_.at(wd);
        return folder == "." ? std::string(name) : folder + "/" + name;
    }

    std::string root_;
    int inotify_;
    // Watch descriptor to the folder's current path relative to the root, rewritten when the
    // folder or one above it is renamed.
    std::map<int, std::string> watches_;
    // Sources waiting for the other half of their move, by cookie. Kept as a member so that a pair
    // split between two reads or two drains still meets.
    std::map<std::uint32_t, std::string> movedFrom_;
    std::vector<Entry> entries_;
};

void FlushLog::drain()
{
    // Aligned because the bytes are read in place as inotify_event. Each event is followed by a
    // name of event->len bytes, so the step to the next one varies.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An unknown descriptor has no folder to build a path from, and an event without a
            // name concerns the watched folder itself. `at` has already moved on, so skipping
            // cannot stall the loop.
            if (!watches_.count(event->wd) || event->len == 0)
                continue;
            const std::string path = join(event->wd, event->name);
            if (event->mask & IN_MOVED_FROM) {
                movedFrom_[event->cookie] = path;
            } else if (event->mask & IN_MOVED_TO) {
                const std::string from = movedFrom_[event->cookie];
                // The watch stays with a folder that moves, but its stored path does not. After
                // operations/X becomes archive/X, the loop below changes the entry to archive/X,
                // and later events inside it get the right path.
                entries_.push_back({"rename", from, path});
                // A folder moved with its watch: its path is the new one from now on.
                for (auto& [wd, folder] : watches_)
                    if (folder == from || folder.starts_with(from + "/"))
                        folder = path + folder.substr(from.size());
            } else if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR)) {
                // Watching starts at the drain that reads this event, so names made in the new
                // folder before then are not logged. This is also how the archive folder, which
                // the constructor does not watch, comes to be seen.
                watch(path);
            } else if (event->mask & (IN_CREATE | IN_MODIFY)) {
                // Creating a file counts as a write too, so an empty file needs a flush before its
                // rename as well.
                entries_.push_back({"write", path, {}});
            }
        }
    }
}

std::vector<std::string> FlushLog::violations() const
{
    std::vector<std::string> found;
    // Gives "operations" for "operations/X" and "." for "active.json", the same spelling that
    // pathOf uses for the root.
    const auto parent = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    };
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& rename = entries_[k];
        if (rename.what != "rename")
            continue;
        // The last change to the source (a folder's change is anything inside it) was flushed.
        bool flushed = false;
        // Walks back from the rename, so the first thing met is the latest. A flush of the source
        // settles it; a change met sooner, or no flush at all, leaves it unflushed.
        for (std::size_t j = k; j-- > 0;) {
            const Entry& e = entries_[j];
            if (e.what == "flush" && e.path == rename.path) {
                flushed = true;
                break;
            }
            // Any entry below a renamed folder stops the walk, a flush of an inner file included,
            // so the folder's own flush must be the last of them. `to` is tested as well because a
            // rename can put a name into the folder.
            const bool inside = e.path.starts_with(rename.path + "/") || e.to.starts_with(rename.path + "/");
            if ((e.what == "write" && e.path == rename.path) || inside)
                break;
        }
        if (!flushed)
            found.push_back("unflushed source " + rename.path);
        // Both folders are flushed before the journal renames anything else.
        for (const std::string& folder : {parent(rename.to), parent(rename.path)}) {
            bool after = false;
            // Looks no further than the next rename. Moving operations/X to archive/X needs
            // flushes of both archive and operations, in either order; when both parents are the
            // root, one flush answers both rounds.
            for (std::size_t m = k + 1; m < entries_.size() && !after && entries_[m].what != "rename"; ++m)
                after = entries_[m].what == "flush" && entries_[m].path == folder;
            if (!after)
                found.push_back("unflushed folder " + folder + " after " + rename.path);
        }
    }
    return found;
}

TEST(TransferJournalAdmission, LoggedFlushesAndRenames)
{
    const JournalFixture fixture;
    const std::uint32_t user = fixture.user();
    const auto transfer = test::transferIntent(user);
    const auto restore = test::restoreIntent(user);
    const auto paths = test::transferPaths(fixture.home(), transfer);
    const auto out = fixture.run([&] {
        if (const std::string made = prepareTransferJournal(fixture.home()); made != "ok")
            return "prepare " + made;
        // Built after the folders are prepared, as its watches need them, and declared before the
        // journal, whose flush hook keeps a reference to it.
        FlushLog log(paths.root);
        const TransferJournal journal(
            fixture.state(), [](const TransferJournal::Checkpoint&) -> TransferJournal::Result<TransferJournal::Done> {
                return TransferJournal::Done{};
            },
            [&log](int fd) { return log.synchronize(fd); });
        // Both operations go through one journal and one log. Each is archived before the next is
        // admitted, since an active operation would make the next admission occupied.
        for (const Intent& intent : {transfer, restore}) {
            if (const std::string failed = admitAndRecord(journal, intent, test::stepsOf(intent)); !failed.empty())
                return failed;
            if (auto archived = journal.archive(intent, true); !archived)
                return "archive " + outcomeName(archived);
        }
        // Picks up events that arrived after the last flush; without it, a closing rename that no
        // flush followed would be missing from the log.
        log.drain();
        std::string report;
        for (const auto& e : log.entries())
            if (e.what == "rename")
                report += e.path + " -> " + e.to + "\n";
        // Violations are printed after the renames and have no counterpart in the expected text,
        // so a single one fails the comparison and names the path.
        for (const std::string& v : log.violations())
            report += "violation: " + v + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    // For each operation the order is active record, intent, receipts in step order, the move into
    // the archive and last latest.json, which therefore changes only once the archived folder is
    // in place.
    std::string expected;
    for (const auto& [intent, steps] :
         {std::pair{transfer, test::stepsOf(transfer)}, std::pair{restore, test::stepsOf(restore)}}) {
        const std::string id = intent.operationID.upperText();
        expected += ".active.json.pending -> active.json\n";
        expected += "operations/" + id + "/.intent.json.pending -> operations/" + id + "/intent.json\n";
        for (const Step step : steps) {
            const std::string name = TransferJournal::receiptName(step);
            expected += "operations/" + id + "/." + name + ".pending -> operations/" + id + "/" + name + "\n";
        }
        expected += "operations/" + id + " -> archive/" + id + "\n";
        expected += ".latest.json.replacing -> latest.json\n";
    }
    EXPECT_EQ(out.output, expected);
}

} // namespace transfer_admission_test
} // namespace pelorin
