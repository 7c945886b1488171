// The transfer status as a table over what the journal holds, what the user manager and the unit
// file show, the boot, and the launch journal: every phase and every reason the inspection
// computes, and that every status it gives is one the desk accepts.

#include "TransferOwnerWorld.h"

#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin {

namespace transfer_status_test {

using test::TransferJournal;
using test::TransferOwner;
using test::TransferOwnerWorld;
using Intent = TransferJournal::Intent;
using Step = TransferJournal::Step;
using Reason = CompanionTransferBlockedReason;
using Testing = LocalGatewayColdTransferOwnerTesting;

// Turns a refused arranging step into an exception that names it, so a case cannot go on to
// inspect a half-built tree.
template <class T>
void must(const TransferJournal::Result<T>& result, const std::string& what)
{
    if (!result)
        throw std::runtime_error(what + ": " + std::string(failureName(result.error())));
}

// A journal for arranging the tree, whose checkpoint may refuse one named step.
TransferJournal arranging(const TransferOwnerWorld& world, std::optional<std::string> refuseAt = std::nullopt)
{
    // Flushes report success without reaching the disk; the tree is read back in the same run,
    // which does not depend on them.
    return TransferJournal(
        world.fixture.state(),
        [refuseAt](const TransferJournal::Checkpoint& c) -> TransferJournal::Result<TransferJournal::Done> {
            // The checkpoint is matched by its whole text, such as
            // "temporaryWritten(prepared.json)". An empty optional never equals a string, so
            // without refuseAt each checkpoint passes.
            if (refuseAt == c.text())
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            return TransferJournal::Done{};
        },
        [](int) { return 0; });
}

// Leaves the operation live: admitted, with one receipt for each step in the order given. An empty
// list leaves an intent with no receipts at all.
void admit(const TransferJournal& journal, const Intent& intent, const std::vector<Step>& steps = {})
{
    // Runs for each operation, so it also meets a tree in which earlier operations have been
    // archived.
    must(journal.prepare(), "prepare");
    must(journal.admit(intent), "admit");
    for (const Step step : steps)
        must(journal.record(test::receiptFor(intent, step), intent), "record " + std::string(rawValue(step)));
}

// The whole operation, archived.
void ended(const TransferJournal& journal, const Intent& intent, bool cancelled = false)
{
    // The same flag picks the steps and, inverted, the outcome passed to archive, so a cancelled
    // operation never gets the receipts of a finished one.
    admit(journal, intent, test::stepsOf(intent, cancelled));
    must(journal.archive(intent, !cancelled), "archive");
}

// The state directory kept as generation `id`, as the finish would have kept it.
void keep(const TransferOwnerWorld& world, const Uuid& id)
{
    // The result of making this folder is ignored because a second kept generation finds it
    // already there. If it really cannot be made, the checked mkdir below fails as well.
    const std::string generations = world.journalRoot() + "/generations";
    ::mkdir(generations.c_str(), 0700);
    const std::string folder = generations + "/" + id.upperText();
    // The generation's folder must be new, so keeping the same id twice in one world throws.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + folder);
    const UniqueFd into(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The capture writes through an open directory descriptor, which is why the folder is made and
    // opened first. Unlike the arranging journal, this storage does a real fsync.
    const auto captured = LocalGatewayColdStorage{world.fixture.state(), [](int fd) { return ::fsync(fd); }}.capture(
        id, into.get());
    if (!captured)
        throw std::runtime_error("cannot capture: " + std::string(failureName(captured.error())));
}

// The two operations of a case. The restore's intent also names the transfer it belongs to, which
// is why rows that admit just the restore still expect transfer=T.
struct Intents {
    Intent transfer;
    Intent restore;
};

class TransferOwnerStatus : public ::testing::Test {
protected:
    // The state directory's identity files, as the fixed service left them.
    static void identityFiles(const TransferOwnerWorld& world)
    {
        test::makeFolder(world.stateDirectory() + "/session-runtime");
        test::makeFolder(world.stateDirectory() + "/local-tls");
        test::makeFile(world.stateDirectory() + "/token", 0600, std::string(64, '7') + "\n");
        // The same text as the first value in currentSelection(), so the directory and the
        // selection agree on it.
        test::makeFile(world.stateDirectory() + "/session-runtime/host-id", 0600,
                       "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b\n");
        // Comes after the last file is made, as in the world's constructor, because the owner runs
        // as the fixture's user and not as the process that made them.
        world.fixture.giveBack();
    }

    static Intents intents(const TransferOwnerWorld& world)
    {
        // Observed in a child run of its own. It has to be taken while the unit file is still the
        // one the world made, since both intents carry it as the file to compare with later.
        const auto plist = world.fingerprint();
        Intents out{test::transferIntent(world.fixture.user()), test::restoreIntent(world.fixture.user())};
        out.transfer.plist = plist;
        out.restore.plist = plist;
        return out;
    }

    static std::map<Uuid, std::string> names(const Intents& i)
    {
        // An id outside this map is printed as its first eight characters, so an unexpected
        // operation shows up in the text and fails the comparison.
        return {{i.transfer.operationID, "T"}, {i.restore.operationID, "R"}};
    }
};

// Each row gets a new world, changes it in the parent, arranges the journal in the child and
// compares the whole status as one line. The line ends in " INVALID" when the wire form of the
// status does not validate, so a match also proves that the desk's check passes.
TEST_F(TransferOwnerStatus, EveryPhaseAndReasonFromTheJournalTheServiceAndTheBoot)
{
    using Arrange = std::function<void(const TransferJournal&, const Intents&, const TransferOwnerWorld&)>;
    using Setup = std::function<void(TransferOwnerWorld&)>;
    struct Case {
        const char* name;
        Setup setup;  // in the parent, before the journal is arranged
        Arrange arrange;  // in the child
        // Handed to inspect as the reason the caller already has; empty in the rows that test what
        // the inspection works out by itself.
        std::optional<Reason> caller;
        // Absent fields are left out of the text: no "loaded" means that nothing is known about
        // it, which differs from loaded=false.
        std::string expected;
    };
    const auto nothing = [](const TransferJournal&, const Intents&, const TransferOwnerWorld&) {};
    const auto asIs = [](TransferOwnerWorld&) {};
    const auto transferWith = [](std::vector<Step> steps) {
        // The steps are captured by value because the arrangement runs long after the lambda that
        // made it has returned.
        return Arrange([steps](const TransferJournal& j, const Intents& i, const TransferOwnerWorld&) {
            admit(j, i.transfer, steps);
        });
    };
    const auto restoreWith = [](std::vector<Step> steps) {
        return Arrange([steps](const TransferJournal& j, const Intents& i, const TransferOwnerWorld&) {
            admit(j, i.restore, steps);
        });
    };
    // After the restart, the service as prepare left it (switched off, not running), or otherwise.
    const auto restarted = [](const char* fileState, const char* activeState) {
        return Setup([fileState, activeState](TransferOwnerWorld& w) {
            // The intents were admitted under the first boot id, so this other id is what turns
            // sameBoot to false.
            w.boot = test::laterBoot();
            // Only "active" gets a main process id. "activating" gets 0, and its row still expects
            // loaded=true and fixedServiceRunning, so a missing process id alone does not make the
            // service cold.
            w.unit(fileState, activeState, std::string(activeState) == "active" ? 4000 : 0);
        });
    };
    const auto cold = restarted("disabled", "inactive");
    const auto switchedOff = [](TransferOwnerWorld& w) { w.running(false); };
    const std::vector<Step> prepared{Step::disabled, Step::prepared};
    // One receipt more than `prepared` moves the cold service on: with `prepared` the status is
    // readyToFinish, with bootVerified added it is preserving.
    const std::vector<Step> verified{Step::disabled, Step::prepared, Step::bootVerified};
    // A restore begins at prepared, with no disabled step before it; that one receipt is its
    // request.
    const std::vector<Step> requested{Step::prepared};
    const std::vector<Step> preserving{Step::prepared, Step::bootVerified, Step::nativeGenerationPreserved};
    // An archive stopped after its rename: the operation is being archived.
    const auto archiving = [](bool restore, bool cancelled) {
        return Arrange([restore, cancelled](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
            const Intent& intent = restore ? i.restore : i.transfer;
            admit(j, intent, test::stepsOf(intent, cancelled));
            // The checkpoint text has to match exactly, with the id in upper case. If it did not,
            // the archive would run to its end and the row would describe a finished operation,
            // hence the throw when it succeeds.
            const auto stopped = arranging(w, "archiveRenamed(" + intent.operationID.upperText() + ")").archive(intent, !cancelled);
            if (stopped)
                throw std::runtime_error("the archive did not stop");
        });
    };
    // Rows go from no operation, through live transfers and restores and archives cut short, to
    // ended operations. In them sameBoot is given for a live operation when the boot can be read,
    // and selection is left out for a live restore and for a refusal that has no operation to
    // show.
    const Case cases[] = {
        {"no journal", asIs, nothing, {}, "none fixed=enabled loaded=true selection=current"},
        {"no journal, the package not verified",
         [](TransferOwnerWorld& w) { w.selectionFailure = LocalGatewayPackageSelection::Failure::untrustedCode; },
         nothing, {}, "none fixed=enabled loaded=true"},
        {"no unit file", [](TransferOwnerWorld& w) { ::unlink(w.unitFile().c_str()); }, nothing, {},
         "none fixed=absent selection=current"},
        {"a unit file others may write", [](TransferOwnerWorld& w) { ::chmod(w.unitFile().c_str(), 0666); }, nothing,
         {}, "none fixed=unknown selection=current"},
        {"the user manager out of reach",
         [](TransferOwnerWorld& w) {
             // Just this key changes, so the fake still has the unit as enabled and running. The
             // row expects unknown because the manager cannot be asked, not because the unit is
             // gone.
             auto state = w.fake.read();
             state["bus"] = false;
             w.fake.write(state);
         },
         nothing, {}, "none fixed=unknown selection=current"},
        {"the unit masked", [](TransferOwnerWorld& w) { w.unit("masked", "inactive"); }, nothing, {},
         "none fixed=unknown loaded=false selection=current"},

        {"switched off, not prepared", switchedOff, transferWith({Step::disabled}), {},
         "preparing transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=true selection=current"},
        {"admitted only, after a restart", restarted("enabled", "active"), transferWith({}), {},
         "preparing transfer=T fixed=enabled loaded=true originallyDisabled=false sameBoot=false selection=current"},
        {"prepared, same boot", switchedOff, transferWith(prepared), {},
         "waitingForRestart transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=true "
         "selection=current"},
        {"prepared, restarted, cold", cold, transferWith(prepared), {},
         "readyToFinish transfer=T fixed=disabled loaded=false originallyDisabled=false sameBoot=false "
         "selection=current"},
        {"prepared, restarted, running", restarted("disabled", "active"), transferWith(prepared), {},
         "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=false selection=current "
         "reason=fixedServiceRunning"},
        {"prepared, restarted, starting", restarted("disabled", "activating"), transferWith(prepared), {},
         "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=false selection=current "
         "reason=fixedServiceRunning"},
        {"prepared, restarted, unit file rewritten",
         [cold](TransferOwnerWorld& w) {
             cold(w);
             // Overrides the stopped unit set by cold but keeps the later boot. The service now
             // runs and its file differs, so the row shows that plistChanged comes before
             // fixedServiceRunning.
             w.unit("disabled", "active", 4000);
             ::unlink(w.unitFile().c_str());
             // The added line changes the digest, which is what counts as a rewrite; a new inode
             // alone would not.
             test::makeFile(w.unitFile(), 0644, test::unitText + "# changed\n");
             w.fixture.giveBack();
         },
         transferWith(prepared), {},
         "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=false selection=current "
         "reason=plistChanged"},
        {"prepared, restarted, enabled again", restarted("enabled", "inactive"), transferWith(prepared), {},
         "blocked transfer=T fixed=enabled loaded=false originallyDisabled=false sameBoot=false selection=current "
         "reason=overrideUnknown"},
        {"prepared, restarted, unit file gone",
         [cold](TransferOwnerWorld& w) {
             // The fake still lists the unit as disabled and inactive, yet the row expects
             // fixed=absent and no loaded value: the missing file decides.
             cold(w);
             ::unlink(w.unitFile().c_str());
         },
         transferWith(prepared), {},
         "blocked transfer=T fixed=absent originallyDisabled=false sameBoot=false selection=current "
         "reason=plistUnreadable"},
        {"prepared, restarted, the manager out of reach",
         [cold](TransferOwnerWorld& w) {
             cold(w);
             // The unit file is untouched here, so neither file reason applies and the unanswered
             // question about the override gives overrideUnknown.
             auto state = w.fake.read();
             state["bus"] = false;
             w.fake.write(state);
         },
         transferWith(prepared), {},
         "blocked transfer=T fixed=unknown originallyDisabled=false sameBoot=false selection=current "
         "reason=overrideUnknown"},
        {"the new boot verified", cold, transferWith(verified), {},
         "preserving transfer=T fixed=disabled loaded=false originallyDisabled=false sameBoot=false selection=current"},
        {"the boot unreadable",
         [switchedOff](TransferOwnerWorld& w) {
             switchedOff(w);
             // With a readable boot the same receipts and service would give waitingForRestart, as
             // in the row for the same boot. Without one, sameBoot has no value and the status is
             // blocked.
             w.bootReadable = false;
         },
         transferWith(prepared), {},
         "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false selection=current "
         "reason=bootUnreadable"},
        {"the caller's reason wins over the boot", [](TransferOwnerWorld& w) { w.bootReadable = false; },
         transferWith(prepared), Reason::disableFailed,
         "blocked transfer=T fixed=enabled loaded=true originallyDisabled=false selection=current "
         "reason=disableFailed"},
        {"a step stopped before its rename", switchedOff,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
             // The first receipt goes through the journal that refuses nothing; the second journal
             // works on the same tree and stops with the temporary file written but not renamed.
             // What remains is a receipt for disabled and an unfinished one for prepared.
             admit(j, i.transfer, {Step::disabled});
             if (arranging(w, "temporaryWritten(prepared.json)").record(test::receiptFor(i.transfer, Step::prepared), i.transfer))
                 throw std::runtime_error("the step did not stop");
         },
         {},
         "blocked transfer=T fixed=disabled loaded=true originallyDisabled=false sameBoot=true selection=current "
         "reason=storageUnverified"},
        {"an admission stopped before the intent's rename", asIs,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
             // The tree is made by the journal that refuses nothing, so the stop falls in the
             // admission itself. The expected line still has transfer=T: the operation is reported
             // although its intent never got its final name.
             must(j.prepare(), "prepare");
             if (arranging(w, "temporaryWritten(intent.json)").admit(i.transfer))
                 throw std::runtime_error("the admission did not stop");
         },
         {},
         "blocked transfer=T fixed=enabled loaded=true originallyDisabled=false sameBoot=true selection=current "
         "reason=storageUnverified"},

        {"a restore requested, same boot", switchedOff, restoreWith(requested), {},
         "restoreWaitingForRestart transfer=T restore=R fixed=disabled loaded=true originallyDisabled=false "
         "sameBoot=true"},
        {"a restore without its request's receipt", switchedOff, restoreWith({}), {},
         "blocked transfer=T restore=R fixed=disabled loaded=true originallyDisabled=false sameBoot=true "
         "reason=storageUnverified"},
        {"a restore, restarted, cold", cold, restoreWith(requested), {},
         "restoreReady transfer=T restore=R fixed=disabled loaded=false originallyDisabled=false sameBoot=false"},
        {"a restore, restarted, running", restarted("disabled", "active"), restoreWith(requested), {},
         "blocked transfer=T restore=R fixed=disabled loaded=true originallyDisabled=false sameBoot=false "
         "reason=fixedServiceRunning"},
        {"a restore under way", restarted("enabled", "active"), restoreWith(preserving), {},
         "restoring transfer=T restore=R fixed=enabled loaded=true originallyDisabled=false sameBoot=false"},

        {"a finished transfer being archived",
         [cold](TransferOwnerWorld& w) {
             cold(w);
             // An unreadable boot blocks a prepared transfer, but this one has all its receipts
             // and is just being archived, so it stays preserving and merely loses sameBoot.
             w.bootReadable = false;
         },
         archiving(false, false), {},
         "preserving transfer=T fixed=disabled loaded=false originallyDisabled=false selection=current"},
        {"a cancelled transfer being archived", asIs, archiving(false, true), {},
         "preparing transfer=T fixed=enabled loaded=true originallyDisabled=false sameBoot=true selection=current"},
        {"a restore being archived", restarted("enabled", "active"), archiving(true, false), {},
         "restoring transfer=T restore=R fixed=enabled loaded=true originallyDisabled=false sameBoot=false"},

        {"a cancelled transfer", asIs,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld&) { ended(j, i.transfer, true); }, {},
         "none cancelled=T fixed=enabled loaded=true selection=current"},
        {"a cancelled transfer, then refused", asIs,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld&) { ended(j, i.transfer, true); },
         Reason::nativeOriginalHeld, "blocked fixed=enabled loaded=true reason=nativeOriginalHeld"},
        {"a finished transfer without its generation", cold,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld&) { ended(j, i.transfer); }, {},
         "finished transfer=T fixed=disabled loaded=false originallyDisabled=false selection=current"},
        {"a finished transfer, its installation not adopted", cold,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
             ended(j, i.transfer);
             // The kept generation is the one difference from the row above, and it is what adds
             // ownerKey=notAdopted to the status.
             keep(w, i.transfer.operationID);
         },
         {}, "finished transfer=T fixed=disabled loaded=false originallyDisabled=false selection=current ownerKey=notAdopted"},
        {"a finished transfer, with the caller's reason", cold,
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
             ended(j, i.transfer);
             // The same tree as in the row before; the caller's reason turns finished into
             // blocked, and ownerKey is then left out.
             keep(w, i.transfer.operationID);
         },
         Reason::sameBoot,
         "blocked transfer=T fixed=disabled loaded=false originallyDisabled=false selection=current reason=sameBoot"},
        {"a finished restore", restarted("enabled", "active"),
         [](const TransferJournal& j, const Intents& i, const TransferOwnerWorld& w) {
             // The transfer is archived before the restore is admitted, so one operation is live
             // at a time. Both generations are kept, but retained lists R alone, since a
             // transfer's own generation is not offered.
             ended(j, i.transfer);
             keep(w, i.transfer.operationID);
             ended(j, i.restore);
             keep(w, i.restore.operationID);
         },
         {}, "restored transfer=T restore=R fixed=enabled loaded=true originallyDisabled=false retained=R selection=current"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A world for each row, so no journal, unit state or boot id carries over to the next.
        TransferOwnerWorld world;
        identityFiles(world);
        // Must come before the setup: a fingerprint taken after a row rewrites or removes the unit
        // file would not describe the file the intent was admitted with.
        const Intents i = intents(world);
        // Must come before the run, because the child starts from the world as it is at that
        // moment and builds the owner's dependencies from it.
        c.setup(world);
        const auto out = world.run([&](TransferOwner& owner) {
            // The owner already exists when the tree is arranged, so inspect has to find the
            // journal on disk at the time of the call.
            c.arrange(arranging(world), i, world);
            return test::resultText(owner.inspect(c.caller), names(i));
        });
        EXPECT_EQ(out.output, c.expected);
    }
}

