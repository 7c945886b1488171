#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

#include "companion/agent/LocalGatewayChildProcess.h"
#include "companion/agent/CompanionService.h"
#include "companion/agent/LocalGatewayChildTrust.h"
#include "companion/agent/LocalGatewayColdTransferJournal.h"
#include "companion/agent/LocalGatewayInitializationSetup.h"
#include "companion/agent/LocalGatewayLaunchGroup.h"
#include "companion/agent/LocalGatewayLaunchProcesses.h"
#include "companion/agent/LocalGatewayLaunchScope.h"
#include "companion/agent/LocalGatewayLifecycleAdmission.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalOwnerRotation.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <variant>

namespace pelorin {

namespace {

using LiveObservation = LocalGatewayProcessObserver::Observation;

std::mutex liveOptionsLock;
LocalGatewayLaunchOwnerLive::Options liveOptions;

// The real binding behind the owner's listening-socket interface.
class LiveListeningSocket final : public LocalGatewayLaunchOwner::ListeningSocket {
public:
    explicit LiveListeningSocket(std::unique_ptr<LocalGatewaySocketBinding> binding) : binding_(std::move(binding)) {}

    LocalGatewaySocketBinding::Snapshot snapshot() const override { return binding_->snapshot(); }

    LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> withDescriptorForSpawn(
        const std::function<LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>(int descriptor)>& body)
        override
    {
        return binding_->withDescriptorForSpawn(
            [&](int descriptor) -> LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> {
                return body(descriptor);
            });
    }

    void close() override { binding_->close(); }

private:
    std::unique_ptr<LocalGatewaySocketBinding> binding_;
};

template <class T>
LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> liveDoneOr(const Expected<T, CompanionFailure>& result)
{
    if (!result)
        return Unexpected{LocalGatewayLaunchOwner::Error{result.error()}};
    return LocalGatewayLaunchOwner::Done{};
}

// What keeps the launch's processes for it: its control group, where this agent has a delegated
// subtree and the launch was made in it; else its scope with the user's service manager; none:
// the launch is found by its numbers and mark.
using LaunchKeeper = std::variant<std::monostate, LocalGatewayLaunchGroup, LocalGatewayLaunchScope>;

LaunchKeeper launchKeeper(const Uuid& operation)
{
    if (const auto subtree = LocalGatewayLaunchGroup::delegatedSubtree())
        if (auto group = LocalGatewayLaunchGroup::find(*subtree, operation.lowerText()))
            return std::move(*group);
    if (auto scope = LocalGatewayLaunchScope::find(operation.lowerText()))
        return std::move(*scope);
    return {};
}

// Gives the new gateway child, still at its gate, a keeper of its launch's own: a control group
// where the agent has a delegated subtree, else a scope with the user's service manager. A group
// it could not enter is removed, and a scope that could not be made is none, so that the launch
// goes by its numbers and mark as where there is none; where a keeper of the launch's name stays
// without the child it would read the launch ended while it runs, so the child is ended at once
// and the launch records its exit.
void keepLaunch(LocalGatewayChildProcess& child, const Uuid& operation)
{
    const std::string id = operation.lowerText();
    bool kept = true;
    if (const auto subtree = LocalGatewayLaunchGroup::delegatedSubtree()) {
        const auto group = LocalGatewayLaunchGroup::make(*subtree, id);
        kept = !group || group->join(child.pid()) || group->remove();
    } else if (!LocalGatewayLaunchScope::make(child.pid(), id)) {
        const auto stale = LocalGatewayLaunchScope::find(id);
        const auto members = stale ? stale->members() : std::nullopt;
        kept = !stale || !members || std::find(members->begin(), members->end(), child.pid()) != members->end();
    }
    if (!kept && child.signalIfRunning(SIGKILL) == LocalGatewayChildProcess::SignalResult::sent)
        (void)child.waitForTermination();
}

// Ends every process of the launch: through its keeper where it has one, else as its numbers and
// mark from `leader` find them.
bool endLaunch(const LocalGatewayLaunchProcesses::Leader& leader, const Uuid& operation,
               const LocalGatewayLaunchProcesses::EndOptions& options)
{
    const auto keeper = launchKeeper(operation);
    if (const auto* group = std::get_if<LocalGatewayLaunchGroup>(&keeper))
        return group->end(options);
    if (const auto* scope = std::get_if<LocalGatewayLaunchScope>(&keeper))
        return scope->end(options);
    return LocalGatewayLaunchProcesses::end(leader, LocalGatewayLaunchProcesses::self(options.keepReaping), options);
}

// What the gateway child left when it ended, ended while the child is still unreaped: until then
// its pid, session and group are its own, so they still prove what is the launch's, where a
// member's mark cannot be read (a setuid program's environment is not the agent's to read).
void endWhatTheChildLeft(pid_t child, const Uuid& operation)
{
    const auto table = LocalGatewayLaunchProcesses::read();
    const auto leader = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.pid == child; });
    if (leader == table.end())
        return;
    LocalGatewayLaunchProcesses::EndOptions options;
    options.keepReaping = {child};
    (void)endLaunch(LocalGatewayLaunchProcesses::leaderOf(*leader, operation.lowerText()), operation, options);
}

