/*
 * Judges the recorded gateway launch: which phase it is in, whether it may be retired, and whether
 * this process and its directories are fit to start one. The path through it is current(), which
 * reads the package and the configuration, maps the selection through presented() and hands it to
 * status() with the journal's inspection. status() weighs three sources against each other: the
 * journal's records, the child the owner still holds, and what the observer sees under the
 * recorded pid. Evidence that is missing or contradictory gives originalHeld or unavailable, not a
 * guess that the launch has ended. Start and resume code borrow the same checks, so loosening one
 * here also loosens what they accept.
 */
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

// What a status says is read afresh from the journal, the process table and the owner's memory of
// its child on every call; nothing is kept between calls.

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace pelorin {

namespace {

using Observation = LocalGatewayProcessObserver::Observation;

// Each open must yield a real directory: O_NOFOLLOW refuses a symbolic link in the last path
// component and O_DIRECTORY refuses anything else that is not a directory. O_CLOEXEC keeps the
// descriptor out of a child that execs meanwhile.
constexpr int prerequisiteFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

// A pid alone is reused, so the boot and the start time must agree too: pid 500 started at second
// 100 is not pid 500 started at second 900. The executable path is left out on purpose, because
// the prepared child keeps its identity when it execs into another program.
bool LocalGatewayLaunchOwnerStatus::sameProcess(const ProcessSnapshot& a, const ProcessSnapshot& b)
{
    return a.bootID == b.bootID && a.pid == b.pid && a.startSeconds == b.startSeconds
        && a.startMicroseconds == b.startMicroseconds && a.userID == b.userID && a.realUserID == b.realUserID;
}

// True also when nothing is pending. A credential rotation does not put the launch itself in
// doubt, so status() tolerates it; any other kind makes the phase originalHeld.
bool LocalGatewayLaunchOwnerStatus::onlyRotationsPending(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    for (const auto kind : original.pending)
        if (kind != LocalGatewayLaunchJournal::PendingRecord::credentialRotation)
            return false;
    return true;
}

// Tells whether what is pending would still let the launch be retired. Steps a dead child can
// leave half recorded are tolerated, while nodeReady and retirement rule it out in either case.
bool LocalGatewayLaunchOwnerStatus::onlyEndedLaunchPending(
    const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    using Kind = LocalGatewayLaunchJournal::PendingRecord;
    const bool spawned = original.records.attempt.has_value();
    // The switch has no default, so a kind added to PendingRecord needs its own case: one left out
    // would pass through the loop as if it were tolerated.
    for (const auto kind : original.pending) {
        switch (kind) {
        case Kind::credentialRotation:
        case Kind::spawnAttempt:
        case Kind::preparedChild:
        case Kind::executionGate:
        case Kind::childExit: continue;
        case Kind::active:
        case Kind::intent:
        case Kind::custody:
            // Before a spawn attempt, an unfinished intent or custody is just what a cut-off start
            // leaves, and no child depends on it. Once an attempt is recorded the same pending
            // custody gives false, since a child may be holding that lock.
            if (!spawned)
                continue;
            return false;
        case Kind::nodeReady:
        case Kind::retirement: return false;
        }
    }
    return true;
}

// Each test can only turn the answer to false, and true needs them all to pass. Descriptors the
// agent itself still holds count as running, since the lifetime lock is among them.
bool LocalGatewayLaunchOwnerStatus::nothingOfLaunchRuns(
    const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    const Uuid& operation = original.intent.operationID;
    if (site_.holdsDescriptors(operation))
        return false;
    if (const auto child = site_.heldChild(operation); child && !child->result().isExit())
        return false;
    if (const auto& prepared = original.records.prepared; prepared && seenAlive(prepared->child))
        return false;
    if (launchRemains(original))
        return false;
    // Asked last, as it also covers a process no record names. A lock whose state cannot be read
    // counts as still held.
    const auto released = site_.journal().lifetimeReleased(original.intent);
    return released && *released;
}

// True only for a settled reading of that same process. A pid that now belongs to a later process
// gives false.
bool LocalGatewayLaunchOwnerStatus::seenAlive(const ProcessSnapshot& process) const
{
    const Observation seen = dependencies().observer.observe(process.pid, std::nullopt);
    return seen.kind == Observation::Kind::present && seen.snapshot && sameProcess(*seen.snapshot, process);
}

// Names the program of the agent's own child when the observer's readings disagree, as they do
// during an exec. A child this owner does not hold, or one with another pid, gives nothing, and
// status() then reports originalHeld.
std::optional<std::string>
LocalGatewayLaunchOwnerStatus::ownChildProgram(const Uuid& operationID, const ProcessSnapshot& prepared) const
{
    const auto child = site_.heldChild(operationID);
    if (!child || child->pid() != prepared.pid || !dependencies().observer.program)
        return std::nullopt;
    auto program = dependencies().observer.program(prepared.pid);
    // Asked after the read, so that what was read was this very process.
    if (!child->holdsPid())
        return std::nullopt;
    return program;
}

// Looks for processes that outlive the prepared child. Without a prepared record there is no
// process to search from, so the answer is false; callers that need more certainty also ask for
// the lifetime lock.
bool LocalGatewayLaunchOwnerStatus::launchRemains(const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies().processes.remain)
        return false;
    return dependencies().processes.remain(prepared->child, prepared->operationID, site_.watchedChild());
}

// True when there is nothing to end, so a caller can go on as after a successful ending.
bool LocalGatewayLaunchOwnerStatus::endLaunchRest(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies().processes.end)
        return true;
    // The members get their grace without the turn: the child's exit observer may run meanwhile.
    return site_.withoutTurn(
        [&] { return dependencies().processes.end(prepared->child, prepared->operationID, site_.watchedChild()); });
}

