// Preparing and cancelling a transfer against the fake user manager and the real journals: the
// intent it records, the service switched off and put back as it was, what a repeated call does,
// every refusal that records nothing, authorization lost at each question, and a second process
// that meets the held admission lock.

#include "TransferOwnerWorld.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/agent/CompanionTransferOperations.h"
#include "companion/agent/LocalGatewayLifecycleAdmission.h"
#include "companion/protocol/CompanionTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_prepare_test {

using test::TransferJournal;
using test::TransferOwner;
using test::TransferOwnerWorld;
using Intent = TransferJournal::Intent;
using Step = TransferJournal::Step;
using Testing = LocalGatewayColdTransferOwnerTesting;

// These three identifiers have names in the map below, so expected strings read "transfer=T",
// "transfer=U" and "restore=R" instead of full UUIDs. A new identifier that shows up in an
// expected string needs an entry in that map too.
const Uuid transferID = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
const Uuid otherTransfer = *Uuid::parse("D4B2A1F3-6C8E-4F7A-9B2D-3E4F5A6B7C8D");
const Uuid restoreID = *Uuid::parse("1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6");
const std::map<Uuid, std::string> names{{transferID, "T"}, {otherTransfer, "U"}, {restoreID, "R"}};

// The trust callback for calls where authorization is not the subject: it answers yes however
// often it is asked.
const auto always = [] { return true; };

// Flattens a status or a failure to one line, so that a single string comparison covers the phase,
// each printed field and the reason together. A field that appears or vanishes unexpectedly
// therefore fails the test as well.
std::string text(const TransferOwner::Result<TransferOwner::Status>& result) { return test::resultText(result, names); }

// For arranging a state: a journal call that fails here throws with the step's name and the
// failure, so a test never goes on from a state it did not reach.
template <class T>
void must(const TransferJournal::Result<T>& result, const std::string& what)
{
    if (!result)
        throw std::runtime_error(what + ": " + std::string(failureName(result.error())));
}

// The journal as the owner left it: the live operation and its receipts, the latest one.
std::string journalText(const TransferOwnerWorld& world)
{
    // A separate journal object over the same state directory, so the text shows what was stored
    // and not what the owner holds in memory.
    const TransferJournal journal(world.fixture.state());
    const auto state = journal.inspect();
    if (!state)
        return "unreadable " + std::string(failureName(state.error()));
    // The state's own name comes first. "missing" is what a refusal leaves when nothing was ever
    // set up, while "pristine" is what remains once a cancelled operation has been archived.
    std::string out(rawValue(state->which));
    if (state->inspection) {
        out += " " + test::idName(state->inspection->intent.operationID, names) + ":";
        // Receipts follow the colon in the container's order. "active T:" with nothing after it
        // means the intent was admitted but no step recorded yet; "active T: disabled prepared" is
        // a complete prepare.
        for (const auto& [step, receipt] : state->inspection->receipts)
            out += " " + std::string(rawValue(step));
        if (!state->inspection->pending.empty())
            out += " (pending)";
    }
    // The latest archived operation is read apart from the live one. The outer check is for a
    // failed read and the inner one for no entry; in both cases the text simply ends without a
    // "latest" part.
    const auto latest = journal.latest();
    if (latest && *latest)
        out += ", latest " + test::idName((*latest)->operationID, names) + ((*latest)->finished ? " finished" : " unfinished");
    return out;
}

// An empty list gives an empty string, so an expected "" for the verbs means that systemctl was
// not run at all.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// The intent a prepare in `world` records.
Intent expectedIntent(const TransferOwnerWorld& world, bool originallyDisabled,
                      const std::optional<Uuid>& retained = std::nullopt)
{
    // Built field by field from the world and not from the journal, so comparing it with the
    // stored intent checks the complete record. It is for the transfer T, with the plist
    // fingerprint and boot of the moment of the call, so take it before anything changes them.
    Intent intent;
    intent.kind = TransferJournal::Kind::transfer;
    intent.operationID = transferID;
    intent.bootID = world.boot;
    intent.userID = world.fixture.user();
    intent.auditSessionID = test::ownerSession;
    intent.helper = world.process();
    intent.expected = test::currentSelection();
    intent.plist = world.fingerprint();
    intent.originallyDisabled = originallyDisabled;
    intent.retainedGeneration = retained;
    return intent;
}

