// The owner's turn, its memory of the child it spawned (the handle, the descriptor copies it kept,
// and which exits it has written to the journal), and the site through which each operation's
// part reaches them.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "companion/agent/LocalGatewayChildExit.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"
#include "companion/agent/LocalGatewayLaunchOwnerResume.h"
#include "companion/agent/LocalGatewayLaunchOwnerRetire.h"
#include "companion/agent/LocalGatewayLaunchOwnerStart.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"
#include "companion/agent/LocalGatewayLaunchOwnerStop.h"

#include <time.h>

#include <cerrno>

namespace pelorin {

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
    custody_.drop();
}

void LocalGatewayLaunchOwner::keepChild(const LocalGatewayLaunchJournal::Intent& intent,
                                        std::shared_ptr<LocalGatewayChildProcess> process, HeldDescriptors descriptors)
{
    const std::lock_guard turn(turn_);
    site_.holdDescriptors(std::move(descriptors));
    site_.keepSpawned(intent, std::move(process));
}

void LocalGatewayLaunchOwner::watchChild(const LocalGatewayLaunchJournal::Intent& intent,
                                         std::shared_ptr<LocalGatewayChildProcess> process)
{
    watchers_.emplace_back([this, intent, process](std::stop_token stop) {
        if (!process->waitForTermination(stop))
            return;
        const std::lock_guard observing(turn_);
        observeTermination(intent);
    });
}

