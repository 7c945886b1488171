/*
 * Tests the end of a launch in the journal: recording its retirement, reading that record back,
 * and moving the launch's directory from operations to archive so that the next launch can be
 * admitted. Launches are laid out on disk, their files or the arguments are altered, and the
 * journal is then called through JournalFixture::run, which brings the outcome back as text.
 * Afterwards the test program looks at the files itself, since a refusal must also leave the right
 * things in place. The last tests stop the work partway and expect the same call to finish it.
 */
#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace journal_retire_test {

using Journal = LocalGatewayLaunchJournal;
using Disposition = Journal::Retirement::Disposition;
using test::canonical;
using test::contentTree;
using test::digestText;
using test::JournalFixture;
using test::LiveLaunch;
using test::outcomeName;
using test::SampleLaunch;

namespace fs = std::filesystem;

Uuid otherRetirement() { return *Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-00000000000F"); }
// Serves as the boot after a restart and, in the archiving cases, simply as an operation ID that
// is not the launch's own.
Uuid laterBoot() { return *Uuid::parse("B00B1E55-0000-4000-8000-00000000000B"); }

// Changes the retirement to one made in a later boot. The current boot and the boot of the
// retiring helper move together, and the exit digest goes because this disposition does not cite
// an exit. The intent keeps its own boot ID.
void retireAfterRestart(SampleLaunch& l)
{
    l.retirement.disposition = Disposition::bootChange;
    l.retirement.exitDigest.reset();
    l.retirement.currentBootID = laterBoot();
    l.retirement.retiringHelper.bootID = laterBoot();
}

// Holds the journal lock from the test program, as another process would.
class HeldJournalLock {
public:
    // The lock file is opened without O_CREAT, so the journal has to be laid out first. Reading is
    // enough, as flock does not ask for write access.
    explicit HeldJournalLock(const std::string& root)
        : fd_(::open((root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC))
    {
        // LOCK_NB makes a lock that is already taken an error here instead of a hang. Throwing
        // matters because a case expecting busy would otherwise run without the lock it depends
        // on.
        if (!fd_ || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold the journal lock");
    }

private:
    // The lock belongs to this open file description. Another open of the same file conflicts with
    // it until the descriptor is closed, when this object goes.
    UniqueFd fd_;
};

// Uses symlink_status, which does not follow links, so a link whose target is gone still counts as
// present.
bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// One attempt at recording a retirement. The three functions act at different points: edit shapes
// the launch consistently, disk damages the files, and arguments alters just what the caller
// passes.
struct RecordCase {
    const char* name;
    // Each letter lays out one step. The ones that matter most here are the last two: E adds the
    // record of the child's exit, and X, used further down, the retirement.
    std::string_view steps;  // step records on disk
    std::string_view expected;
    std::function<void(SampleLaunch&)> edit = {};  // the launch before it is laid out
    // Works on copies of the records, so what is passed can disagree with what is on disk.
    std::function<void(Journal::Retirement&, Journal::Intent&)> arguments = {};  // what is passed
    std::function<void(const LiveLaunch&)> disk = {};  // the files afterwards
    bool lockHeld = false;
};

TEST(JournalRetire, ARetirementIsRecordedOnlyForAnEndedLaunchItsRecordsAgreeWith)
{
    // Cuts the journal's path before /.tessary/ and removes that whole folder, so that not just
    // the launch but the journal itself is gone.
    const auto removeJournal = [](const LiveLaunch& live) {
        fs::remove_all(live.root.substr(0, live.root.find("/.tessary/")) + "/.tessary");
    };
    // The failures differ by cause. conflict means that the retirement disagrees with the records
    // or breaks its own rules, held that a file which must be there is missing, unsafeStorage that
    // the journal's directory cannot be used, busy that the lock is taken.
    const std::vector<RecordCase> cases = {
        {"after the child's exit", "APGRE", "ok"},
        {"after a restart, without an exit record", "APGR", "ok", retireAfterRestart},
        {"while the child has not ended", "APGR", "conflict"},
        // The owner has taken the lifetime lock: nothing of the launch runs, with or without an exit.
        {"after the child's end that no exit record tells", "APGR", "ok", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.exitDigest.reset(); }},
        {"without citing the exit recorded", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.exitDigest.reset(); }},
        {"before anything was spawned", "", "conflict"},
        {"before anything was spawned, without a socket or an exit", "", "ok", {},
         [](Journal::Retirement& r, Journal::Intent&) {
             // Nothing was spawned, so there is no exit and no socket to cite. The case above,
             // which still cites them, is refused.
             r.exitDigest.reset();
             r.socket.reset();
         }},
        {"with no socket for a launch that recorded its attempt", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.socket.reset(); }},
        {"for the exit of another process", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.exitDigest = std::string(64, 'a'); }},
        {"for another socket", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.socket->path = "/home/ada/.tessary/vantra/other.sock"; }},
        {"for a lifetime lock on another device", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) {
             // Flipping one bit on both the directory and the file keeps the two on the same
             // device as each other, so it is their difference from the recorded custody that must
             // be noticed.
             r.custody.directory.device ^= 1;
             r.custody.file.device ^= 1;
         }},
        {"without custody.json", "APGRE", "held", {},
         {}, [](const LiveLaunch& live) { fs::remove(live.operation + "/custody.json"); }},
        {"without lifetime.lock", "APGRE", "held", {},
         {}, [](const LiveLaunch& live) { fs::remove(live.operation + "/lifetime.lock"); }},
        {"with another lifetime.lock", "APGRE", "conflict", {}, {},
         [](const LiveLaunch& live) {
             // Made before the old one goes, so that it cannot take its inode number.
             test::makeFile(live.operation + "/lifetime.new");
             // The rename replaces the old file in one step. The name and the kind of file stay
             // the same and the inode alone tells them apart.
             fs::rename(live.operation + "/lifetime.new", live.operation + "/lifetime.lock");
         }},
        {"with an intent that breaks its rules", "APGRE", "invalidIntent", {},
         [](Journal::Retirement& r, Journal::Intent& intent) {
             intent.tlsPort = 0;
             // The digest is computed again over the broken intent. Without this the retirement
             // would cite another intent and could be refused for that, and the rule on the port
             // would not be what is tested.
             r.intentDigest = digestText(intent);
         }},
        {"without a journal", "APGRE", "unsafeStorage", {}, {}, removeJournal},
        // The record's own rules come before any file is looked at.
        {"of the zero retirement, without a journal", "APGRE", "conflict", {},
         [](Journal::Retirement& r, Journal::Intent&) { r.retirementID = Uuid{}; }, removeJournal},
        {"while the journal lock is held elsewhere", "APGRE", "busy", {}, {}, {}, true},
    };
    // Each case gets its own fixture, because a recorded retirement would change the outcome of
    // the next one.
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, c.steps, c.edit);
        if (c.disk)
            c.disk(live);
        // Comes after the test program's own edits of the files and before the journal runs on
        // them.
        fixture.giveBack();
        Journal::Retirement retirement = live.launch.retirement;
        Journal::Intent intent = live.launch.intent;
        if (c.arguments)
            c.arguments(retirement, intent);
        // Declared outside the if so that the lock lasts through the run below and is released at
        // the end of this case.
        std::optional<HeldJournalLock> held;
        if (c.lockHeld)
            held.emplace(live.root);

        const auto outcome = fixture.run([&] {
            return outcomeName(Journal(fixture.state()).recordRetirement(retirement, intent));
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
        // None of these cases lays out step X, so a retirement.json found here was written by the
        // call. After success it must hold the canonical bytes of the record passed; after a
        // refusal neither it nor its pending form may be left.
        const std::string written = live.operation + "/retirement.json";
        if (c.expected == "ok")
            EXPECT_EQ(test::bytesAt(written), canonical(retirement)) << c.name;
        else
            EXPECT_FALSE(exists(written) || exists(live.operation + "/.retirement.json.pending")) << c.name;
    }
}

