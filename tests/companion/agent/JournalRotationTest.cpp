/*
 * Exercises how a launch journal records credential rotations on disk: a started record, then a
 * confirmed one carrying a revision, each rotation chained to the one before it. The helpers at
 * the top derive identifiers, revisions and token digests from a rotation's number alone, so
 * expected records can be rebuilt anywhere without shared state. A test lays out a fresh launch
 * and makes its journal calls inside the fixture's run. The outcomes come back as one line of
 * text, with the rotations then on disk read back into the same words. The later tests write files
 * by hand or kill the journal at successive steps, to fix which leftovers are accepted, finished
 * or refused.
 */
#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalRotation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace journal_rotation_test {

using Journal = LocalGatewayLaunchJournal;
using Rotation = Journal::CredentialRotation;
using test::canonical;
using test::JournalFixture;
using test::LiveLaunch;
using test::outcomeName;
using test::SampleLaunch;

namespace fs = std::filesystem;

// The prefix has 24 characters and the number is zero-padded to 12, which with the terminator
// fills the 37 bytes. For n = 1 the text ends in 000000000001. The parse result is dereferenced
// unchecked, so n must be non-negative.
Uuid rotationID(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "11112222-3333-4444-8555-%012d", n);
    return *Uuid::parse(text);
}

// A digest of a fixed text, so the same n gives the same revision wherever a test needs to name it
// again.
std::string revisionOf(int n) { return Journal::digest("revision " + std::to_string(n)); }

// The started record of the n-th rotation of a launch whose rotations all confirmed in order.
Rotation started(const SampleLaunch& l, int n)
{
    // The revision stays unset, because a started record that already has one is refused as
    // "held".
    Rotation r;
    r.rotationID = rotationID(n);
    r.operationID = l.intent.operationID;
    r.intentDigest = test::digestText(l.intent);
    r.sequence = n;
    // Rotation 1 starts from the intent's own revision. Rotation 3 starts from revisionOf(2), the
    // value confirmed() gives rotation 2, and that equality is what links the chain.
    r.previousRevision = n == 1 ? l.intent.configRevision : revisionOf(n - 1);
    // Tokens link the same way: rotation 2 goes from "token 1" to "token 2", and "token 1" is what
    // rotation 1 introduced.
    r.previousTokenSHA256 = Journal::digest("token " + std::to_string(n - 1));
    r.tokenSHA256 = Journal::digest("token " + std::to_string(n));
    return r;
}

// Works on a copy and takes the revision from the record's sequence, so a case that wants a wrong
// revision has to edit the record after this call.
Rotation confirmed(Rotation r)
{
    r.revision = revisionOf(static_cast<int>(r.sequence));
    return r;
}

// The check for confirmations that should pass; it is also used as a plain success value.
Journal::Result<Journal::Done> fine() { return Journal::Done{}; }

// "none", or one word per rotation: "1 confirmed 2 started"; a failure by its name.
std::string listed(const LiveLaunch& live)
{
    // The directory is opened anew and read without going through a Journal object, so the text
    // reflects what is on disk at that moment and not what a call claimed.
    const UniqueFd operation = test::openDirectory(AT_FDCWD, live.operation);
    const auto list = LocalGatewayLaunchJournalRotation::rotationRecords(operation.get(), live.launch.intent);
    if (!list)
        return std::string(failureName(list.error()));
    if (list->empty())
        return "none";
    std::string out;
    // A confirmed entry still has its started record, so the sequence is read from there in both
    // cases.
    for (const auto& entry : *list)
        out += (out.empty() ? "" : " ") + std::to_string(entry.started.sequence)
            + (entry.confirmed ? " confirmed" : " started");
    return out;
}

// Rotations recorded through the journal before a case: "S" the first started, "C" the first
// confirmed, "CS" the second started after it, and so on.
Journal::Result<Journal::Done> recordBefore(const Journal& journal, const SampleLaunch& l, std::string_view prior)
{
    // The number moves on only after a confirmation. For "CS", the first step starts and confirms
    // rotation 1 and raises n to 2, and the second step starts rotation 2. An "S" leaves n where
    // it is, so a step after it would start the same rotation again.
    int n = 1;
    for (const char step : prior) {
        const Rotation r = started(l, n);
        // The first failure ends the preparation and is returned, so a caller that prints the
        // outcome shows a broken setup as something other than "ok".
        if (auto done = journal.recordRotationStarted(r, l.intent); !done)
            return done;
        if (step == 'C') {
            if (auto done = journal.recordRotationFinished(confirmed(r), l.intent, fine); !done)
                return done;
            ++n;
        }
    }
    return fine();
}