void LocalGatewayLaunchOwner::observeTermination(const LocalGatewayLaunchJournal::Intent& intent)
{
    (void)site_.childEnded(intent, nullptr);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::Site::childEnded(const LocalGatewayLaunchJournal::Intent& intent,
                                          const LocalGatewayLaunchJournal::OriginalInspection* answering)
{
    const Uuid& operation = intent.operationID;
    if (!actualChildExited(operation))
        return Unexpected{Failure::held};
    if (dependencies().handsDemand)
        dependencies().handsDemand(false, std::nullopt);
    closeParentCopies(operation);
    if (!exitConfirmed(operation)) {
        if (auto recorded = recordActualExit(intent); !recorded) {
            if (answering)
                return recorded;
            rememberUnwrittenExit(operation);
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
    if (!LocalGatewayLaunchOwnerStatus(*this).endLaunchRest(*launch))
        return Unexpected{Failure::held};
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::recordActualExit(const LocalGatewayLaunchJournal::Intent& intent)
{
    const Uuid& operation = intent.operationID;
    if (!custody_.child(operation))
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
        auto exit = custody_.exitRecord(intent, std::move(*attemptDigest));
        if (!exit)
            return Unexpected{Failure::held};
        return std::move(*exit);
    }();
    if (!record)
        return Unexpected{record.error()};
    if (auto published = journal.recordChildExit(*record, intent); !published)
        return Unexpected{published.error()};
    custody_.noteExitWritten(operation);
    return Done{};
}

LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot>
LocalGatewayLaunchOwner::initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerInspect(site_).initialize(operationID, stillAuthorized);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status> LocalGatewayLaunchOwner::inspect()
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerInspect(site_).inspect(Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::start(const Request& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerStart(site_).start(request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::resume(const Request& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerResume(site_).resume(request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::RetirementOutcome>
LocalGatewayLaunchOwner::retire(const RetirementRequest& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerRetire(site_).retire(request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::StopOutcome>
LocalGatewayLaunchOwner::stop(const StopRequest& request, const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerStop(site_).stop(request, stillAuthorized, Package::beginStep());
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> LocalGatewayLaunchOwner::stopForLeaving()
{
    const std::lock_guard turn(turn_);
    return LocalGatewayLaunchOwnerStop(site_).stopForLeaving();
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Selection> LocalGatewayLaunchOwner::currentSelection(
    const LocalGatewayState& state, const Package::Selection& package,
    const std::function<Result<LocalGatewaySnapshot>(const LocalGatewayState&)>& inspectState)
{
    return LocalGatewayLaunchOwnerStatus::currentSelection(state, package, inspectState);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> LocalGatewayLaunchOwner::requirePrerequisites()
{
    return LocalGatewayLaunchOwnerStatus(site_).requirePrerequisites();
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Status>
LocalGatewayLaunchOwner::currentStatus(const Package::Step& step)
{
    return LocalGatewayLaunchOwnerStatus(site_).current(step);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Retirement>
LocalGatewayLaunchOwner::authorizeRetirement(const RetirementRequest& request,
                                             const LocalGatewayLaunchJournal::Intent& intent,
                                             const LocalGatewayLaunchJournal::OriginalInspection& original,
                                             const LocalGatewayLifetimeLock::Snapshot& custody,
                                             const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    return LocalGatewayLaunchOwnerRetire(site_).authorizeRetirement(request, intent, original, custody,
                                                                    stillAuthorized, step);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::RetirementOutcome>
LocalGatewayLaunchOwner::finishRetirement(const LocalGatewayLaunchJournal::Retirement& retirement,
                                          const LocalGatewayLaunchJournal::Intent& intent,
                                          const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    return LocalGatewayLaunchOwnerRetire(site_).finishRetirement(retirement, intent, stillAuthorized, step);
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

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Inspection> LocalGatewayLaunchOwner::inspectJournal() const
{
    auto inspection = journal().inspect();
    if (!inspection)
        return Unexpected{inspection.error()};
    return std::move(*inspection);
}

const LocalGatewayState& LocalGatewayLaunchOwner::OwnSite::state() const { return owner_.state_; }

const LocalGatewayLaunchOwner::Dependencies& LocalGatewayLaunchOwner::OwnSite::dependencies() const
{
    return owner_.dependencies_;
}

LocalGatewayLaunchJournal LocalGatewayLaunchOwner::OwnSite::journal() const { return owner_.journal(); }

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchJournal::Inspection>
LocalGatewayLaunchOwner::OwnSite::inspectJournal() const
{
    // Another holds the journal only for the write of one record; an act that failed for it would
    // leave the owner to ask again, and a leaving agent its gateway running.
    auto inspection = owner_.inspectJournal();
    if (inspection || !journalBusy(inspection.error()))
        return inspection;
    const Clock& clock = owner_.dependencies_.clock;
    for (const std::uint64_t deadline = clock.uptime() + LocalGatewayLaunchOwner::journalPatience;
         clock.uptime() < deadline;) {
        // Nothing of the journal was read yet.
        owner_.sleepOutsideTurn(LocalGatewayLaunchOwner::pollInterval);
        inspection = owner_.inspectJournal();
        if (inspection || !journalBusy(inspection.error()))
            break;
    }
    return inspection;
}

void LocalGatewayLaunchOwner::OwnSite::pause(std::uint64_t nanoseconds) { owner_.sleepOutsideTurn(nanoseconds); }

void LocalGatewayLaunchOwner::sleepOutsideTurn(std::uint64_t nanoseconds)
{
    // The caller holds the turn; others may run while this one sleeps.
    turn_.unlock();
    dependencies_.clock.sleep(nanoseconds);
    turn_.lock();
}

bool LocalGatewayLaunchOwner::OwnSite::withoutTurn(const std::function<bool()>& body)
{
    owner_.turn_.unlock();
    const bool done = body();
    owner_.turn_.lock();
    return done;
}

std::shared_ptr<LocalGatewayChildProcess> LocalGatewayLaunchOwner::OwnSite::heldChild(const Uuid& operationID) const
{
    return owner_.custody_.child(operationID);
}

std::optional<std::int32_t> LocalGatewayLaunchOwner::OwnSite::watchedChild() const
{
    return owner_.custody_.watchedChild();
}

bool LocalGatewayLaunchOwner::OwnSite::holdsDescriptors(const Uuid& operationID) const
{
    return owner_.custody_.holdsCopies(operationID);
}

bool LocalGatewayLaunchOwner::OwnSite::exitConfirmed(const Uuid& operationID) const
{
    return owner_.custody_.exitWritten(operationID);
}

bool LocalGatewayLaunchOwner::OwnSite::exitUnconfirmed(const Uuid& operationID) const
{
    return owner_.custody_.exitUnwritten(operationID);
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>
LocalGatewayLaunchOwner::OwnSite::recordActualExit(const LocalGatewayLaunchJournal::Intent& intent)
{
    return owner_.recordActualExit(intent);
}

void LocalGatewayLaunchOwner::OwnSite::rememberUnwrittenExit(const Uuid& operationID)
{
    owner_.custody_.noteExitUnwritten(operationID);
}

void LocalGatewayLaunchOwner::OwnSite::closeParentCopies(const Uuid& operationID)
{
    owner_.custody_.closeCopies(operationID);
}

void LocalGatewayLaunchOwner::OwnSite::holdDescriptors(HeldDescriptors descriptors)
{
    owner_.custody_.hold(std::move(descriptors));
}

void LocalGatewayLaunchOwner::OwnSite::dropDescriptors() { owner_.custody_.drop(); }

void LocalGatewayLaunchOwner::OwnSite::keepSpawned(const LocalGatewayLaunchJournal::Intent& intent,
                                                   std::shared_ptr<LocalGatewayChildProcess> process)
{
    owner_.custody_.keep(intent.operationID, process);
    owner_.watchChild(intent, std::move(process));
}

void LocalGatewayLaunchOwner::OwnSite::forget(const Uuid& operationID) { owner_.custody_.forget(operationID); }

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

} // namespace pelorin