TEST(JournalRetire, RecordingTheSameRetirementAgainKeepsTheFirstAndAnotherIsAConflict)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGRE");
    const Journal::Retirement first = live.launch.retirement;
    Journal::Retirement second = first;
    // The ID is the one difference between the two retirements, and it is enough to make the
    // second a conflict.
    second.retirementID = otherRetirement();

    const auto outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        std::string out = outcomeName(journal.recordRetirement(first, live.launch.intent));
        // Taken between the two calls, so that the repeated one can be shown to answer ok without
        // changing the listing.
        const auto before = test::listTree(live.operation);
        out += " " + outcomeName(journal.recordRetirement(first, live.launch.intent));
        out += test::listTree(live.operation) == before ? " unchanged" : " changed";
        out += " " + outcomeName(journal.recordRetirement(second, live.launch.intent));
        // There are two layers to look through: the result says whether reading worked, the
        // optional whether a retirement exists. Hence the two stars to reach the record.
        const auto read = journal.readRetirement(live.launch.intent);
        out += read && *read && **read == first ? " first" : " lost";
        return out;
    });
    EXPECT_EQ(outcome.output, "ok ok unchanged conflict first");
}

TEST(JournalRetire, ReadingARetirementFinishesAPublicationACrashInterrupted)
{
    // A state in which a crash, or something else, may have left retirement.json and its pending
    // form, with the outcome of reading it.
    struct Case {
        const char* name;
        std::function<void(int operation, const SampleLaunch&)> files;
        std::string_view expected;
    };
    const auto bytesOf = [](const SampleLaunch& l) { return canonical(l.retirement); };
    // By the rule of pendingName this is .retirement.json.pending, next to the final file.
    const std::string pending = Journal::pendingName(Journal::Retirement::fileName);
    // A complete pending form is as good as the record and gets published by the read. One that is
    // cut short or has an extra line break is held and not repaired, and so are both forms
    // together, even with equal bytes.
    const std::vector<Case> cases = {
        {"none recorded", [](int, const SampleLaunch&) {}, "none"},
        {"recorded", [&](int op, const SampleLaunch& l) { test::writeFile(op, "retirement.json", bytesOf(l)); },
         "the record"},
        {"only its pending form", [&](int op, const SampleLaunch& l) { test::writeFile(op, pending, bytesOf(l)); },
         "the record"},
        {"both forms",
         [&](int op, const SampleLaunch& l) {
             test::writeFile(op, "retirement.json", bytesOf(l));
             test::writeFile(op, pending, bytesOf(l));
         },
         "held"},
        {"a pending form that is not canonical",
         [&](int op, const SampleLaunch& l) { test::writeFile(op, pending, bytesOf(l) + "\n"); }, "held"},
        {"a pending form cut short",
         [&](int op, const SampleLaunch& l) { test::writeFile(op, pending, bytesOf(l).substr(0, 40)); }, "held"},
        {"a retirement of another intent",
         [&](int op, const SampleLaunch& l) {
             Journal::Retirement other = l.retirement;
             // The record is canonical and well placed, but its digest cites another intent.
             // Reading compares it with the intent passed in, hence conflict and not held.
             other.intentDigest = std::string(64, '0');
             test::writeFile(op, "retirement.json", canonical(other));
         },
         "conflict"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGRE");
        // The temporary that openDirectory returns lives until the end of this statement, so the
        // descriptor stays open while the files are written.
        c.files(test::openDirectory(AT_FDCWD, live.operation).get(), live.launch);
        fixture.giveBack();

        // The return type is spelled out because the branches return a std::string and string
        // literals.
        const auto outcome = fixture.run([&]() -> std::string {
            const auto read = Journal(fixture.state()).readRetirement(live.launch.intent);
            if (!read)
                return std::string(failureName(read.error()));
            if (!*read)
                return "none";
            return **read == live.launch.retirement ? "the record" : "another record";
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
        // Whichever form the record was in before, it must now be under its final name with the
        // same bytes and no pending form beside it.
        if (c.expected == "the record") {
            EXPECT_EQ(test::bytesAt(live.operation + "/retirement.json"), bytesOf(live.launch)) << c.name;
            EXPECT_FALSE(exists(live.operation + "/" + pending)) << c.name;
        }
    }
}

TEST(JournalRetire, ArchivingMovesTheLaunchAsideAndFreesTheJournalForTheNext)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGREX");
    // Listed before the move, to be compared with the archived directory: archiving must neither
    // drop nor add a file.
    const auto operationFiles = test::listTree(live.operation, false);
    const SampleLaunch& l = live.launch;

    auto outcome = fixture.run([&] {
        return outcomeName(Journal(fixture.state()).archiveRetiredOriginal(l.retirement, l.intent));
    });
    ASSERT_EQ(outcome.output, "ok");
    EXPECT_TRUE(fs::is_empty(live.root + "/operations"));
    EXPECT_FALSE(exists(live.root + "/active.json"));
    EXPECT_EQ(test::listTree(live.archived(), false), operationFiles);
    struct stat archive {};
    ASSERT_EQ(::lstat((live.root + "/archive").c_str(), &archive), 0);
    // Compares the whole mode, so the archive has to be a directory and have exactly 0700, with no
    // bit for group or others.
    EXPECT_EQ(archive.st_mode, S_IFDIR | 0700);

    const auto archivedTree = test::listTree(live.root);
    outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        // Once moved, the launch is found by its operation ID in the archive. Archiving it again
        // is answered with ok, which is what lets a caller repeat the call after an interruption.
        const auto found = journal.archivedRetirement(l.intent.operationID);
        std::string out = found && *found && **found == l.retirement ? "found" : "lost";
        out += " " + outcomeName(journal.archiveRetiredOriginal(l.retirement, l.intent));
        // The launch's own directory is gone from where these look.
        out += " " + outcomeName(journal.readRetirement(l.intent));
        out += " " + outcomeName(journal.recordRetirement(l.retirement, l.intent));
        return out;
    });
    EXPECT_EQ(outcome.output, "found ok unsafeStorage unsafeStorage");
    // The repeated archiving and the two refused calls must not have altered the tree.
    EXPECT_EQ(test::listTree(live.root), archivedTree);

    SampleLaunch next = test::sampleLaunch(fixture.user());
    next.intent.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001");
    // The digests in the other records are taken over the intent, so they have to be computed
    // again after its operation ID changes.
    test::recompute(next);
    outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        std::string out = outcomeName(journal.admit(next.intent));
        // Once a new launch is admitted the old one's archiving cannot be finished again.
        out += " " + outcomeName(journal.archiveRetiredOriginal(l.retirement, l.intent));
        return out;
    });
    // With the new launch in place the repeated archiving is held, where it was ok before. The old
    // call must not remove the pointer that now belongs to the next launch.
    EXPECT_EQ(outcome.output, "ok held");
    EXPECT_TRUE(exists(live.root + "/operations/" + next.intent.operationID.upperText()));
}

