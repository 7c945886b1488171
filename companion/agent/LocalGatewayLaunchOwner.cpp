// The launch owner. First its turn, the journal and the custody's child watched to its end; then
// the read side every operation shares, read afresh from the journal, the process table and the
// custody on every call; then each operation as it runs on the turn.
//
// Start: a new launch admitted under the lifecycle admission lock, its lifetime lock made and
// recorded, the listening socket made, the spawn attempt recorded and the child spawned under the
// same journal lock, then resume. Each record is durable before the step it announces, and a spawn
// attempt is recorded at most once per launch, so a launch whose spawn failed after its attempt was
// recorded is never spawned again. Until that attempt nothing was handed to a child, so a start cut
// off before it is carried on from whatever it left.
//
// Resume: the parent's half of the hand-shake with the waiting gateway child. The execution gate
// is written only once, in one attempt, the child has been proved to be this launch's and the
// agent's own program, with the caller's trust asked last; the child runs the gateway once it sees
// the gate.
//
// Stop: the polite signal, the kill signal after a grace period, the exit recorded, then whatever
// the gateway started. Of the gateways, only the child the custody holds is signalled, through its
// pidfd, once the process at its pid still shows the identity the child prepared with; a launch
// whose agent is gone is ended as that agent's service manager would have ended it, each process
// pinned by a pidfd and the journal's record.
//
// Retire: the request is checked against the journal, which says how far an earlier identical
// request got; the lifetime lock is taken and the launch's session found empty to prove no
// process of the launch is left; then the record of why it is over, the socket file removed, the
// operation archived and the custody's memory of it forgotten. Each step may run again after an
// interruption at any point; nothing is rolled back, and nothing waits or retries.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <set>
#include <string_view>