TEST(JournalRotation, RotationsAreStartedConfirmedAndChainedByTheirRevisions)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
    const SampleLaunch& l = live.launch;
    const auto outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        std::string out = listed(live);
        // Each call before the listing after it.
        const auto then = [&](const Journal::Result<Journal::Done>& done) {
            // The outcome is added before the directory is listed, so each part reads as the
            // call's result followed by the state it left.
            out += " / " + outcomeName(done);
            out += " " + listed(live);
        };
        then(journal.recordRotationStarted(started(l, 1), l.intent));
        then(journal.recordRotationFinished(confirmed(started(l, 1)), l.intent, fine));
        then(journal.recordRotationStarted(started(l, 2), l.intent));

        const UniqueFd operation = test::openDirectory(AT_FDCWD, live.operation);
        const auto list = LocalGatewayLaunchJournalRotation::rotationRecords(operation.get(), l.intent);
        // The words from listed() show only sequence and state. This comparison covers the whole
        // records, including that the second rotation has no confirmation yet.
        const std::vector<Journal::RotationRecords> expected{{started(l, 1), confirmed(started(l, 1))},
                                                            {started(l, 2), std::nullopt}};
        out += list && *list == expected ? " / as recorded" : " / not as recorded";
        return out;
    });
    EXPECT_EQ(outcome.output,
              "none / ok 1 started / ok 1 confirmed / ok 1 confirmed 2 started / as recorded");
    // Confirming adds a second file and leaves the started one as it was. The name ending in
    // ".pending.json" is the finished started record; a half-done write is a different thing, a
    // name with a leading dot and ".pending" at its very end.
    EXPECT_EQ(test::bytesAt(live.operation + "/credential-rotation.1.pending.json"), canonical(started(l, 1)));
    EXPECT_EQ(test::bytesAt(live.operation + "/credential-rotation.1.json"), canonical(confirmed(started(l, 1))));
}

// One attempt to record a start: what is already recorded, how the otherwise correct record is
// altered, and the outcome name expected from the call.
struct StartCase {
    const char* name;
    std::string_view prior;
    std::function<void(Rotation&, const SampleLaunch&)> edit;
    std::string_view expected;
    int sequence = 1;  // the rotation the case starts from
    // When set, another descriptor holds the lock while the call under test runs.
    bool lockHeld = false;
};