// The tests above lay out their files directly; this one has the journal write each record itself,
// in the order of a real launch, so it shows that what the earlier steps write is what retiring
// and archiving accept.
TEST(JournalRetire, ALaunchWrittenByTheJournalIsRetiredWithItsRotationsAndTheNextIsAdmitted)
{
    JournalFixture fixture;
    SampleLaunch l = test::sampleLaunch(fixture.user());
    const test::LaunchPaths paths = test::launchPaths(fixture.home(), l.intent);
    SampleLaunch next = test::sampleLaunch(fixture.user());
    next.intent.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001");
    test::recompute(next);

    const auto outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        using Done = Journal::Done;
        std::string out;
        // Adds the step's name, followed by a colon and the failure if it did not succeed, and
        // carries on either way. The first name with a colon in the output is thus where the
        // sequence broke.
        const auto step = [&](const char* name, const Journal::Result<Done>& done) {
            out += std::string(out.empty() ? "" : " ") + name + (done ? "" : ":" + outcomeName(done));
        };
        // Stands in for the check that recordNodeReady and recordRotationFinished are given; it
        // always agrees.
        const auto fine = []() -> Journal::Result<Done> { return Done{}; };
        step("prepare", journal.prepare());
        const auto admitted = journal.admit(l.intent);
        // admit returns a result of another type, so success or its error is carried over by hand
        // to fit step. The same is done for the next launch below.
        step("admit", admitted ? Journal::Result<Done>{Done{}} : Unexpected{admitted.error()});
        // Custody names the inodes of the real lifetime file, which exists only after admission.
        // The snapshot is therefore taken here, and the records that depend on it are recomputed
        // before the next steps use them.
        l.custody.snapshot = test::holdLifetimeFile(paths.operation);
        test::recompute(l);
        step("custody", journal.recordLifetimeCustody(l.custody.snapshot, l.intent));
        // The callback ignores its argument and reports success, so no gateway is started; the
        // later records come from the sample.
        step("spawn", LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(l.spawnAttempt, l.intent,
                                                    [](int) -> Journal::Result<Done> { return Done{}; }));
        step("prepared", journal.recordPreparedChild(l.childPrepared, l.intent));
        step("gate", journal.recordExecutionGate(l.executionGate, l.intent));
        step("ready", journal.recordNodeReady(l.nodeReady, l.intent, fine));
        // One rotation confirmed and a second one never settled before the gateway ended.
        Journal::CredentialRotation second = l.rotationStarted;
        // The second rotation has to continue the first: sequence 2, the confirmed revision as its
        // previous one, and the first rotation's new token digest as its previous digest.
        second.rotationID = *Uuid::parse("11112222-3333-4444-8555-000000000002");
        second.sequence = 2;
        second.previousRevision = *l.rotationConfirmed.revision;
        second.previousTokenSHA256 = l.rotationStarted.tokenSHA256;
        second.tokenSHA256 = std::string(64, '4');
        step("rotation", journal.recordRotationStarted(l.rotationStarted, l.intent));
        step("confirmed", journal.recordRotationFinished(l.rotationConfirmed, l.intent, fine));
        step("rotation", journal.recordRotationStarted(second, l.intent));
        step("exit", journal.recordChildExit(l.childExit, l.intent));
        step("retire", journal.recordRetirement(l.retirement, l.intent));
        step("archive", journal.archiveRetiredOriginal(l.retirement, l.intent));
        const auto archived = journal.archivedRetirement(l.intent.operationID);
        // A record that is missing or differs is turned into a failure of this step, so that it
        // shows in the output as well.
        step("found", archived && *archived && **archived == l.retirement ? Journal::Result<Done>{Done{}}
                                                                           : Unexpected{Journal::Failure::held});
        // Comes after the archiving on purpose: admission of another launch is the proof that the
        // journal has been freed.
        const auto nextAdmitted = journal.admit(next.intent);
        step("next", nextAdmitted ? Journal::Result<Done>{Done{}} : Unexpected{nextAdmitted.error()});
        return out;
    });
    EXPECT_EQ(outcome.output, "prepare admit custody spawn prepared gate ready rotation confirmed rotation exit "
                              "retire archive found next");
    const std::string archived = paths.root + "/archive/" + l.intent.operationID.upperText();
    // The confirmed rotation is kept as credential-rotation.1.json, the unsettled one as
    // credential-rotation.2.pending.json. An open rotation neither blocks the retirement nor gets
    // lost in the move.
    for (const char* name : {"intent.json", "custody.json", "child-exit.json", "credential-rotation.1.json",
                             "credential-rotation.2.pending.json", "retirement.json", "lifetime.lock"})
        EXPECT_TRUE(exists(archived + "/" + name)) << name;
    EXPECT_TRUE(exists(paths.root + "/operations/" + next.intent.operationID.upperText()));
}

