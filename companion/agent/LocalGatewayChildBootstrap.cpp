// The gateway child: prepared, gated, then the node runtime. Every check that admits it is made
// twice, before the prepared record and again after the gate, so the runtime starts only from the
// state the owner saw when it opened the gate.

#include "companion/agent/LocalGatewayChildBootstrap.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "base/ExecArguments.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchBinding.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewaySocketBinding.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

namespace {

using BootFailure = LocalGatewayChildBootstrap::Failure;
using BootObservation = LocalGatewayProcessIdentity::Observation;
using BootAudit = LocalGatewayProcessIdentity::SelfAuditObservation;

template <class T>
LocalGatewayChildBootstrap::Result<T> bootFailed(BootFailure failure)
{
    return Unexpected{LocalGatewayChildBootstrap::Error{failure}};
}

// Open and not close-on-exec, so that they survive execve.
bool bootInheritedDescriptors(int listener, int lifetime)
{
    return listener >= 3 && lifetime >= 3 && listener != lifetime && ::fcntl(listener, F_GETFD) == 0
           && ::fcntl(lifetime, F_GETFD) == 0;
}

// Two observations of the launch configuration that agree.
LocalGatewayChildBootstrap::Result<LocalGatewayLaunchConfiguration::Snapshot>
bootObservedConfiguration(const LocalGatewayState& state)
{
    auto home = LocalGatewayLaunchConfiguration::checkedHome(state);
    if (!home)
        return Unexpected{LocalGatewayChildBootstrap::Error{home.error()}};
    auto first = LocalGatewayLaunchConfiguration::observe(*home);
    if (!first)
        return Unexpected{LocalGatewayChildBootstrap::Error{first.error()}};
    auto second = LocalGatewayLaunchConfiguration::observe(*home);
    if (!second)
        return Unexpected{LocalGatewayChildBootstrap::Error{second.error()}};
    if (*first != *second)
        return Unexpected{LocalGatewayChildBootstrap::Error{LocalGatewayLaunchConfiguration::Failure::changed}};
    return std::move(*first);
}

LocalGatewayChildBootstrap::Result<std::string>
bootConfigurationDigest(const LocalGatewayLaunchConfiguration::Snapshot& snapshot)
{
    auto digest = snapshot.selectionDigest();
    if (!digest)
        return Unexpected{LocalGatewayChildBootstrap::Error{digest.error()}};
    return std::move(*digest);
}

LocalGatewayLaunchJournal bootJournal(const LocalGatewayState& state) { return LocalGatewayLaunchJournal(state); }

} // namespace

std::string_view failureName(LocalGatewayChildBootstrap::Failure failure)
{
    switch (failure) {
    case BootFailure::unavailable: return "unavailable";
    case BootFailure::changed: return "changed";
    case BootFailure::notAdmitted: return "notAdmitted";
    case BootFailure::invalidDescriptors: return "invalidDescriptors";
    case BootFailure::timedOut: return "timedOut";
    case BootFailure::executionFailed: return "executionFailed";
    }
    return "unknown";
}

bool LocalGatewayChildBootstrap::busy(const Error& error)
{
    const auto* journal = std::get_if<Journal::Failure>(&error);
    return journal && *journal == Journal::Failure::busy;
}

std::string LocalGatewayChildBootstrap::runtimePath(const std::string& node, const std::string& home)
{
    // The launch policy's path, which the package check hashes, then the user's own programs.
    return LocalGatewayPackageSelection::launchPath(node) + ":" + home + "/.local/bin";
}

LocalGatewayChildBootstrap::Surroundings LocalGatewayChildBootstrap::Surroundings::live()
{
    Surroundings surroundings;
    surroundings.package = [] { return Package::current(); };
    const auto clock = LocalGatewayLaunchOwner::Clock::live();
    surroundings.uptime = clock.uptime;
    surroundings.sleep = clock.sleep;
    surroundings.execute = [](const ExecutionParameters& parameters) {
        return LocalGatewayChildBootstrap::execute(parameters);
    };
    return surroundings;
}

void LocalGatewayChildBootstrap::run(const Uuid& operationID, const LocalGatewayState& state)
{
    run(operationID, state, Surroundings::live());
}