// Covers which started records are taken. Repeating a known record succeeds even after its
// confirmation. Reusing a known identifier with different content is a "conflict", while a record
// that is malformed or does not fit the chain is "held".
TEST(JournalRotation, AStartedRecordMustBeTheNextInSequenceFromTheRevisionInForce)
{
    const auto same = [](Rotation&, const SampleLaunch&) {};
    // Cases that leave out the sequence start from rotation 1. Those with 2 start from a correct
    // second rotation, so the edit is the one thing wrong with it; "sequence 1 again" therefore
    // still carries the second identifier and is "held", not a "conflict".
    const std::vector<StartCase> cases = {
        {"the first", "", same, "ok"},
        {"the same started record again", "S", same, "ok"},
        {"the same started record after its confirmation", "C", same, "ok"},
        {"a known identifier with another token", "S",
         [](Rotation& r, const SampleLaunch&) { r.tokenSHA256 = Journal::digest("other"); }, "conflict"},
        {"the second while the first is unconfirmed", "S", same, "held", 2},
        {"sequence 3 after one rotation", "C", [](Rotation& r, const SampleLaunch&) { r.sequence = 3; }, "held", 2},
        {"sequence 1 again after one rotation", "C", [](Rotation& r, const SampleLaunch&) { r.sequence = 1; },
         "held", 2},
        {"the second from the intent's revision", "C",
         [](Rotation& r, const SampleLaunch& l) { r.previousRevision = l.intent.configRevision; }, "held", 2},
        {"the first from another revision", "",
         [](Rotation& r, const SampleLaunch&) { r.previousRevision = revisionOf(7); }, "held"},
        {"the token unchanged", "", [](Rotation& r, const SampleLaunch&) { r.tokenSHA256 = r.previousTokenSHA256; },
         "held"},
        {"a token digest in upper case", "",
         [](Rotation& r, const SampleLaunch&) {
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values other than EOF, and plain char may be signed.
             for (char& c : r.tokenSHA256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "held"},
        {"a previous token that is no digest", "",
         [](Rotation& r, const SampleLaunch&) { r.previousTokenSHA256 = "token"; }, "held"},
        {"a revision already", "", [](Rotation& r, const SampleLaunch&) { r.revision = revisionOf(1); }, "held"},
        {"the zero identifier", "", [](Rotation& r, const SampleLaunch&) { r.rotationID = Uuid{}; }, "held"},
        {"the launch's own identifier", "",
         [](Rotation& r, const SampleLaunch& l) { r.rotationID = l.intent.operationID; }, "held"},
        {"an identifier an earlier rotation had", "C",
         [](Rotation& r, const SampleLaunch&) { r.rotationID = rotationID(1); }, "conflict", 2},
        {"another launch", "", [](Rotation& r, const SampleLaunch&) { r.operationID = rotationID(9); }, "held"},
        {"another intent", "", [](Rotation& r, const SampleLaunch&) { r.intentDigest = std::string(64, '0'); },
         "held"},
        {"schema 2", "", [](Rotation& r, const SampleLaunch&) { r.schema = 2; }, "held"},
        {"while the journal lock is held elsewhere", "", same, "busy", 1, true},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
        const SampleLaunch& l = live.launch;
        Rotation rotation = started(l, c.sequence);
        c.edit(rotation, l);
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            // The earlier rotations go in before the lock is taken, since the same lock would turn
            // these calls away too.
            std::string out = outcomeName(recordBefore(journal, l, c.prior));
            const auto before = test::listTree(live.operation);
            std::optional<UniqueFd> lock;
            if (c.lockHeld) {
                // A flock lock belongs to the open file description, so this separate open
                // competes with the journal's own even within one process. The optional keeps the
                // descriptor, and with it the lock, until the reset after the call.
                lock.emplace(::open((live.root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC));
                ::flock(lock->get(), LOCK_EX | LOCK_NB);
            }
            out += " " + outcomeName(journal.recordRotationStarted(rotation, l.intent));
            lock.reset();
            // The tree may change only where a first record is really written, that is, "ok" with
            // nothing recorded before. A refusal, or an "ok" for a repeated record, must leave the
            // directory exactly as it was.
            if (c.expected != "ok" || !c.prior.empty())
                out += test::listTree(live.operation) == before ? " unchanged" : " changed";
            return out;
        });
        // Mirrors the condition used inside the run. "The first" expects "ok ok", and "the same
        // started record again" expects "ok ok unchanged"; the leading "ok" is the outcome of the
        // preparation.
        const std::string unchanged = c.expected != "ok" || !c.prior.empty() ? " unchanged" : "";
        EXPECT_EQ(outcome.output, "ok " + std::string(c.expected) + unchanged) << c.name;
    }
}

// Fills a launch to its limit through the journal itself and then tries one more.
TEST(JournalRotation, ALaunchHoldsSixteenRotationsAtMost)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
    const SampleLaunch& l = live.launch;
    const auto outcome = fixture.run([&] {
        const Journal journal(fixture.state());
        // Sixteen "C" steps start and confirm rotations 1 to 16 in order.
        std::string out = outcomeName(recordBefore(journal, l, std::string(16, 'C')));
        const UniqueFd operation = test::openDirectory(AT_FDCWD, live.operation);
        const auto list = LocalGatewayLaunchJournalRotation::rotationRecords(operation.get(), l.intent);
        bool chained = list && list->size() == 16;
        // The flag is part of the loop condition, so a failed or short list is never indexed and
        // the first mismatch stops the loop. Index 0 holds rotation 1, hence the added one.
        for (std::size_t i = 0; chained && i < list->size(); ++i)
            chained = (*list)[i].confirmed == confirmed(started(l, static_cast<int>(i) + 1));
        out += chained ? " sixteen" : " not sixteen";
        // This record is correct in every other way, as it continues from revisionOf(16), so the
        // limit is what makes it "held".
        out += " " + outcomeName(journal.recordRotationStarted(started(l, 17), l.intent));
        return out;
    });
    EXPECT_EQ(outcome.output, "ok sixteen held");
    EXPECT_FALSE(fs::exists(live.operation + "/credential-rotation.17.pending.json"));
}