// One refused attempt at archiving. As before, disk changes the files and record only the
// retirement passed in.
struct ArchiveCase {
    const char* name;
    std::string_view steps;
    std::string_view expected;
    std::function<void(const LiveLaunch&)> disk = {};
    std::function<void(Journal::Retirement&)> record = {};
    bool lockHeld = false;
};

TEST(JournalRetire, ArchivingIsRefusedWithNothingMoved)
{
    // A retirement naming another operation or intent than the one passed with it is a conflict.
    // One that fits the intent but is not what the launch has recorded, or has no record at all,
    // is held. An archive that is a file or is open to others is unsafeStorage, and one that
    // already contains the launch is unavailable.
    const std::vector<ArchiveCase> cases = {
        {"an archive that is a file", "APGREX", "unsafeStorage",
         [](const LiveLaunch& live) { test::makeFile(live.root + "/archive"); }},
        {"an archive open to others", "APGREX", "unsafeStorage",
         [](const LiveLaunch& live) { test::makeFolder(live.root + "/archive", 0755); }},
        {"an archive that already holds the launch", "APGREX", "unavailable",
         [](const LiveLaunch& live) {
             test::makeFolder(live.root + "/archive");
             test::makeFolder(live.archived());
         }},
        {"no retirement recorded", "APGRE", "held"},
        {"another retirement recorded", "APGREX", "held", {},
         [](Journal::Retirement& r) { r.retirementID = otherRetirement(); }},
        {"a record of another operation", "APGREX", "conflict", {},
         [](Journal::Retirement& r) { r.operationID = laterBoot(); }},
        {"a record of another intent", "APGREX", "conflict", {},
         [](Journal::Retirement& r) { r.intentDigest = std::string(64, '0'); }},
        {"a stray folder in the launch", "APGREX", "held",
         [](const LiveLaunch& live) { test::makeFolder(live.operation + "/extra"); }},
        {"the journal lock held elsewhere", "APGREX", "busy", {}, {}, true},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, c.steps);
        if (c.disk)
            c.disk(live);
        fixture.giveBack();
        Journal::Retirement record = live.launch.retirement;
        if (c.record)
            c.record(record);
        std::optional<HeldJournalLock> held;
        if (c.lockHeld)
            held.emplace(live.root);
        // Taken after the case's own changes, so a stray folder put there is part of what must
        // stay.
        const auto before = test::listTree(live.operation);

        const auto outcome = fixture.run([&] {
            return outcomeName(Journal(fixture.state()).archiveRetiredOriginal(record, live.launch.intent));
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
        EXPECT_EQ(test::listTree(live.operation), before) << c.name;
        // The pointer has to survive along with the directory. Without it the launch would still
        // lie under operations while the journal no longer named it as the active one.
        EXPECT_TRUE(exists(live.root + "/active.json")) << c.name;
    }
}

// A journal whose checkpoint hook fails at one named step, as a crash there would stop it.
Journal failingAt(const JournalFixture& fixture, Journal::Checkpoint::Kind kind)
{
    // The failure is an ordinary error returned by the hook, so the call unwinds and reports
    // unavailable, and the process lives on. Other checkpoints pass, and flushes go to the real
    // fsync.
    return Journal(
        fixture.state(),
        [kind](const Journal::Checkpoint& point) -> Journal::Result<Journal::Done> {
            if (point.kind == kind)
                return Unexpected{Journal::Failure::unavailable};
            return Journal::Done{};
        },
        [](int fd) { return ::fsync(fd); });
}

TEST(JournalRetire, AnArchivingStoppedAfterTheMoveIsFinishedByTheSameCall)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGREX");
    const SampleLaunch& l = live.launch;
    const auto stopped = fixture.run([&] {
        return outcomeName(failingAt(fixture, Journal::Checkpoint::Kind::archiveRenamed)
                               .archiveRetiredOriginal(l.retirement, l.intent));
    });
    EXPECT_EQ(stopped.output, "unavailable");
    EXPECT_TRUE(exists(live.archived() + "/retirement.json"));
    // This is the state in between: the directory is already in the archive while active.json
    // still names the launch.
    EXPECT_TRUE(exists(live.root + "/active.json"));

    // The same call now has to find the launch in the archive instead of under operations and do
    // what is left, which is to remove the pointer.
    const auto finished = fixture.run([&] {
        return outcomeName(Journal(fixture.state()).archiveRetiredOriginal(l.retirement, l.intent));
    });
    EXPECT_EQ(finished.output, "ok");
    EXPECT_TRUE(fs::is_empty(live.root + "/operations"));
    EXPECT_FALSE(exists(live.root + "/active.json"));
}