void LocalGatewayChildBootstrap::run(const Uuid& operationID, const LocalGatewayState& state,
                                     const Surroundings& surroundings)
{
    (void)attempt(operationID, state, surroundings);
    // The reason stays unwritten: the line is all the owner's log reader expects.
    [[maybe_unused]] const ssize_t written = ::write(2, failureLine.data(), failureLine.size());
    ::_exit(failureStatus);
}

LocalGatewayChildBootstrap::Error LocalGatewayChildBootstrap::attempt(const Uuid& operationID,
                                                                      const LocalGatewayState& state,
                                                                      const Surroundings& surroundings)
{
    auto selection = surroundings.package();
    if (!selection)
        return Error{selection.error()};
    const std::uint64_t deadline = surroundings.uptime() + surroundings.budget;
    const auto late = [&] { return surroundings.uptime() >= deadline; };

    std::optional<Prepared> prepared;
    for (;;) {
        auto attempt = prepare(operationID, state, *selection, surroundings.listener, surroundings.lifetime,
                               surroundings.observer);
        if (attempt) {
            prepared = std::move(*attempt);
            break;
        }
        if (!busy(attempt.error()))
            return attempt.error();
        surroundings.sleep(pollInterval);
        if (late())
            return Error{Failure::timedOut};
    }

    for (;;) {
        auto gate = hasExecutionGate(*prepared, state);
        if (!gate && !busy(gate.error()))
            return gate.error();
        if (late())
            return Error{Failure::timedOut};
        if (gate && *gate)
            break;
        surroundings.sleep(pollInterval);
    }

    std::optional<ExecutionParameters> parameters;
    for (;;) {
        auto made = executionParameters(*prepared, state, *selection, surroundings.listener, surroundings.lifetime,
                                        surroundings.observer);
        if (made) {
            parameters = std::move(*made);
            break;
        }
        if (!busy(made.error()))
            return made.error();
        surroundings.sleep(pollInterval);
        if (late())
            return Error{Failure::timedOut};
    }

    auto again = surroundings.package();
    if (!again)
        return Error{again.error()};
    if (*again != *selection)
        return Error{Failure::changed};
    return surroundings.execute(*parameters);
}

LocalGatewayChildBootstrap::Result<LocalGatewayChildBootstrap::Done>
LocalGatewayChildBootstrap::verifySelection(const Package::Selection& selection, const Journal::Intent& intent,
                                            const LocalGatewayState& state)
{
    auto snapshot = state.inspect();
    if (!snapshot)
        return Unexpected{Error{snapshot.error()}};
    if (selection.packageRelease != intent.packageRelease || selection.packageDigest != intent.packageDigest
        || selection.launchSelectionDigest != intent.launchSelectionDigest || intent.hostID != snapshot->hostID
        || intent.configRevision != snapshot->revision || !intent.configSelectionDigest)
        return bootFailed<Done>(Failure::changed);
    auto configuration = bootObservedConfiguration(state);
    if (!configuration)
        return Unexpected{configuration.error()};
    auto digest = bootConfigurationDigest(*configuration);
    if (!digest)
        return Unexpected{digest.error()};
    if (*digest != *intent.configSelectionDigest)
        return bootFailed<Done>(Failure::changed);
    return Done{};
}

LocalGatewayChildBootstrap::Result<LocalGatewayChildBootstrap::Done>
LocalGatewayChildBootstrap::verifyDescriptors(int listener, int lifetime, const LocalGatewayState& state,
                                              const Journal::Intent& intent, const Journal::SpawnAttempt& attempt,
                                              const LocalGatewayLifetimeLock::Snapshot& custody)
{
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        bootJournal(state), intent, [&](int operation) -> Result<Done> {
            if (auto lock = LocalGatewayLifetimeLock::validateInherited(lifetime, operation, custody); !lock)
                return Unexpected{Error{lock.error()}};
            if (auto socket = LocalGatewaySocketBinding::validateInherited(listener, state, attempt.socket); !socket)
                return Unexpected{Error{socket.error()}};
            return Done{};
        });
}