// One attempt to confirm rotation 1. The expected text joins the outcome, the number of times the
// check ran and the listing afterwards.
struct FinishCase {
    const char* name;
    std::string_view prior;
    std::function<void(Rotation&)> edit;
    std::string_view expected;
    // Calls are counted from 1, so 0 never matches and the check passes throughout.
    int failingCheck = 0;  // the call of the check that fails, 0 for none
};

// Pins down when the caller's check runs: once before the write and once after it, and not at all
// when the record is refused or already confirmed.
TEST(JournalRotation, AConfirmationRepeatsItsStartedRecordAndIsCheckedAroundItsWrite)
{
    const auto same = [](Rotation&) {};
    // The last two cases differ in what stays behind. A check failing on its first call leaves the
    // rotation started, while one failing on its second call reports "unavailable" with the
    // confirmation already on disk.
    const std::vector<FinishCase> cases = {
        {"the first confirmation", "S", same, "ok, checked 2 times: 1 confirmed"},
        {"the same confirmation again", "C", same, "ok, checked 0 times: 1 confirmed"},
        {"another revision after the confirmation", "C", [](Rotation& r) { r.revision = revisionOf(8); },
         "conflict, checked 0 times: 1 confirmed"},
        {"without a revision", "S", [](Rotation& r) { r.revision.reset(); }, "conflict, checked 0 times: 1 started"},
        {"another token than started", "S", [](Rotation& r) { r.tokenSHA256 = Journal::digest("other"); },
         "conflict, checked 0 times: 1 started"},
        {"a rotation never started", "", same, "held, checked 0 times: none"},
        {"a revision that is the previous one", "S", [](Rotation& r) { r.revision = r.previousRevision; },
         "held, checked 0 times: 1 started"},
        {"a revision that is no digest", "S", [](Rotation& r) { r.revision = "r2"; },
         "held, checked 0 times: 1 started"},
        {"a check failing before the write", "S", same, "unavailable, checked 1 times: 1 started", 1},
        {"a check failing after the write", "S", same, "unavailable, checked 2 times: 1 confirmed", 2},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
        const SampleLaunch& l = live.launch;
        Rotation rotation = confirmed(started(l, 1));
        c.edit(rotation);
        const auto outcome = fixture.run([&] {
            const Journal journal(fixture.state());
            // The prefix keeps a failed preparation from being mistaken for the outcome of the
            // call under test.
            if (auto before = recordBefore(journal, l, c.prior); !before)
                return "before: " + outcomeName(before);
            int checks = 0;
            const auto check = [&]() -> Journal::Result<Journal::Done> {
                // The count goes up before the comparison, so the failing call is included: with
                // failingCheck 1 the text says "checked 1 times".
                if (++checks == c.failingCheck)
                    return Unexpected{Journal::Failure::unavailable};
                return fine();
            };
            const auto finished = journal.recordRotationFinished(rotation, l.intent, check);
            return outcomeName(finished) + ", checked " + std::to_string(checks) + " times: " + listed(live);
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

// Sets up the state of a confirmation written in full under its pending name but not yet under its
// final one. Repeating the call must complete it without consulting the check.
TEST(JournalRotation, AConfirmationLeftInItsPendingFormIsFinishedWithoutCheckingAgain)
{
    JournalFixture fixture;
    const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
    const SampleLaunch& l = live.launch;
    const UniqueFd operation = test::openDirectory(AT_FDCWD, live.operation);
    test::writeFile(operation.get(), "credential-rotation.1.pending.json", canonical(started(l, 1)));
    test::writeFile(operation.get(), ".credential-rotation.1.json.pending", canonical(confirmed(started(l, 1))));
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        // Listed before the call: a complete confirmation in its pending form already reads as "1
        // confirmed".
        std::string out = listed(live);
        int checks = 0;
        const auto check = [&]() -> Journal::Result<Journal::Done> {
            ++checks;
            return fine();
        };
        out += " / " + outcomeName(Journal(fixture.state()).recordRotationFinished(confirmed(started(l, 1)), l.intent,
                                                                                   check));
        return out + ", checked " + std::to_string(checks) + " times";
    });
    EXPECT_EQ(outcome.output, "1 confirmed / ok, checked 0 times");
    // The final file has the bytes of the pending one and the pending name is gone, so no second
    // copy is left to make the record ambiguous.
    EXPECT_EQ(test::bytesAt(live.operation + "/credential-rotation.1.json"), canonical(confirmed(started(l, 1))));
    EXPECT_FALSE(fs::exists(live.operation + "/.credential-rotation.1.json.pending"));
}

// A directory content and what reading it should give, either the listing or the name of the
// failure.
struct ReadCase {
    const char* name;
    // name -> bytes of the files written by hand into the operation directory
    std::function<std::vector<std::pair<std::string, std::string>>(const SampleLaunch&)> files;
    std::string_view expected;
};

// Feeds hand-written directories to the reader alone. Any shape outside the accepted ones makes
// the whole list "held"; the good records beside it are not returned on their own.
TEST(JournalRotation, RotationRecordsAreReadOnlyInTheShapesTheJournalWrites)
{
    const auto s = [](const SampleLaunch& l, int n) { return canonical(started(l, n)); };
    const auto c = [](const SampleLaunch& l, int n) { return canonical(confirmed(started(l, n))); };
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::vector<ReadCase> cases = {
        {"no rotation", [](const SampleLaunch&) { return Files{}; }, "none"},
        {"a started record in its pending form",
         [&](const SampleLaunch& l) { return Files{{".credential-rotation.1.pending.json.pending", s(l, 1)}}; },
         "1 started"},
        {"a confirmed record in its pending form",
         [&](const SampleLaunch& l) {
             // The leading dot and the trailing ".pending" mark the pending form. It counts as
             // confirmed here because the started record is present and the bytes are complete.
             return Files{{"credential-rotation.1.pending.json", s(l, 1)},
                          {".credential-rotation.1.json.pending", c(l, 1)}};
         },
         "1 confirmed"},
        {"a confirmed record without its started one",
         [&](const SampleLaunch& l) {
             // Rotation 1 is complete, so the refusal comes from rotation 2 having a confirmation
             // and no start.
             return Files{{"credential-rotation.1.pending.json", s(l, 1)}, {"credential-rotation.1.json", c(l, 1)},
                          {"credential-rotation.2.json", c(l, 2)}};
         },
         "held"},
        {"a confirmed record in its pending form without its started one",
         [&](const SampleLaunch& l) { return Files{{".credential-rotation.1.json.pending", c(l, 1)}}; }, "held"},
        {"a gap in the sequence",
         [&](const SampleLaunch& l) {
             return Files{{"credential-rotation.1.pending.json", s(l, 1)}, {"credential-rotation.1.json", c(l, 1)},
                          {"credential-rotation.3.pending.json", s(l, 3)}};
         },
         "held"},
        {"a record in both forms",
         [&](const SampleLaunch& l) {
             // Both files hold the same bytes, and the pair is still refused.
             return Files{{"credential-rotation.1.pending.json", s(l, 1)},
                          {".credential-rotation.1.pending.json.pending", s(l, 1)}};
         },
         "held"},
        {"a started record after an unconfirmed one",
         [&](const SampleLaunch& l) {
             return Files{{"credential-rotation.1.pending.json", s(l, 1)},
                          {"credential-rotation.2.pending.json", s(l, 2)}};
         },
         "held"},
        {"a confirmation that is not its started record",
         [&](const SampleLaunch& l) {
             // Altered after confirmed(), so the revision is the right one and only the token
             // digest disagrees with the started record.
             Rotation other = confirmed(started(l, 1));
             other.tokenSHA256 = Journal::digest("other");
             return Files{{"credential-rotation.1.pending.json", s(l, 1)},
                          {"credential-rotation.1.json", canonical(other)}};
         },
         "held"},
        {"a second rotation not from the first's revision",
         [&](const SampleLaunch& l) {
             // Rotation 2 should continue from revisionOf(1); going back to the intent's revision
             // breaks the chain although each record is well formed by itself.
             Rotation second = started(l, 2);
             second.previousRevision = l.intent.configRevision;
             return Files{{"credential-rotation.1.pending.json", s(l, 1)}, {"credential-rotation.1.json", c(l, 1)},
                          {"credential-rotation.2.pending.json", canonical(second)}};
         },
         "held"},
        {"a record with a line break after it",
         [&](const SampleLaunch& l) { return Files{{"credential-rotation.1.pending.json", s(l, 1) + "\n"}}; }, "held"},
        {"a confirmation cut short in its pending form",
         [&](const SampleLaunch& l) {
             // Only the first 60 bytes are kept. The reader does not ignore the torn file and fall
             // back to "1 started"; it answers "held".
             return Files{{"credential-rotation.1.pending.json", s(l, 1)},
                          {".credential-rotation.1.json.pending", c(l, 1).substr(0, 60)}};
         },
         "held"},
    };
    for (const auto& k : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
        const UniqueFd operation = test::openDirectory(AT_FDCWD, live.operation);
        for (const auto& [name, bytes] : k.files(live.launch))
            test::writeFile(operation.get(), name, bytes);
        fixture.giveBack();
        const auto outcome = fixture.run([&] { return listed(live); });
        EXPECT_EQ(outcome.output, k.expected) << k.name;
    }
}

// Kill at every step of one rotation, started then confirmed: the same two calls again give the
// clean run's tree with no pending form left; another started record under the same identifier
// is refused once anything of the rotation is on disk.
TEST(JournalRotation, AKillAtEveryStepOfARotationIsFinishedByTheSameCalls)
{
    // Takes the journal as a parameter so the same two calls can run with a counting, a crashing
    // or a plain journal. A failed start is returned at once and the confirmation is not tried.
    const auto rotate = [](const Journal& journal, const SampleLaunch& l) {
        if (auto begun = journal.recordRotationStarted(started(l, 1), l.intent); !begun)
            return begun;
        return journal.recordRotationFinished(confirmed(started(l, 1)), l.intent, fine);
    };
    const auto another = [](const SampleLaunch& l) {
        // Keeps the identifier and sequence of the real record and changes only the token digest.
        Rotation r = started(l, 1);
        r.tokenSHA256 = Journal::digest("another");
        return r;
    };

    std::vector<std::string> clean;
    std::string steps;
    {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
        const auto outcome = fixture.run([&] {
            int counted = 0;
            // Kept as its own statement so that the rotation has finished before the counter is
            // read on the next line.
            const std::string result = outcomeName(rotate(fixture.counting(counted), live.launch));
            return result + " " + std::to_string(counted);
        });
        ASSERT_TRUE(outcome.output.starts_with("ok ")) << outcome.output;
        // Drops the three characters of "ok " and keeps the step count as text, to be compared
        // when the loop ends.
        steps = outcome.output.substr(3);
        clean = test::contentTree(live.root, live);
    }
    // There is no end condition because the loop ends itself: the first n beyond the last step
    // lets the rotation return. With 10 steps, n = 11 would return, and n - 1 must equal the count
    // from the clean run.
    for (int n = 1;; ++n) {
        // Stops the test if no run ever returns without a kill.
        ASSERT_LT(n, 64);
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, "APGR");
        const auto start = test::contentTree(live.root, live);
        const auto crashed = fixture.run([&] { return outcomeName(rotate(fixture.crashInto(n), live.launch)); });
        if (crashed.returned()) {
            EXPECT_EQ(crashed.output, "ok");
            EXPECT_EQ(test::contentTree(live.root, live), clean);
            EXPECT_EQ(std::to_string(n - 1), steps);
            break;
        }
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << "at " << n;

        const auto left = test::contentTree(live.root, live);
        // A kill before anything reached the disk leaves the starting tree. A different record
        // would then be a legitimate first start and would spoil the replay, so the refusal is
        // tried only when something was left.
        if (left != start) {
            const auto refused = fixture.run([&] {
                const Journal journal(fixture.state());
                return outcomeName(journal.recordRotationStarted(another(live.launch), live.launch.intent));
            });
            // Either refusal is accepted, as the name may depend on how far the killed run got.
            EXPECT_TRUE(refused.output == "conflict" || refused.output == "held")
                << "at " << n << ": " << refused.output;
            // The refused call must not have cleaned up or completed anything, so the replay below
            // still starts from exactly what the kill left.
            EXPECT_EQ(test::contentTree(live.root, live), left) << "at " << n;
        }
        // An ordinary journal repeats both calls from the start, so whichever of them was already
        // done must succeed again as a repeat.
        const auto replayed = fixture.run([&] { return outcomeName(rotate(Journal(fixture.state()), live.launch)); });
        EXPECT_EQ(replayed.output, "ok") << "at " << n;
        const auto tree = test::contentTree(live.root, live);
        EXPECT_EQ(tree, clean) << "at " << n;
        // Checked separately from the comparison with the clean tree, so leftover pending forms
        // would show even if the clean run had them too.
        EXPECT_FALSE(test::holdsPending(tree)) << "at " << n;
    }
}

} // namespace journal_rotation_test
} // namespace pelorin
