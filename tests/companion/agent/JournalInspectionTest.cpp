/*
 * Checks what inspecting a launch journal reports for trees in many states, and that looking
 * changes nothing. One test lays out a launch, alters its files and compares the short text of
 * describe() with an expected one; another works out rotation results from records in memory. The
 * last runs a whole launch through the journal's writers, kills it at each counted step and
 * compares the inspection with one that expectedOf() builds from the files left behind. Journals
 * are opened inside JournalFixture children, so findings return to the parent as text and are
 * judged there.
 */
#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLaunchPaths.h"
#include "JournalLiveLaunch.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace journal_inspection_test {

using Journal = LocalGatewayLaunchJournal;
using Inspection = Journal::Inspection;
using Original = Journal::OriginalInspection;
using Rotation = Journal::CredentialRotation;
using test::canonical;
using test::digestText;
using test::JournalFixture;
using test::LiveLaunch;
using test::SampleLaunch;

namespace fs = std::filesystem;

// Looks at the name itself without following a link, so a dangling link counts as existing.
bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// A short text of what an inspection found, to compare and to read in a failure message:
// "original dir intent lock custody records:APG retirement rotations:c,s pending:active,intent".
std::string describe(const Inspection& inspection)
{
    std::string out(rawValue(inspection.kind()));
    const Original* o = inspection.original();
    if (!o)
        return out;
    if (o->operationDirectoryPresent)
        out += " dir";
    if (o->intentPublished)
        out += " intent";
    if (o->lifetimeFilePresent)
        out += " lock";
    if (o->custody)
        out += " custody";
    const auto& r = o->records;
    std::string letters;
    // The letters come out in this fixed order, whatever is missing: a launch with an attempt and
    // an exit but nothing between gives "records:AE". The retirement is no letter here but a word
    // of its own.
    for (const auto& [present, letter] : {std::pair{r.attempt.has_value(), 'A'}, {r.prepared.has_value(), 'P'},
                                          {r.gate.has_value(), 'G'}, {r.ready.has_value(), 'R'},
                                          {r.exit.has_value(), 'E'}})
        if (present)
            letters += letter;
    if (!letters.empty())
        out += " records:" + letters;
    if (o->retirement)
        out += " retirement";
    if (!o->rotations.empty()) {
        out += " rotations:";
        // The first entry is told by its address, since two entries could hold equal values. A
        // confirmed rotation followed by a started one gives "c,s".
        for (const auto& entry : o->rotations)
            out += std::string(&entry == &o->rotations.front() ? "" : ",") + (entry.confirmed ? "c" : "s");
    }
    if (!o->pending.empty()) {
        out += " pending:";
        // The kinds form a set, so comparing by value is enough to find the first one and leave
        // out its comma.
        for (const auto kind : o->pending)
            out += std::string(kind == *o->pending.begin() ? "" : ",") + std::string(rawValue(kind));
    }
    return out;
}

std::string describe(const Journal::Result<Inspection>& inspected)
{
    // A kind and a failure name end up in the same sort of text, so the table below needs a single
    // expected column for inspections that succeed and those that are refused.
    return inspected ? describe(*inspected) : std::string(failureName(inspected.error()));
}

// Everything an original inspection carries is the laid-out launch's own.
bool carriesSample(const Original& o, const SampleLaunch& l)
{
    // A record that is absent passes: whether it should be there is settled by the text of
    // describe(), and this checks the content of what was found.
    const auto same = [](const auto& found, const auto& sample) { return !found || *found == sample; };
    const auto& r = o.records;
    bool fine = o.intent == l.intent && o.intentDigest == digestText(l.intent) && same(o.custody, l.custody.snapshot)
        && same(r.attempt, l.spawnAttempt) && same(r.prepared, l.childPrepared) && same(r.gate, l.executionGate)
        && same(r.ready, l.nodeReady) && same(r.exit, l.childExit) && same(o.retirement, l.retirement);
    // Looking at the first rotation is enough for the tree table, whose rows lay out no second
    // one.
    if (!o.rotations.empty())
        fine = fine && o.rotations.front().started == l.rotationStarted
            && same(o.rotations.front().confirmed, l.rotationConfirmed);
    return fine;
}