namespace pelorin {

namespace {

using Observation = LocalGatewayProcessObserver::Observation;

constexpr int prerequisiteFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A fresh random (version 4) identifier; nothing when the system has no randomness to give.
std::optional<Uuid> randomUuid()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

using SignalResult = LocalGatewayChildProcess::SignalResult;

bool malformedStop(const LocalGatewayLaunchOwner::StopRequest& request)
{
    return request.stopID.isZero() || request.originalOperationID.isZero()
        || request.stopID == request.originalOperationID || request.originalIntentDigest.size() != 64;
}

LocalGatewayLaunchOwner::StopOutcome
stopOutcome(const LocalGatewayLaunchOwner::StopRequest& request, LocalGatewayLaunchOwner::Status status)
{
    return {request.stopID, request.originalOperationID, request.originalIntentDigest, std::move(status)};
}

bool malformedRetirement(const LocalGatewayLaunchOwner::RetirementRequest& request)
{
    return request.retirementID.isZero() || request.originalOperationID.isZero()
        || request.retirementID == request.originalOperationID || request.originalIntentDigest.size() != 64;
}

// Closes the lifetime lock on every way out of the call.
struct HeldLifetime {
    std::shared_ptr<LocalGatewayLifetimeLock> lock;
    ~HeldLifetime()
    {
        if (lock)
            lock->close();
    }
};
} // namespace

// ---- the turn, the journal and the child watched to its end -------------------------------------------

LocalGatewayLaunchOwner::LocalGatewayLaunchOwner(LocalGatewayState state, Dependencies dependencies)
    : state_(std::move(state)), dependencies_(std::move(dependencies))
{
}

LocalGatewayLaunchOwner::~LocalGatewayLaunchOwner()
{
    // The watchers first: none of them may take the turn of an owner that is going.
    for (auto& watcher : watchers_)
        watcher.request_stop();
    watchers_.clear();
    custody_.dropDescriptors();
}

LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot>
LocalGatewayLaunchOwner::initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return initializeOnTurn(operationID, stillAuthorized);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status> LocalGatewayLaunchOwner::inspect()
{
    const std::lock_guard turn(turn_);
    return inspectOnTurn(custody_, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::start(const Request& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return startOnTurn(custody_, request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::resume(const Request& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return resumeOnTurn(custody_, request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::RetirementOutcome>
LocalGatewayLaunchOwner::retire(const RetirementRequest& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return retireOnTurn(custody_, request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::StopOutcome>
LocalGatewayLaunchOwner::stop(const StopRequest& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return stopOnTurn(custody_, request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> LocalGatewayLaunchOwner::stopForLeaving()
{
    const std::lock_guard turn(turn_);
    return stopForLeavingOnTurn(custody_);
}

void LocalGatewayLaunchOwner::keepChild(const LocalGatewayLaunchJournal::Intent& intent,
                                        std::shared_ptr<LocalGatewayChildProcess> process, HeldDescriptors descriptors)
{
    const std::lock_guard turn(turn_);
    custody_.holdDescriptors(std::move(descriptors));
    keepSpawned(custody_, intent, std::move(process));
}

std::string_view failureName(LocalGatewayLaunchOwner::Failure failure)
{
    switch (failure) {
    case LocalGatewayLaunchOwner::Failure::changed: return "changed";
    case LocalGatewayLaunchOwner::Failure::held: return "held";
    case LocalGatewayLaunchOwner::Failure::untrusted: return "untrusted";
    case LocalGatewayLaunchOwner::Failure::unavailable: return "unavailable";
    case LocalGatewayLaunchOwner::Failure::notOwned: return "notOwned";
    }
    return "unknown";
}

bool journalBusy(const LocalGatewayLaunchOwner::Error& error)
{
    const auto* journal = std::get_if<LocalGatewayLaunchJournal::Failure>(&error);
    return journal && *journal == LocalGatewayLaunchJournal::Failure::busy;
}

CompanionFailure companionFailure(const LocalGatewayLaunchOwner::Error& error)
{
    if (const auto* companion = std::get_if<CompanionFailure>(&error))
        return *companion;
    // An install without its gateway package misses a part of its setup.
    if (const auto* package = std::get_if<LocalGatewayPackageSelection::Failure>(&error);
        package && *package == LocalGatewayPackageSelection::Failure::missing)
        return CompanionFailure::setupMissing;
    if (const auto* own = std::get_if<LocalGatewayLaunchOwner::Failure>(&error)) {
        switch (*own) {
        case LocalGatewayLaunchOwner::Failure::changed: return CompanionFailure::localStateChanged;
        case LocalGatewayLaunchOwner::Failure::held: return CompanionFailure::responseUnconfirmed;
        case LocalGatewayLaunchOwner::Failure::untrusted: return CompanionFailure::untrustedPeer;
        case LocalGatewayLaunchOwner::Failure::unavailable: return CompanionFailure::unavailable;
        case LocalGatewayLaunchOwner::Failure::notOwned: return CompanionFailure::stopNotOwned;
        }
    }
    return CompanionFailure::unavailable;
}

LocalGatewayLaunchOwner::Clock LocalGatewayLaunchOwner::Clock::live()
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

LocalGatewayLaunchJournal LocalGatewayLaunchOwner::journal() const
{
    return LocalGatewayLaunchJournal(state_, dependencies_.checkpoint, dependencies_.synchronize);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Inspection> LocalGatewayLaunchOwner::inspectJournal()
{
    const auto read = [&]() -> Result<LocalGatewayLaunchJournal::Inspection> {
        auto inspection = journal().inspect();
        if (!inspection)
            return Unexpected{inspection.error()};
        return std::move(*inspection);
    };
    // Another holds the journal only for the write of one record; an act that failed for it would
    // leave the owner to ask again, and a leaving agent its gateway running.
    auto inspection = read();
    if (inspection || !journalBusy(inspection.error()))
        return inspection;
    const Clock& clock = dependencies_.clock;
    for (const std::uint64_t deadline = clock.uptime() + journalPatience; clock.uptime() < deadline;) {
        // Nothing of the journal was read yet.
        sleepOutsideTurn(pollInterval);
        inspection = read();
        if (inspection || !journalBusy(inspection.error()))
            break;
    }
    return inspection;
}

void LocalGatewayLaunchOwner::sleepOutsideTurn(std::uint64_t nanoseconds)
{
    // The caller holds the turn; others may run while this one sleeps.
    turn_.unlock();
    dependencies_.clock.sleep(nanoseconds);
    turn_.lock();
}

bool LocalGatewayLaunchOwner::withoutTurn(const std::function<bool()>& body)
{
    turn_.unlock();
    const bool done = body();
    turn_.lock();
    return done;
}

void LocalGatewayLaunchOwner::keepSpawned(LocalGatewayLaunchCustody& custody,
                                          const LocalGatewayLaunchJournal::Intent& intent,
                                          std::shared_ptr<LocalGatewayChildProcess> process)
{
    custody.holdChild(intent.operationID, process);
    watchChild(custody, intent, std::move(process));
}

void LocalGatewayLaunchOwner::watchChild(LocalGatewayLaunchCustody& custody,
                                         const LocalGatewayLaunchJournal::Intent& intent,
                                         std::shared_ptr<LocalGatewayChildProcess> process)
{
    watchers_.emplace_back([this, &custody, intent, process](std::stop_token stop) {
        if (!process->waitForTermination(stop))
            return;
        const std::lock_guard observing(turn_);
        observeTermination(custody, intent);
    });
}

void LocalGatewayLaunchOwner::observeTermination(LocalGatewayLaunchCustody& custody,
                                                 const LocalGatewayLaunchJournal::Intent& intent)
{
    // Nobody answers the watcher: what it could not do is left to the next operation.
    (void)childEnded(custody, intent, nullptr);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::childEnded(LocalGatewayLaunchCustody& custody, const LocalGatewayLaunchJournal::Intent& intent,
                                    const LocalGatewayLaunchJournal::OriginalInspection* answering)
{
    const Uuid& operation = intent.operationID;
    if (!custody.actualChildExited(operation))
        return Unexpected{Failure::held};
    if (dependencies_.handsDemand)
        dependencies_.handsDemand(false, std::nullopt);
    custody.closeParentCopies(operation);
    if (!custody.exitConfirmed(operation)) {
        if (auto recorded = recordActualExit(custody, intent); !recorded) {
            if (answering)
                return recorded;
            custody.rememberUnwrittenExit(operation);
        }
    } else if (!answering) {
        // A stop that ended the child wrote its exit and ends what the child left itself.
        return Done{};
    }
    const LocalGatewayLaunchJournal::OriginalInspection* launch = answering;
    std::optional<LocalGatewayLaunchJournal::Inspection> fresh;
    if (!launch) {
        // The gateway ended on its own: what it started goes with it, as a service's processes go
        // when its main process ends, so that the launch reads stopped and its retirement is
        // offered rather than held by what it left.
        auto inspection = inspectJournal();
        if (!inspection)
            return Unexpected{inspection.error()};
        fresh = std::move(*inspection);
        launch = fresh->original();
        if (!launch || launch->intent.operationID != operation)
            return Done{};
    }
    if (!endLaunchRest(custody, *launch))
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::recordActualExit(LocalGatewayLaunchCustody& custody,
                                          const LocalGatewayLaunchJournal::Intent& intent)
{
    const Uuid& operation = intent.operationID;
    if (!custody.heldChild(operation))
        return Unexpected{Failure::held};
    const LocalGatewayLaunchJournal journal = this->journal();
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto chain = journal.walkRoot(false, false);
    if (!chain)
        return Unexpected{chain.error()};
    if (!*chain)
        return Unexpected{LocalGatewayLaunchJournal::Failure::unsafeStorage};

    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{records.error()};
    if (!records->attempt)
        return Unexpected{Failure::held};
    const auto record = [&]() -> Result<LocalGatewayLaunchJournal::ChildExit> {
        auto attemptDigest = LocalGatewayLaunchJournal::digestOf(*records->attempt);
        if (!attemptDigest)
            return Unexpected{attemptDigest.error()};
        auto exit = custody.exitRecord(intent, std::move(*attemptDigest));
        if (!exit)
            return Unexpected{Failure::held};
        return std::move(*exit);
    }();
    if (!record)
        return Unexpected{record.error()};
    if (auto published = journal.recordChildExit(*record, intent); !published)
        return Unexpected{published.error()};
    custody.confirmExit(operation);
    return Done{};
}

// ---- the read side every operation shares -------------------------------------------------------------

// What a status says is read afresh from the journal, the process table and the custody on every
// call; nothing is kept between calls.

bool LocalGatewayLaunchOwner::sameProcess(const ProcessSnapshot& a, const ProcessSnapshot& b)
{
    return a.bootID == b.bootID && a.pid == b.pid && a.startSeconds == b.startSeconds
        && a.startMicroseconds == b.startMicroseconds && a.userID == b.userID && a.realUserID == b.realUserID;
}

bool LocalGatewayLaunchOwner::onlyRotationsPending(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    for (const auto kind : original.pending)
        if (kind != LocalGatewayLaunchJournal::PendingRecord::credentialRotation)
            return false;
    return true;
}

bool LocalGatewayLaunchOwner::onlyEndedLaunchPending(
                                                     const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    using Kind = LocalGatewayLaunchJournal::PendingRecord;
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

bool LocalGatewayLaunchOwner::nothingOfLaunchRuns(const LocalGatewayLaunchCustody& custody,
                                                  const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    const Uuid& operation = original.intent.operationID;
    if (custody.holdsDescriptors(operation))
        return false;
    if (const auto child = custody.heldChild(operation); child && !child->result().isExit())
        return false;
    if (const auto& prepared = original.records.prepared; prepared && seenAlive(prepared->child))
        return false;
    if (launchRemains(custody, original))
        return false;
    const auto released = journal().lifetimeReleased(original.intent);
    return released && *released;
}

bool LocalGatewayLaunchOwner::seenAlive(const ProcessSnapshot& process) const
{
    const Observation seen = dependencies_.observer.observe(process.pid, std::nullopt);
    return seen.kind == Observation::Kind::present && seen.snapshot && sameProcess(*seen.snapshot, process);
}

std::optional<std::string>
LocalGatewayLaunchOwner::ownChildProgram(const LocalGatewayLaunchCustody& custody, const Uuid& operationID,
                                         const ProcessSnapshot& prepared) const
{
    const auto child = custody.heldChild(operationID);
    if (!child || child->pid() != prepared.pid || !dependencies_.observer.program)
        return std::nullopt;
    auto program = dependencies_.observer.program(prepared.pid);
    // Asked after the read, so that what was read was this very process.
    if (!child->holdsPid())
        return std::nullopt;
    return program;
}

bool LocalGatewayLaunchOwner::launchRemains(const LocalGatewayLaunchCustody& custody,
                                            const LocalGatewayLaunchJournal::OriginalInspection& original) const
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies_.processes.remain)
        return false;
    return dependencies_.processes.remain(prepared->child, prepared->operationID, custody.unreapedChild());
}

bool LocalGatewayLaunchOwner::endLaunchRest(const LocalGatewayLaunchCustody& custody,
                                            const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    const auto& prepared = original.records.prepared;
    if (!prepared || !dependencies_.processes.end)
        return true;
    // The members get their grace without the turn: the child's exit observer may run meanwhile.
    return withoutTurn(
        [&] { return dependencies_.processes.end(prepared->child, prepared->operationID, custody.unreapedChild()); });
}

bool LocalGatewayLaunchOwner::spawnedByGoneAgent(
                                                 const LocalGatewayLaunchJournal::OriginalInspection& original) const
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

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Selection>
LocalGatewayLaunchOwner::currentSelection(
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

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Selection>
LocalGatewayLaunchOwner::presented(const Selection& selection)
{
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* original = inspection->original();
    if (!original)
        return selection;
    return presentedBeside(*original, selection);
}

LocalGatewayLaunchOwner::Selection
LocalGatewayLaunchOwner::presentedBeside(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                         const Selection& selection)
{
    Selection shown = selection;
    if (rotated(original) && selection.hostID == original.intent.hostID
        && selection.revision == original.effectiveRevision())
        shown.revision = original.intent.configRevision;
    return shown;
}

LocalGatewayLaunchOwner::Result<
    std::pair<LocalGatewayLaunchOwner::Package::Selection, LocalGatewayLaunchOwner::Selection>>
LocalGatewayLaunchOwner::selectionNow(const Package::Step& step) const
{
    auto package = dependencies_.package(step);
    if (!package)
        return Unexpected{package.error()};
    auto current = currentSelection(state_, *package, dependencies_.inspectState);
    if (!current)
        return Unexpected{current.error()};
    return std::pair{std::move(*package), std::move(*current)};
}

bool LocalGatewayLaunchOwner::matches(const LocalGatewayLaunchJournal::Intent& intent, const Selection& selection)
{
    return intent.hostID == selection.hostID && intent.configRevision == selection.revision
        && intent.packageRelease == selection.packageRelease && intent.packageDigest == selection.packageDigest
        && intent.launchSelectionDigest == selection.launchSelectionDigest && intent.configSelectionDigest
        && *intent.configSelectionDigest == selection.configSelectionDigest;
}

bool LocalGatewayLaunchOwner::rotated(const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    for (const auto& rotation : original.rotations)
        if (rotation.confirmed)
            return true;
    return false;
}

std::pair<LocalGatewayLaunchOwner::Status, std::optional<LocalGatewayLaunchOwner::ProcessSnapshot>>
LocalGatewayLaunchOwner::launchStatus(LocalGatewayLaunchCustody& custody,
                                      const LocalGatewayLaunchJournal::OriginalInspection& original,
                                      const Selection& current, const Package::Selection& package)
{
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    const LocalGatewayLaunchJournal::LaunchRecords& records = original.records;
    std::optional<ProcessSnapshot> admitted;

    std::optional<LocalGatewayChildProcess::Outcome> waited;
    if (const auto child = custody.heldChild(intent.operationID)) {
        waited = child->result();
        // Exited, while its watcher still ends what it left before it reaps the child: the
        // outcome is waited for, without the turn, rather than read as a launch in doubt.
        if (waited->isRunning() && child->exited())
            (void)withoutTurn([&] {
                waited = child->waitForTermination(std::chrono::nanoseconds(dependencies_.exitSettle));
                return true;
            });
    }

    const auto phase = [&]() -> Phase {
        if (!matches(intent, current) || !onlyRotationsPending(original)
            || custody.exitUnconfirmed(intent.operationID))
            return Phase::originalHeld;
        // Ended only once nothing it started runs on.
        if ((waited && waited->isExit()) || records.exit)
            return launchRemains(custody, original) ? Phase::originalHeld : Phase::stoppedObserved;
        if (!records.prepared) {
            if (records.attempt && waited && waited->isRunning())
                return Phase::preparing;
            // A spawn attempt whose child never came, or is gone before it prepared.
            return records.attempt && nothingOfLaunchRuns(custody, original) ? Phase::stoppedObserved
                                                                             : Phase::originalHeld;
        }
        const ProcessSnapshot& prepared = records.prepared->child;
        const Observation seen = dependencies_.observer.observe(prepared.pid, std::nullopt);
        if (seen.kind == Observation::Kind::absent)
            return launchRemains(custody, original) ? Phase::originalHeld : Phase::stoppedObserved;
        std::optional<std::string> program;
        const bool settled = seen.kind == Observation::Kind::present && seen.snapshot
            && sameProcess(*seen.snapshot, prepared);
        if (settled)
            program = seen.snapshot->executablePath;
        else if (seen.kind == Observation::Kind::changed)
            // Reads that disagree: an exec under way, of the agent's own child or of a stranger.
            program = ownChildProgram(custody, intent.operationID, prepared);
        if (!program)
            return Phase::originalHeld;
        if (!records.gate)
            return *program == prepared.executablePath ? Phase::preparing : Phase::originalHeld;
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
    status.retirement = retirementAvailability(custody, original);
    status.stoppedByBootChange = status.retirement == RetirementAvailability::ready && bootChanged(intent);
    status.intentDigest = original.intentDigest;
    return {std::move(status), std::move(admitted)};
}

LocalGatewayLaunchOwner::RetirementAvailability
LocalGatewayLaunchOwner::retirementAvailability(const LocalGatewayLaunchCustody& custody,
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
    if (spawned && original.records.exit)
        return launchRemains(custody, original) ? RetirementAvailability::unavailable : RetirementAvailability::ready;
    // A restart ended every process of the launch; in the same boot, its lifetime lock and its
    // processes tell.
    if (bootChanged(original.intent) || nothingOfLaunchRuns(custody, original))
        return RetirementAvailability::ready;
    return RetirementAvailability::unavailable;
}

bool LocalGatewayLaunchOwner::bootChanged(const LocalGatewayLaunchJournal::Intent& intent) const
{
    const Observation self = dependencies_.observer.observe(static_cast<std::int32_t>(::getpid()), std::nullopt);
    if (self.kind != Observation::Kind::present || !self.snapshot)
        return false;
    return self.snapshot->bootID != intent.bootID;
}

LocalGatewayLaunchOwner::Result<
    std::pair<LocalGatewayLaunchOwner::ProcessSnapshot, LocalGatewayProcessObserver::SelfAudit>>
LocalGatewayLaunchOwner::selfIdentity(const Package::Selection& package) const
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

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::requirePrerequisites() const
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

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::verifySharedAncestorACL(int fd)
{
    // The journal's own check of ".tessary": owner, mode and no POSIX access list at all, since
    // those only ever grant.
    if (!LocalGatewayLaunchJournal::verifySharedAncestor(fd))
        return Unexpected{Failure::unavailable};
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::currentStatus(LocalGatewayLaunchCustody& custody, const Package::Step& step)
{
    auto now = selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    const auto& [package, selection] = *now;
    auto shown = presented(selection);
    if (!shown)
        return Unexpected{shown.error()};
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    if (const auto* original = inspection->original())
        return launchStatus(custody, *original, *shown, package).first;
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

// ---- initialize and inspect ---------------------------------------------------------------------------

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::requireNativeLaunch()
{
    auto blocked = dependencies_.nativeLaunch.blocksNativeLaunch();
    if (!blocked)
        return Unexpected{blocked.error()};
    if (*blocked)
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot>
LocalGatewayLaunchOwner::initializeOnTurn(const Uuid& operationID, const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto native = requireNativeLaunch(); !native)
        return Unexpected{native.error()};
    if (auto package = dependencies_.package(Package::beginStep()); !package)
        return Unexpected{package.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    // An unreadable journal only skips the settling; the setup itself decides.
    if (auto inspection = inspectJournal(); inspection) {
        if (const auto* original = inspection->original(); original && stillAuthorized())
            if (auto settled = dependencies_.initialization.settleIfCommitted(*original, stillAuthorized); !settled)
                return Unexpected{settled.error()};
    }

    auto snapshot = dependencies_.initialization.prepare(operationID, stillAuthorized);
    if (!snapshot)
        return Unexpected{snapshot.error()};

    auto inspection = inspectJournal();
    if (!inspection)
        return std::move(*snapshot);
    if (const auto* original = inspection->original(); original && rotated(*original)
        && original->intent.hostID == snapshot->hostID && snapshot->revision == original->effectiveRevision())
        snapshot->revision = original->intent.configRevision;
    return std::move(*snapshot);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::inspectOnTurn(LocalGatewayLaunchCustody& custody, const Package::Step& step)
{
    auto launch = inspectLaunch(custody, step);
    if (!launch)
        return Unexpected{launch.error()};
    auto& [status, node] = *launch;
    if (dependencies_.handsDemand) {
        if (status.retirement == RetirementAvailability::pending) {
            dependencies_.handsDemand(false, std::nullopt);
        } else {
            switch (status.phase) {
            case Phase::executionAdmitted:
                // In mid-exec there is no settled process to name yet; the next look names it.
                if (node)
                    dependencies_.handsDemand(true, node);
                break;
            case Phase::available:
            case Phase::stoppedObserved: dependencies_.handsDemand(false, std::nullopt); break;
            // The helper keeps what it was last told while the launch is on its way or unclear.
            case Phase::originalHeld:
            case Phase::preparing: break;
            }
        }
    }
    return std::move(status);
}

LocalGatewayLaunchOwner::Result<
    std::pair<LocalGatewayLaunchOwner::Status, std::optional<LocalGatewayLaunchOwner::ProcessSnapshot>>>
LocalGatewayLaunchOwner::inspectLaunch(LocalGatewayLaunchCustody& custody, const Package::Step& step)
{
    auto now = selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    const auto& [package, current] = *now;
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        if (auto ready = requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        if (auto vacant = dependencies_.socketBinding.requireVacantPath(state_); !vacant)
            return Unexpected{vacant.error()};
    }
    return inspectLaunchStatus(custody, *inspection, current, package);
}

std::pair<LocalGatewayLaunchOwner::Status, std::optional<LocalGatewayLaunchOwner::ProcessSnapshot>>
LocalGatewayLaunchOwner::inspectLaunchStatus(LocalGatewayLaunchCustody& custody,
                                             const LocalGatewayLaunchJournal::Inspection& inspection,
                                             const Selection& current, const Package::Selection& package)
{
    if (const auto* original = inspection.original())
        return launchStatus(custody, *original, presentedBeside(*original, current), package);
    Status status;
    status.selection = current;
    if (const auto* retiring = inspection.retiring()) {
        status.operationID = retiring->intent.operationID;
        status.phase = Phase::originalHeld;
        status.retirement = RetirementAvailability::pending;
        status.intentDigest = retiring->intentDigest;
    }
    return {std::move(status), std::nullopt};
}

// ---- start --------------------------------------------------------------------------------------------

bool LocalGatewayLaunchOwner::interruptedBeforeSpawn(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                                     const Request& request, const Selection& shown)
{
    return original.intent.operationID == request.operationID && !original.records.attempt && !original.retirement
        && original.rotations.empty() && matches(original.intent, shown);
}

LocalGatewayLaunchOwner::Result<std::shared_ptr<LocalGatewayLifetimeLock>>
LocalGatewayLaunchOwner::heldLifetime(const LocalGatewayLaunchJournal& journal,
                                      const LocalGatewayLaunchJournal::Intent& intent)
{
    // A custody recorded before the cut names the lock to take again; a lock file made without
    // one is taken as made.
    auto custody = journal.readLifetimeCustody(intent);
    if (!custody)
        return Unexpected{custody.error()};
    auto made = LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayLifetimeLock>> {
            auto lock = LocalGatewayLifetimeLock::make(operation, *custody);
            if (!*custody && !lock && lock.error() == LocalGatewayLifetimeLock::Failure::unconfirmed)
                lock = LocalGatewayLifetimeLock::reopenUnrecorded(operation);
            if (!lock)
                return Unexpected{lock.error()};
            return std::move(*lock);
        });
    if (!made)
        return Unexpected{made.error()};
    if (*custody)
        return made;
    if (auto recorded = journal.recordLifetimeCustody((*made)->snapshot(), intent); !recorded) {
        (*made)->close();
        return Unexpected{recorded.error()};
    }
    return made;
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Admission>
LocalGatewayLaunchOwner::admitUnderLifecycleLock(const LocalGatewayLaunchJournal& journal,
                                                 const LocalGatewayLaunchJournal::Intent& intent,
                                                 const StillAuthorized& stillAuthorized)
{
    std::optional<LocalGatewayLaunchJournal::Admission> admission;
    auto admitted = dependencies_.lifecycleAdmission.exclusive([&]() -> Result<Done> {
        if (auto native = requireNativeLaunch(); !native)
            return Unexpected{native.error()};
        if (!stillAuthorized())
            return Unexpected{Failure::untrusted};
        if (auto prepared = journal.prepare(); !prepared)
            return Unexpected{prepared.error()};
        auto admit = journal.admit(intent);
        if (!admit)
            return Unexpected{admit.error()};
        admission = std::move(*admit);
        return Done{};
    });
    if (!admitted)
        return Unexpected{admitted.error()};
    if (!admission)
        return Unexpected{Failure::unavailable};
    return std::move(*admission);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::finishUnspawned(const LocalGatewayLaunchJournal::Intent& intent,
                                         const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const LocalGatewayLaunchJournal journal = this->journal();
    if (auto admission = admitUnderLifecycleLock(journal, intent, stillAuthorized); !admission)
        return Unexpected{admission.error()};
    auto lifetime = heldLifetime(journal, intent);
    if (!lifetime)
        return Unexpected{lifetime.error()};
    // Nobody is handed the lock: it only had to exist and be recorded.
    (*lifetime)->close();
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::completeUnspawned(LocalGatewayLaunchCustody& custody, const Request& request,
                                           const StillAuthorized& stillAuthorized,
                                           const LocalGatewayLaunchJournal::Intent& intent,
                                           const Package::Step& step)
{
    if (auto finished = finishUnspawned(intent, stillAuthorized); !finished)
        return Unexpected{finished.error()};
    return resumeOnTurn(custody, request, stillAuthorized, step);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::startOnTurn(LocalGatewayLaunchCustody& custody, const Request& request,
                                     const StillAuthorized& stillAuthorized,
                                     const Package::Step& step)
{
    auto opened = openingChecks(stillAuthorized, step);
    if (!opened)
        return Unexpected{opened.error()};
    const Package::Selection& package = opened->first;
    const Selection& current = opened->second;
    auto shown = presented(current);
    if (!shown)
        return Unexpected{shown.error()};
    if (*shown != request.expected || request.operationID.isZero())
        return Unexpected{Failure::changed};

    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    if (inspection->retiring())
        return Unexpected{Failure::held};
    const auto* original = inspection->original();
    // A start of this very launch cut off before its spawn attempt finishes its admission and
    // spawns; any other recorded launch is resume's to judge.
    if (original && !interruptedBeforeSpawn(*original, request, *shown))
        return resumeOnTurn(custody, request, stillAuthorized, step);
    auto self = selfIdentity(package);
    if (!self)
        return Unexpected{self.error()};
    const auto& [process, audit] = *self;

    LocalGatewayLaunchJournal::Intent intent;
    if (original) {
        // Spawned only in the boot and session it was admitted for. In a later boot the admission
        // and the custody are finished unspawned, so that the launch can be retired.
        if (original->intent.bootID != process.bootID)
            return completeUnspawned(custody, request, stillAuthorized, original->intent, step);
        if (original->intent.userID != process.userID || original->intent.auditSessionID != audit.sessionID)
            return resumeOnTurn(custody, request, stillAuthorized, step);
        if (auto ready = requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        // No child was ever handed the socket the cut start may have made.
        if (auto vacant = dependencies_.socketBinding.vacateUnrecorded(state_); !vacant)
            return Unexpected{vacant.error()};
        intent = original->intent;
    } else {
        if (auto ready = requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        if (auto vacant = dependencies_.socketBinding.requireVacantPath(state_); !vacant)
            return Unexpected{vacant.error()};
        const auto tls = randomUuid();
        if (!tls)
            return Unexpected{Failure::unavailable};
        intent.operationID = request.operationID;
        intent.hostID = current.hostID;
        intent.tlsOperationID = *tls;
        intent.tlsPort = gatewayPort;
        intent.packageRelease = current.packageRelease;
        intent.packageDigest = current.packageDigest;
        intent.launchSelectionDigest = current.launchSelectionDigest;
        intent.configRevision = current.revision;
        intent.configSelectionDigest = current.configSelectionDigest;
        intent.bootID = process.bootID;
        intent.userID = process.userID;
        intent.auditSessionID = audit.sessionID;
    }
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    const LocalGatewayLaunchJournal journal = this->journal();
    auto admission = admitUnderLifecycleLock(journal, intent, stillAuthorized);
    if (!admission)
        return Unexpected{admission.error()};
    // A replayed admission of a launch that has recorded its spawn attempt is resume's.
    if (admission->replayed) {
        auto recorded = journal.readLaunchRecords(intent);
        if (!recorded)
            return Unexpected{recorded.error()};
        if (recorded->attempt)
            return resumeOnTurn(custody, request, stillAuthorized, step);
    }

    auto lifetimeLock = heldLifetime(journal, intent);
    if (!lifetimeLock)
        return Unexpected{lifetimeLock.error()};
    const std::shared_ptr<LocalGatewayLifetimeLock> lifetime = std::move(*lifetimeLock);
    auto bound = dependencies_.socketBinding.bind(state_);
    if (!bound) {
        lifetime->close();
        return Unexpected{bound.error()};
    }
    const std::shared_ptr<ListeningSocket> socket = std::move(*bound);

    custody.holdDescriptors(HeldDescriptors{request.operationID, [socket] { socket->close(); }, lifetime});
    // Until the child is kept, a failure leaves no descriptor open in the agent.
    const auto dropped = [&](Error error) -> Result<Status> {
        custody.dropDescriptors();
        return Unexpected{std::move(error)};
    };

    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return dropped(valid.error());
    auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return dropped(intentDigest.error());
    LocalGatewayLaunchJournal::SpawnAttempt attempt;
    attempt.operationID = request.operationID;
    attempt.intentDigest = std::move(*intentDigest);
    attempt.parent = process;
    attempt.socket = socket->snapshot();
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return dropped(valid.error());

    auto spawned = LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(
        attempt, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayChildProcess>> {
            // Nothing the child will run may have changed since the checks above.
            if (auto unchanged = selectionUnchanged(current, step); !unchanged)
                return Unexpected{unchanged.error()};
            auto selfAgain = selfIdentity(package);
            if (!selfAgain)
                return Unexpected{selfAgain.error()};
            if (selfAgain->first != attempt.parent)
                return Unexpected{Failure::changed};

            std::shared_ptr<LocalGatewayChildProcess> child;
            auto handed = socket->withDescriptorForSpawn([&](int listener) -> Result<Done> {
                auto locked = lifetime->withDescriptorForSpawn([&](int lock) -> Result<Done> {
                    if (auto inherited = LocalGatewayLifetimeLock::validateInherited(lock, operation,
                                                                                     lifetime->snapshot());
                        !inherited)
                        return Unexpected{inherited.error()};
                    if (auto inherited = dependencies_.socketBinding.validateInherited(listener, state_,
                                                                                        attempt.socket);
                        !inherited)
                        return Unexpected{inherited.error()};
                    // The last check before the step that cannot be taken back.
                    if (!stillAuthorized())
                        return Unexpected{Failure::untrusted};
                    auto started = dependencies_.spawn(package, intent.operationID, state_, listener, lock);
                    if (!started)
                        return Unexpected{started.error()};
                    child = std::move(*started);
                    return Done{};
                });
                if (!locked)
                    return Unexpected{locked.error()};
                return std::move(*locked);
            });
            if (!handed)
                return Unexpected{handed.error()};
            if (!child)
                return Unexpected{Failure::unavailable};
            return child;
        });
    if (!spawned)
        return dropped(spawned.error());

    // The descriptor copies stay until resume has recorded the gate.
    keepSpawned(custody, intent, *spawned);
    return resumeOnTurn(custody, request, stillAuthorized, step);
}

// ---- resume -------------------------------------------------------------------------------------------

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::resumeOnTurn(LocalGatewayLaunchCustody& custody, const Request& request,
                                      const StillAuthorized& stillAuthorized,
                                      const Package::Step& step)
{
    // One budget for every wait of the call.
    const std::uint64_t deadline = dependencies_.clock.uptime() + resumeBudget;
    auto opened = openingChecks(stillAuthorized, step);
    if (!opened)
        return Unexpected{opened.error()};
    const Package::Selection& package = opened->first;
    const Selection& current = opened->second;

    for (;;) {
        if (!stillAuthorized())
            return Unexpected{Failure::untrusted};
        auto attempt = resumeAttempt(custody, request, stillAuthorized, package, current, deadline, step);
        if (attempt && *attempt)
            return std::move(**attempt);
        if (!attempt && (!journalBusy(attempt.error()) || dependencies_.clock.uptime() >= deadline))
            return Unexpected{attempt.error()};
        sleepOutsideTurn(resumePoll);
    }
}

// A status ends the call; nothing asks for another attempt after a pause.
LocalGatewayLaunchOwner::Result<std::optional<LocalGatewayLaunchOwner::Status>>
LocalGatewayLaunchOwner::resumeAttempt(LocalGatewayLaunchCustody& custody, const Request& request,
                                       const StillAuthorized& stillAuthorized,
                                       const Package::Selection& package, const Selection& current,
                                       std::uint64_t deadline, const Package::Step& step)
{
    const auto report = [&]() -> Result<std::optional<Status>> {
        auto status = inspectOnTurn(custody, step);
        if (!status)
            return Unexpected{status.error()};
        return std::optional<Status>(std::move(*status));
    };

    auto shown = presented(current);
    if (!shown)
        return Unexpected{shown.error()};
    if (*shown != request.expected)
        return Unexpected{Failure::changed};

    const LocalGatewayLaunchJournal journal = this->journal();
    auto chain = journal.walkRoot(false, false);
    if (!chain)
        return Unexpected{chain.error()};
    if (!*chain)
        return Unexpected{LocalGatewayLaunchJournal::Failure::unsafeStorage};
    auto found = journal.currentIntent();
    if (!found)
        return Unexpected{found.error()};
    if (!*found || (*found)->operationID != request.operationID ||
        !matches(**found, *shown))
        return Unexpected{Failure::held};
    const LocalGatewayLaunchJournal::Intent intent = std::move(**found);
    const Uuid& operation = intent.operationID;

    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{records.error()};

    const std::shared_ptr<LocalGatewayChildProcess> child = custody.heldChild(operation);
    const bool ownChild = child != nullptr;
    if (ownChild && child->result().isExit()) {
        custody.closeParentCopies(operation);
        if (auto recorded = recordActualExit(custody, intent); !recorded)
            return Unexpected{recorded.error()};
        return report();
    }
    if (records->gate) {
        custody.closeParentCopies(operation);
        return report();
    }
    if (!records->prepared) {
        if (!records->attempt || (ownChild && !child->result().isRunning()))
            return report();
        if (dependencies_.clock.uptime() < deadline)
            return std::optional<Status>{};
        // Still preparing: the status says so, and a later resume carries on.
        return report();
    }
    const LocalGatewayLaunchJournal::ChildPrepared& prepared = *records->prepared;

    auto self = selfIdentity(package);
    if (!self)
        return Unexpected{self.error()};
    const auto& [process, audit] = *self;
    if (process.bootID != intent.bootID || audit.sessionID != intent.auditSessionID)
        return Unexpected{Failure::changed};
    if (ownChild) {
        // After a restart of the agent there is no handle; the journal and the checks below decide.
        if (child->pid() != prepared.child.pid || !child->result().isRunning())
            return Unexpected{Failure::held};
    }
    if (auto trusted = dependencies_.verifyChild(prepared.child, package, step); !trusted)
        return Unexpected{trusted.error()};
    if (prepared.auditSessionID != audit.sessionID)
        return Unexpected{Failure::changed};
    const Observation seen = dependencies_.observer.observe(prepared.child.pid, prepared.child);
    if (seen.kind != Observation::Kind::present || seen.snapshot != prepared.child)
        return Unexpected{Failure::changed};

    if (auto unchanged = selectionUnchanged(current, step); !unchanged)
        return Unexpected{unchanged.error()};
    // The last check before the child is released.
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    LocalGatewayLaunchJournal::ExecutionGate gate;
    gate.operationID = request.operationID;
    auto preparedDigest = LocalGatewayLaunchJournal::digestOf(prepared);
    if (!preparedDigest)
        return Unexpected{preparedDigest.error()};
    gate.preparedDigest = std::move(*preparedDigest);
    gate.admittingHelper = process;
    if (auto recorded = journal.recordExecutionGate(gate, intent); !recorded)
        return Unexpected{recorded.error()};
    auto stored = journal.readLaunchRecords(intent);
    if (!stored)
        return Unexpected{stored.error()};
    if (!stored->gate || *stored->gate != gate)
        return Unexpected{Failure::held};
    custody.closeParentCopies(operation);
    return report();
}

LocalGatewayLaunchOwner::Result<
    std::pair<LocalGatewayLaunchOwner::Package::Selection, LocalGatewayLaunchOwner::Selection>>
LocalGatewayLaunchOwner::openingChecks(const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto native = requireNativeLaunch(); !native)
        return Unexpected{native.error()};
    return selectionNow(step);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::selectionUnchanged(const Selection& current, const Package::Step& step)
{
    auto again = selectionNow(step);
    if (!again)
        return Unexpected{again.error()};
    if (again->second != current)
        return Unexpected{Failure::changed};
    return Done{};
}

// ---- stop ---------------------------------------------------------------------------------------------

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::StopOutcome>
LocalGatewayLaunchOwner::stopOnTurn(LocalGatewayLaunchCustody& custody, const StopRequest& request,
                                    const StillAuthorized& stillAuthorized,
                                    const Package::Step& step)
{
    for (;;) {
        bool again = false;
        auto result = stopOnce(custody, request, stillAuthorized, again, step);
        if (!again)
            return result;
    }
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::StopOutcome>
LocalGatewayLaunchOwner::stopOnce(LocalGatewayLaunchCustody& custody, const StopRequest& request,
                                  const StillAuthorized& stillAuthorized, bool& again,
                                  const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedStop(request))
        return Unexpected{Failure::changed};

    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    const auto reported = [&]() -> Result<StopOutcome> {
        auto status = currentStatus(custody, step);
        if (!status)
            return Unexpected{status.error()};
        return stopOutcome(request, std::move(*status));
    };

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // Stopped and retired before, or never ours.
        auto archived = journal().archivedRetirement(request.originalOperationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived)
            return Unexpected{Failure::held};
        if ((*archived)->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        return reported();
    }
    if (const auto* retiring = inspection->retiring()) {
        if (retiring->intent.operationID == request.originalOperationID
            && retiring->intentDigest == request.originalIntentDigest)
            return reported();
        return Unexpected{Failure::changed};
    }

    const LocalGatewayLaunchJournal::OriginalInspection& original = *inspection->original();
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    if (intent.operationID != request.originalOperationID || original.intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};

    // Ended already; only an exit this agent saw and could not write yet is written first.
    const RetirementAvailability availability = retirementAvailability(custody, original);
    const bool exitToRecord = !original.records.exit && custody.actualChildExited(intent.operationID);
    if ((availability == RetirementAvailability::ready || availability == RetirementAvailability::pending)
        && !exitToRecord)
        return reported();

    if (auto ended = endOwnChild(custody, original, stillAuthorized, again); !ended)
        return Unexpected{ended.error()};
    return reported();
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::endOwnChild(LocalGatewayLaunchCustody& custody,
                                     const LocalGatewayLaunchJournal::OriginalInspection& original,
                                     const StillAuthorized& stillAuthorized, bool& again)
{
    const LocalGatewayLaunchJournal::Intent& intent = original.intent;
    const std::shared_ptr<LocalGatewayChildProcess> process = custody.heldChild(intent.operationID);
    if (!process)
        return endOrphanedLaunch(custody, original);
    if (!onlyRotationsPending(original) || !original.records.prepared
        || process->pid() != original.records.prepared->child.pid)
        return Unexpected{Failure::held};
    const ProcessSnapshot prepared = original.records.prepared->child;

    if (process->result().isRunning()) {
        if (seenAlive(prepared)) {
            if (!stillAuthorized())
                return Unexpected{Failure::untrusted};
            if (!endWholeLaunch(custody, original))
                return Unexpected{Failure::held};
            if (auto ended = terminate(process, stillAuthorized); !ended)
                return Unexpected{ended.error()};
            if (custody.heldChild(intent.operationID) != process) {
                again = true;
                return Unexpected{Failure::held};
            }
        } else {
            // Not the prepared child any more, or not readable: its watcher tells, or nobody.
            const std::uint64_t deadline = dependencies_.clock.uptime() + dependencies_.exitSettle;
            for (;;) {
                if (!process->result().isRunning()) {
                    again = true;
                    return Unexpected{Failure::held};
                }
                if (dependencies_.clock.uptime() >= deadline)
                    return Unexpected{Failure::held};
                sleepOutsideTurn(pollInterval);
            }
        }
    }

    // Then whatever the gateway started: the stop ends the launch as a whole.
    return childEnded(custody, intent, &original);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::endOrphanedLaunch(const LocalGatewayLaunchCustody& custody,
                                           const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    // The agent that started it runs on (another login session's): only it may stop its launch.
    // Nor can an owner that finds no process table end anything.
    if (!dependencies_.processes.end || !spawnedByGoneAgent(original))
        return Unexpected{Failure::notOwned};
    // A child of a gone agent that never prepared is known by no pid; it ends at its gate.
    if (!original.records.prepared)
        return Unexpected{Failure::held};
    if (!endLaunchRest(custody, original))
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::stopForLeavingOnTurn(LocalGatewayLaunchCustody& custody)
{
    const StillAuthorized leaving = [] { return true; };
    for (;;) {
        auto inspection = inspectJournal();
        if (!inspection)
            return Unexpected{inspection.error()};
        const auto* original = inspection->original();
        if (!original)
            return Done{};
        const Uuid& operation = original->intent.operationID;
        const std::shared_ptr<LocalGatewayChildProcess> process = custody.heldChild(operation);
        if (!process) {
            // What a gone agent left goes with this one too, as it would have gone with that one.
            if (original->records.prepared && spawnedByGoneAgent(*original) && launchRemains(custody, *original))
                return endOrphanedLaunch(custody, *original);
            return Done{};
        }
        // The child this agent spawned and holds ends through its pidfd, which names that very
        // process whatever /proc shows of it now: an update may have replaced its program on disk
        // while it waited at its gate, and nobody else could end it.
        if (process->result().isRunning()) {
            (void)endWholeLaunch(custody, *original);
            if (auto ended = terminate(process, leaving); !ended)
                return ended;
            continue;
        }
        // Ended: its exit is written, where the watcher could not, and what it left goes too.
        if (!custody.actualChildExited(operation))
            return Done{};
        return childEnded(custody, original->intent, original);
    }
}

bool LocalGatewayLaunchOwner::endWholeLaunch(const LocalGatewayLaunchCustody& custody,
                                             const LocalGatewayLaunchJournal::OriginalInspection& original)
{
    // Every member at once, the child among them, while the child still leads the rest: once it
    // has gone, a program of the launch that cleared its environment is known by nothing but a
    // control group.
    return !original.records.prepared || endLaunchRest(custody, original);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::terminate(const std::shared_ptr<LocalGatewayChildProcess>& process,
                                   const StillAuthorized& stillAuthorized)
{
    const SignalResult polite = process->signalIfRunning(dependencies_.terminateSignal);
    if (polite != SignalResult::sent) {
        if (process->result().isRunning())
            return Unexpected{Failure::notOwned};
        return Done{};
    }

    const auto waitFor = [&](std::uint64_t span) {
        const std::uint64_t deadline = dependencies_.clock.uptime() + span;
        for (;;) {
            if (!process->result().isRunning())
                return true;
            if (dependencies_.clock.uptime() >= deadline)
                return false;
            sleepOutsideTurn(pollInterval);
        }
    };

    if (waitFor(dependencies_.stopGrace.terminate))
        return Done{};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const SignalResult kill = process->signalIfRunning(SIGKILL);
    if (kill != SignalResult::sent && process->result().isRunning())
        return Unexpected{Failure::notOwned};
    if (waitFor(dependencies_.stopGrace.kill))
        return Done{};
    return Unexpected{Failure::held};
}

// ---- retire -------------------------------------------------------------------------------------------

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::RetirementOutcome>
LocalGatewayLaunchOwner::retireOnTurn(LocalGatewayLaunchCustody& custody, const RetirementRequest& request,
                                      const StillAuthorized& stillAuthorized,
                                      const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (malformedRetirement(request))
        return Unexpected{Failure::changed};

    const LocalGatewayLaunchJournal journal = this->journal();
    auto inspection = inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};

    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine) {
        // A finished retirement replayed: it needs the archive.
        auto chain = journal.walkRoot(false, false);
        if (!chain)
            return Unexpected{chain.error()};
        if (!*chain)
            return Unexpected{LocalGatewayLaunchJournal::Failure::unsafeStorage};
        auto archived = journal.archivedRetirement(request.originalOperationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived)
            return Unexpected{Failure::held};
        const LocalGatewayLaunchJournal::Retirement& retirement = **archived;
        if (retirement.retirementID != request.retirementID
            || retirement.intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        auto status = inspectOnTurn(custody, step);
        if (!status)
            return Unexpected{status.error()};
        return RetirementOutcome{retirement.retirementID, retirement.operationID, retirement.intentDigest,
                                 retirement.disposition, true, std::move(*status)};
    }

    if (const auto* retiring = inspection->retiring()) {
        if (retiring->retirement.retirementID != request.retirementID
            || retiring->intent.operationID != request.originalOperationID
            || retiring->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        return finishRetirement(custody, retiring->retirement, retiring->intent, stillAuthorized, step);
    }

    std::optional<LocalGatewayLaunchJournal::Inspection> current = std::move(*inspection);
    const LocalGatewayLaunchJournal::OriginalInspection* original = current->original();
    const LocalGatewayLaunchJournal::Intent intent = original->intent;
    if (intent.operationID != request.originalOperationID || original->intentDigest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto digest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != request.originalIntentDigest)
        return Unexpected{Failure::changed};
    // The journal as it is now, which must still hold this very launch.
    const auto inspectAgain = [&]() -> Result<Done> {
        auto again = inspectJournal();
        if (!again)
            return Unexpected{again.error()};
        const auto* still = again->original();
        if (!still || still->intent != intent || still->intentDigest != request.originalIntentDigest)
            return Unexpected{Failure::changed};
        current = std::move(*again);
        original = current->original();
        return Done{};
    };

    // A start that never recorded its spawn attempt handed nothing to a child: what it left half
    // done (its admission, its lifetime lock, its custody) is finished first.
    const auto admissionPending = [&] {
        using Kind = LocalGatewayLaunchJournal::PendingRecord;
        return original->pending.contains(Kind::active) || original->pending.contains(Kind::intent)
            || original->pending.contains(Kind::custody);
    };
    if (!original->records.attempt && !original->retirement && (!original->custody || admissionPending())) {
        if (auto finished = finishUnspawned(intent, stillAuthorized); !finished)
            return Unexpected{finished.error()};
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    // Records left half-written belong to a step still under way, except a rotation, a step record
    // (finished once the lifetime lock shows nothing of the launch runs), and this very
    // retirement, which reading it back finishes.
    std::set<LocalGatewayLaunchJournal::PendingRecord> interrupted = original->pending;
    interrupted.erase(LocalGatewayLaunchJournal::PendingRecord::credentialRotation);
    bool stepsPending = false;
    for (const auto kind :
         {LocalGatewayLaunchJournal::PendingRecord::spawnAttempt,
          LocalGatewayLaunchJournal::PendingRecord::preparedChild,
          LocalGatewayLaunchJournal::PendingRecord::executionGate, LocalGatewayLaunchJournal::PendingRecord::childExit})
        stepsPending = interrupted.erase(kind) != 0 || stepsPending;
    if (!interrupted.empty()) {
        const bool ownRetirement = interrupted == std::set{LocalGatewayLaunchJournal::PendingRecord::retirement} &&
            original->retirement && original->retirement->retirementID == request.retirementID &&
            original->retirement->operationID == request.originalOperationID &&
            original->retirement->intentDigest == request.originalIntentDigest;
        if (!ownRetirement)
            return Unexpected{Failure::held};
    }
    if (!original->custody)
        return Unexpected{Failure::held};

    // The agent's own copies must not be what holds the lock.
    custody.closeParentCopies(intent.operationID);
    const auto recordedLock = original->custody;
    auto taken = LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayLifetimeLock>> {
            auto lock = LocalGatewayLifetimeLock::make(operation, recordedLock);
            if (!lock)
                return Unexpected{lock.error()};
            return std::move(*lock);
        });
    if (!taken)
        return Unexpected{taken.error()};
    const HeldLifetime held{std::move(*taken)};

    // Nothing of the launch runs now: an exit this agent saw, and the step records a cut left
    // pending, are written out before the retirement cites them.
    const bool exitUnrecorded = !original->records.exit && custody.actualChildExited(intent.operationID);
    if (stepsPending || exitUnrecorded) {
        if (exitUnrecorded) {
            if (auto recordedExit = recordActualExit(custody, intent); !recordedExit)
                return Unexpected{recordedExit.error()};
        } else if (auto records = journal.readLaunchRecords(intent); !records) {
            return Unexpected{records.error()};
        }
        if (auto again = inspectAgain(); !again)
            return Unexpected{again.error()};
    }

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto settled = dependencies_.initialization.settleIfCommitted(*original, stillAuthorized); !settled)
        return Unexpected{settled.error()};
    if (const auto unfinished = original->unfinishedRotation();
        unfinished && dependencies_.initialization.forgetCommittedValue)
        dependencies_.initialization.forgetCommittedValue(unfinished->rotationID);

    if (!original->retirement) {
        auto retirement =
            authorizeRetirement(custody, request, intent, *original, *original->custody, stillAuthorized, step);
        if (!retirement)
            return Unexpected{retirement.error()};
        return finishRetirement(custody, *retirement, intent, stillAuthorized, step);
    }
    if (original->retirement->retirementID != request.retirementID)
        return Unexpected{Failure::changed};
    auto recorded = journal.readRetirement(intent);
    if (!recorded)
        return Unexpected{recorded.error()};
    if (!*recorded || **recorded != *original->retirement)
        return Unexpected{Failure::held};
    return finishRetirement(custody, *original->retirement, intent, stillAuthorized, step);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Retirement>
LocalGatewayLaunchOwner::authorizeRetirement(const LocalGatewayLaunchCustody& custody,
                                             const RetirementRequest& request,
                                             const LocalGatewayLaunchJournal::Intent& intent,
                                             const LocalGatewayLaunchJournal::OriginalInspection& original,
                                             const LocalGatewayLifetimeLock::Snapshot& lifetime,
                                             const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    // Only proves the package and the installation can be read now; compared with nothing.
    auto now = selectionNow(step);
    if (!now)
        return Unexpected{now.error()};
    auto self = selfIdentity(now->first);
    if (!self)
        return Unexpected{self.error()};
    const LocalGatewayLaunchJournal::LaunchRecords& records = original.records;
    const Uuid& currentBoot = self->first.bootID;

    LocalGatewayLaunchJournal::Retirement retirement;
    retirement.retirementID = request.retirementID;
    retirement.operationID = intent.operationID;
    retirement.custody = lifetime;
    if (records.attempt)
        retirement.socket = records.attempt->socket;
    retirement.retiringHelper = self->first;

    if (currentBoot == intent.bootID) {
        if (const auto child = custody.heldChild(intent.operationID); child && !child->result().isExit())
            return Unexpected{Failure::held};  // this agent's child still runs
        if (records.prepared && seenAlive(records.prepared->child))
            return Unexpected{Failure::held};  // the gateway still runs
        // What the gateway started holds no lifetime lock: the launch's session, group and tree
        // must be empty too.
        if (launchRemains(custody, original))
            return Unexpected{Failure::held};
        // Without an exit record, the lifetime lock the caller holds and the empty session are
        // the proof that nothing of the launch is left.
        if (records.exit) {
            auto exitDigest = LocalGatewayLaunchJournal::digestOf(*records.exit);
            if (!exitDigest)
                return Unexpected{exitDigest.error()};
            retirement.exitDigest = std::move(*exitDigest);
        }
        retirement.disposition = LocalGatewayLaunchJournal::Retirement::Disposition::childExit;
    } else {
        // A restart ended every process of the launch; neither the exit nor the old pid matters.
        retirement.disposition = LocalGatewayLaunchJournal::Retirement::Disposition::bootChange;
        retirement.currentBootID = currentBoot;
    }

    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    retirement.intentDigest = std::move(*intentDigest);

    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto recorded = journal().recordRetirement(retirement, intent); !recorded)
        return Unexpected{recorded.error()};
    return retirement;
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::RetirementOutcome>
LocalGatewayLaunchOwner::finishRetirement(LocalGatewayLaunchCustody& custody,
                                          const LocalGatewayLaunchJournal::Retirement& retirement,
                                          const LocalGatewayLaunchJournal::Intent& intent,
                                          const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    // Without a recorded socket, what a cut start may have bound was never handed to a child.
    const auto removed = retirement.socket
                             ? dependencies_.retireSocket(state_, *retirement.socket,
                                                           dependencies_.synchronize)
                             : dependencies_.socketBinding.vacateUnrecorded(state_);
    if (!removed)
        return Unexpected{removed.error()};
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const LocalGatewayLaunchJournal journal = this->journal();
    if (auto archived = journal.archiveRetiredOriginal(retirement, intent); !archived)
        return Unexpected{archived.error()};
    custody.forgetRetiredOperation(intent.operationID);

    auto archived = journal.archivedRetirement(intent.operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!*archived || **archived != retirement)
        return Unexpected{Failure::held};

    auto status = currentStatus(custody, step);
    if (!status)
        return Unexpected{status.error()};
    return RetirementOutcome{retirement.retirementID, retirement.operationID, retirement.intentDigest,
                             retirement.disposition, true, std::move(*status)};
}

} // namespace pelorin
