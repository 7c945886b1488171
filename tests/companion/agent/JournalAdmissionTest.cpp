/*
 * Drives a launch journal's admission and its lifetime custody against real files and checks both
 * the answers and what is left on disk. A test body runs inside fixture.run, prepares the journal,
 * then admits a sample intent or places files by hand as a crash would have left them, and returns
 * a text report that is compared afterwards. A fresh admission publishes the active pointer, makes
 * the operation folder and then publishes the intent, and the crash cases follow that order. Later
 * tests cover the lifetime lock file, the recheck of the folder after a body has run, and a
 * journal lock held by a second process.
 */
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pelorin {
namespace journal_admission_test {

using Journal = LocalGatewayLaunchJournal;
using test::JournalFixture;
using test::outcomeName;
// A journal whose checkpoints are written down in order.
using Logged = test::CheckpointLog<Journal>;

// Folds an admission into one word: the failure's name, fresh or replayed. The suffix appears when
// the answer carries another intent than the one asked for or a digest that is not that intent's,
// so a plain "fresh" vouches for both.
std::string admitted(const Journal::Result<Journal::Admission>& result, const Journal::Intent& intent)
{
    if (!result)
        return std::string(failureName(result.error()));
    const bool right = result->intent == intent && result->intentDigest == test::digestText(intent);
    return std::string(result->replayed ? "replayed" : "fresh") + (right ? "" : " (wrong intent or digest)");
}

// Keeps three answers apart: a failure, success with nothing admitted, and success with an intent.
// The outer result has to be tested before the optional inside it is looked at.
std::string current(const Journal::Result<std::optional<Journal::Intent>>& result, const Journal::Intent& intent)
{
    if (!result)
        return std::string(failureName(result.error()));
    if (!*result)
        return "none";
    return **result == intent ? "intent" : "another intent";
}

// Works through a temporary journal object that is gone when the call returns; the tests build
// another one on the same state afterwards.
std::string prepared(const JournalFixture& fixture)
{
    return outcomeName(Journal(fixture.state()).prepare());
}

// Takes one intent through a first admission and a repeat, then tries intents that must be
// refused. The brackets in the report list the checkpoints a call passed, so an empty pair means
// it was turned away before the first of them.
TEST(JournalAdmission, AdmitsInOrderThenConfirmsTheSameIntentWithoutTouchingAFile)
{
    JournalFixture fixture;
    const auto intent = test::sampleIntent(fixture.user());
    const auto paths = test::launchPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        std::string report = "prepare " + prepared(fixture) + "\n";
        Logged logged;
        const Journal journal = logged.journal(fixture);
        report += "first: " + admitted(journal.admit(intent), intent);
        // take() has a statement of its own after admit, so the checkpoints are read once the call
        // is over. The next take() then shows just the later ones.
        report += " [" + logged.take() + "]\n";
        // lstat does not follow a link, and the zeroed struct makes a failed call show up as a
        // mode other than 0700.
        struct stat status {};
        ::lstat(paths.operation.c_str(), &status);
        report += "folder " + test::octal(status.st_mode) + "\n";
        const auto before = test::listTree(paths.root);
        // A replay passes the folder checkpoint again but no checkpoint for writing or publishing,
        // and the listing taken before it must still match.
        report += "again: " + admitted(journal.admit(intent), intent);
        report += " [" + logged.take() + "]";
        report += test::listTree(paths.root) == before ? " unchanged\n" : " changed\n";
        report += "current: " + current(journal.currentIntent(), intent) + "\n";

        // Refused before or without any change.
        auto otherPort = intent;
        // The same operation with other contents is a conflict. A different operation ID, as in
        // the next copy, is answered with occupied instead, while the pointer names the first
        // launch.
        otherPort.tlsPort += 1;
        auto otherOperation = intent;
        otherOperation.operationID = *Uuid::parse("0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
        auto invalid = intent;
        // This copy and the next break rules of the intent itself. They also differ from the
        // admitted intent, yet the answer is invalidIntent and not conflict, so validity is judged
        // first.
        invalid.schema = 2;
        auto rootsIntent = intent;
        rootsIntent.userID = 0;
        const std::pair<const char*, Journal::Intent> others[] = {
            {"other port", otherPort},
            {"other operation", otherOperation},
            {"schema 2", invalid},
            {"root's", rootsIntent},
        };
        for (const auto& [what, other] : others) {
            report += std::string(what) + ": " + admitted(journal.admit(other), other);
            report += " [" + logged.take() + "]";
            report += test::listTree(paths.root) == before ? " unchanged\n" : " changed\n";
        }
        // Compares bytes, not decoded values: a file that merely decodes to the same intent would
        // read "other".
        const bool canonical = test::bytesAt(paths.operation + "/intent.json") == Journal::encode(intent).value();
        report += std::string("intent.json ") + (canonical ? "canonical" : "other") + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "prepare ok\n"
              "first: fresh [temporaryWritten(active.json) published(active.json) operationDirectoryCreated "
              "temporaryWritten(intent.json) published(intent.json)]\n"
              "folder 0700\n"
              "again: replayed [operationDirectoryCreated] unchanged\n"
              "current: intent\n"
              "other port: conflict [] unchanged\n"
              "other operation: occupied [] unchanged\n"
              "schema 2: invalidIntent [] unchanged\n"
              "root's: invalidIntent [] unchanged\n"
              "intent.json canonical\n");
}

// Each state a crash can leave admission in, finished by the identical intent alone.
TEST(JournalAdmission, WhatACrashLeftIsReportedLiveAndFinishedByTheIdenticalIntent)
{
    // A throwaway fixture supplies the user. The intent is made once, outside the loop, so that
    // one set of expected bytes serves all the cases.
    const auto intent = test::sampleIntent(JournalFixture().user());
    const std::string intentBytes = Journal::encode(intent).value();
    // The pointer carries the whole intent beside its digest, which is how currentIntent can
    // answer before the folder or intent.json exists.
    const Journal::Active active{1, intent.operationID, test::digestText(intent), intent};
    const std::string activeBytes = Journal::encode(active).value();

    // One interrupted state. A false activePublished puts the pointer under its pending name
    // instead of leaving it out, so a pointer is there in one form or the other.
    struct Case {
        const char* left;
        bool activePublished;
        bool folder;
        const char* intentFile;  // nullptr, "intent.json" or ".intent.json.pending"
    };
    // The rows stop one step later each time: pointer written, pointer published, folder made,
    // intent written, intent published.
    const Case cases[] = {
        {"only the pending pointer", false, false, nullptr},
        {"the pointer", true, false, nullptr},
        {"the pointer and an empty folder", true, true, nullptr},
        {"the pointer and a pending intent", true, true, ".intent.json.pending"},
        {"everything", true, true, "intent.json"},
    };
    // Tree of the first case, which the later ones must match: where the crash came may not show
    // in the end result.
    std::string clean;
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto paths = test::launchPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            std::string report = prepared(fixture) + "; ";
            test::placeFile(paths.root + (c.activePublished ? "/active.json" : "/.active.json.pending"), activeBytes);
            if (c.folder)
                test::makeFolder(paths.operation);
            if (c.intentFile)
                test::placeFile(paths.operation + "/" + c.intentFile, intentBytes);
            const Journal journal(fixture.state());
            // Compared after one reading and two refused admissions, none of which may finish the
            // crashed launch's work. A pointer that was never published already counts, so the
            // refusals are the same in the first case as in the last.
            const auto before = test::listTree(paths.root);
            auto otherPort = intent;
            otherPort.tlsPort = 443;
            auto otherOperation = intent;
            otherOperation.operationID = *Uuid::parse("0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D");
            report += "current " + current(journal.currentIntent(), intent);
            report += ", other port " + outcomeName(journal.admit(otherPort));
            report += ", other operation " + outcomeName(journal.admit(otherOperation));
            report += test::listTree(paths.root) == before ? ", untouched" : ", touched";
            // Comes after the comparison because it changes the tree: it publishes what is pending
            // and makes what is missing. The answer is replayed even where only a pending pointer
            // was left, since the launch had already been begun.
            report += ", same " + admitted(journal.admit(intent), intent);
            report += ", current " + current(journal.currentIntent(), intent);
            // One line of outcomes, then the tree; the first newline is where the test takes them
            // apart again.
            return report + "\n" + test::recordTree(paths.root, intent);
        });
        ASSERT_TRUE(out.returned()) << out.output;
        const auto split = out.output.find('\n');
        EXPECT_EQ(out.output.substr(0, split),
                  "ok; current intent, other port conflict, other operation occupied, untouched, same replayed, "
                  "current intent")
            << c.left;
        const std::string tree = out.output.substr(split + 1);
        EXPECT_EQ(tree.find(".pending"), std::string::npos) << c.left;
        if (clean.empty())
            clean = tree;
        EXPECT_EQ(tree, clean) << c.left;
    }
    // The spelled-out tree is needed too, since five equal trees could still be equally wrong.
    EXPECT_EQ(clean, "active.json=" + activeBytes + "\nadmission.lock=\noperations/\noperations/"
                         + intent.operationID.upperText() + "/\noperations/" + intent.operationID.upperText()
                         + "/intent.json=" + intentBytes + "\n");
}