bool LocalGatewayLaunchOwnerStatus::spawnedByGoneAgent(
    const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    const auto& attempt = original.records.attempt;
    if (!attempt)
        return false;
    const ProcessSnapshot& parent = attempt->parent;
    if (parent.pid == static_cast<std::int32_t>(::getpid()))
        return false;
    // The recorded parent is gone if its pid is absent or now belongs to another process. A
    // reading that settles neither gives false, so an agent that may still be alive is not taken
    // for gone.
    const Observation seen = dependencies().observer.observe(parent.pid, std::nullopt);
    if (seen.kind == Observation::Kind::present && seen.snapshot)
        return !sameProcess(*seen.snapshot, parent);
    return seen.kind == Observation::Kind::absent;
}

LocalGatewayLaunchOwnerStatus::Result<LocalGatewayLaunchOwnerStatus::Selection>
LocalGatewayLaunchOwnerStatus::currentSelection(
    const LocalGatewayState& state, const Package::Selection& package,
    const std::function<Result<LocalGatewaySnapshot>(const LocalGatewayState&)>& inspectState)
{
    auto snapshot = inspectState(state);
    if (!snapshot)
        return Unexpected{snapshot.error()};
    // Two observations that must agree, and the digest of the first.
    auto configuration = LocalGatewayLaunchConfiguration::current(state);
    if (!configuration)
        return Unexpected{configuration.error()};
    // Filled by position, so this order must follow the declaration of Selection: the two
    // revisions and digests are easily swapped without an error.
    return Selection{snapshot->hostID,          snapshot->revision,
                     package.packageRelease,    package.packageDigest,
                     package.launchSelectionDigest, configuration->digest};
}

LocalGatewayLaunchOwnerStatus::Result<LocalGatewayLaunchOwnerStatus::Selection>
LocalGatewayLaunchOwnerStatus::presented(const Selection& selection) const
{
    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* original = inspection->original();
    if (!original)
        return selection;
    return presentedBeside(*original, selection);
}