// Admits, records and archives an operation directly, for the states a test starts from.
void ended(const TransferOwnerWorld& world, const Intent& intent, bool cancelled)
{
    // The journal calls have to come in this order: storage prepared, intent admitted, one receipt
    // for each step, then the archive. Any of them failing throws through must().
    const TransferJournal journal(world.fixture.state());
    must(journal.prepare(), "prepare");
    must(journal.admit(intent), "admit");
    for (const Step step : test::stepsOf(intent, cancelled))
        must(journal.record(test::receiptFor(intent, step), intent), "record");
    // The second argument says whether the operation finished, hence the negation: a cancelled one
    // is archived with false and later reads "latest T unfinished".
    must(journal.archive(intent, !cancelled), "archive");
}

TEST(TransferOwnerPrepare, PreparesOnceThenCancelPutsTheServiceBackAsItWas)
{
    // Both starting states are needed: cancel has to restore what was there before, and with an
    // enabled service alone a cancel that simply enables everything would pass.
    for (const bool originallyDisabled : {false, true}) {
        SCOPED_TRACE(originallyDisabled ? "originally disabled" : "originally enabled");
        TransferOwnerWorld world;
        world.running(!originallyDisabled);
        // Taken before the prepare, while the world is still as the owner will find it.
        const Intent intent = expectedIntent(world, originallyDisabled);
        const std::string flag = originallyDisabled ? "true" : "false";
        const std::string waiting =
            "waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=" + flag + " sameBoot=true selection=current";

        auto out = world.run([&](TransferOwner& owner) {
            const std::string status = text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
            const auto state = TransferJournal(world.fixture.state()).inspect();
            // A mismatch adds words to the output instead of asserting here, so the expected
            // string below, which lacks them, fails with the status and the journal text in view.
            const bool sameIntent = state && state->inspection && state->inspection->intent == intent;
            return status + (sameIntent ? "" : " (another intent)") + " | " + journalText(world);
        });
        // Both receipts are present and there is no "latest" part, since nothing has been archived
        // yet.
        EXPECT_EQ(out.output, waiting + " | active T: disabled prepared");
        // The one disable runs even when the service was off already, and must report it off.
        EXPECT_EQ(joined(world.verbs()), "is-enabled disable is-enabled is-enabled show");
        EXPECT_EQ(world.unitFileState(), "disabled");

        // The same request again only reads the override and reports.
        out = world.run([&](TransferOwner& owner) {
            return text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
        });
        EXPECT_EQ(out.output, waiting);
        // verbs() hands over the calls made since it was last asked, so the disable of the first
        // prepare is not in this list. Its absence shows that the repeated request did not switch
        // anything again.
        EXPECT_EQ(joined(world.verbs()), "is-enabled is-enabled show");

        out = world.run([&](TransferOwner& owner) {
            std::string said = text(owner.cancel(transferID, always));
            said += " | " + journalText(world);
            const auto archived = TransferJournal(world.fixture.state()).archived(transferID);
            // The receipt is looked up with contains() before at(), which would throw on a missing
            // step. The override state stored with it records how the service was left: "disabled"
            // if it was off at the start, otherwise "enabled".
            if (archived && *archived && (*archived)->receipts.contains(Step::cancelled))
                said += " | cancelled with "
                    + std::string(wireName(*(*archived)->receipts.at(Step::cancelled).overrideState));
            return said;
        });
        // The expected status after cancelling names T as cancelled and no longer carries
        // originallyDisabled or sameBoot, which belong to a live operation. The fixed state equals
        // the one the loop started with.
        const std::string none = "none cancelled=T fixed=" + std::string(originallyDisabled ? "disabled" : "enabled")
                                 + " loaded=true selection=current";
        EXPECT_EQ(out.output, none + " | pristine, latest T unfinished | cancelled with "
                                  + (originallyDisabled ? "disabled" : "enabled"));
        // A service that was off before stays off, and systemctl is not asked to change it.
        EXPECT_EQ(joined(world.verbs()), originallyDisabled ? "is-enabled show" : "enable is-enabled is-enabled show");
        EXPECT_EQ(world.unitFileState(), originallyDisabled ? "disabled" : "enabled");

        // Both again: the status, and nothing run but the reading.
        out = world.run([&](TransferOwner& owner) {
            std::string said = text(owner.cancel(transferID, always));
            // Preparing the cancelled identifier again does not revive it: the call returns the
            // same "none cancelled=T" status as the cancel. A new attempt needs a new identifier.
            return said + " | " + text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
        });
        EXPECT_EQ(out.output, none + " | " + none);
        // One "is-enabled show" pair for each of the two calls, with neither enable nor disable
        // among them.
        EXPECT_EQ(joined(world.verbs()), "is-enabled show is-enabled show");
    }
}