LocalGatewayLaunchProcesses::Leader
launchLeader(const LocalGatewayLaunchOwner::ProcessSnapshot& child, const Uuid& operation)
{
    return {static_cast<pid_t>(child.pid), child.startSeconds, child.startMicroseconds,
            static_cast<uid_t>(child.userID), operation.lowerText()};
}

std::vector<pid_t> watchedChildren(std::optional<std::int32_t> watched)
{
    return watched ? std::vector<pid_t>{static_cast<pid_t>(*watched)} : std::vector<pid_t>{};
}

} // namespace

void LocalGatewayLaunchOwnerLive::setProcessOptions(Options options)
{
    const std::lock_guard hold(liveOptionsLock);
    liveOptions = std::move(options);
}

LocalGatewayLaunchOwnerLive::Options LocalGatewayLaunchOwnerLive::processOptions()
{
    const std::lock_guard hold(liveOptionsLock);
    return liveOptions;
}

LocalGatewayProcessObserver
LocalGatewayLaunchOwnerLive::observer(std::shared_ptr<const LocalGatewayProcessIdentity> identity)
{
    LocalGatewayProcessObserver observer;
    observer.observe = [identity](std::int32_t pid,
                                  const std::optional<LocalGatewayProcessIdentity::Snapshot>& matching) {
        const auto seen = identity->observe(pid, matching);
        using Kind = LocalGatewayProcessIdentity::Observation::Kind;
        switch (seen.kind) {
        case Kind::present:
            return seen.snapshot ? LiveObservation::present(*seen.snapshot) : LiveObservation::unreadable();
        case Kind::absent:
            return LiveObservation::absent();
        case Kind::unreadable:
            return LiveObservation::unreadable();
        case Kind::changed:
            return LiveObservation::changed();
        }
        return LiveObservation::unreadable();
    };
    observer.observeSelfAudit = [identity]() -> std::optional<LocalGatewayProcessObserver::SelfAudit> {
        const auto seen = identity->observeSelfAudit();
        if (seen.kind != LocalGatewayProcessIdentity::SelfAuditObservation::Kind::present || !seen.audit)
            return std::nullopt;
        return LocalGatewayProcessObserver::SelfAudit{seen.audit->pid, seen.audit->userID, seen.audit->sessionID};
    };
    observer.program = [identity](std::int32_t pid) { return identity->program(pid); };
    return observer;
}

LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> LocalGatewayLaunchOwnerLive::exclusiveAdmission(
    const LocalGatewayState& state,
    const std::function<LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>()>& body)
{
    // The owner's error has no kind of its own for the admission's three; they travel under the
    // launch journal's cases of the same names, which a client is told as "unavailable" alike.
    return LocalGatewayLifecycleAdmission(state).exclusive(body, [](LocalGatewayLifecycleAdmission::Failure failure) {
        using Admission = LocalGatewayLifecycleAdmission;
        switch (failure) {
        case Admission::Failure::unsafeStorage:
            return LocalGatewayLaunchOwner::Error{LocalGatewayLaunchJournal::Failure::unsafeStorage};
        case Admission::Failure::busy: return LocalGatewayLaunchOwner::Error{LocalGatewayLaunchJournal::Failure::busy};
        case Admission::Failure::unavailable: break;
        }
        return LocalGatewayLaunchOwner::Error{LocalGatewayLaunchJournal::Failure::unavailable};
    });
}