// Checks both the filter and the limit: 72 generations are kept, 70 of them from finished
// restores, and 64 may be listed.
TEST_F(TransferOwnerStatus, OnlyTheFirst64FinishedRestoresWithAKeptGenerationAreRetained)
{
    TransferOwnerWorld world;
    const Intents base = intents(world);
    const auto out = world.run([&](TransferOwner& owner) {
        const TransferJournal journal = arranging(world);
        // A transfer's own generation and a cancelled transfer's are never listed.
        ended(journal, base.transfer);
        Intent cancelled = base.transfer;
        // Ends in FF, so its tail could not be taken for one of the numbered restores if it were
        // listed.
        cancelled.operationID = *Uuid::parse("00000000-0000-4000-8000-0000000000FF");
        ended(journal, cancelled, true);
        // These two get generation folders like the restores, so what keeps them off the list is
        // the kind and outcome of their operation, not a missing folder.
        std::vector<Uuid> kept{base.transfer.operationID, cancelled.operationID};
        for (int n = 1; n <= 70; ++n) {
            // Room for the 36 characters of the id and the terminator: 24 of fixed prefix and 12
            // digits.
            char text[37];
            std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
            Intent restore = base.restore;
            restore.operationID = *Uuid::parse(text);
            // Each restore is archived before the next is admitted. The ids rise in the same
            // order, so the order of ending and the order of ids give the same list.
            ended(journal, restore);
            kept.push_back(restore.operationID);
        }
        // Listing needs only a complete-looking generation; nothing here reads the files.
        const std::string generations = world.journalRoot() + "/generations";
        ::mkdir(generations.c_str(), 0700);
        for (const Uuid& id : kept) {
            const std::string folder = generations + "/" + id.upperText();
            ::mkdir(folder.c_str(), 0700);
            test::makeFile(folder + "/manifest.json");
        }
        const auto status = owner.inspect();
        if (!status)
            return "error " + errorText(status.error());
        std::string listed;
        // Skips the 24 characters of prefix and keeps the last group, so the restore with n = 7
        // adds "000000000007 ".
        for (const Uuid& id : status->retainedNativeGenerations)
            listed += id.upperText().substr(24) + " ";
        return listed;
    });
    std::string expected;
    // Stops at 64, so restores 65 to 70 must be missing although their generations are on disk.
    for (int n = 1; n <= 64; ++n) {
        char text[13];
        std::snprintf(text, sizeof text, "%012d", n);
        expected += std::string(text) + " ";
    }
    EXPECT_EQ(out.output, expected);
}