TEST(TransferOwnerPrepare, RefusalsRecordNothing)
{
    using Setup = std::function<void(TransferOwnerWorld&)>;
    // The table gives the first seven or so values by position: name, setup, transfer, expected
    // selection, retained generation, authorization, result, and then the verbs. An empty {} in
    // the fifth place means that no generation is retained.
    struct Case {
        const char* name;
        Setup setup;
        Uuid transfer = transferID;
        CompanionLaunchSelection expected = test::currentSelection();
        std::optional<Uuid> retained;
        bool authorized = true;
        std::string expectedResult;
        std::string expectedVerbs;
    };
    const Setup asIs = [](TransferOwnerWorld&) {};
    // The inspection is captured by value because the returned setup runs later, in the loop, long
    // after this call has ended.
    const auto launch = [](LocalGatewayLaunchJournal::Inspection inspection) {
        return Setup([inspection](TransferOwnerWorld& w) { w.launch = inspection; });
    };
    // Archives a restore as finished. With false, its journal entry exists but no generation
    // folder does, which lets the table tell a known identifier apart from a generation that is
    // really there.
    const auto restoreEnded = [](bool keepGeneration) {
        return Setup([keepGeneration](TransferOwnerWorld& w) {
            w.fixture.run([&] {
                Intent restore = test::restoreIntent(w.fixture.user());
                ended(w, restore, false);
                if (keepGeneration) {
                    const std::string folder = w.journalRoot() + "/generations/" + restore.operationID.upperText();
                    std::filesystem::create_directories(folder);
                    ::chmod((w.journalRoot() + "/generations").c_str(), 0700);
                    ::chmod(folder.c_str(), 0700);
                    test::makeFile(folder + "/manifest.json");
                }
                return std::string();
            });
        });
    };
    const std::string enabled = " fixed=enabled loaded=true";
    // The expected verbs show how far each request got. With "" the refusal came before systemctl
    // was asked anything. "is-enabled show" or "is-enabled is-enabled show" means that the state
    // was read for the answer, but in no case does a disable appear.
    const Case cases[] = {
        {"not authorized", asIs, transferID, test::currentSelection(), {}, false, "error untrusted", ""},
        {"the zero transfer", asIs, TransferOwner::zero, test::currentSelection(), {}, true, "error changed", ""},
        {"a retained generation that is the transfer", asIs, transferID, test::currentSelection(), transferID, true,
         "error changed", ""},
        {"the agent's own identity unreadable", [](TransferOwnerWorld& w) { w.bootReadable = false; }, transferID,
         test::currentSelection(), {}, true, "error untrusted", ""},
        {"another selection than the package's", asIs, transferID, test::otherSelection(), {}, true, "error changed", ""},
        {"the package not verified",
         [](TransferOwnerWorld& w) { w.selectionFailure = LocalGatewayPackageSelection::Failure::untrustedCode; },
         transferID, test::currentSelection(), {}, true, "error package untrustedCode", ""},
        {"a native launch recorded",
         launch(LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::OriginalInspection{}}), transferID,
         test::currentSelection(), {}, true, "blocked" + enabled + " reason=nativeOriginalHeld",
         "is-enabled show"},
        {"a native launch being retired",
         launch(LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::RetiringInspection{}}), transferID,
         test::currentSelection(), {}, true, "blocked" + enabled + " reason=nativeOriginalHeld",
         "is-enabled show"},
        {"the launch journal unreadable",
         [](TransferOwnerWorld& w) { w.launchFailure = LocalGatewayJournalFailure::unsafeStorage; }, transferID,
         test::currentSelection(), {}, true, "error journal unsafeStorage", ""},
        {"no unit file", [](TransferOwnerWorld& w) { ::unlink(w.unitFile().c_str()); }, transferID,
         test::currentSelection(), {}, true, "blocked fixed=absent reason=plistUnreadable", ""},
        {"a unit file that is a link",
         [](TransferOwnerWorld& w) {
             // The link leads to the intact unit file under another name, so its contents could
             // still be read through it. The refusal is about the link itself, and the state is
             // "unknown" here, not "absent" as it is with no file.
             std::filesystem::rename(w.unitFile(), w.unitFolder() + "/real.service");
             ::symlink("real.service", w.unitFile().c_str());
         },
         transferID, test::currentSelection(), {}, true, "blocked fixed=unknown reason=plistUnreadable",
         ""},
        {"the unit masked", [](TransferOwnerWorld& w) { w.unit("masked", "inactive"); }, transferID,
         test::currentSelection(), {}, true,
         "blocked fixed=unknown loaded=false reason=overrideUnknown", "is-enabled is-enabled show"},
        {"the user manager out of reach",
         [](TransferOwnerWorld& w) {
             // With the bus down the verbs are still tried, but the status has no "loaded" field
             // at all. The masked unit above differs: there the answer is "loaded=false".
             auto state = w.fake.read();
             state["bus"] = false;
             w.fake.write(state);
         },
         transferID, test::currentSelection(), {}, true, "blocked fixed=unknown reason=overrideUnknown",
         "is-enabled is-enabled show"},
        {"a retained generation the journal never saw", asIs, transferID, test::currentSelection(), otherTransfer, true,
         "error changed", ""},
        {"a retained generation that is a transfer",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 Intent other = test::transferIntent(w.fixture.user());
                 other.operationID = otherTransfer;
                 // Cancelled, not finished, so that this transfer does not itself hold the state
                 // directory. What remains to refuse is the retained identifier: the journal knows
                 // it, but as a transfer and not as a restore.
                 ended(w, other, true);
                 return std::string();
             });
         },
         transferID, test::currentSelection(), otherTransfer, true, "error changed", ""},
        {"a retained restore whose generation is gone", restoreEnded(false), transferID, test::currentSelection(),
         restoreID, true, "error changed", ""},
        {"after a finished transfer",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 Intent other = test::transferIntent(w.fixture.user());
                 other.operationID = otherTransfer;
                 // The same arrangement as the cancelled transfer above but for the last argument:
                 // a finished transfer makes the next prepare answer "held", where a cancelled one
                 // leaves the way open.
                 ended(w, other, false);
                 return std::string();
             });
         },
         transferID, test::currentSelection(), {}, true, "error held", ""},
        {"while a restore is under way",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 const Intent restore = test::restoreIntent(w.fixture.user());
                 const TransferJournal journal(w.fixture.state());
                 must(journal.prepare(), "prepare");
                 // Admitted and neither recorded nor archived, so the restore stays the live
                 // operation when the prepare arrives.
                 must(journal.admit(restore), "admit");
                 return std::string();
             });
         },
         transferID, test::currentSelection(), {}, true, "error held", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOwnerWorld world;
        c.setup(world);
        (void)world.verbs();
        // Read after the setup, since some cases change the unit file themselves; the comparison
        // at the end is with this state. The verbs were emptied just before for the same reason.
        const std::string unit = world.unitFileState();
        const auto out = world.run([&](TransferOwner& owner) {
            // The folder may not exist yet, and an absent one counts as an empty list. A refusal
            // that leaves it absent thus compares equal, and entries created by the call show up
            // as a change.
            const auto before = std::filesystem::exists(world.stateDirectory() + "/companion/transfer")
                ? test::listTree(world.stateDirectory() + "/companion/transfer")
                : std::vector<std::string>{};
            const std::string said =
                text(owner.prepare(c.transfer, c.expected, c.retained, [&] { return c.authorized; }));
            const auto after = std::filesystem::exists(world.stateDirectory() + "/companion/transfer")
                ? test::listTree(world.stateDirectory() + "/companion/transfer")
                : std::vector<std::string>{};
            return said + (after == before ? "" : " (the journal changed)");
        });
        EXPECT_EQ(out.output, c.expectedResult);
        EXPECT_EQ(joined(world.verbs()), c.expectedVerbs);
        EXPECT_EQ(world.unitFileState(), unit);
    }
}