LocalGatewayChildBootstrap::Result<LocalGatewayChildBootstrap::Prepared>
LocalGatewayChildBootstrap::prepare(const Uuid& operationID, const LocalGatewayState& state,
                                    const Package::Selection& selection, int listener, int lifetime,
                                    const LocalGatewayProcessIdentity& observer)
{
    const Journal journal = bootJournal(state);
    auto current = journal.currentIntent();
    if (!current)
        return Unexpected{Error{current.error()}};
    if (!*current || (*current)->operationID != operationID)
        return bootFailed<Prepared>(Failure::notAdmitted);
    const Journal::Intent& intent = **current;
    if (auto verified = verifySelection(selection, intent, state); !verified)
        return Unexpected{verified.error()};
    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{Error{records.error()}};
    if (!records->attempt)
        return bootFailed<Prepared>(Failure::notAdmitted);
    const Journal::SpawnAttempt& attempt = *records->attempt;

    const BootObservation own = observer.observe(static_cast<std::int32_t>(::getpid()));
    if (own.kind != BootObservation::Kind::present || !own.snapshot)
        return bootFailed<Prepared>(Failure::changed);
    const BootAudit audit = observer.observeSelfAudit();
    if (audit.kind != BootAudit::Kind::present || !audit.audit)
        return bootFailed<Prepared>(Failure::changed);
    const auto& self = *own.snapshot;
    const auto& session = *audit.audit;
    if (self.pid != session.pid || intent.userID != session.userID || intent.auditSessionID != session.sessionID
        || attempt.parent.pid == session.pid || self.bootID != intent.bootID || self.userID != session.userID
        || self.realUserID != session.userID || self.executablePath != selection.helper
        || attempt.parent.executablePath != selection.helper)
        return bootFailed<Prepared>(Failure::changed);

    if (!bootInheritedDescriptors(listener, lifetime))
        return bootFailed<Prepared>(Failure::invalidDescriptors);
    auto custody = journal.readLifetimeCustody(intent);
    if (!custody)
        return Unexpected{Error{custody.error()}};
    if (!*custody)
        return bootFailed<Prepared>(Failure::notAdmitted);
    if (auto held = verifyDescriptors(listener, lifetime, state, intent, attempt, **custody); !held)
        return Unexpected{held.error()};

    Journal::ChildPrepared receipt;
    receipt.operationID = intent.operationID;
    auto attemptDigest = Journal::digestOf(attempt);
    if (!attemptDigest)
        return Unexpected{Error{attemptDigest.error()}};
    receipt.attemptDigest = std::move(*attemptDigest);
    receipt.child = self;
    receipt.auditSessionID = session.sessionID;
    if (records->prepared && *records->prepared != receipt)
        return bootFailed<Prepared>(Failure::changed);
    if (auto recorded = journal.recordPreparedChild(receipt, intent); !recorded)
        return Unexpected{Error{recorded.error()}};
    auto stored = journal.readLaunchRecords(intent);
    if (!stored)
        return Unexpected{Error{stored.error()}};
    if (!stored->prepared || *stored->prepared != receipt)
        return bootFailed<Prepared>(Failure::changed);
    return Prepared{intent, std::move(receipt)};
}

LocalGatewayChildBootstrap::Result<bool>
LocalGatewayChildBootstrap::hasExecutionGate(const Prepared& prepared, const LocalGatewayState& state)
{
    auto records = bootJournal(state).readLaunchRecords(prepared.intent);
    if (!records)
        return Unexpected{Error{records.error()}};
    if (!records->prepared || *records->prepared != prepared.receipt)
        return bootFailed<bool>(Failure::changed);
    return records->gate.has_value();
}