TEST(JournalRetire, APointerToAnotherLaunchAfterTheMoveIsAConflictAndStays)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGREX");
    const SampleLaunch& l = live.launch;
    // The outcome is not looked at here. That the move took place is confirmed at the end, by the
    // retirement found in the archive.
    fixture.run([&] {
        return outcomeName(failingAt(fixture, Journal::Checkpoint::Kind::archiveSynchronized)
                               .archiveRetiredOriginal(l.retirement, l.intent));
    });
    SampleLaunch other = test::sampleLaunch(fixture.user());
    other.intent.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001");
    test::recompute(other);
    // Puts a pointer to another launch in place of the old one. Unlike in the test where the next
    // launch is admitted, that launch gets no directory under operations, and the refusal is
    // conflict instead of held.
    fs::remove(live.root + "/active.json");
    test::makeFile(live.root + "/active.json", 0600, canonical(other.active));
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        return outcomeName(Journal(fixture.state()).archiveRetiredOriginal(l.retirement, l.intent));
    });
    EXPECT_EQ(outcome.output, "conflict");
    EXPECT_TRUE(exists(live.archived() + "/retirement.json"));
    // The bytes are compared, not just the file's presence, so a pointer that was rewritten would
    // be noticed too.
    EXPECT_EQ(test::bytesAt(live.root + "/active.json"), canonical(other.active));
}