// States the journal never leaves, and states only an inspection may judge.
TEST(JournalAdmission, RefusesStatesItWouldNotHaveMade)
{
    const auto intent = test::sampleIntent(JournalFixture().user());
    const std::string id = intent.operationID.upperText();
    const std::string otherID = "0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D";
    const std::string intentBytes = Journal::encode(intent).value();
    const std::string activeBytes
        = Journal::encode(Journal::Active{1, intent.operationID, test::digestText(intent), intent}).value();
    auto sample = test::sampleLaunch(JournalFixture().user());
    const std::string custodyBytes = Journal::encode(sample.custody).value();
    auto otherIntent = intent;
    // Valid by itself and for the same operation, so the cases that use it are refused for the
    // mismatch with the pointer, not for a broken rule.
    otherIntent.tlsPort = 9443;

    using Paths = test::LaunchPaths;
    // arrange runs after prepare, so it alters a journal that is already set up. The three words
    // of expected come from three calls on the same tree, so a later call sees what an earlier one
    // left.
    struct Case {
        const char* what;
        std::function<void(const Paths&)> arrange;
        const char* expected;  // currentIntent, custody, admit
    };
    const auto withPointer = [&](const Paths& p) { test::placeFile(p.root + "/active.json", activeBytes); };
    const auto withFolder = [&](const Paths& p) {
        withPointer(p);
        test::makeFolder(p.operation);
    };
    // In the pristine row custody fails with unsafeStorage because there is no operation folder to
    // hold it, while the reading finds none and the admission then goes through as fresh.
    const Case cases[] = {
        {"pristine", [](const Paths&) {}, "none unsafeStorage fresh"},
        {"a folder without a pointer", [&](const Paths& p) { test::makeFolder(p.operation); }, "held held held"},
        {"the pointer and another operation's folder",
         [&](const Paths& p) {
             // The pointer names one operation and the folder belongs to another. Finishing the
             // pointer's launch would leave two operations side by side, so admission answers
             // held.
             withPointer(p);
             test::makeFolder(p.operations + "/" + otherID);
         },
         "held unsafeStorage held"},
        {"the pointer and its launch in the archive",
         [&](const Paths& p) {
             // Active and retired at once: the archive already holds the launch the pointer names,
             // so the journal neither reports it live nor finishes it.
             withPointer(p);
             test::makeFolder(p.root + "/archive");
             test::makeFolder(p.root + "/archive/" + id);
             test::placeFile(p.root + "/archive/" + id + "/intent.json", intentBytes);
             test::placeFile(p.root + "/archive/" + id + "/retirement.json",
                             Journal::encode(sample.retirement).value());
         },
         "held unsafeStorage held"},
        {"custody without its intent",
         [&](const Paths& p) {
             // The reading and the custody call answer held because custody stands there without
             // the intent it cites, yet admitting the identical intent still goes through as a
             // replay.
             withFolder(p);
             test::placeFile(p.operation + "/custody.json", custodyBytes);
         },
         "held held replayed"},
        {"the pointer and an empty folder", withFolder, "intent held replayed"},
        {"only a pending intent",
         [&](const Paths& p) {
             // A pending intent does not count as published for custody, which answers held. The
             // reading still yields the intent, as it does with an empty folder.
             withFolder(p);
             test::placeFile(p.operation + "/.intent.json.pending", intentBytes);
         },
         "intent held replayed"},
        {"another valid intent in intent.json",
         [&](const Paths& p) {
             // Both files decode, but intent.json has port 9443 and the pointer does not, so even
             // the intent the pointer names is refused.
             withFolder(p);
             test::placeFile(p.operation + "/intent.json", Journal::encode(otherIntent).value());
         },
         "held conflict conflict"},
        {"intent.json with a trailing newline",
         [&](const Paths& p) {
             // One byte beyond the canonical form is enough for a refusal, although the intent in
             // the file is otherwise the same.
             withFolder(p);
             test::placeFile(p.operation + "/intent.json", intentBytes + "\n");
         },
         "held held conflict"},
        {"a pointer that is not a record",
         [&](const Paths& p) {
             test::placeFile(p.root + "/active.json", "{}");
             test::makeFolder(p.operation);
         },
         "held held held"},
        {"a pointer to another user's intent",
         [&](const Paths& p) {
             // The digest is taken from the altered intent, so the pointer agrees with itself and
             // the user ID is what is left to refuse.
             auto strangers = intent;
             strangers.userID = JournalFixture::strangerUser;
             test::placeFile(p.root + "/active.json",
                             Journal::encode(Journal::Active{1, intent.operationID, test::digestText(strangers),
                                                             strangers})
                                 .value());
         },
         "invalidIntent unsafeStorage invalidIntent"},
        {"operations open to the group", [&](const Paths& p) { ::chmod(p.operations.c_str(), 0750); },
         "unsafeStorage unsafeStorage unsafeStorage"},
        {"an operation folder open to the group",
         [&](const Paths& p) {
             // Without the mode change this state gives "intent held replayed"; 0750 alone turns
             // all three answers into unsafeStorage.
             withFolder(p);
             ::chmod(p.operation.c_str(), 0750);
         },
         "unsafeStorage unsafeStorage unsafeStorage"},
    };
    for (const Case& c : cases) {
        JournalFixture fixture;
        const auto paths = test::launchPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            // A failed preparation ends the case here and shows up as such in the mismatch, so it
            // is not mistaken for a wrong answer of the calls below.
            if (const auto made = prepared(fixture); made != "ok")
                return "prepare " + made;
            c.arrange(paths);
            const Journal journal(fixture.state());
            std::string report = current(journal.currentIntent(), intent);
            struct stat status {};
            // True for a folder that exists and grants nothing to group or others: 0700 & 0077 is
            // 0, while 0750 & 0077 is 0050.
            const bool folder = ::lstat(paths.operation.c_str(), &status) == 0 && (status.st_mode & 0077) == 0;
            // Where the folder can take one, a real lock file is put in it, so that a refusal of
            // custody is not due to a missing lock. Otherwise there is no file to describe and the
            // sample's snapshot is passed.
            const auto snapshot = folder ? test::holdLifetimeFile(paths.operation) : sample.custody.snapshot;
            report += " " + outcomeName(journal.recordLifetimeCustody(snapshot, intent));
            report += " " + admitted(journal.admit(intent), intent);
            return report;
        });
        ASSERT_TRUE(out.returned()) << c.what << ": " << out.output;
        EXPECT_EQ(out.output, c.expected) << c.what;
    }
}