// Holds the journal lock from the test program, as another process would.
class HeldJournalLock {
public:
    explicit HeldJournalLock(const std::string& root)
        : fd_(::open((root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC))
    {
        // flock() belongs to the open file description, so a file opened anew in the forked child
        // meets this lock although the child also inherits this descriptor. LOCK_NB turns a lock
        // already taken into an exception instead of a hang.
        if (!fd_ || ::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold the journal lock");
    }

private:
    UniqueFd fd_;
};

// ---- changes to a laid-out launch --------------------------------------------------------------

using Disk = std::function<void(const LiveLaunch&)>;

void toPending(const std::string& folder, std::string_view name)
{
    // The bytes stay as they were and the name alone changes, so a row that uses this tests the
    // pending form and not the content.
    fs::rename(folder + "/" + std::string(name), folder + "/" + Journal::pendingName(name));
}

void replaceFile(const std::string& path, const std::string& bytes)
{
    fs::remove(path);
    test::placeFile(path, bytes);
}

void removeLaunch(const LiveLaunch& live)
{
    // The root, its admission.lock and an empty operations folder remain, which is the state of a
    // journal that is prepared and has no launch.
    fs::remove(live.root + "/active.json");
    fs::remove_all(live.operation);
}

void archiveLaunch(const LiveLaunch& live)
{
    // active.json stays behind and still names the launch. Rows that want a finished archive
    // remove it in a further step.
    test::makeFolder(live.root + "/archive");
    fs::rename(live.operation, live.archived());
}

// Each rotation record of the sample, under its final name or (pending) its pending form.
Disk rotationFiles(bool startedPending, bool confirmed, bool confirmedPending = false)
{
    // The flags are captured by value because the function runs long after this call has returned.
    // The records are serialised when it runs, as the launch they belong to is not known before.
    return [=](const LiveLaunch& live) {
        const auto& l = live.launch;
        const auto name = [](std::string n, bool pending) { return pending ? Journal::pendingName(n) : n; };
        test::placeFile(live.operation + "/" + name(Rotation::startedName(1), startedPending),
                        canonical(l.rotationStarted));
        if (confirmed)
            test::placeFile(live.operation + "/" + name(Rotation::confirmedName(1), confirmedPending),
                            canonical(l.rotationConfirmed));
    };
}

Disk both(Disk first, Disk second)
{
    // The order counts: fs::remove() deletes a folder only when it is empty, so removeLaunch() has
    // to come before a step that removes operations.
    return [=](const LiveLaunch& live) {
        first(live);
        second(live);
    };
}

// One row of the table. The tree is laid out with `steps`, then `disk` is applied if it holds a
// function, then the lock is taken if `lockHeld` is set, and then the inspection runs. In `steps`
// an X stands for the retirement record, next to the letters describe() uses.
struct TreeCase {
    const char* name;
    std::string_view steps;  // step records of the laid-out launch
    Disk disk;  // what is changed afterwards
    std::string expected;  // describe() of the outcome
    bool lockHeld = false;
};

// A launch laid out with intent.json, custody.json and lifetime.lock.
constexpr std::string_view admitted = "original dir intent lock custody";

TEST(JournalInspection, FixtureTreesAreClassifiedWithoutAnythingChanged)
{
    // Cuts the root path at its first "/.tessary/" and puts the folder name back, which gives the
    // topmost folder of the journal's path. The home itself stays.
    const auto noTessary = [](const LiveLaunch& live) {
        fs::remove_all(live.root.substr(0, live.root.find("/.tessary/")) + "/.tessary");
    };
    // Changes the id alone. The caller must run test::recompute() before it writes a record, so
    // that active.json agrees with itself and differs from the folder in nothing but the launch it
    // names.
    const auto otherLaunch = [](SampleLaunch& l) {
        l.intent.operationID = *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001");
    };
    std::vector<TreeCase> cases = {
        // No launch.
        {"no .tessary in the home", "", noTessary, "missing"},
        {"no v1 below launch", "", [](const LiveLaunch& live) { fs::remove_all(live.root); }, "missing"},
        {"a prepared journal", "", removeLaunch, "pristine"},
        {"a retired launch fully archived", "APGREX",
         both(archiveLaunch, [](const LiveLaunch& live) { fs::remove(live.root + "/active.json"); }), "pristine"},
        {"no active record but a folder in operations", "",
         [](const LiveLaunch& live) { fs::remove(live.root + "/active.json"); }, "held"},
        // The root.
        {"an extra file at the root", "", [](const LiveLaunch& live) { test::makeFile(live.root + "/notes"); },
         "held"},
        {"both forms of the active record", "",
         [](const LiveLaunch& live) {
             // The second form is a copy with the same bytes, so it is the presence of both names
             // that is refused and not a difference between them.
             test::placeFile(live.root + "/.active.json.pending", test::bytesAt(live.root + "/active.json"));
         },
         "held"},
        // A first preparation cut off after the lock: no journal yet, which the next one completes.
        {"no operations folder, only the lock", "",
         both(removeLaunch, [](const LiveLaunch& live) { fs::remove(live.root + "/operations"); }), "missing"},
        {"no operations folder beside a launch", "",
         [](const LiveLaunch& live) { fs::remove_all(live.root + "/operations"); }, "unsafeStorage"},
        {"an operations folder open to others", "",
         [](const LiveLaunch& live) { fs::permissions(live.root + "/operations", fs::perms(0755)); }, "unsafeStorage"},
        {"no admission.lock", "", [](const LiveLaunch& live) { fs::remove(live.root + "/admission.lock"); }, "held"},
        {"an admission.lock with a byte in it", "",
         [](const LiveLaunch& live) { replaceFile(live.root + "/admission.lock", "x"); }, "held"},
        {"an active record over a digest of another spelling", "",
         [](const LiveLaunch& live) {
             // active.json itself is written in canonical form and its intent is untouched. What
             // differs is the digest, taken over another spelling of that intent: {"a":1,"b":2}
             // and {"b":2,"a":1} mean the same but have different digests.
             Journal::Active active = live.launch.active;
             // The same intent with its keys in reverse order.
             const auto sorted = nlohmann::json::parse(canonical(active.intent));
             std::vector<std::string> keys;
             for (auto it = sorted.begin(); it != sorted.end(); ++it)
                 keys.push_back(it.key());
             // A plain json object sorts its keys, which would undo the reversal; ordered_json
             // keeps them as inserted. Nested values are parsed from their own text, so the order
             // changes at the top level alone.
             nlohmann::ordered_json reversed = nlohmann::ordered_json::object();
             for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                 reversed[*key] = nlohmann::ordered_json::parse(sorted[*key].dump());
             active.intentDigest = Journal::digest(reversed.dump());
             replaceFile(live.root + "/active.json", canonical(active));
         },
         "held"},
        // Operations.
        {"active.json names another launch than the folder", "",
         [&](const LiveLaunch& live) {
             SampleLaunch other = live.launch;
             otherLaunch(other);
             test::recompute(other);
             replaceFile(live.root + "/active.json", canonical(other.active));
         },
         "held"},
        {"a lower-case folder name", "",
         [](const LiveLaunch& live) {
             std::string lower = live.launch.intent.operationID.upperText();
             std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
             fs::rename(live.operation, live.root + "/operations/" + lower);
         },
         "held"},
        {"only the pending active record", "",
         both([](const LiveLaunch& live) { fs::remove_all(live.operation); },
              [](const LiveLaunch& live) { toPending(live.root, "active.json"); }),
         "original pending:active"},
        {"an active record before its folder was made", "",
         [](const LiveLaunch& live) { fs::remove_all(live.operation); },
         "original"},
        {"an empty operation folder", "",
         [](const LiveLaunch& live) {
             // These are the files of a launch laid out without step records. With them gone the
             // folder alone remains, as it stands between being made and receiving its intent.
             for (const char* name : {"intent.json", "custody.json", "lifetime.lock"})
                 fs::remove(live.operation + "/" + name);
         },
         "original dir"},
        {"only lifetime.lock in the folder", "",
         [](const LiveLaunch& live) {
             // Unlike an empty folder, this is no stage of a launch: the lifetime lock is made
             // after admission has put the intent in place, so a lock without an intent is held.
             fs::remove(live.operation + "/intent.json");
             fs::remove(live.operation + "/custody.json");
         },
         "held"},
        {"only the pending intent", "",
         [](const LiveLaunch& live) {
             // Custody and lock have to go as well, because both come after the published intent.
             // Left in place, they would make this another broken tree instead of a cut-off
             // admission.
             fs::remove(live.operation + "/custody.json");
             fs::remove(live.operation + "/lifetime.lock");
             toPending(live.operation, "intent.json");
         },
         "original dir pending:intent"},
        {"an intent that is not canonical", "",
         [](const LiveLaunch& live) {
             // One newline more leaves the JSON value equal but the bytes different, and the
             // record is refused for its bytes.
             replaceFile(live.operation + "/intent.json", canonical(live.launch.intent) + "\n");
         },
         "held"},
        {"an intent of another port", "",
         [](const LiveLaunch& live) {
             // The changed intent is canonical, so its form gives no reason to refuse it; it
             // disagrees with the intent in active.json.
             Journal::Intent other = live.launch.intent;
             other.tlsPort = 9443;
             replaceFile(live.operation + "/intent.json", canonical(other));
         },
         "held"},
        {"a stray folder in the operation folder", "APG",
         [](const LiveLaunch& live) { test::makeFolder(live.operation + "/extra"); }, "held"},
        {"a stray file in the operation folder", "APG",
         [](const LiveLaunch& live) { test::makeFile(live.operation + "/spawn-attempt.json.bak"); }, "held"},
        // Custody and the lifetime lock.
        {"a lifetime.lock with a byte in it", "",
         [](const LiveLaunch& live) { replaceFile(live.operation + "/lifetime.lock", "x"); }, "held"},
        {"custody without lifetime.lock", "",
         [](const LiveLaunch& live) { fs::remove(live.operation + "/lifetime.lock"); },
         "held"},
        {"custody of a replaced lifetime.lock", "",
         [](const LiveLaunch& live) {
             // Made before the old one goes, so that it cannot take its inode number.
             test::makeFile(live.operation + "/lifetime.new");
             // The name is the same as before, but custody holds the identity of the file that
             // stood here when the launch was laid out. Another file under that name is a
             // conflict.
             fs::rename(live.operation + "/lifetime.new", live.operation + "/lifetime.lock");
         },
         "conflict"},
        {"only the pending custody", "", [](const LiveLaunch& live) { toPending(live.operation, "custody.json"); },
         "original dir intent lock custody pending:custody"},
        // Broken chains.
        {"a prepared child of another attempt", "AP",
         [](const LiveLaunch& live) {
             // A step record names the one before it by digest. Sixty-four times 'a' has the
             // length of a digest but belongs to no record here, so the link is broken while the
             // file stays well formed. The rows on the gate digest and the retirement's intent
             // digest work the same way.
             auto prepared = live.launch.childPrepared;
             prepared.attemptDigest = std::string(64, 'a');
             replaceFile(live.operation + "/child-prepared.json", canonical(prepared));
         },
         "conflict"},
        {"node ready after another gate", "APGR",
         [](const LiveLaunch& live) {
             auto ready = live.launch.nodeReady;
             ready.executionGateDigest = std::string(64, '0');
             replaceFile(live.operation + "/node-ready.json", canonical(ready));
         },
         "conflict"},
        {"a gate without a prepared child", "AP",
         [](const LiveLaunch& live) {
             // Here the link in the middle is missing instead of wrong. The gate keeps its proper
             // digests, and the outcome is held where a wrong digest gives a conflict.
             fs::remove(live.operation + "/child-prepared.json");
             test::placeFile(live.operation + "/execution-gate.json", canonical(live.launch.executionGate));
         },
         "held"},
        {"a retirement of another intent", "APGREX",
         [](const LiveLaunch& live) {
             auto retirement = live.launch.retirement;
             retirement.intentDigest = std::string(64, '0');
             replaceFile(live.operation + "/retirement.json", canonical(retirement));
         },
         "conflict"},
        {"a rotation from another revision", "APGR",
         [](const LiveLaunch& live) {
             // The first rotation has to start from the revision in force, which is the intent's
             // configRevision. A different one is held, not a conflict as with the digests above.
             auto started = live.launch.rotationStarted;
             started.previousRevision = std::string(64, '9');
             test::placeFile(live.operation + "/" + Rotation::startedName(1), canonical(started));
         },
         "held"},
        {"both forms of the retirement", "APGREX",
         [](const LiveLaunch& live) {
             test::placeFile(live.operation + "/.retirement.json.pending", canonical(live.launch.retirement));
         },
         "held"},
        // Rotations.
        {"a started rotation only in its pending form", "APGR", rotationFiles(true, false),
         std::string(admitted) + " records:APGR rotations:s pending:credentialRotation"},
        {"a confirmed rotation", "APGR", rotationFiles(false, true),
         std::string(admitted) + " records:APGR rotations:c"},
        {"a confirmed rotation in its pending form", "APGR", rotationFiles(false, true, true),
         std::string(admitted) + " records:APGR rotations:c pending:credentialRotation"},
        {"a confirmed rotation never started", "APGR",
         [](const LiveLaunch& live) {
             // A confirmation needs the started record of the same sequence number, even when the
             // confirmation is still in its pending form.
             test::placeFile(live.operation + "/" + Journal::pendingName(Rotation::confirmedName(1)),
                             canonical(live.launch.rotationConfirmed));
         },
         "held"},
        // The archive.
        {"a launch archived before its pointer was removed", "APGREX", archiveLaunch, "retiring"},
        {"a launch both archived and in operations", "APGREX",
         [](const LiveLaunch& live) {
             // archiveLaunch() moves the folder, while this copies it, so the launch stands in
             // both places. With the move alone the row above expects "retiring".
             test::makeFolder(live.root + "/archive");
             fs::copy(live.operation, live.archived(), fs::copy_options::recursive);
         },
         "held"},
        {"an archive of another intent of this operation", "APGREX",
         [](const LiveLaunch& live) {
             archiveLaunch(live);
             // The same change of port that is held in operations is a conflict in the archive.
             Journal::Intent other = live.launch.intent;
             other.tlsPort = 9443;
             replaceFile(live.archived() + "/intent.json", canonical(other));
         },
         "conflict"},
        // Another process.
        {"the journal lock held by another process", "APGR", {}, "busy", true},
    };
    // Every record set the journal writes, and each step record left in its pending form.
    const std::vector<std::pair<std::string_view, const char*>> steps = {
        {"A", "spawn-attempt.json"}, {"AP", "child-prepared.json"}, {"APG", "execution-gate.json"},
        {"APGR", "node-ready.json"}, {"APGRE", "child-exit.json"},  {"AE", "child-exit.json"},
        {"APGREX", "retirement.json"},
    };
    // Runs in step with `steps` by index, so the two lists must be changed together. childExit
    // stands twice because APGRE and AE both end with child-exit.json.
    const std::vector<std::string_view> pendingNames = {"spawnAttempt", "preparedChild", "executionGate", "nodeReady",
                                                        "childExit",    "childExit",     "retirement"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto [letters, file] = steps[i];
        // Cuts the X off, as the retirement has its own word: APGREX gives "records:APGRE
        // retirement". Without an X, find() returns npos and substr() keeps the whole text.
        std::string found = std::string(admitted) + " records:" + std::string(letters.substr(0, letters.find('X')));
        if (letters.find('X') != std::string_view::npos)
            found += " retirement";
        cases.push_back({"a launch with these records", letters, {}, found});
        const std::string fileName = file;
        // A record in its pending form counts as present and is named as pending too: AP with its
        // last record renamed gives "records:AP pending:preparedChild".
        cases.push_back({"a launch with its last record pending", letters,
                         [fileName](const LiveLaunch& live) { toPending(live.operation, fileName); },
                         found + " pending:" + std::string(pendingNames[i])});
    }
    for (const auto& c : cases) {
        JournalFixture fixture;
        const LiveLaunch live = test::layOutLiveLaunch(fixture, c.steps);
        if (c.disk)
            c.disk(live);
        // When the tests run as root, files made by the change above belong to root. They go to
        // the dropped user before the inspection, so that ownership does not decide the outcome.
        fixture.giveBack();
        std::optional<HeldJournalLock> held;
        if (c.lockHeld)
            held.emplace(live.root);
        // Taken after the last change to the tree, so a difference found later comes from the
        // inspecting child.
        const auto before = test::listTree(fixture.home());

        // A failed EXPECT in a forked child would be lost with the child's copy of the test state.
        // The checks in here add a remark to the text instead, which then no longer equals the
        // expected one.
        const auto outcome = fixture.run([&] {
            // Never waited for: a lock that blocked would end the child here.
            ::alarm(60);
            // Counting hooks: an inspection neither flushes nor reaches a checkpoint.
            int hookCalls = 0;
            const Journal journal = fixture.counting(hookCalls);
            const auto first = journal.inspect();
            std::string out = describe(first);
            // describe() tells which records were found but not what they say, so the content is
            // compared separately, here and for the retirement below.
            if (first && first->original() && !carriesSample(*first->original(), live.launch))
                out += " (not the laid-out records)";
            if (first && first->retiring() && first->retiring()->retirement != live.launch.retirement)
                out += " (another retirement)";
            // Two looks at an unchanged journal are equal, so callers can tell a change by them.
            const auto second = journal.inspect();
            // The texts are compared first, so a second look that failed differs there and is not
            // dereferenced.
            if (describe(second) != describe(first) || (first && !(*first == *second)))
                out += " (a second look differs)";
            // The counter has to be read in the child, because the parent's memory does not see
            // what the hooks add to it.
            if (hookCalls != 0)
                out += " (hooks called)";
            return out;
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name << " (" << c.steps << ")";
        EXPECT_EQ(test::listTree(fixture.home()), before) << c.name << ": the inspection changed the tree";
        if (c.name == std::string_view("no .tessary in the home")) {
            EXPECT_FALSE(exists(fixture.home() + "/.tessary"));
        }
    }
}

TEST(JournalInspection, TheUnfinishedRotationAndTheRevisionInForceFollowTheRotations)
{
    // No journal is opened in this test, so it needs neither a home nor a child, and the uid given
    // here is tied to no file.
    SampleLaunch l = test::sampleLaunch(1000);
    Rotation second = l.rotationStarted;
    second.sequence = 2;
    // The second rotation starts from the revision that the first one was confirmed with, which
    // keeps the rotations a chain.
    second.previousRevision = *l.rotationConfirmed.revision;
    Rotation secondConfirmed = second;
    secondConfirmed.revision = std::string(64, '5');
    const std::string config = l.intent.configRevision;

    struct Case {
        const char* name;
        std::vector<Journal::RotationRecords> rotations;
        std::optional<Rotation> unfinished;
        std::string revision;
    };
    // A started rotation leaves the revision in force alone and a confirmed one replaces it. With
    // the first confirmed and the second merely started, the second is unfinished and the revision
    // is still the first one's.
    const std::vector<Case> cases = {
        {"no rotation", {}, std::nullopt, config},
        {"one started", {{l.rotationStarted, std::nullopt}}, l.rotationStarted, config},
        {"one confirmed", {{l.rotationStarted, l.rotationConfirmed}}, std::nullopt, *l.rotationConfirmed.revision},
        {"a second started", {{l.rotationStarted, l.rotationConfirmed}, {second, std::nullopt}}, second,
         *l.rotationConfirmed.revision},
        {"a second confirmed", {{l.rotationStarted, l.rotationConfirmed}, {second, secondConfirmed}}, std::nullopt,
         *secondConfirmed.revision},
    };
    for (const auto& c : cases) {
        Original o;
        o.intent = l.intent;
        o.rotations = c.rotations;
        EXPECT_EQ(o.unfinishedRotation(), c.unfinished) << c.name;
        EXPECT_EQ(o.effectiveRevision(), c.revision) << c.name;
    }
}

// ---- a kill at every step of a whole launch ---------------------------------------------------

// The second rotation of the sample launch, started and never confirmed.
Rotation secondRotation(const SampleLaunch& l)
{
    // The previous revision and token are those the first rotation left in force. The id and the
    // new token are fixed, because runLaunch() in the child and expectedOf() in the parent each
    // build this record and their bytes must agree.
    Rotation second = l.rotationStarted;
    second.rotationID = *Uuid::parse("11112222-3333-4444-8555-000000000002");
    second.sequence = 2;
    second.previousRevision = *l.rotationConfirmed.revision;
    second.previousTokenSHA256 = l.rotationStarted.tokenSHA256;
    second.tokenSHA256 = std::string(64, '4');
    return second;
}

// Runs a whole launch through the journal's writers, from admission to the archive; "ok" or the
// first step that failed.
std::string runLaunch(const Journal& journal, SampleLaunch l, const std::string& operation)
{
    using Done = Journal::Done;
    const auto fine = []() -> Journal::Result<Done> { return Done{}; };
    // Admission has to come first: it makes the operation folder that the lifetime lock is then
    // put in.
    const auto admitted = journal.admit(l.intent);
    if (!admitted)
        return "admit: " + std::string(failureName(admitted.error()));
    // The owner's lifetime lock, made between admission and custody.
    l.custody.snapshot = test::holdLifetimeFile(operation);
    test::recompute(l);
    const Rotation second = secondRotation(l);
    // The steps run in this order, each building on what is already recorded. The second rotation
    // is left unconfirmed when the exit is recorded, so the cuts also reach trees with
    // "rotations:c,s". The callbacks do nothing but report success, so no process is started.
    const std::vector<std::pair<const char*, std::function<Journal::Result<Done>()>>> steps = {
        {"custody", [&] { return journal.recordLifetimeCustody(l.custody.snapshot, l.intent); }},
        {"spawn",
         [&] {
             return LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(l.spawnAttempt, l.intent,
                                                  [](int) -> Journal::Result<Done> { return Done{}; });
         }},
        {"prepared", [&] { return journal.recordPreparedChild(l.childPrepared, l.intent); }},
        {"gate", [&] { return journal.recordExecutionGate(l.executionGate, l.intent); }},
        {"ready", [&] { return journal.recordNodeReady(l.nodeReady, l.intent, fine); }},
        {"rotation", [&] { return journal.recordRotationStarted(l.rotationStarted, l.intent); }},
        {"confirmed", [&] { return journal.recordRotationFinished(l.rotationConfirmed, l.intent, fine); }},
        {"second rotation", [&] { return journal.recordRotationStarted(second, l.intent); }},
        {"exit", [&] { return journal.recordChildExit(l.childExit, l.intent); }},
        {"retire", [&] { return journal.recordRetirement(l.retirement, l.intent); }},
        {"archive", [&] { return journal.archiveRetiredOriginal(l.retirement, l.intent); }},
    };
    for (const auto& [name, step] : steps)
        if (const auto done = step(); !done)
            return std::string(name) + ": " + std::string(failureName(done.error()));
    return "ok";
}

// What an inspection must report of a tree the launch was cut off in, read from the files the
// journal left: every record present in either form is the launch's own (its bytes are checked),
// and a kind found only pending is reported so.
Inspection expectedOf(SampleLaunch l, const test::LaunchPaths& paths)
{
    const std::string archived = paths.root + "/archive/" + l.intent.operationID.upperText();
    const bool inOperations = exists(paths.operation);
    // Archiving moves the folder with its files, so the lock keeps its identity and can be read
    // from whichever place it is in.
    const std::string folder = inOperations ? paths.operation : archived;
    if (exists(folder + "/lifetime.lock")) {
        struct stat directory {};
        struct stat lock {};
        ::lstat(folder.c_str(), &directory);
        ::lstat((folder + "/lifetime.lock").c_str(), &lock);
        // The child that ran the launch took its snapshot with it when it was killed. It is
        // rebuilt from the files, as custody and the records that depend on it could not be
        // compared otherwise. Without a lock there is no custody record yet, and the sample's
        // values are not needed.
        l.custody.snapshot = {LocalGatewayLifetimeLockIdentity::of(directory),
                              LocalGatewayLifetimeLockIdentity::of(lock)};
        test::recompute(l);
    }
    const Rotation second = secondRotation(l);

    // Which form of a record stands: 0 none, 1 final, 2 pending; the bytes must be the record's.
    const auto form = [](const std::string& dir, const std::string& name, const std::string& bytes) {
        // The final name is tried before the pending one. The EXPECT works here because
        // expectedOf() runs in the parent, not in a forked child.
        for (const auto& [at, which] : {std::pair{dir + "/" + name, 1}, {dir + "/" + Journal::pendingName(name), 2}})
            if (exists(at)) {
                EXPECT_EQ(test::bytesAt(at), bytes) << at;
                return which;
            }
        return 0;
    };

    Original o;
    o.intent = l.intent;
    o.intentDigest = digestText(l.intent);
    const int active = form(paths.root, "active.json", canonical(l.active));
    // This holds at both ends of a launch: before the active record is written in either form, and
    // after the archive step has removed it. The journal itself exists, as it was prepared before
    // the counted steps began.
    if (active == 0)
        return {Inspection::Pristine{}};
    if (active == 2)
        o.pending.insert(Journal::PendingRecord::active);
    if (!inOperations) {
        // An active record without a folder in operations has two meanings. If the archive holds
        // the folder, the launch is retiring; if not, the cut came before the folder was made, and
        // the active record is all there is to report.
        if (exists(archived))
            return {Journal::RetiringInspection{l.intent, o.intentDigest, l.retirement}};
        return {o};
    }

    using Kind = Journal::PendingRecord;
    const auto note = [&](Kind kind, int which) {
        // Form 2 is noted as pending and still returns true, so the caller fills the record in;
        // form 1 returns true without a note, and form 0 returns false.
        if (which == 2)
            o.pending.insert(kind);
        return which != 0;
    };
    const std::string& dir = paths.operation;
    o.operationDirectoryPresent = true;
    // The intent is the exception: in its pending form it is noted but does not count as
    // published, hence the further look for the final name. Custody and the step records count as
    // present in either form.
    o.intentPublished = note(Kind::intent, form(dir, "intent.json", canonical(l.intent)))
        && exists(dir + "/intent.json");
    o.lifetimeFilePresent = exists(dir + "/lifetime.lock");
    if (note(Kind::custody, form(dir, "custody.json", canonical(l.custody))))
        o.custody = l.custody.snapshot;
    auto& r = o.records;
    if (note(Kind::spawnAttempt, form(dir, "spawn-attempt.json", canonical(l.spawnAttempt))))
        r.attempt = l.spawnAttempt;
    if (note(Kind::preparedChild, form(dir, "child-prepared.json", canonical(l.childPrepared))))
        r.prepared = l.childPrepared;
    if (note(Kind::executionGate, form(dir, "execution-gate.json", canonical(l.executionGate))))
        r.gate = l.executionGate;
    if (note(Kind::nodeReady, form(dir, "node-ready.json", canonical(l.nodeReady))))
        r.ready = l.nodeReady;
    if (note(Kind::childExit, form(dir, "child-exit.json", canonical(l.childExit))))
        r.exit = l.childExit;
    if (note(Kind::retirement, form(dir, "retirement.json", canonical(l.retirement))))
        o.retirement = l.retirement;
    // A confirmation is looked for only where its start was found. Both share one pending kind, so
    // the set tells that some rotation record is pending but not which.
    if (note(Kind::credentialRotation, form(dir, Rotation::startedName(1), canonical(l.rotationStarted)))) {
        o.rotations.push_back({l.rotationStarted, std::nullopt});
        if (note(Kind::credentialRotation, form(dir, Rotation::confirmedName(1), canonical(l.rotationConfirmed))))
            o.rotations.back().confirmed = l.rotationConfirmed;
    }
    // Comes after the first rotation because the list is kept in sequence order, and the
    // comparison with the inspection depends on it.
    if (note(Kind::credentialRotation, form(dir, Rotation::startedName(2), canonical(second))))
        o.rotations.push_back({second, std::nullopt});
    return {o};
}

TEST(JournalInspection, AKillAtEveryStepOfALaunchLeavesATreeInspectedAsWhatTheJournalWrote)
{
    // The number of steps is measured by a launch that runs through, not written down, so a
    // journal that gains or loses a checkpoint changes the range of the loop below by itself.
    int total = 0;
    {
        JournalFixture fixture;
        const SampleLaunch l = test::sampleLaunch(fixture.user());
        const auto paths = test::launchPaths(fixture.home(), l.intent);
        const auto clean = fixture.run([&] {
            // Prepared through a journal without counting hooks, so step 1 is the first step of
            // the launch. The crashing runs prepare in the same way, which keeps their numbers in
            // line with this count.
            if (const auto prepared = Journal(fixture.state()).prepare(); !prepared)
                return "prepare: " + test::outcomeName(prepared);
            int counted = 0;
            const std::string result = runLaunch(fixture.counting(counted), l, paths.operation);
            return result + " " + std::to_string(counted) + " " + describe(Journal(fixture.state()).inspect());
        });
        ASSERT_TRUE(clean.output.starts_with("ok ")) << clean.output;
        EXPECT_TRUE(clean.output.ends_with(" pristine")) << clean.output;
        // The text reads like "ok 40 pristine": from position 3 on, stoi() takes the digits and
        // stops at the space, giving 40. The ASSERT above keeps any other text from reaching it.
        total = std::stoi(clean.output.substr(3));
    }

    std::vector<std::string> seen;
    for (int n = 1; n <= total; ++n) {
        JournalFixture fixture;
        const SampleLaunch l = test::sampleLaunch(fixture.user());
        const auto paths = test::launchPaths(fixture.home(), l.intent);
        const auto crashed = fixture.run([&] {
            if (const auto prepared = Journal(fixture.state()).prepare(); !prepared)
                return "prepare: " + test::outcomeName(prepared);
            return runLaunch(fixture.crashInto(n), l, paths.operation);
        });
        // A launch that ran to its end or failed in a step would exit with 0, so this also shows
        // that step n was reached. The output names the failed step in that case.
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << "at " << n << ": " << crashed.output;

        // Built in the parent before the next fork, so the child has its own copy to compare with.
        const Inspection expected = expectedOf(l, paths);
        const auto inspected = fixture.run([&] {
            const auto found = Journal(fixture.state()).inspect();
            // Compares the whole inspection, records included. The short texts below serve the
            // failure message, and may look alike when the difference lies in the content of a
            // record.
            if (found && *found == expected)
                return std::string("as written");
            return describe(found) + ", not " + describe(expected);
        });
        EXPECT_EQ(inspected.output, "as written") << "cut at step " << n;
        // Neighbouring cuts often leave the same state, so repeats in a row are dropped. A state
        // that returns later is listed again, as "pristine" can be at the start and at the end.
        if (seen.empty() || seen.back() != describe(expected))
            seen.push_back(describe(expected));
    }
    // The cuts pass through every stage of the launch, the pending forms included.
    const auto stage = [&](std::string_view text) { return std::find(seen.begin(), seen.end(), text) != seen.end(); };
    // These make sure that the loop did cut in the narrow places, since the comparison above would
    // also pass if the kills missed a stage. With "c,s" and a pending credentialRotation, the
    // record caught is the start of the second rotation.
    EXPECT_TRUE(stage("original pending:active"));
    EXPECT_TRUE(stage("original dir pending:intent"));
    EXPECT_TRUE(stage("original dir intent lock custody records:APGR rotations:c,s pending:credentialRotation"));
    EXPECT_TRUE(stage("original dir intent lock custody records:APGRE retirement rotations:c,s pending:retirement"));
    EXPECT_TRUE(stage("retiring"));
    EXPECT_TRUE(stage("pristine"));
}

} // namespace journal_inspection_test
} // namespace pelorin