// Hides a revision change that the launch's own confirmed rotation caused. With an intent at
// revision 7 and an effective revision of 8, a current 8 is shown as 7 and still matches the
// intent; a current 9 came from some other change, stays 9 and fails matches().
LocalGatewayLaunchOwnerStatus::Selection
LocalGatewayLaunchOwnerStatus::presentedBeside(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                               const Selection& selection)
{
    Selection shown = selection;
    if (rotated(original) && selection.hostID == original.intent.hostID
        && selection.revision == original.effectiveRevision())
        shown.revision = original.intent.configRevision;
    return shown;
}

LocalGatewayLaunchOwnerStatus::Result<
    std::pair<LocalGatewayLaunchOwnerStatus::Package::Selection, LocalGatewayLaunchOwnerStatus::Selection>>
LocalGatewayLaunchOwnerStatus::selectionNow(const Package::Step& step) const
{
    auto package = dependencies().package(step);
    if (!package)
        return Unexpected{package.error()};
    auto current = currentSelection(site_.state(), *package, dependencies().inspectState);
    if (!current)
        return Unexpected{current.error()};
    return std::pair{std::move(*package), std::move(*current)};
}

// An intent recorded without a configSelectionDigest matches no selection, since there is nothing
// to compare.
bool LocalGatewayLaunchOwnerStatus::matches(const LocalGatewayLaunchJournal::Intent& intent, const Selection& selection)
{
    return intent.hostID == selection.hostID && intent.configRevision == selection.revision
        && intent.packageRelease == selection.packageRelease && intent.packageDigest == selection.packageDigest
        && intent.launchSelectionDigest == selection.launchSelectionDigest && intent.configSelectionDigest
        && *intent.configSelectionDigest == selection.configSelectionDigest;
}

bool LocalGatewayLaunchOwnerStatus::rotated(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    for (const auto& rotation : original.rotations)
        if (rotation.confirmed)
            return true;
    return false;
}

// The selection passed in must already have gone through presented(), or a confirmed rotation
// would make it look like a foreign launch. The second value is set only with executionAdmitted,
// and even then may be empty.
std::pair<LocalGatewayLaunchOwnerStatus::Status, std::optional<LocalGatewayLaunchOwnerStatus::ProcessSnapshot>>
LocalGatewayLaunchOwnerStatus::status(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                      const Selection& current, const Package::Selection& package) const
{
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    const LocalGatewayLaunchJournal::LaunchRecords& records = original.records;
    std::optional<ProcessSnapshot> admitted;

    // Stays empty when the owner holds no child of this launch, for instance after the agent
    // restarted; the phase then rests on the journal and the observer. The inspection was read
    // before the wait below, so an exit may show here before it shows in the records, and either
    // one is accepted.
    std::optional<LocalGatewayChildProcess::Outcome> waited;
    if (const auto child = site_.heldChild(intent.operationID)) {
        waited = child->result();
        // Exited, while its watcher still ends what it left before it reaps the child: the
        // outcome is waited for, without the turn, rather than read as a launch in doubt.
        if (waited->isRunning() && child->exited())
            (void)site_.withoutTurn([&] {
                waited = child->waitForTermination(std::chrono::nanoseconds(dependencies().exitSettle));
                return true;
            });
    }

    const auto phase = [&]() -> Phase {
        // Comes before any evidence of an exit: a launch for another selection, or with an
        // unconfirmed exit, stays originalHeld even if its child is known to have ended.
        if (!matches(intent, current) || !onlyRotationsPending(original)
            || site_.exitUnconfirmed(intent.operationID))
            return Phase::originalHeld;
        // Ended only once nothing it started runs on.
        if ((waited && waited->isExit()) || records.exit)
            return launchRemains(original) ? Phase::originalHeld : Phase::stoppedObserved;
        if (!records.prepared) {
            if (records.attempt && waited && waited->isRunning())
                return Phase::preparing;
            // A spawn attempt whose child never came, or is gone before it prepared.
            return records.attempt && nothingOfLaunchRuns(original) ? Phase::stoppedObserved : Phase::originalHeld;
        }
        const ProcessSnapshot& prepared = records.prepared->child;
        const Observation seen = dependencies().observer.observe(prepared.pid, std::nullopt);
        // No exit was recorded or waited for, yet the pid is gone. That is enough to call the
        // launch stopped, provided no other process of it remains.
        if (seen.kind == Observation::Kind::absent)
            return launchRemains(original) ? Phase::originalHeld : Phase::stoppedObserved;
        std::optional<std::string> program;
        // A present process that is not the prepared one means the pid was reused. It leaves the
        // program unset and so gives originalHeld, not stoppedObserved.
        const bool settled = seen.kind == Observation::Kind::present && seen.snapshot
            && sameProcess(*seen.snapshot, prepared);
        if (settled)
            program = seen.snapshot->executablePath;
        else if (seen.kind == Observation::Kind::changed)
            // Reads that disagree: an exec under way, of the agent's own child or of a stranger.
            program = ownChildProgram(intent.operationID, prepared);
        if (!program)
            return Phase::originalHeld;
        // Until the gate is recorded the child must still run the program it was prepared with;
        // one that already runs something else went ahead without admission.
        if (!records.gate)
            return *program == prepared.executablePath ? Phase::preparing : Phase::originalHeld;
        // After the gate both sides of the exec are valid: the prepared program just before it,
        // the package's node after it.
        if (*program == prepared.executablePath || *program == package.node) {
            // None in mid-exec: the helper is told of a gateway only by a settled reading.
            admitted = seen.snapshot;
            return Phase::executionAdmitted;
        }
        return Phase::originalHeld;
    }();

    Status status;
    status.selection = current;
    status.operationID = intent.operationID;
    status.phase = phase;
    status.waited = waited;
    // Judged apart from the phase, so a launch shown as originalHeld, say for an older revision
    // before a reboot, can still be ready to retire.
    status.retirement = retirementAvailability(original);
    status.stoppedByBootChange = status.retirement == RetirementAvailability::ready && bootChanged(intent);
    status.intentDigest = original.intentDigest;
    return {std::move(status), std::move(admitted)};
}