// Kill at every step: the child ends at the n-th checkpoint or flush; the same call again gives
// the clean run's tree with no pending form left, and a call with another record beforehand is
// refused without touching anything.
struct KillCase {
    const char* name;
    std::string_view steps;
    std::function<Journal::Result<Journal::Done>(const Journal&, const SampleLaunch&)> call;
    // The same operation with a retirement that differs in its ID; it must not be able to take
    // over what the first call began.
    std::function<Journal::Result<Journal::Done>(const Journal&, const SampleLaunch&)> another;
};

TEST(JournalRetire, AKillAtEveryStepIsFinishedByTheSameCall)
{
    // Returns a changed copy, so the launch itself keeps the record that the replay needs.
    const auto withOtherRecord = [](const SampleLaunch& l) {
        Journal::Retirement other = l.retirement;
        other.retirementID = otherRetirement();
        return other;
    };
    const std::vector<KillCase> cases = {
        {"recording the retirement", "APGRE",
         [](const Journal& j, const SampleLaunch& l) { return j.recordRetirement(l.retirement, l.intent); },
         [&](const Journal& j, const SampleLaunch& l) { return j.recordRetirement(withOtherRecord(l), l.intent); }},
        {"archiving", "APGREX",
         [](const Journal& j, const SampleLaunch& l) { return j.archiveRetiredOriginal(l.retirement, l.intent); },
         [&](const Journal& j, const SampleLaunch& l) {
             return j.archiveRetiredOriginal(withOtherRecord(l), l.intent);
         }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> clean;
        std::string steps;
        {
            JournalFixture fixture;
            const LiveLaunch live = test::layOutLiveLaunch(fixture, c.steps);
            // A run without interruption counts the steps and gives the tree to aim for. The count
            // is made inside the run, so it comes back in the text: "ok 12" would mean twelve
            // steps.
            const auto outcome = fixture.run([&] {
                int counted = 0;
                const std::string result = outcomeName(c.call(fixture.counting(counted), live.launch));
                return result + " " + std::to_string(counted);
            });
            ASSERT_TRUE(outcome.output.starts_with("ok ")) << c.name << ": " << outcome.output;
            // Skips "ok ", three characters, and keeps the number as text for the comparison
            // further down.
            steps = outcome.output.substr(3);
            clean = contentTree(live.root, live);
        }
        for (int n = 1;; ++n) {
            // The loop has no end condition of its own. This limit stops it if the runs keep
            // ending early; it leaves room for 62 steps, as one more pass is needed to come out
            // clean.
            ASSERT_LT(n, 64) << c.name;
            JournalFixture fixture;
            const LiveLaunch live = test::layOutLiveLaunch(fixture, c.steps);
            // The tree before the call, used to tell whether the interrupted run had changed
            // anything yet.
            const auto start = contentTree(live.root, live);
            const auto crashed =
                fixture.run([&] { return outcomeName(c.call(fixture.crashInto(n), live.launch)); });
            // Reached when n is one more than the number of steps. With twelve steps, the runs for
            // n = 1 to 12 end early and n = 13 returns, so n - 1 must equal the count from the
            // clean run.
            if (crashed.returned()) {
                // Past the last step: the run was a clean one.
                EXPECT_EQ(crashed.output, "ok") << c.name;
                EXPECT_EQ(contentTree(live.root, live), clean) << c.name;
                // Every counted step was a place to die.
                EXPECT_EQ(std::to_string(n - 1), steps) << c.name;
                break;
            }
            // The agreed exit code shows that the run ended at the chosen step and not through
            // some other failure.
            ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << c.name << " at " << n;

            const auto left = contentTree(live.root, live);
            // On an untouched tree the other record may be a perfectly good first retirement, so a
            // refusal can be expected only once the interrupted call has left something behind.
            if (left != start) {
                const auto refused =
                    fixture.run([&] { return outcomeName(c.another(Journal(fixture.state()), live.launch)); });
                // Either failure will do, since it depends on how far the first call came; what
                // matters is that the tree stays as it was.
                EXPECT_TRUE(refused.output == "conflict" || refused.output == "held")
                    << c.name << " at " << n << ": " << refused.output;
                EXPECT_EQ(contentTree(live.root, live), left) << c.name << " at " << n;
            }
            // The replay uses a plain journal without the crashing hook, and it begins from
            // whatever the interrupted run left.
            const auto replayed =
                fixture.run([&] { return outcomeName(c.call(Journal(fixture.state()), live.launch)); });
            EXPECT_EQ(replayed.output, "ok") << c.name << " at " << n;
            const auto tree = contentTree(live.root, live);
            // The result must match the tree of the uninterrupted run, made in another fixture, so
            // an interruption leaves no trace in the end.
            EXPECT_EQ(tree, clean) << c.name << " at " << n;
            EXPECT_FALSE(test::holdsPending(tree)) << c.name << " at " << n;
        }
    }
}

} // namespace journal_retire_test
} // namespace pelorin