// After a restore the state directory is the fixed service's again, and its kept native generation
// may come back with the next transfer.
TEST(TransferOwnerPrepare, AfterARestoreANewTransferMayNameItsGeneration)
{
    TransferOwnerWorld world;
    const auto out = world.run([&](TransferOwner& owner) {
        Intent transfer = test::transferIntent(world.fixture.user());
        transfer.operationID = otherTransfer;
        Intent restore = test::restoreIntent(world.fixture.user());
        // Ties the restore to the transfer it undoes. The transfer is archived first and the
        // restore second, so the restore is the latest entry when the owner looks.
        restore.originalTransferID = otherTransfer;
        ended(world, transfer, false);
        ended(world, restore, false);
        // The kept generation lives in a folder named after the restore's identifier in upper
        // case, and that same identifier is what the prepare below passes as retained.
        const std::string folder = world.journalRoot() + "/generations/" + restore.operationID.upperText();
        // create_directories leaves the modes to the umask, so both levels are set to 0700
        // explicitly afterwards.
        std::filesystem::create_directories(folder);
        ::chmod((world.journalRoot() + "/generations").c_str(), 0700);
        ::chmod(folder.c_str(), 0700);
        test::makeFile(folder + "/manifest.json");
        // Inspected before the prepare, so the output shows both sides: first "restored" with R
        // offered as retained, then the new transfer waiting with R carried along.
        std::string said = text(owner.inspect()) + " | ";
        said += text(owner.prepare(transferID, test::currentSelection(), restoreID, always));
        const auto state = TransferJournal(world.fixture.state()).inspect();
        // The status already prints retained=R; this checks that the stored intent has it too. An
        // empty optional compares unequal to the identifier, so a lost value drops the last words.
        if (state && state->inspection && state->inspection->intent.retainedGeneration == restoreID)
            said += " | retains R";
        return said;
    });
    EXPECT_EQ(out.output,
              "restored transfer=U restore=R fixed=enabled loaded=true originallyDisabled=false retained=R "
              "selection=current | waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=false "
              "sameBoot=true retained=R selection=current | retains R");
}