LocalGatewayLaunchOwner::Dependencies LocalGatewayLaunchOwnerLive::dependencies(const LocalGatewayState& state,
                                                                                HandsDemand handsDemand,
                                                                                const Options& options)
{
    auto identity = std::make_shared<const LocalGatewayProcessIdentity>();
    LocalGatewayLaunchOwner::Dependencies d;
    d.package = [](const LocalGatewayLaunchOwner::Package::Step& step) {
        return LocalGatewayPackageSelection::current(step);
    };
    d.observer = observer(identity);
    d.checkpoint = [](const LocalGatewayLaunchJournal::Checkpoint&) {
        return LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>(LocalGatewayLaunchJournal::Done{});
    };
    d.synchronize = [](int fd) { return ::fsync(fd); };
    d.handsDemand = std::move(handsDemand);
    d.clock = LocalGatewayLaunchOwner::Clock::live();
    d.inspectState = [](const LocalGatewayState& s) -> LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot> {
        auto snapshot = s.inspect();
        if (!snapshot)
            return Unexpected{LocalGatewayLaunchOwner::Error{snapshot.error()}};
        return *snapshot;
    };
    d.retireSocket = [](const LocalGatewayState& s, const LocalGatewaySocketBinding::Snapshot& socket,
                        const LocalGatewayLaunchJournal::Synchronize& synchronize) {
        return liveDoneOr(LocalGatewaySocketBinding::retire(s, socket, synchronize));
    };
    d.verifyChild = [identity](const LocalGatewayLaunchOwner::ProcessSnapshot& child,
                               const LocalGatewayLaunchOwner::Package::Selection& package,
                               const LocalGatewayLaunchOwner::Package::Step& step) {
        return liveDoneOr(
            LocalGatewayChildTrust::verify(child, package, *identity, LocalGatewayChildTrust::Code::live(step)));
    };
    // A transfer or restore in charge of the state directory keeps the companion's own gateway down.
    d.nativeLaunch.blocksNativeLaunch = [state]() -> LocalGatewayLaunchOwner::Result<bool> {
        const auto blocked = LocalGatewayColdTransferJournal(state).blocksNativeLaunch();
        if (!blocked)
            return Unexpected{LocalGatewayLaunchOwner::Error{blocked.error()}};
        return *blocked;
    };
    d.lifecycleAdmission.exclusive =
        [state](const std::function<LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done>()>& body) {
            return exclusiveAdmission(state, body);
        };
    d.initialization.prepare = [state](const Uuid& operationID,
                                       const LocalGatewayLaunchOwner::StillAuthorized& stillAuthorized)
        -> LocalGatewayLaunchOwner::Result<LocalGatewaySnapshot> {
        const LocalGatewayInitialization initialization(state);
        auto snapshot = LocalGatewayInitializationSetup::prepare(initialization, operationID, stillAuthorized);
        if (!snapshot)
            return Unexpected{LocalGatewayLaunchOwner::Error{snapshot.error()}};
        return *snapshot;
    };
    d.initialization.settleIfCommitted = [state](const LocalGatewayLaunchJournal::OriginalInspection& original,
                                                 const LocalGatewayLaunchOwner::StillAuthorized& stillAuthorized)
        -> LocalGatewayLaunchOwner::Result<LocalGatewayLaunchOwner::Done> {
        auto settled = LocalOwnerRotation::settleIfCommitted(original, state, stillAuthorized);
        if (!settled)
            return Unexpected{
                std::visit([](auto failure) { return LocalGatewayLaunchOwner::Error{failure}; }, settled.error())};
        return LocalGatewayLaunchOwner::Done{};
    };
    d.initialization.forgetCommittedValue = [](const Uuid& rotationID) {
        LocalOwnerRotation::CommittedValues::shared().remove(rotationID);
    };
    d.socketBinding.requireVacantPath = [](const LocalGatewayState& s) {
        return liveDoneOr(LocalGatewaySocketBinding::requireVacantPath(s));
    };
    d.socketBinding.vacateUnrecorded = [](const LocalGatewayState& s) {
        return liveDoneOr(LocalGatewaySocketBinding::vacateUnrecorded(s, [](int fd) { return ::fsync(fd); }));
    };
    d.socketBinding.bind = [](const LocalGatewayState& s)
        -> LocalGatewayLaunchOwner::Result<std::shared_ptr<LocalGatewayLaunchOwner::ListeningSocket>> {
        auto created = LocalGatewaySocketBinding::create(s);
        if (!created)
            return Unexpected{LocalGatewayLaunchOwner::Error{created.error()}};
        return std::shared_ptr<LocalGatewayLaunchOwner::ListeningSocket>(
            std::make_shared<LiveListeningSocket>(std::move(*created)));
    };
    d.socketBinding.validateInherited = [](int descriptor, const LocalGatewayState& s,
                                           const LocalGatewaySocketBinding::Snapshot& snapshot) {
        return liveDoneOr(LocalGatewaySocketBinding::validateInherited(descriptor, s, snapshot));
    };
    d.processes.remain = [](const LocalGatewayLaunchOwner::ProcessSnapshot& leader, const Uuid& operation,
                            std::optional<std::int32_t> watched) {
        const auto mine = watchedChildren(watched);
        const auto table = LocalGatewayLaunchProcesses::read();
        // What the launch left to this agent and has ended since is taken in here; as zombies they
        // are no members.
        LocalGatewayLaunchProcesses::reapAdopted(table, mine);
        const auto keeper = launchKeeper(operation);
        if (const auto* group = std::get_if<LocalGatewayLaunchGroup>(&keeper))
            return group->populated();
        // A manager that cannot be asked leaves it to the numbers and mark.
        if (const auto* scope = std::get_if<LocalGatewayLaunchScope>(&keeper))
            if (const auto populated = scope->populated())
                return *populated;
        return !LocalGatewayLaunchProcesses::members(table, launchLeader(leader, operation),
                                                     LocalGatewayLaunchProcesses::self(mine))
                    .empty();
    };
    d.processes.end = [](const LocalGatewayLaunchOwner::ProcessSnapshot& leader, const Uuid& operation,
                         std::optional<std::int32_t> watched) {
        LocalGatewayLaunchProcesses::EndOptions options;
        options.keepReaping = watchedChildren(watched);
        return endLaunch(launchLeader(leader, operation), operation, options);
    };
    const auto childEnvironment = options.childEnvironment.empty() ? processOptions().childEnvironment
                                                                    : options.childEnvironment;
    d.spawn = [environment = childEnvironment](
                  const LocalGatewayLaunchOwner::Package::Selection& package, const Uuid& operationID,
                  const LocalGatewayState& s, int listener,
                  int lifetime) -> LocalGatewayLaunchOwner::Result<std::shared_ptr<LocalGatewayChildProcess>> {
        auto started =
            LocalGatewayChildProcess::start(package, operationID, s, listener, lifetime, environment,
                                            [operationID](pid_t child) { endWhatTheChildLeft(child, operationID); });
        if (!started)
            return Unexpected{LocalGatewayLaunchOwner::Error{LocalGatewayLaunchOwner::Failure::unavailable}};
        keepLaunch(**started, operationID);
        return std::move(*started);
    };
    return d;
}

} // namespace pelorin

namespace pelorin {

LocalGatewayLaunchOwner::Dependencies liveLaunchDependencies(const LocalGatewayState& state)
{
    // The listener binds the screen-control demand to its supervisor.
    return LocalGatewayLaunchOwnerLive::dependencies(state, {});
}

} // namespace pelorin