// Custody is written once: recording the same snapshot again is ok, and a different one is a
// conflict that leaves the first in place.
TEST(JournalAdmission, CustodyIsTiedToTheLifetimeLockFileAndToItsIntent)
{
    JournalFixture fixture;
    const auto intent = test::sampleIntent(fixture.user());
    const auto paths = test::launchPaths(fixture.home(), intent);
    const auto out = fixture.run([&] {
        (void)prepared(fixture);
        const Journal journal(fixture.state());
        std::string report = "admit " + outcomeName(journal.admit(intent)) + "\n";
        // Custody that was not recorded yet is a success holding an empty optional, not a failure.
        report += "before: " + outcomeName(journal.readLifetimeCustody(intent)) + " "
            + (journal.readLifetimeCustody(intent).value() ? "some" : "none") + "\n";
        // Has to follow admit, which makes the folder the lock file lives in.
        const auto snapshot = test::holdLifetimeFile(paths.operation);
        auto other = snapshot;
        // One inode further on: well formed, but describing a file other than the lock just made.
        other.file.inode += 1;
        report += "record: " + outcomeName(journal.recordLifetimeCustody(snapshot, intent)) + "\n";
        const std::string recorded = test::bytesAt(paths.operation + "/custody.json");
        report += "again: " + outcomeName(journal.recordLifetimeCustody(snapshot, intent)) + "\n";
        report += "another lock: " + outcomeName(journal.recordLifetimeCustody(other, intent));
        report += test::bytesAt(paths.operation + "/custody.json") == recorded ? " kept\n" : " replaced\n";
        const auto read = journal.readLifetimeCustody(intent);
        // An empty optional does not equal a snapshot, so missing custody would read as "other"
        // too.
        report += "read: " + outcomeName(read) + (read && *read == snapshot ? " the snapshot" : " other") + "\n";
        auto otherIntent = intent;
        // Custody cites the intent it was recorded for, so the same operation with another port is
        // a conflict.
        otherIntent.tlsPort = 9443;
        report += "for another intent: " + outcomeName(journal.readLifetimeCustody(otherIntent)) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "admit ok\n"
              "before: ok none\n"
              "record: ok\n"
              "again: ok\n"
              "another lock: conflict kept\n"
              "read: ok the snapshot\n"
              "for another intent: conflict\n");
}

// Reading custody finishes a pending record, so a read can change the tree here. With a byte in
// the lock file the record must stay pending instead.
TEST(JournalAdmission, PendingCustodyIsFinishedOnlyWhileTheLockFileIsTheRecordedOne)
{
    const auto intent = test::sampleIntent(JournalFixture().user());
    for (const bool written : {false, true}) {
        JournalFixture fixture;
        const auto paths = test::launchPaths(fixture.home(), intent);
        const auto out = fixture.run([&] {
            (void)prepared(fixture);
            const Journal journal(fixture.state());
            (void)journal.admit(intent);
            const auto snapshot = test::holdLifetimeFile(paths.operation);
            // Built from the real snapshot and the intent's own digest, so that nothing but the
            // state of the lock file decides the outcome.
            const Journal::Custody custody{1, intent.operationID, test::digestText(intent), snapshot};
            const std::string bytes = Journal::encode(custody).value();
            test::placeFile(paths.operation + "/.custody.json.pending", bytes);
            if (written) {
                // Opened without O_CREAT or O_TRUNC, so the byte goes into the same file and its
                // inode stays the recorded one.
                const UniqueFd lock(::open((paths.operation + "/lifetime.lock").c_str(), O_WRONLY | O_CLOEXEC));
                (void)!::write(lock.get(), "x", 1);
            }
            const auto read = journal.readLifetimeCustody(intent);
            std::string report = outcomeName(read) + (read && *read == snapshot ? " snapshot" : "");
            report += test::bytesAt(paths.operation + "/custody.json") == bytes ? " published" : " unpublished";
            // Publishing takes the pending name away, which is why the good report ends without
            // this word.
            report += test::bytesAt(paths.operation + "/.custody.json.pending") == bytes ? " pending" : "";
            return report;
        });
        ASSERT_TRUE(out.returned()) << out.output;
        // A lock file with bytes in it is refused by the folder's own check before custody is read.
        EXPECT_EQ(out.output, written ? "held unpublished pending" : "ok snapshot published") << written;
    }
}

// Calls verifyLifetime directly, without the journal's own checks in front of it. A lock file that
// is missing or a link is held; a folder or lock file that is there but differs from the snapshot
// is a conflict.
TEST(JournalAdmission, TheLifetimeCheckComparesFolderAndLockFile)
{
    // change may edit the snapshot or the files, so the check is tried with a wrong record as well
    // as with a changed disk.
    struct Case {
        const char* what;
        std::function<void(const std::string& operation, LocalGatewayLifetimeLockSnapshot&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"as recorded", [](const std::string&, LocalGatewayLifetimeLockSnapshot&) {}, "ok"},
        {"another folder", [](const std::string&, LocalGatewayLifetimeLockSnapshot& s) { s.directory.inode += 1; },
         "conflict"},
        {"another device", [](const std::string&, LocalGatewayLifetimeLockSnapshot& s) { s.file.device += 1; },
         "conflict"},
        {"lock file missing", [](const std::string& o, LocalGatewayLifetimeLockSnapshot&) {
             ::unlink((o + "/lifetime.lock").c_str());
         },
         "held"},
        {"lock file replaced by another empty one",
         [](const std::string& o, LocalGatewayLifetimeLockSnapshot&) {
             // Kept elsewhere, so that the new file cannot take the old one's inode number.
             ::rename((o + "/lifetime.lock").c_str(), (o + "/../replaced.lock").c_str());
             // The new file has the same name and is just as empty, so neither can tell it from
             // the recorded one.
             test::placeFile(o + "/lifetime.lock", "");
         },
         "conflict"},
        {"lock file written to",
         [](const std::string& o, LocalGatewayLifetimeLockSnapshot&) {
             // Through the journal a lock file with a byte in it is held, by the folder's check;
             // verifyLifetime on its own calls it a conflict.
             const UniqueFd fd(::open((o + "/lifetime.lock").c_str(), O_WRONLY | O_CLOEXEC));
             (void)!::write(fd.get(), "x", 1);
         },
         "conflict"},
        {"lock file opened to the group",
         [](const std::string& o, LocalGatewayLifetimeLockSnapshot&) { ::chmod((o + "/lifetime.lock").c_str(), 0640); },
         "conflict"},
        {"lock file a link",
         [](const std::string& o, LocalGatewayLifetimeLockSnapshot&) {
             ::rename((o + "/lifetime.lock").c_str(), (o + "/../lock").c_str());
             ::symlink("../lock", (o + "/lifetime.lock").c_str());
         },
         "held"},
    };
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        std::string report;
        int n = 0;
        for (const Case& c : cases) {
            // The outer folders are case1, case2 and so on. Some changes move the lock file to the
            // parent of the operation folder, which must therefore not be shared.
            const std::string outer = "case" + std::to_string(++n);
            test::makeFolder(outer);
            const std::string operation = outer + "/operation";
            test::makeFolder(operation);
            // Taken before change runs, so it describes the lock file as recorded, and left
            // non-const because a case may edit it.
            auto snapshot = test::holdLifetimeFile(operation);
            c.change(operation, snapshot);
            const UniqueFd fd(::open(operation.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            report += std::string(c.what) + ": "
                + outcomeName(LocalGatewayLaunchJournalAdmission::verifyLifetime(snapshot, fd.get())) + "\n";
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    // Built from the same table in the same order, so one comparison covers all the cases and a
    // mismatch shows the case by name.
    std::string expected;
    for (const Case& c : cases)
        expected += std::string(c.what) + ": " + c.expected + "\n";
    EXPECT_EQ(out.output, expected);
}

// The scope proves after its body, too, that the folder still is the admitted launch's.
TEST(JournalAdmission, TheOperationFolderIsCheckedAgainAfterTheBody)
{
    JournalFixture fixture;
    const auto intent = test::sampleIntent(fixture.user());
    const auto paths = test::launchPaths(fixture.home(), intent);
    struct Case {
        const char* what;
        // The body gets a descriptor of the operation folder. The numbers it returns differ from
        // case to case, so the report shows whose answer came through.
        std::function<Journal::Result<int>(int operation)> body;
        const char* expected;
    };
    // The check after the body outranks the body's success: the last two bodies return 1 and 2,
    // yet held and unsafeStorage are reported. A failure of the body itself is passed on as it is.
    const Case cases[] = {
        {"a body that changes nothing", [](int) -> Journal::Result<int> { return 7; }, "7"},
        {"a body that fails", [](int) -> Journal::Result<int> { return Unexpected{Journal::Failure::unavailable}; },
         "unavailable"},
        {"a body that leaves a stray file",
         [](int operation) -> Journal::Result<int> {
             UniqueFd fd(::openat(operation, "notes.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
             return 1;
         },
         "held"},
        {"a body that puts another folder in its place",
         [&](int) -> Journal::Result<int> {
             ::rename(paths.operation.c_str(), (paths.root + "/../moved").c_str());
             // The new folder has the right path but is not the one that was admitted. This case
             // has to stay last, because nothing moves the admitted folder back.
             test::makeFolder(paths.operation);
             return 2;
         },
         "unsafeStorage"},
    };
    const auto out = fixture.run([&] {
        (void)prepared(fixture);
        const Journal journal(fixture.state());
        std::string report = outcomeName(journal.admit(intent)) + "\n";
        for (const Case& c : cases) {
            const auto result
                = LocalGatewayLaunchJournalOperationScope::withOperationDirectory(journal, intent, c.body);
            report += std::string(c.what) + ": " + (result ? std::to_string(*result) : outcomeName(result)) + "\n";
            // What a body wrote stays; taken away here so that each case starts from the same folder.
            ::unlink((paths.operation + "/notes.txt").c_str());
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    std::string expected = "ok\n";
    for (const Case& c : cases)
        expected += std::string(c.what) + ": " + c.expected + "\n";
    EXPECT_EQ(out.output, expected);
}

// Another process holding the journal lock turns every operation away at once.
TEST(JournalAdmission, ASecondProcessIsBusyAtOnce)
{
    JournalFixture fixture;
    auto launch = test::sampleLaunch(fixture.user());
    const auto paths = test::launchPaths(fixture.home(), launch.intent);
    const auto out = fixture.run([&] {
        (void)prepared(fixture);
        const Journal journal(fixture.state());
        (void)journal.admit(launch.intent);
        // Custody is recorded with the snapshot of a real lock file before the journal lock is
        // taken, so the busy answers below do not come from a launch that was never set up.
        launch.custody.snapshot = test::holdLifetimeFile(paths.operation);
        (void)journal.recordLifetimeCustody(launch.custody.snapshot, launch.intent);

        // Two pipes order the processes: ready tells the parent that the attempt to lock is over,
        // and release keeps the holder alive until the results are in.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return std::string("pipe");
        const pid_t holder = ::fork();
        if (holder == 0) {
            // Opened after the fork on purpose: flock belongs to the open file description, so a
            // descriptor inherited from the parent would share its lock instead of competing with
            // it.
            const int fd = ::open((paths.root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            (void)!::write(ready[1], locked ? "y" : "n", 1);
            // The read blocks until the parent writes to release, and the lock lasts as long as
            // the holder's descriptor. _exit then leaves without running destructors or exit
            // handlers in this copy of the process.
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        // Stays n if the read brings nothing, so an unconfirmed lock shows as "not held " at the
        // head of the report.
        char byte = 'n';
        (void)!::read(ready[0], &byte, 1);
        std::string report = byte == 'y' ? "" : "not held ";
        bool bodyRan = false;
        // The braces evaluate the calls in the order written, and they are all done before the
        // holder is released.
        const std::vector<std::pair<const char*, std::string>> results{
            {"admit", outcomeName(journal.admit(launch.intent))},
            {"currentIntent", outcomeName(journal.currentIntent())},
            {"recordLifetimeCustody",
             outcomeName(journal.recordLifetimeCustody(launch.custody.snapshot, launch.intent))},
            {"readLifetimeCustody", outcomeName(journal.readLifetimeCustody(launch.intent))},
            {"withFirstSpawnAttempt",
             outcomeName(LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(
                 launch.spawnAttempt, launch.intent,
                 [&](int) -> Journal::Result<Journal::Done> {
                     // Must not be reached: a busy journal has to refuse before it runs the
                     // caller's body, and "body ran" is missing from the expected text.
                     bodyRan = true;
                     return Journal::Done{};
                 }))},
            {"recordPreparedChild", outcomeName(journal.recordPreparedChild(launch.childPrepared, launch.intent))},
            {"recordExecutionGate", outcomeName(journal.recordExecutionGate(launch.executionGate, launch.intent))},
            {"recordNodeReady", outcomeName(journal.recordNodeReady(launch.nodeReady, launch.intent, {}))},
            {"recordChildExit", outcomeName(journal.recordChildExit(launch.childExit, launch.intent))},
            {"readLaunchRecords", outcomeName(journal.readLaunchRecords(launch.intent))},
        };
        (void)!::write(release[1], "x", 1);
        ::waitpid(holder, nullptr, 0);
        for (const auto& [what, result] : results)
            report += std::string(what) + " " + result + "\n";
        report += bodyRan ? "body ran\n" : "";
        // The holder has been waited for by now, so its descriptor is closed and the lock gone.
        // Without that wait this call could still meet the lock.
        report += "afterwards: " + outcomeName(journal.currentIntent()) + "\n";
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "admit busy\ncurrentIntent busy\nrecordLifetimeCustody busy\nreadLifetimeCustody busy\n"
              "withFirstSpawnAttempt busy\nrecordPreparedChild busy\nrecordExecutionGate busy\n"
              "recordNodeReady busy\nrecordChildExit busy\nreadLaunchRecords busy\nafterwards: ok\n");
}

} // namespace journal_admission_test
} // namespace pelorin