TEST(TransferOwnerPrepare, ASecondRequestWithOtherArgumentsIsChanged)
{
    TransferOwnerWorld world;
    const auto out = world.run([&](TransferOwner& owner) {
        std::string said = text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
        // The package changed meanwhile, or the desk asks for something else.
        world.selection = test::otherSelection();
        // The package now has the selection that is asked for, so the request agrees with the
        // package and differs from the recorded intent alone. Without the change above, the
        // refusal of a selection other than the package's would give the same "error changed" and
        // hide the difference.
        said += " | " + text(owner.prepare(transferID, test::otherSelection(), std::nullopt, always));
        world.selection = test::currentSelection();
        // With the selection put back, the retained generation is the one argument that differs
        // from the recorded request.
        said += " | " + text(owner.prepare(transferID, test::currentSelection(), restoreID, always));
        // Another identifier is not a changed request but a second transfer, so the answer is
        // "held" and not "changed".
        said += " | " + text(owner.prepare(otherTransfer, test::currentSelection(), std::nullopt, always));
        return said + " | " + journalText(world);
    });
    EXPECT_EQ(out.output, "waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=false "
                          "sameBoot=true selection=current | error changed | error changed | error held | "
                          "active T: disabled prepared");
}

// Each question of the caller's trust comes before an irreversible step; the next call with
// trust goes on from what was recorded.
TEST(TransferOwnerPrepare, AuthorizationLostAtEachQuestionStopsBeforeTheNextStep)
{
    struct Case {
        int lostAt;
        std::string journal;
        std::string unit;
        std::string resumedVerbs;
    };
    // The first two losses come before the journal exists, the third after the intent is admitted,
    // the fourth after the disable is recorded. Resuming shortens accordingly: after the third
    // loss the initial is-enabled is gone, because the intent already holds originallyDisabled,
    // and after the fourth no disable is run again.
    const Case cases[] = {
        {1, "missing", "enabled", "is-enabled disable is-enabled is-enabled show"},
        {2, "missing", "enabled", "is-enabled disable is-enabled is-enabled show"},
        {3, "active T:", "enabled", "disable is-enabled is-enabled show"},
        {4, "active T: disabled", "disabled", "is-enabled is-enabled show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lostAt);
        TransferOwnerWorld world;
        auto out = world.run([&](TransferOwner& owner) {
            int asked = 0;
            const std::string said =
                text(owner.prepare(transferID, test::currentSelection(), std::nullopt, [&] { return ++asked < c.lostAt; }));
            return said + " | " + journalText(world);
        });
        EXPECT_EQ(out.output, "error untrusted | " + c.journal);
        EXPECT_EQ(world.unitFileState(), c.unit);
        (void)world.verbs();
        // Trust is back and the state directory is the same one, so this call has to continue from
        // what the journal holds. Each case must end in the same complete prepare.
        out = world.run([&](TransferOwner& owner) {
            const std::string said = text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
            return said + " | " + journalText(world);
        });
        EXPECT_EQ(out.output, "waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=false "
                              "sameBoot=true selection=current | active T: disabled prepared");
        EXPECT_EQ(joined(world.verbs()), c.resumedVerbs);
    }
}

TEST(TransferOwnerPrepare, ASwitchThatFailsIsReportedAndTriedAgainByTheNextCall)
{
    struct Case {
        const char* name;
        const char* verb;
        nlohmann::json failure;
    };
    // "Accepted but not done" exits with status 0 while the service stays as it was. Its expected
    // result is the same as for an outright refusal, so success has to be judged by reading the
    // state back, not by the exit status. "times" 1 lets the next attempt through.
    const Case cases[] = {
        {"refused", "disable", {{"status", 1}, {"output", "Failed to disable unit: Access denied\n"}, {"times", 1}}},
        {"accepted but not done", "disable", {{"status", 0}, {"times", 1}}},
        {"refused", "enable", {{"status", 1}, {"output", "Failed to enable unit: Access denied\n"}, {"times", 1}}},
        {"accepted but not done", "enable", {{"status", 0}, {"times", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.name);
        TransferOwnerWorld world;
        const bool disabling = std::string(c.verb) == "disable";
        // A cancel needs a prepared transfer, so the enable cases prepare first, before the
        // failure is put in place.
        if (!disabling)
            world.run([&](TransferOwner& owner) {
                return text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
            });
        auto state = world.fake.read();
        // The nested braces make a JSON object keyed by the verb, for example {"disable":
        // {"status": 0, "times": 1}}. The rest of the fake's state is read and written back
        // unchanged.
        state["failures"] = {{c.verb, c.failure}};
        world.fake.write(state);
        // The identical request is made twice, so the second call has nothing but the journal and
        // the service's state to tell it where to go on.
        const auto step = [&](TransferOwner& owner) {
            return disabling ? owner.prepare(transferID, test::currentSelection(), std::nullopt, always)
                             : owner.cancel(transferID, always);
        };
        const auto out = world.run([&](TransferOwner& owner) {
            std::string said = text(step(owner));
            said += " | " + journalText(world);
            said += " || " + text(step(owner));
            return said + " | " + journalText(world);
        });
        // The text before "||" is the failed attempt, the text after it the retry. A failed
        // disable leaves the intent without receipts; a failed enable leaves the prepared transfer
        // live and not archived. Either way the operation stays in the journal for the next call
        // to complete.
        if (disabling)
            EXPECT_EQ(out.output,
                      "blocked transfer=T fixed=enabled loaded=true originallyDisabled=false sameBoot=true "
                      "selection=current reason=disableFailed | active T: || waitingForRestart transfer=T "
                      "fixed=disabled loaded=true originallyDisabled=false sameBoot=true selection=current | "
                      "active T: disabled prepared");
        else
            EXPECT_EQ(out.output,
                      "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=true "
                      "selection=current reason=enableFailed | active T: disabled prepared || none cancelled=T "
                      "fixed=enabled loaded=true selection=current | pristine, latest T unfinished");
    }
}

TEST(TransferOwnerCancel, OnlyAPreparedTransferOfThisBootIsCancelled)
{
    struct Case {
        const char* name;
        std::function<void(TransferOwnerWorld&)> arrange;
        Uuid cancelled;
        std::string expected;
    };
    const auto prepared = [](TransferOwnerWorld& w) {
        w.run([](TransferOwner& owner) {
            return text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
        });
    };
    // "held" answers a cancel that names no cancellable operation, whether the journal is empty,
    // the identifier is another's, or the operation is a restore. The last case differs: T was
    // cancelled once but is no longer the latest entry, so the answer is "changed" and not the
    // repeated status it would get as the latest.
    const Case cases[] = {
        {"an identifier the journal never saw", [](TransferOwnerWorld&) {}, transferID, "error held"},
        {"another transfer than the prepared one", prepared, otherTransfer, "error held"},
        {"prepared, then the computer restarted",
         [prepared](TransferOwnerWorld& w) {
             prepared(w);
             // The prepare was recorded under the earlier boot, and after the restart the cancel
             // is refused. The service therefore stays disabled, as the unit state compared below
             // shows.
             w.reboot();
         },
         transferID, "error held"},
        {"a finished transfer",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 ended(w, test::transferIntent(w.fixture.user()), false);
                 return std::string();
             });
         },
         transferID, "error held"},
        {"a restore",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 const TransferJournal journal(w.fixture.state());
                 must(journal.prepare(), "prepare");
                 must(journal.admit(test::restoreIntent(w.fixture.user())), "admit");
                 return std::string();
             });
         },
         restoreID, "error held"},
        {"a cancelled transfer that another followed",
         [](TransferOwnerWorld& w) {
             w.fixture.run([&] {
                 ended(w, test::transferIntent(w.fixture.user()), true);
                 Intent other = test::transferIntent(w.fixture.user());
                 other.operationID = otherTransfer;
                 ended(w, other, true);
                 return std::string();
             });
         },
         transferID, "error changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOwnerWorld world;
        c.arrange(world);
        // Taken after the arrangement: where a transfer was prepared this is already "disabled",
        // and a refused cancel must not enable it.
        const std::string unit = world.unitFileState();
        const auto out = world.run([&](TransferOwner& owner) {
            const std::string before = journalText(world);
            const std::string said = text(owner.cancel(c.cancelled, always));
            return said + (journalText(world) == before ? "" : " (the journal changed)");
        });
        EXPECT_EQ(out.output, c.expected);
        EXPECT_EQ(world.unitFileState(), unit);
    }
}