// The rules in their order: what the unit file shows comes before what the manager says.
TEST(TransferOwnerColdRefusal, TheFirstRuleThatAppliesGivesTheReason)
{
    using State = CompanionFixedServiceState;
    // The fingerprint as the intent would hold it. Each variant below changes one field: another
    // digest means a rewritten file, another inode with the same digest does not.
    const LocalGatewayFixedService::PlistObservation recorded{std::string(64, 'e'), 612, "2049", "131400", 1000, 0100644};
    auto rewritten = recorded;
    rewritten.digest = std::string(64, 'f');
    auto moved = recorded;
    moved.inode = "999";
    struct Case {
        const char* name;
        State state;
        // Empty when the manager's answer is not known, which refuses just as an enabled unit
        // does.
        std::optional<bool> loaded;
        std::optional<LocalGatewayFixedService::PlistObservation> plist;
        // Tells a file that could not be read from one that is not there; plist is empty in both,
        // and both give plistUnreadable.
        bool unreadable;
        // Empty means no refusal: the service is cold and the operation may go on.
        std::optional<Reason> expected;
    };
    // Several rows break more than one rule to fix the order. Running with a rewritten file gives
    // plistChanged, and running while enabled gives fixedServiceRunning; overrideUnknown is left
    // for a service that is not known to run. What passes is a disabled unit, not loaded, whose
    // digest matches.
    const Case cases[] = {
        {"cold", State::disabled, false, recorded, false, std::nullopt},
        {"the same bytes in another file", State::disabled, false, moved, false, std::nullopt},
        {"unreadable even while running", State::unknown, true, std::nullopt, true, Reason::plistUnreadable},
        {"no unit file", State::absent, std::nullopt, std::nullopt, false, Reason::plistUnreadable},
        {"rewritten, whatever the service", State::disabled, true, rewritten, false, Reason::plistChanged},
        {"running", State::disabled, true, recorded, false, Reason::fixedServiceRunning},
        {"running and enabled", State::enabled, true, recorded, false, Reason::fixedServiceRunning},
        {"enabled, stopped", State::enabled, false, recorded, false, Reason::overrideUnknown},
        {"disabled, the manager's state unknown", State::disabled, std::nullopt, recorded, false, Reason::overrideUnknown},
        {"the override unknown", State::unknown, false, recorded, false, Reason::overrideUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the rule directly with plain values, so these rows need no world, child process or
        // journal.
        EXPECT_EQ(Testing::coldRefusal(recorded, c.state, c.loaded, c.plist, c.unreadable), c.expected);
    }
}

} // namespace transfer_status_test
} // namespace pelorin
