// The owner's read side: the expected selection, the status of a recorded launch, a restart of the
// computer since the launch was admitted, the agent's own identity and the private state chain.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace pelorin {

namespace {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Observation = LocalGatewayProcessObserver::Observation;

constexpr int prerequisiteFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool Owner::sameProcess(const ProcessSnapshot& a, const ProcessSnapshot& b)
{
    return a.bootID == b.bootID && a.pid == b.pid && a.startSeconds == b.startSeconds
        && a.startMicroseconds == b.startMicroseconds && a.userID == b.userID && a.realUserID == b.realUserID;
}

bool Owner::onlyRotationsPending(const Journal::OriginalInspection& original)
{
    for (const auto kind : original.pending)
        if (kind != Journal::PendingRecord::credentialRotation)
            return false;
    return true;
}

bool Owner::onlyEndedLaunchPending(const Journal::OriginalInspection& original)
{
    using Kind = Journal::PendingRecord;
    const bool spawned = original.records.attempt.has_value();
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
            if (!spawned)
                continue;
            return false;
        case Kind::nodeReady:
        case Kind::retirement: return false;
        }
    }
    return true;
}

bool Owner::nothingOfLaunchRuns(const Journal::OriginalInspection& original)
{
    const Uuid& operation = original.intent.operationID;
    if (descriptors_ && descriptors_->operationID == operation)
        return false;
    if (child_ && child_->operationID == operation && !child_->process->result().isExit())
        return false;
    if (const auto& prepared = original.records.prepared) {
        const Observation seen = dependencies_.observer.observe(prepared->child.pid, std::nullopt);
        if (seen.kind == Observation::Kind::present && seen.snapshot && sameProcess(*seen.snapshot, prepared->child))
            return false;
    }
    if (launchRemains(original))
        return false;
    const auto released = journal().lifetimeReleased(original.intent);
    return released && *released;
}

std::optional<std::int32_t> Owner::watchedChild() const
{
    if (!child_)
        return std::nullopt;
    return static_cast<std::int32_t>(child_->process->pid());
}

bool Owner::launchRemains(const Journal::OriginalInspection& original)
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies_.processes.remain)
        return false;
    return dependencies_.processes.remain(prepared->child, watchedChild());
}

bool Owner::endLaunchRest(const Journal::OriginalInspection& original)
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies_.processes.end)
        return true;
    // The members get their grace without the turn: the child's exit observer may run meanwhile.
    turn_.unlock();
    const bool ended = dependencies_.processes.end(prepared->child, watchedChild());
    turn_.lock();
    return ended;
}

bool Owner::spawnedByGoneAgent(const Journal::OriginalInspection& original)
{
    const auto& attempt = original.records.attempt;
    if (!attempt)
        return false;
    const ProcessSnapshot& parent = attempt->parent;
    if (parent.pid == static_cast<std::int32_t>(::getpid()))
        return false;
    const Observation seen = dependencies_.observer.observe(parent.pid, std::nullopt);
    if (seen.kind == Observation::Kind::present && seen.snapshot)
        return !sameProcess(*seen.snapshot, parent);
    return seen.kind == Observation::Kind::absent;
}

std::string_view failureName(LocalGatewayLaunchOwner::Failure failure)
{
    switch (failure) {
    case Owner::Failure::changed: return "changed";
    case Owner::Failure::held: return "held";
    case Owner::Failure::untrusted: return "untrusted";
    case Owner::Failure::unavailable: return "unavailable";
    case Owner::Failure::notOwned: return "notOwned";
    }
    return "unknown";
}