// Another agent of the same user holds the lifecycle admission lock: the prepare does not wait.
TEST(TransferOwnerPrepare, ASecondProcessMeetsTheHeldAdmissionLockAtOnce)
{
    TransferOwnerWorld world;
    const auto out = world.run([&](TransferOwner& owner) {
        // One pipe in each direction: over "ready" the child reports that it has the lock, over
        // "release" the parent lets it go.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return std::string("no pipes");
        // A real second process holds the lock. The child closes its copy of release's write end,
        // or its own read would never see end of file, and it leaves through _exit so that it does
        // not run the test program's exit handlers.
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The lock is held for as long as the callback runs. It writes its byte from inside,
            // once the lock is taken, then blocks in read until the parent closes the other end.
            const auto held = LocalGatewayLifecycleAdmission(world.fixture.state()).exclusive([&] {
                char byte = 1;
                (void)::write(ready[1], &byte, 1);
                (void)::read(release[0], &byte, 1);
                return LocalGatewayLifecycleAdmission::Result<LocalGatewayLifecycleAdmission::Done>(
                    LocalGatewayLifecycleAdmission::Done{});
            });
            ::_exit(held ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char byte = 0;
        // Waiting for the byte rules out a race in which the prepare runs before the child has the
        // lock. The parent closed its own write end first, so a child that exits early gives end
        // of file here and not an endless wait.
        if (::read(ready[0], &byte, 1) != 1)
            return std::string("the holder did not take the lock");
        const auto started = std::chrono::steady_clock::now();
        std::string said = text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
        // Measured before the release pipe is closed, so the child still holds the lock during the
        // entire call and a prepare that waited for it could not have returned.
        const auto took = std::chrono::steady_clock::now() - started;
        ::close(release[1]);
        // Closing the pipe ends the child's read, and waiting for its exit makes sure that the
        // lock is gone before the second prepare, which is expected to succeed.
        int status = 0;
        ::waitpid(holder, &status, 0);
        said += took < std::chrono::seconds(2) ? " at once" : " after waiting";
        said += " | " + journalText(world);
        return said + " | " + text(owner.prepare(transferID, test::currentSelection(), std::nullopt, always));
    });
    EXPECT_EQ(out.output, "error admission busy at once | missing | waitingForRestart transfer=T fixed=disabled "
                          "loaded=true originallyDisabled=false sameBoot=true selection=current");
    EXPECT_EQ(world.unitFileState(), "disabled");
}

// The desk's side: each step through a connection to the one owner, its reply read as the desk
// reads it, checked status and all.
TEST(TransferOwnerPrepare, TheDeskDrivesPrepareAndCancelThroughAConnection)
{
    struct Peer final : CompanionPeerLink {
        bool acceptsPeer() override { return true; }
    };
    TransferOwnerWorld world;
    const auto out = world.run([&](TransferOwner&) {
        // The connection gets its own shared owner over the same state and dependencies, so the
        // one that run() passes in is left unnamed.
        auto owner = std::make_shared<TransferOwner>(world.fixture.state(), world.dependencies());
        auto peer = std::make_shared<Peer>();
        // The task runner calls each task directly instead of queueing it, which keeps the work in
        // the order of the calls below.
        const auto connection = CompanionConnection::make(
            peer, CompanionConnection::Context{world.fixture.state(), {}, [](std::function<void()> task) { task(); }, {},
                                               CompanionTransferOperations::bound(owner)});
        std::string said;
        // Replies are decoded from their wire form and appended in order of arrival. A refusal
        // appears under its wire name, so the owner's "changed" reads "localStateChanged" here.
        const auto read = [&](const std::string& reply) {
            const auto status = CompanionTransferReply::decode(reply);
            said += (said.empty() ? "" : " | ")
                + (status ? std::string(wireName(status->phase))
                                + (status->cancelledTransferID == transferID ? " cancelled T" : "")
                          : "error " + std::string(wireName(status.error())));
        };
        const auto step = [&](CompanionTransferAction action, CompanionLaunchSelection expected) {
            CompanionTransferRequest request;
            request.action = action;
            request.transferID = transferID;
            // The expected selection goes into a prepare request alone; the empty one passed for
            // the cancel is never sent.
            if (action == CompanionTransferAction::prepare)
                request.expected = expected;
            connection->performGatewayTransfer(request.write().value(), read);
        };
        step(CompanionTransferAction::prepare, test::currentSelection());
        connection->inspectGatewayTransfer(read);
        step(CompanionTransferAction::prepare, test::otherSelection());
        step(CompanionTransferAction::cancel, {});
        connection->inspectGatewayTransfer(read);
        return said;
    });
    // Five replies for five calls: the refused prepare in the middle leaves the waiting transfer
    // untouched, so the cancel after it still succeeds and the last inspection repeats its result.
    EXPECT_EQ(out.output, "waitingForRestart | waitingForRestart | error localStateChanged | none cancelled T | none cancelled T");
    EXPECT_EQ(world.unitFileState(), "enabled");
}

} // namespace transfer_prepare_test
} // namespace pelorin