LocalGatewayChildBootstrap::Result<LocalGatewayChildBootstrap::ExecutionParameters>
LocalGatewayChildBootstrap::executionParameters(const Prepared& prepared, const LocalGatewayState& state,
                                                const Package::Selection& selection, int listener, int lifetime,
                                                const LocalGatewayProcessIdentity& observer)
{
    const Journal::Intent& intent = prepared.intent;
    if (auto verified = verifySelection(selection, intent, state); !verified)
        return Unexpected{verified.error()};
    const Journal journal = bootJournal(state);
    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{Error{records.error()}};
    if (!records->prepared || *records->prepared != prepared.receipt || !records->gate || !records->attempt)
        return bootFailed<ExecutionParameters>(Failure::notAdmitted);

    const auto& child = prepared.receipt.child;
    if (observer.observe(child.pid, child) != BootObservation::present(child))
        return bootFailed<ExecutionParameters>(Failure::notAdmitted);
    const BootAudit audit = observer.observeSelfAudit();
    if (audit.kind != BootAudit::Kind::present || !audit.audit || audit.audit->pid != child.pid
        || audit.audit->userID != intent.userID || audit.audit->sessionID != intent.auditSessionID)
        return bootFailed<ExecutionParameters>(Failure::notAdmitted);

    if (!bootInheritedDescriptors(listener, lifetime))
        return bootFailed<ExecutionParameters>(Failure::invalidDescriptors);
    auto custody = journal.readLifetimeCustody(intent);
    if (!custody)
        return Unexpected{Error{custody.error()}};
    if (!*custody)
        return bootFailed<ExecutionParameters>(Failure::notAdmitted);
    if (auto held = verifyDescriptors(listener, lifetime, state, intent, *records->attempt, **custody); !held)
        return Unexpected{held.error()};

    auto configuration = bootObservedConfiguration(state);
    if (!configuration)
        return Unexpected{configuration.error()};
    auto configDigest = bootConfigurationDigest(*configuration);
    if (!configDigest)
        return Unexpected{configDigest.error()};
    if (!intent.configSelectionDigest || *intent.configSelectionDigest != *configDigest)
        return bootFailed<ExecutionParameters>(Failure::changed);
    auto configurationText = configuration->canonicalData();
    if (!configurationText)
        return Unexpected{Error{configurationText.error()}};

    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{Error{valid.error()}};
    auto intentDigest = Journal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{Error{intentDigest.error()}};
    auto gateDigest = Journal::digestOf(*records->gate);
    if (!gateDigest)
        return Unexpected{Error{gateDigest.error()}};

    LocalGatewayLaunchBinding binding;
    binding.operationID = intent.operationID.lowerText();
    binding.intentDigest = std::move(*intentDigest);
    binding.executionGateDigest = std::move(*gateDigest);
    binding.nodePID = audit.audit->pid;
    binding.configSelectionDigest = *configDigest;
    auto bindingText = binding.canonicalData();
    if (!bindingText)
        return Unexpected{Error{bindingText.error()}};

    ExecutionParameters parameters;
    parameters.executablePath = selection.node;
    parameters.argumentVector = {selection.node, selection.entry};
    parameters.workingDirectoryPath = selection.cwd;
    parameters.environmentEntries = {
        {"HOME", state.home},
        {"PATH", runtimePath(selection.node, state.home)},
        {"LANG", "en_US.UTF-8"},
        {"VANTRA_LOCAL_OWNER_FD", std::to_string(listener)},
        {"VANTRA_LOCAL_STATE_DIRECTORY", state.home + "/.tessary/vantra"},
        {"VANTRA_LOCAL_TLS_OPERATION_ID", intent.tlsOperationID.lowerText()},
        {"VANTRA_LOCAL_TLS_PORT", std::to_string(intent.tlsPort)},
        {"VANTRA_LOCAL_LAUNCH_CONFIGURATION", std::move(*configurationText)},
        {std::string(LocalGatewayLaunchBinding::environmentVariable), std::move(*bindingText)},
    };
    return parameters;
}

LocalGatewayChildBootstrap::Error LocalGatewayChildBootstrap::execute(const ExecutionParameters& parameters)
{
    const UniqueFd folder(
        ::open(parameters.workingDirectoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || ::fchdir(folder.get()) != 0)
        return Error{Failure::executionFailed};
    std::vector<std::string> arguments = parameters.argumentVector;
    // The map keeps its keys in ascending byte order.
    std::vector<std::string> environment;
    environment.reserve(parameters.environmentEntries.size());
    for (const auto& [key, value] : parameters.environmentEntries)
        environment.push_back(key + "=" + value);
    const auto argv = execArgumentArray(arguments);
    const auto envp = execArgumentArray(environment);
    // The gateway takes in what its programs leave behind when they daemonise, so that all of
    // them stay below it; the setting survives the exec.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return Error{Failure::executionFailed};
    ::execve(parameters.executablePath.c_str(), argv.data(), envp.data());
    return Error{Failure::executionFailed};
}

} // namespace pelorin