LocalGatewayLaunchOwnerStatus::RetirementAvailability LocalGatewayLaunchOwnerStatus::retirementAvailability(
    const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    if (original.retirement)
        return RetirementAvailability::pending;
    if (!onlyEndedLaunchPending(original))
        return RetirementAvailability::unavailable;
    const bool spawned = original.records.attempt.has_value();
    // Never spawned: nothing was handed to a child, whatever its start left.
    if (spawned && !original.custody)
        return RetirementAvailability::unavailable;
    // A recorded exit settles the child itself, so neither the boot nor the lifetime lock is
    // asked, only whether other processes remain.
    if (spawned && original.records.exit)
        return launchRemains(original) ? RetirementAvailability::unavailable : RetirementAvailability::ready;
    // A restart ended every process of the launch; in the same boot, its lifetime lock and its
    // processes tell.
    if (bootChanged(original.intent) || nothingOfLaunchRuns(original))
        return RetirementAvailability::ready;
    return RetirementAvailability::unavailable;
}

// Compares the boot this process was observed in with the intent's. If the agent cannot observe
// itself the answer is false, and retirement then has to be proved by nothingOfLaunchRuns().
bool LocalGatewayLaunchOwnerStatus::bootChanged(const LocalGatewayLaunchJournal::Intent& intent) const
{
    const Observation self = dependencies().observer.observe(static_cast<std::int32_t>(::getpid()), std::nullopt);
    if (self.kind != Observation::Kind::present || !self.snapshot)
        return false;
    return self.snapshot->bootID != intent.bootID;
}

LocalGatewayLaunchOwnerStatus::Result<
    std::pair<LocalGatewayLaunchOwnerStatus::ProcessSnapshot, LocalGatewayProcessObserver::SelfAudit>>
