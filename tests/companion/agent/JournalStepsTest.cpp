/*
 * Drives the journal through the seven steps of a launch and checks which calls it accepts,
 * refuses or finishes after an interruption. runLaunch is the shared driver: it takes the steps in
 * order and answers with "ok" or the first failure. The kill test runs it with a crash at each
 * counted step and then replays it, while the table tests use it through runCases to bring a fresh
 * home to a chosen step before making their own calls. Work on the journal happens inside
 * fixture.run, which hands back text that is compared outside it.
 */
#include "JournalFixture.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

namespace pelorin {
namespace journal_steps_test {

using Journal = LocalGatewayLaunchJournal;
using Done = Journal::Done;
using test::JournalFixture;
using test::outcomeName;
using test::SampleLaunch;
using test::bytesAt;

// Serves where only the spawn attempt's record matters: it starts no process and reports success.
Journal::Result<Done> nothingToSpawn(int) { return Done{}; }

using NodeReadyChange = std::function<void(Journal::NodeReady&)>;

// The calls' answers joined by spaces, each call made after the one before.
std::string inOrder(std::initializer_list<std::function<std::string()>> calls)
{
    std::string out;
    // A loop over functions fixes the order; calls joined by + in one expression could run in any
    // order. Three answers "held", "ok" and "ok" come out as "held ok ok".
    for (const auto& call : calls) {
        const std::string answer = call();
        out += (out.empty() ? "" : " ") + answer;
    }
    return out;
}

// The launch's steps in the order the owner, the child and readiness take them.
constexpr std::array<std::string_view, 7> stepNames{
    "admit", "custody", "spawn attempt", "prepared child", "execution gate", "node ready", "child exit",
};

// The file (final name) each step leaves, relative to the journal root.
std::string stepFile(std::size_t step, const Journal::Intent& intent)
{
    // The index is the step number shared with stepNames, changeStep and the switch in runLaunch,
    // so a new or moved step has to be entered in all four alike.
    static constexpr std::array<std::string_view, 7> files{
        "active.json",         "custody.json",    "spawn-attempt.json", "child-prepared.json",
        "execution-gate.json", "node-ready.json", "child-exit.json",
    };
    // Only active.json lies in the root itself. Step 2 gives "operations/", the operation's UUID
    // in upper case, then "/spawn-attempt.json".
    return step == 0 ? std::string(files[0])
                     : "operations/" + intent.operationID.upperText() + "/" + std::string(files[step]);
}

// The same step with other content.
void changeStep(std::size_t step, SampleLaunch& l)
{
    // The digests are deliberately not recomputed: one record differs from what was written
    // before, and the journal has to notice that by itself. Case 4, for example, turns helper pid
    // 4100 into 4102.
    switch (step) {
    case 0: l.intent.tlsPort += 1; break;
    case 1: l.custody.snapshot.file.inode += 1; break;
    case 2: l.spawnAttempt.parent.pid += 1; break;
    case 3: l.childPrepared.child.startMicroseconds += 1; break;
    case 4: l.executionGate.admittingHelper.pid += 2; break;
    case 5: l.nodeReady.endpoint.certificateSHA256 = std::string(64, '0'); break;
    // Value and raw status change together, so that the record still describes one possible end,
    // signal 15, and differs only from the signal 9 recorded before.
    case 6: l.childExit.value = l.childExit.rawStatus = 15; break;
    }
}

// Runs the launch's steps up to and including `last`; the step `different` (if any) with other
// content. A spawn attempt already there is taken as the spawn already done, and the records
// are then read, as the child does first. "ok", or the first step's failure.
std::string runLaunch(const Journal& journal, SampleLaunch launch, const test::LaunchPaths& paths,
                      std::size_t last = stepNames.size() - 1, std::optional<std::size_t> different = {})
{
    for (std::size_t step = 0; step <= last; ++step) {
        // A fresh copy for each step keeps a change made for `different` out of the steps after
        // it.
        SampleLaunch l = launch;
        // An empty optional equals no step number, so by default nothing is changed.
        if (different == step)
            changeStep(step, l);
        Journal::Result<Done> result = Done{};
        switch (step) {
        // The sample's lock file inode, 131301, is made up, so the snapshot of the real file takes
        // its place. It is stored in `launch` and not in `l`, because `l` ends with this step and
        // custody is recorded in the next one.
        case 0: {
            const auto admitted = journal.admit(l.intent);
            result = admitted ? Journal::Result<Done>{Done{}} : Unexpected{admitted.error()};
            // The owner makes the lifetime lock file right after admission.
            if (admitted)
                launch.custody.snapshot = test::holdLifetimeFile(paths.operation);
            break;
        }
        case 1:
            result = journal.recordLifetimeCustody(l.custody.snapshot, l.intent);
            break;
        case 2: {
            result = LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(l.spawnAttempt, l.intent,
                                                                                   nothingToSpawn);
            // A replay finds the attempt of the crashed run and may go on from it. If this is the
            // step with other content, `occupied` is the refusal being looked for, so it has to
            // stay a failure.
            if (!result && result.error() == Journal::Failure::occupied && different != step)
                result = Done{};
            if (result) {
                // This read matters on a replay: an attempt that is only pending holds up the
                // prepared child until a read has published it. The table case with a pending
                // spawn attempt shows the same, "held" before the read and "ok" after it.
                const auto read = journal.readLaunchRecords(l.intent);
                result = read ? Journal::Result<Done>{Done{}} : Unexpected{read.error()};
            }
            break;
        }
        case 3: result = journal.recordPreparedChild(l.childPrepared, l.intent); break;
        case 4: result = journal.recordExecutionGate(l.executionGate, l.intent); break;
        // The check passes each time here; its failures have a test of their own below.
        case 5: result = journal.recordNodeReady(l.nodeReady, l.intent, [] { return Journal::Result<Done>{Done{}}; });
            break;
        case 6: result = journal.recordChildExit(l.childExit, l.intent); break;
        }
        // Later steps build on earlier ones, so the run stops here with a text such as "prepared
        // child: conflict".
        if (!result)
            return std::string(stepNames[step]) + ": " + std::string(failureName(result.error()));
    }
    return "ok";
}

// The last step that left its file in either form; nothing in a pristine journal.
std::optional<std::size_t> lastStepLeft(const test::LaunchPaths& paths, const Journal::Intent& intent)
{
    std::optional<std::size_t> found;
    // The scan does not stop at the first match, so the highest step with a file wins. The pending
    // form of custody.json is .custody.json.pending in the same folder.
    for (std::size_t step = 0; step < stepNames.size(); ++step) {
        const std::string file = paths.root + "/" + stepFile(step, intent);
        const std::string folder = file.substr(0, file.rfind('/'));
        const std::string name = file.substr(file.rfind('/') + 1);
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0 || ::lstat((folder + "/." + name + ".pending").c_str(), &status) == 0)
            found = step;
    }
    // intent.json is not among the step files. A crash that left it but no form of active.json
    // therefore still counts as nothing left, and the caller reports "pristine".
    return found;
}

// A clean run counts the steps and gives the tree to match. Then for each n a fresh home is
// crashed at step n, the last step left is tried with other content, and the unchanged launch is
// run from its start. The changed try comes first so that it meets the state the crash left; the
// good run after it also shows that the refusal did no harm.
TEST(JournalSteps, KilledAtEveryStepTheSameLaunchFinishesItAndAnotherIsRefused)
{
    // One launch serves all homes, which makes their record trees comparable.
    const auto launch = test::sampleLaunch(JournalFixture().user());
    std::string cleanTree;
    int steps = 0;
    {
        JournalFixture fixture;
        const auto paths = test::launchPaths(fixture.home(), launch.intent);
        const auto clean = fixture.run([&] {
            // A plain journal does the preparing, here and in the crashed runs, so its work is not
            // counted and step 1 means the same in both.
            if (auto made = Journal(fixture.state()).prepare(); !made)
                return std::string("prepare failed");
            // The count travels in the returned text as "<count> ok", a newline and the tree; the
            // caller takes it apart again.
            int counted = 0;
            const std::string result = runLaunch(fixture.counting(counted), launch, paths);
            return std::to_string(counted) + " " + result + "\n" + test::recordTree(paths.root, launch.intent);
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        // stoi stops at the space after the number.
        steps = std::stoi(clean.output);
        ASSERT_EQ(clean.output.substr(0, clean.output.find('\n')), std::to_string(steps) + " ok");
        cleanTree = clean.output.substr(clean.output.find('\n') + 1);
        // Makes sure the tree to compare with really reaches the last step; two empty trees would
        // also be equal.
        ASSERT_NE(cleanTree.find("child-exit.json="), std::string::npos) << cleanTree;
    }

    for (int n = 1; n <= steps; ++n) {
        JournalFixture fixture;
        const auto paths = test::launchPaths(fixture.home(), launch.intent);
        const auto crashed = fixture.run([&] {
            if (auto made = Journal(fixture.state()).prepare(); !made)
                return std::string("prepare failed");
            return runLaunch(fixture.crashInto(n), launch, paths);
        });
        // Requires the crash exit itself, so a run that ended before reaching step n cannot pass
        // as a crashed one.
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;

        const auto replayed = fixture.run([&] {
            const Journal journal(fixture.state());
            std::string report;
            // The same number is passed as last step and as changed step: the steps before it are
            // repeated with their right content, and the run ends with the changed one.
            if (const auto last = lastStepLeft(paths, launch.intent))
                report = runLaunch(journal, launch, paths, *last, *last);
            else
                report = "pristine";
            report += "; " + runLaunch(journal, launch, paths);
            return report + "\n" + test::recordTree(paths.root, launch.intent);
        });
        ASSERT_TRUE(replayed.returned()) << n << ": " << replayed.output;
        const std::string summary = replayed.output.substr(0, replayed.output.find('\n'));
        const std::string refused = summary.substr(0, summary.find(';'));
        // Other content meets `conflict` when the record is already published and `held` when it
        // is pending; a spawn attempt answers `occupied`. A plain "ok" is not in the list, since
        // that would mean the other content was taken.
        const bool refusedRightly = refused == "pristine" || refused.ends_with(": conflict")
            || refused.ends_with(": held") || refused == "spawn attempt: occupied";
        EXPECT_TRUE(refusedRightly) << n << ": " << summary;
        // The summary reads like "custody: held; ok", and the part from the semicolon on belongs
        // to the unchanged launch.
        EXPECT_EQ(summary.substr(summary.find(';')), "; ok") << n;
        const std::string tree = replayed.output.substr(replayed.output.find('\n') + 1);
        EXPECT_EQ(tree, cleanTree) << n;
        // Not covered by the equality above: a pending file that the clean run left as well would
        // make both trees match.
        EXPECT_EQ(tree.find(".pending"), std::string::npos) << n;
    }
}

// One launch taken up to a step, then a case's own calls, in a fresh home.
struct StepCase {
    // Names the case in the mismatch text, so it should differ from case to case.
    const char* what;
    std::size_t upTo;  // the last step runLaunch takes before the case's calls
    // Gets the launch with the real lock file in its custody, and returns a text that has to equal
    // `expected` in full.
    std::function<std::string(const Journal&, const SampleLaunch&, const test::LaunchPaths&)> calls;
    const char* expected;
};

std::string runCases(const std::vector<StepCase>& cases)
{
    // Mismatches are collected, so one run shows all failing cases; an empty string means that
    // each case matched.
    std::string mismatches;
    for (const StepCase& c : cases) {
        // A home for each case, so nothing written by one can be seen by the next.
        JournalFixture fixture;
        auto launch = test::sampleLaunch(fixture.user());
        const auto paths = test::launchPaths(fixture.home(), launch.intent);
        const auto out = fixture.run([&] {
            const Journal journal(fixture.state());
            if (auto made = journal.prepare(); !made)
                return std::string("prepare failed");
            if (const auto taken = runLaunch(journal, launch, paths, c.upTo); taken != "ok")
                return "setup " + taken;
            // runLaunch works on its own copy of the launch, so the snapshot it took is gone when
            // it returns. The cases need it again to encode a custody record that fits the file on
            // disk.
            launch.custody.snapshot = test::holdLifetimeFile(paths.operation);
            return c.calls(journal, launch, paths);
        });
        // A run that did not return normally counts as a mismatch even if its output happens to
        // fit.
        if (!out.returned() || out.output != c.expected)
            mismatches += std::string(c.what) + ": got \"" + out.output + "\" expected \"" + c.expected + "\"\n";
    }
    return mismatches;
}

// The names a folder holds, joined by spaces, pending files and the lock included, so leftovers
// show up. The expected texts rely on sorted names, with a leading dot before letters.
std::string filesIn(const std::string& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = Journal::entries(fd.get(), Journal::operationEntryLimit);
    std::string out;
    for (const auto& name : names.value())
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// Each case skips, repeats or damages one step and expects a refusal. The number after a case's
// name is the last step already taken: 1 stands for admitted with custody recorded, 4 for
// everything up to the execution gate.
TEST(JournalSteps, AStepOutOfOrderIsRefused)
{
    using L = const SampleLaunch&;
    using P = const test::LaunchPaths&;
    const std::vector<StepCase> cases{
        {"prepared child before the spawn attempt", 1,
         [](const Journal& j, L l, P) { return outcomeName(j.recordPreparedChild(l.childPrepared, l.intent)); },
         "held"},
        {"child exit before the spawn attempt", 1,
         [](const Journal& j, L l, P) { return outcomeName(j.recordChildExit(l.childExit, l.intent)); }, "held"},
        {"execution gate without the prepared child", 2,
         [](const Journal& j, L l, P) { return outcomeName(j.recordExecutionGate(l.executionGate, l.intent)); },
         "held"},
        {"node ready without the execution gate", 3,
         [](const Journal& j, L l, P) { return outcomeName(j.recordNodeReady(l.nodeReady, l.intent, {})); }, "held"},
        {"spawn attempt without custody", 0,
         [](const Journal& j, L l, P p) {
             const auto result = outcomeName(
                 LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(l.spawnAttempt, l.intent, nothingToSpawn));
             // The folder is listed after the refusal, to show that it left no spawn attempt
             // behind, final or pending.
             return result + " [" + filesIn(p.operation) + "]";
         },
         "held [intent.json lifetime.lock]"},
        {"spawn attempt with custody only pending", 0,
         [](const Journal& j, L l, P p) {
             // Custody counts only under its final name; complete bytes in a pending file do not
             // permit a spawn.
             test::placeFile(p.operation + "/.custody.json.pending", Journal::encode(l.custody).value());
             return outcomeName(
                 LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(l.spawnAttempt, l.intent, nothingToSpawn));
         },
         "held"},
        {"spawn attempt a second time", 2,
         [](const Journal& j, L l, P) {
             // The flag shows that a second attempt is refused before the spawn function is
             // called, so repeating the call cannot start a second child.
             bool ran = false;
             const auto again = LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(
                 l.spawnAttempt, l.intent, [&](int) -> Journal::Result<Done> {
                     ran = true;
                     return Done{};
                 });
             return outcomeName(again) + (ran ? " ran" : " not run");
         },
         "occupied not run"},
        {"a spawn that fails", 1,
         [](const Journal& j, L l, P p) {
             // A failed spawn still uses up the attempt: the record stays, the caller gets the
             // spawn's own error, and the next try is `occupied`. bytesAt answers "-" for a file
             // that is not there.
             return inOrder({[&] {
                                 return outcomeName(LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(
                                     l.spawnAttempt, l.intent, [](int) -> Journal::Result<Done> {
                                         return Unexpected{Journal::Failure::unavailable};
                                     }));
                             },
                             [&] { return bytesAt(p.operation + "/spawn-attempt.json") == "-" ? "gone" : "kept"; },
                             [&] {
                                 return outcomeName(LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(
                                     l.spawnAttempt, l.intent, nothingToSpawn));
                             }});
         },
         "unavailable kept occupied"},
        {"spawn attempt with the lock file replaced", 1,
         [](const Journal& j, L l, P p) {
             // Kept elsewhere, so that the new file cannot take the old one's inode number.
             ::rename((p.operation + "/lifetime.lock").c_str(), (p.root + "/../replaced.lock").c_str());
             // The name is in use again, so looking for the name alone would find nothing amiss;
             // what differs from custody is the identity of the file.
             test::placeFile(p.operation + "/lifetime.lock", "");
             return outcomeName(
                 LocalGatewayLaunchJournalSteps(j).withFirstSpawnAttempt(l.spawnAttempt, l.intent, nothingToSpawn));
         },
         "conflict"},
        {"prepared child while the spawn attempt is pending", 1,
         [](const Journal& j, L l, P p) {
             // The same call is made before and after a read. A pending attempt is not enough to
             // build on, the read publishes it, and then the prepared child is accepted.
             test::placeFile(p.operation + "/.spawn-attempt.json.pending", Journal::encode(l.spawnAttempt).value());
             return inOrder({[&] { return outcomeName(j.recordPreparedChild(l.childPrepared, l.intent)); },
                             [&] { return outcomeName(j.readLaunchRecords(l.intent)); },
                             [&] { return outcomeName(j.recordPreparedChild(l.childPrepared, l.intent)); }});
         },
         "held ok ok"},
        {"node ready after the child exit", 4,
         [](const Journal& j, L l, P) {
             // The execution gate is in place, so the recorded exit is the only thing that stands
             // in the way of readiness.
             return inOrder({[&] { return outcomeName(j.recordChildExit(l.childExit, l.intent)); },
                             [&] { return outcomeName(j.recordNodeReady(l.nodeReady, l.intent, {})); }});
         },
         "ok held"},
        {"a prepared child placed without a spawn attempt", 1,
         [](const Journal& j, L l, P p) {
             // Leaves a gap in the chain, a later record under its final name without the one it
             // builds on. Reading, recording and asking for the current intent all stop at it.
             test::placeFile(p.operation + "/child-prepared.json", Journal::encode(l.childPrepared).value());
             return inOrder({[&] { return outcomeName(j.readLaunchRecords(l.intent)); },
                             [&] { return outcomeName(j.recordChildExit(l.childExit, l.intent)); },
                             [&] { return outcomeName(j.currentIntent()); }});
         },
         "held held held"},
        {"a spawn attempt beside its pending form", 2,
         [](const Journal& j, L l, P p) {
             // Publishing leaves one form or the other, never both, so the pair is refused
             // although the bytes are equal.
             test::placeFile(p.operation + "/.spawn-attempt.json.pending", Journal::encode(l.spawnAttempt).value());
             return inOrder({[&] { return outcomeName(j.readLaunchRecords(l.intent)); },
                             [&] { return outcomeName(j.currentIntent()); }});
         },
         "held held"},
        {"a step of another intent", 6,
         [](const Journal& j, L l, P) {
             // The operationID stays, so the calls reach the same folder; only the port, 8444
             // instead of 8443, tells the intents apart.
             auto other = l.intent;
             other.tlsPort += 1;
             return inOrder({[&] { return outcomeName(j.readLaunchRecords(other)); },
                             [&] { return outcomeName(j.recordChildExit(l.childExit, other)); }});
         },
         "conflict conflict"},
    };
    EXPECT_EQ(runCases(cases), "");
}

// The same content given twice is accepted, so a caller may repeat a step when it does not know
// whether it was done. Other content for the same step is refused and does not replace what is
// recorded.
TEST(JournalSteps, RepeatsAreAcceptedAndOtherContentIsNot)
{
    using L = const SampleLaunch&;
    using P = const test::LaunchPaths&;
    const std::vector<StepCase> cases{
        {"the same prepared child twice, then another", 3,
         [](const Journal& j, L l, P) {
             // The recorded child has pid 4321.
             auto other = l.childPrepared;
             other.child.pid = 4400;
             return inOrder({[&] { return outcomeName(j.recordPreparedChild(l.childPrepared, l.intent)); },
                             [&] { return outcomeName(j.recordPreparedChild(other, l.intent)); }});
         },
         "ok conflict"},
        {"a child that died before preparing", 2,
         [](const Journal& j, L l, P) {
             // The exit may be recorded before the prepared child, but then it fixes the pid: 4400
             // no longer fits the exit of 4321, while the true child can still be recorded
             // afterwards.
             auto other = l.childPrepared;
             other.child.pid = 4400;
             return inOrder({[&] { return outcomeName(j.recordChildExit(l.childExit, l.intent)); },
                             [&] { return outcomeName(j.recordPreparedChild(other, l.intent)); },
                             [&] { return outcomeName(j.recordPreparedChild(l.childPrepared, l.intent)); }});
         },
         "ok conflict ok"},
        {"an execution gate naming another prepared child", 3,
         [](const Journal& j, L l, P) {
             auto other = l.executionGate;
             // Well-formed as a digest, so the refusal comes from the comparison and not from the
             // format.
             other.preparedDigest = std::string(64, '9');
             return outcomeName(j.recordExecutionGate(other, l.intent));
         },
         "conflict"},
        {"a child exit of another pid, then the right one twice", 3,
         [](const Journal& j, L l, P) {
             // The refused exit must leave nothing behind, or the right one after it would not be
             // accepted. The third call is the plain repeat.
             auto other = l.childExit;
             other.pid = 4400;
             return inOrder({[&] { return outcomeName(j.recordChildExit(other, l.intent)); },
                             [&] { return outcomeName(j.recordChildExit(l.childExit, l.intent)); },
                             [&] { return outcomeName(j.recordChildExit(l.childExit, l.intent)); }});
         },
         "conflict ok ok"},
        {"a child ended by a real-time signal", 2,
         [](const Journal& j, L l, P) {
             auto exit = l.childExit;
             exit.value = 64;
             // The low seven bits of a wait status hold the signal and 0x80 marks a core dump, so
             // 64 | 0x80 = 192 still means signal 64 and has to agree with `value`.
             exit.rawStatus = 64 | 0x80;
             return outcomeName(j.recordChildExit(exit, l.intent));
         },
         "ok"},
        {"a pending child exit with other bytes", 2,
         [](const Journal& j, L l, P p) {
             auto other = l.childExit;
             // The pending file says signal 15 and the call says 9. Neither may win: the pending
             // bytes are not published and not overwritten.
             other.value = other.rawStatus = 15;
             test::placeFile(p.operation + "/.child-exit.json.pending", Journal::encode(other).value());
             return outcomeName(j.recordChildExit(l.childExit, l.intent));
         },
         "held"},
        {"a record too long to write", 2,
         [](const Journal& j, L l, P p) {
             auto other = l.childPrepared;
             // The path alone is one character longer than a whole record may be. The listing
             // shows that the refusal comes before any file is made.
             other.child.executablePath = "/" + std::string(Journal::recordLimit, 'p');
             const auto result = outcomeName(j.recordPreparedChild(other, l.intent));
             return result + " [" + filesIn(p.operation) + "]";
         },
         "invalidIntent [custody.json intent.json lifetime.lock spawn-attempt.json]"},
    };
    EXPECT_EQ(runCases(cases), "");
}

// The caller's check runs once before the record is written and once after it is published. A
// failure of the first leaves no file; a failure of the second leaves the published file, but the
// caller is still told that readiness failed. Each case reads as result/number of checks, then the
// state of the file.
TEST(JournalSteps, NodeReadyIsWrittenOnlyBetweenTwoPassingChecks)
{
    using L = const SampleLaunch&;
    using P = const test::LaunchPaths&;
    // The check answers from a script, one character per call: 'y' passes, 'n' fails.
    const auto checked = [](const Journal& j, L l, const std::string& answers, const NodeReadyChange& change = {}) {
        auto ready = l.nodeReady;
        if (change)
            change(ready);
        std::size_t calls = 0;
        const auto result = j.recordNodeReady(ready, l.intent, [&]() -> Journal::Result<Done> {
            // Calls beyond the script pass, so an unexpected extra check shows up in the count and
            // not as a failure.
            const char answer = calls < answers.size() ? answers[calls] : 'y';
            ++calls;
            if (answer == 'y')
                return Done{};
            return Unexpected{Journal::Failure::unavailable};
        });
        // A count of 0, as in "conflict/0", means that the content was refused before the check
        // was asked at all.
        return outcomeName(result) + "/" + std::to_string(calls);
    };
    const auto state = [](P p) {
        // Looks at the final name only, so a pending record would read as absent.
        return std::string(test::bytesAt(p.operation + "/node-ready.json") == "-" ? "absent" : "published");
    };
    const std::vector<StepCase> cases{
        {"checks pass, then the same again", 4,
         [&](const Journal& j, L l, P p) {
             // The repeat runs both checks again although the record is already there: an existing
             // file does not stand in for a node that is ready now.
             return inOrder({[&] { return checked(j, l, "yy"); }, [&] { return checked(j, l, "yy"); },
                             [&] { return state(p); }});
         },
         "ok/2 ok/2 published"},
        {"the first check fails", 4,
         [&](const Journal& j, L l, P p) {
             return inOrder({[&] { return checked(j, l, "n"); }, [&] { return state(p); }});
         },
         "unavailable/1 absent"},
        {"the second check fails", 4,
         [&](const Journal& j, L l, P p) {
             // The script "yn" fails the check that follows publishing, which is why the file is
             // there in spite of the error.
             return inOrder({[&] { return checked(j, l, "yn"); }, [&] { return state(p); }});
         },
         "unavailable/2 published"},
        {"another node once one is recorded", 4,
         [&](const Journal& j, L l, P p) {
             // The first record stays; a node with other listeners cannot take over the same
             // launch.
             const NodeReadyChange other = [](Journal::NodeReady& r) {
                 r.ordinaryListenersDigest = std::string(64, '7');
             };
             return inOrder({[&] { return checked(j, l, "yy"); }, [&] { return checked(j, l, "yy", other); },
                             [&] { return state(p); }});
         },
         "ok/2 conflict/0 published"},
        {"a node that is not the prepared child", 4,
         [&](const Journal& j, L l, P p) {
             // Pid 4321 is unchanged but the start time is one second later, as with a reused pid,
             // so this is another process than the prepared child.
             const NodeReadyChange other = [](Journal::NodeReady& r) { r.node.startSeconds += 1; };
             return inOrder({[&] { return checked(j, l, "yy", other); }, [&] { return state(p); }});
         },
         "conflict/0 absent"},
    };
    EXPECT_EQ(runCases(cases), "");
}

// A read publishes the pending records it finds, with node ready as the exception: that one is
// returned but stays pending. The folder listing at the end tells the two apart.
TEST(JournalSteps, ReadingTheRecordsFinishesPendingStepsButNodeReady)
{
    JournalFixture fixture;
    auto launch = test::sampleLaunch(fixture.user());
    const auto paths = test::launchPaths(fixture.home(), launch.intent);
    const auto out = fixture.run([&] {
        const Journal journal(fixture.state());
        (void)journal.prepare();
        // Stops at the prepared child, so the gate and readiness can be placed by hand as an
        // interrupted write would leave them.
        std::string report = runLaunch(journal, launch, paths, 3) + "\n";
        // The sample's made-up custody does no harm here: gate and readiness name the intent, the
        // prepared child and the gate by digest, not the custody.
        const std::string gate = Journal::encode(launch.executionGate).value();
        const std::string ready = Journal::encode(launch.nodeReady).value();
        test::placeFile(paths.operation + "/.execution-gate.json.pending", gate);
        // The gate is not published yet, so readiness cannot build on it.
        report += "ready first: " + outcomeName(journal.recordNodeReady(launch.nodeReady, launch.intent, {})) + "\n";
        const auto read = journal.readLaunchRecords(launch.intent);
        // Comparing the content shows that the read returned the gate itself and did not merely
        // succeed.
        const bool withGate = read && read->gate == launch.executionGate;
        report += "read: " + outcomeName(read) + (withGate ? " with gate" : "") + "\n";
        test::placeFile(paths.operation + "/.node-ready.json.pending", ready);
        const auto again = journal.readLaunchRecords(launch.intent);
        // The record comes back although its file keeps the pending name. A read has no check to
        // run, and node ready is published only after one has passed.
        const bool withReady = again && again->ready == launch.nodeReady;
        report += "again: " + outcomeName(again) + (withReady ? " with ready" : "") + "\n";
        return report + filesIn(paths.operation);
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "ok\n"
              "ready first: held\n"
              "read: ok with gate\n"
              "again: ok with ready\n"
              ".node-ready.json.pending child-prepared.json custody.json execution-gate.json intent.json lifetime.lock "
              "spawn-attempt.json");
}

} // namespace journal_steps_test
} // namespace pelorin