Owner::Clock Owner::Clock::live()
{
    return {
        [] {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
        },
        [](std::uint64_t nanoseconds) {
            struct timespec span {static_cast<time_t>(nanoseconds / 1'000'000'000u),
                                  static_cast<long>(nanoseconds % 1'000'000'000u)};
            while (::nanosleep(&span, &span) != 0 && errno == EINTR) {
            }
        },
    };
}

Journal Owner::journal() const
{
    return Journal(state_, dependencies_.checkpoint, dependencies_.synchronize);
}

Owner::Result<Journal::Inspection> Owner::inspectJournal() const
{
    auto inspection = journal().inspect();
    if (!inspection)
        return Unexpected{inspection.error()};
    return std::move(*inspection);
}

void Owner::pause(std::uint64_t nanoseconds)
{
    // The caller holds the turn; others may run while this one sleeps.
    turn_.unlock();
    dependencies_.clock.sleep(nanoseconds);
    turn_.lock();
}

Owner::Result<Owner::Selection> Owner::currentSelection(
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
    return Selection{snapshot->hostID,          snapshot->revision,
                     package.packageRelease,    package.packageDigest,
                     package.launchSelectionDigest, configuration->digest};
}

Owner::Result<Owner::Selection> Owner::presented(const Selection& selection)
{
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* original = inspection->original();
    if (!original)
        return selection;
    if (rotated(*original) && selection.hostID == original->intent.hostID
        && selection.revision == original->effectiveRevision()) {
        Selection shown = selection;
        shown.revision = original->intent.configRevision;
        return shown;
    }
    return selection;
}

bool Owner::matches(const Journal::Intent& intent, const Selection& selection)
{
    return intent.hostID == selection.hostID && intent.configRevision == selection.revision
        && intent.packageRelease == selection.packageRelease && intent.packageDigest == selection.packageDigest
        && intent.launchSelectionDigest == selection.launchSelectionDigest && intent.configSelectionDigest
        && *intent.configSelectionDigest == selection.configSelectionDigest;
}

bool Owner::rotated(const Journal::OriginalInspection& original)
{
    for (const auto& rotation : original.rotations)
        if (rotation.confirmed)
            return true;
    return false;
}

std::pair<Owner::Status, std::optional<Owner::ProcessSnapshot>> Owner::status(
    const Journal::OriginalInspection& original, const Selection& current, const Package::Selection& package)
{
    const Journal::Intent& intent = original.intent;
    const Journal::LaunchRecords& records = original.records;
    std::optional<ProcessSnapshot> admitted;

    std::optional<LocalGatewayChildProcess::Outcome> waited;
    if (child_ && child_->operationID == intent.operationID)
        waited = child_->process->result();

    const auto phase = [&]() -> Phase {
        if (!matches(intent, current) || !onlyRotationsPending(original)
            || unconfirmedExits_.contains(intent.operationID))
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
        const Observation seen = dependencies_.observer.observe(prepared.pid, std::nullopt);
        if (seen.kind == Observation::Kind::absent)
            return launchRemains(original) ? Phase::originalHeld : Phase::stoppedObserved;
        if (seen.kind != Observation::Kind::present || !seen.snapshot || !sameProcess(*seen.snapshot, prepared))
            return Phase::originalHeld;
        if (!records.gate)
            return seen.snapshot->executablePath == prepared.executablePath ? Phase::preparing : Phase::originalHeld;
        if (seen.snapshot->executablePath == prepared.executablePath || seen.snapshot->executablePath == package.node) {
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
    status.retirement = retirementAvailability(original);
    status.stoppedByBootChange = status.retirement == RetirementAvailability::ready && bootChanged(intent);
    status.intentDigest = original.intentDigest;
    return {std::move(status), std::move(admitted)};
}

Owner::RetirementAvailability Owner::retirementAvailability(const Journal::OriginalInspection& original)
{
    if (original.retirement)
        return RetirementAvailability::pending;
    if (!onlyEndedLaunchPending(original))
        return RetirementAvailability::unavailable;
    const bool spawned = original.records.attempt.has_value();
    // Never spawned: nothing was handed to a child, whatever its start left.
    if (spawned && !original.custody)
        return RetirementAvailability::unavailable;
    if (spawned && original.records.exit)
        return launchRemains(original) ? RetirementAvailability::unavailable : RetirementAvailability::ready;
    // A restart ended every process of the launch; in the same boot, its lifetime lock and its
    // processes tell.
    if (bootChanged(original.intent) || nothingOfLaunchRuns(original))
        return RetirementAvailability::ready;
    return RetirementAvailability::unavailable;
}

bool Owner::bootChanged(const Journal::Intent& intent)
{
    const Observation self = dependencies_.observer.observe(static_cast<std::int32_t>(::getpid()), std::nullopt);
    if (self.kind != Observation::Kind::present || !self.snapshot)
        return false;
    return self.snapshot->bootID != intent.bootID;
}

Owner::Result<std::pair<Owner::ProcessSnapshot, LocalGatewayProcessObserver::SelfAudit>> Owner::selfIdentity(
    const Package::Selection& package)
{
    const auto pid = static_cast<std::int32_t>(::getpid());
    const Observation self = dependencies_.observer.observe(pid, std::nullopt);
    if (self.kind != Observation::Kind::present || !self.snapshot)
        return Unexpected{Failure::untrusted};
    const auto audit = dependencies_.observer.observeSelfAudit ? dependencies_.observer.observeSelfAudit()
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

Owner::Result<Owner::Done> Owner::requirePrerequisites()
{
    UniqueFd current(::open(state_.home.c_str(), prerequisiteFlags));
    if (!current)
        return Unexpected{Failure::unavailable};
    constexpr std::array<std::string_view, 3> levels{".tessary", "vantra", "local-tls"};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        UniqueFd next(::openat(current.get(), std::string(levels[i]).c_str(), prerequisiteFlags));
        if (!next)
            return Unexpected{Failure::unavailable};
        current = std::move(next);
        struct stat status {};
        if (::fstat(current.get(), &status) != 0 || status.st_uid != ::getuid())
            return Unexpected{Failure::unavailable};
        if (i == 0) {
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

Owner::Result<Owner::Done> Owner::verifySharedAncestorACL(int fd)
{
    // The journal's own check of ".tessary": owner, mode and no POSIX access list at all, since
    // those only ever grant.
    if (!Journal::verifySharedAncestor(fd))
        return Unexpected{Failure::unavailable};
    return Done{};
}

Owner::Result<Owner::Status> Owner::currentStatus(const Package::Step& step)
{
    auto package = dependencies_.package(step);
    if (!package)
        return Unexpected{package.error()};
    auto current = currentSelection(state_, *package, dependencies_.inspectState);
    if (!current)
        return Unexpected{current.error()};
    auto shown = presented(*current);
    if (!shown)
        return Unexpected{shown.error()};
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    if (const auto* original = inspection->original())
        return status(*original, *shown, *package).first;
    Status status;
    status.selection = *shown;
    if (const auto* retiring = inspection->retiring()) {
        status.operationID = retiring->intent.operationID;
        status.phase = Phase::originalHeld;
        status.retirement = RetirementAvailability::pending;
        status.intentDigest = retiring->intentDigest;
        return status;
    }
    if (auto ready = requirePrerequisites(); !ready)
        return Unexpected{ready.error()};
    return status;
}

} // namespace pelorin