LocalGatewayLaunchOwnerStatus::selfIdentity(const Package::Selection& package) const
{
    // The identity start() records as the spawn attempt's parent, read a second time just before
    // the spawn. The process must run the package's own helper, with equal real and effective
    // users, and the audit reading must name the same pid and user; any mismatch is untrusted.
    const auto pid = static_cast<std::int32_t>(::getpid());
    const Observation self = dependencies().observer.observe(pid, std::nullopt);
    if (self.kind != Observation::Kind::present || !self.snapshot)
        return Unexpected{Failure::untrusted};
    const auto audit = dependencies().observer.observeSelfAudit ? dependencies().observer.observeSelfAudit()
                                                               : std::nullopt;
    if (!audit)
        return Unexpected{Failure::untrusted};
    const ProcessSnapshot& process = *self.snapshot;
    const auto user = static_cast<std::uint32_t>(::getuid());
    if (process.executablePath != package.helper || process.userID != user || process.realUserID != user
        || audit->pid != process.pid || audit->userID != process.userID)
        return Unexpected{Failure::untrusted};
    return std::pair{process, *audit};
}

// Only checks the directories and creates none, so a missing level is unavailable.
LocalGatewayLaunchOwnerStatus::Result<LocalGatewayLaunchOwnerStatus::Done>
LocalGatewayLaunchOwnerStatus::requirePrerequisites() const
{
    UniqueFd current(::open(site_.state().home.c_str(), prerequisiteFlags));
    if (!current)
        return Unexpected{Failure::unavailable};
    constexpr std::array<std::string_view, 3> levels{".tessary", "vantra", "local-tls"};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Opened relative to the level just checked, so renaming a parent meanwhile cannot lead
        // the walk elsewhere. The string copy supplies the terminating null that a string_view
        // does not promise.
        UniqueFd next(::openat(current.get(), std::string(levels[i]).c_str(), prerequisiteFlags));
        if (!next)
            return Unexpected{Failure::unavailable};
        current = std::move(next);
        struct stat status {};
        if (::fstat(current.get(), &status) != 0 || status.st_uid != ::getuid())
            return Unexpected{Failure::unavailable};
        if (i == 0) {
            // The shared top level may be readable by others but not writable: 0755 masked with
            // 07722 leaves 0700 and passes, 0775 leaves 0720 and fails, and a set-id or sticky bit
            // fails too. The levels below must be exactly 0700.
            if ((status.st_mode & 07722) != 0700)
                return Unexpected{Failure::unavailable};
            if (auto acl = verifySharedAncestorACL(current.get()); !acl)
                return Unexpected{acl.error()};
        } else if ((status.st_mode & 07777) != 0700) {
            return Unexpected{Failure::unavailable};
        }
    }
    return Done{};
}

LocalGatewayLaunchOwnerStatus::Result<LocalGatewayLaunchOwnerStatus::Done>
LocalGatewayLaunchOwnerStatus::verifySharedAncestorACL(int fd)
{
    // The journal's own check of ".tessary": owner, mode and no POSIX access list at all, since
    // those only ever grant.
    if (!LocalGatewayLaunchJournal::verifySharedAncestor(fd))
        return Unexpected{Failure::unavailable};
    return Done{};
}

LocalGatewayLaunchOwnerStatus::Result<LocalGatewayLaunchOwnerStatus::Status>
LocalGatewayLaunchOwnerStatus::current(const Package::Step& step) const
{
    auto now = selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    const auto& [package, selection] = *now;
    auto shown = presented(selection);
    if (!shown)
        return Unexpected{shown.error()};
    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    if (const auto* original = inspection->original())
        return status(*original, *shown, package).first;
    Status status;
    status.selection = *shown;
    // A launch already being retired is reported as held with its retirement pending, without
    // asking for the prerequisites, so that it can be seen even if the directories have become
    // unfit.
    if (const auto* retiring = inspection->retiring()) {
        status.operationID = retiring->intent.operationID;
        status.phase = Phase::originalHeld;
        status.retirement = RetirementAvailability::pending;
        status.intentDigest = retiring->intentDigest;
        return status;
    }
    // Reached only when no launch is recorded, where the next step would be a start; start() makes
    // the same check before it admits one.
    if (auto ready = requirePrerequisites(); !ready)
        return Unexpected{ready.error()};
    return status;
}

} // namespace pelorin
