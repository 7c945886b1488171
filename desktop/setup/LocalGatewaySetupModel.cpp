#include "desktop/setup/LocalGatewaySetupModel.h"

#include "companion/agent/LocalGatewayStartupLog.h"
#include "desktop/setup/CompanionClient.h"
#include "desktop/setup/DeskUuid.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pelorin {

namespace {

template <class T>
using SetupAnswer = CompanionClient::Answer<T>;

// The companion calls as free coroutines: the client and the token live in each call's own frame,
// so a call outlives the model that started it without touching it.
QCoro::Task<SetupAnswer<CompanionLaunchStatus>> companionInspectLaunch(std::shared_ptr<CompanionClient> client,
                                                                       CancellationToken cancel)
{
    co_return co_await client->inspectGatewayLaunch(cancel);
}

QCoro::Task<SetupAnswer<CompanionLaunchStatus>> companionLaunch(std::shared_ptr<CompanionClient> client,
                                                                CompanionLaunchRequest request, bool resume,
                                                                CancellationToken cancel)
{
    co_return co_await client->launch(std::move(request), resume, cancel);
}

QCoro::Task<SetupAnswer<CompanionInitializationStatus>> companionInitialize(std::shared_ptr<CompanionClient> client,
                                                                            CompanionInitializationRequest request,
                                                                            CancellationToken cancel)
{
    co_return co_await client->initializeGateway(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionRetirementStatus>> companionRetire(std::shared_ptr<CompanionClient> client,
                                                                    CompanionRetirementRequest request,
                                                                    CancellationToken cancel)
{
    co_return co_await client->retireGatewayLaunch(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionStopStatus>> companionStop(std::shared_ptr<CompanionClient> client,
                                                            CompanionStopRequest request, CancellationToken cancel)
{
    co_return co_await client->stopGatewayLaunch(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionTransferStatus>> companionInspectTransfer(std::shared_ptr<CompanionClient> client,
                                                                           CancellationToken cancel)
{
    co_return co_await client->inspectGatewayTransfer(cancel);
}

QCoro::Task<SetupAnswer<CompanionTransferStatus>> companionPerformTransfer(std::shared_ptr<CompanionClient> client,
                                                                           CompanionTransferRequest request,
                                                                           CancellationToken cancel)
{
    co_return co_await client->performGatewayTransfer(std::move(request), cancel);
}

bool retirementIs(const std::optional<CompanionLaunchStatus>& status, CompanionRetirementAvailability availability)
{
    return status && status->retirement == availability;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

LocalGatewaySetupModel::Transport LocalGatewaySetupModel::Transport::over(std::shared_ptr<CompanionClient> client,
                                                                          CancellationToken cancel)
{
    Transport transport;
    transport.inspect = [client, cancel] { return companionInspectLaunch(client, cancel); };
    transport.start = [client, cancel](CompanionLaunchRequest request) {
        return companionLaunch(client, std::move(request), false, cancel);
    };
    transport.resume = [client, cancel](CompanionLaunchRequest request) {
        return companionLaunch(client, std::move(request), true, cancel);
    };
    transport.initialize = [client, cancel](CompanionInitializationRequest request) {
        return companionInitialize(client, std::move(request), cancel);
    };
    transport.retire = [client, cancel](CompanionRetirementRequest request) {
        return companionRetire(client, std::move(request), cancel);
    };
    transport.stop = [client, cancel](CompanionStopRequest request) {
        return companionStop(client, std::move(request), cancel);
    };
    transport.reach = [client] { return client->lastReach(); };
    return transport;
}

LocalGatewaySetupModel::Lifecycle LocalGatewaySetupModel::Lifecycle::over(std::shared_ptr<SecretStore> secrets)
{
    Lifecycle lifecycle;
    lifecycle.start = [secrets](std::int64_t generation) { return LocalGatewayStartJournal(secrets, generation); };
    lifecycle.retirement = [secrets](std::int64_t generation) {
        return LocalGatewayRetirementJournal(secrets, generation);
    };
    lifecycle.cursor = [secrets] { return LocalGatewayLifecycleCursor(secrets); };
    lifecycle.stop = [secrets](std::int64_t generation) { return LocalGatewayStopJournal(secrets, generation); };
    return lifecycle;
}

LocalGatewaySetupModel::Transfer LocalGatewaySetupModel::Transfer::over(std::shared_ptr<CompanionClient> client,
                                                                        std::shared_ptr<SecretStore> secrets,
                                                                        CancellationToken cancel)
{
    return Transfer{
        [client, cancel] { return companionInspectTransfer(client, cancel); },
        [client, cancel](CompanionTransferRequest request) {
            return companionPerformTransfer(client, std::move(request), cancel);
        },
        LocalGatewayTransferJournal(std::move(secrets)),
    };
}

LocalGatewaySetupModel::Parts LocalGatewaySetupModel::live(std::shared_ptr<CompanionClient> client,
                                                           std::shared_ptr<SecretStore> secrets, MonotonicClock& clock,
                                                           CancellationToken cancel)
{
    return Parts{
        LocalGatewayStartJournal(secrets, 0),
        LocalGatewayInitializationJournal(secrets),
        Lifecycle::over(secrets),
        Transport::over(client, cancel),
        Transfer::over(client, secrets, cancel),
        &LocalGatewaySetupModel::companionStartupFailure,
        &clock,
        cancel,
    };
}

std::optional<QString> LocalGatewaySetupModel::companionStartupFailure(Uuid operationID)
{
    const uid_t real = ::getuid();
    if (real == 0 || ::geteuid() != real)
        return std::nullopt;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(real, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] == '\0')
        return std::nullopt;
    const LocalGatewayState state{found->pw_dir};
    const auto reason = LocalGatewayStartupLog::failure(state, operationID);
    if (!reason)
        return std::nullopt;
    return QString::fromStdString(*reason);
}

LocalGatewaySetupModel::LocalGatewaySetupModel(Parts parts, QObject* parent)
    : LocalGatewaySetup(parent),
      journal_(std::move(parts.journal)),
      initializationJournal_(std::move(parts.initializationJournal)),
      lifecycle_(std::move(parts.lifecycle)),
      transport_(std::move(parts.transport)),
      transfer_(std::move(parts.transfer)),
      startupLog_(std::move(parts.startupLog)),
      clock_(parts.clock),
      cancel_(std::move(parts.cancel))
{
    state_.hasRetire = static_cast<bool>(transport_.retire);
    state_.hasStop = static_cast<bool>(transport_.stop);
    state_.hasLifecycle = lifecycle_.has_value();
    state_.hasLifecycleStop = lifecycle_ && lifecycle_->stop;
    state_.hasTransfer = transfer_.has_value();
    state_.hasInitializationJournal = initializationJournal_.has_value();
}

LocalGatewaySetupModel::~LocalGatewaySetupModel() = default;

void LocalGatewaySetupModel::setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome)
{
    publish(state_.lastAutomaticRunOutcome, std::move(outcome));
}

void LocalGatewaySetupModel::setRestartRefusal(std::optional<RestartRefusal> refusal)
{
    publish(state_.restartRefusal, std::move(refusal));
}

bool LocalGatewaySetupModel::begin()
{
    // Tested and set in one stretch before the first wait, so no second operation gets between.
    if (state_.busy)
        return false;
    publish(state_.busy, true);
    publish(state_.message, std::optional<QString>{});
    if (!state_.restarting)
        publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    return true;
}

void LocalGatewaySetupModel::end() { publish(state_.busy, false); }

// ---- the card's main action --------------------------------------------------------------------

std::optional<LocalGatewaySetup::Action> LocalGatewaySetupState::primaryAction() const
{
    if (needsInitialization)
        return Action::initializeAndStart;
    if (!status)
        return Action::inspect;
    return Action::startOrRecover;
}

QCoro::Task<> LocalGatewaySetupModel::perform(Action action)
{
    if (state_.busy)
        co_return;
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    switch (action) {
    case Action::inspect:
        co_await refresh();
        break;
    case Action::initializeAndStart:
        co_await initializeAndStart();
        break;
    case Action::startOrRecover:
        co_await performAction();
        break;
    }
}

QCoro::Task<> LocalGatewaySetupModel::performAction()
{
    if (!begin())
        co_return;
    const QPointer self(this);
    const auto outcome = co_await performSteps();
    if (!self)
        co_return;
    if (!outcome)
        failed(outcome.error());
    end();
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::performSteps()
{
    const QPointer self(this);
    const auto initialized = co_await requireInitialized();
    if (!self)
        co_return setupCancelled();
    if (!initialized)
        co_return Unexpected{initialized.error()};
    co_return co_await startOrResume();
}

QCoro::Task<> LocalGatewaySetupModel::refresh()
{
    if (!begin())
        co_return;
    const QPointer self(this);
    const auto outcome = co_await refreshSteps();
    if (!self)
        co_return;
    if (!outcome)
        failed(outcome.error());
    co_await refreshTransfer();
    if (!self)
        co_return;
    end();
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::refreshSteps()
{
    const QPointer self(this);
    const auto read = co_await readInitializationRequest();
    if (!self)
        co_return setupCancelled();
    if (!read)
        co_return Unexpected{read.error()};
    const auto launch = co_await acceptLaunch();
    if (!self)
        co_return setupCancelled();
    if (!launch)
        co_return Unexpected{launch.error()};
    co_return SetupDone{};
}

QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> LocalGatewaySetupModel::noteSavedStart()
{
    const QPointer self(this);
    const LocalGatewayStartJournal journal = startJournal();
    const auto saved = co_await journal.saved();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    publish(state_.hasSavedRequest, saved->has_value());
    co_return *saved;
}

QCoro::Task<SetupResult<CompanionLaunchStatus>> LocalGatewaySetupModel::inspectLaunch()
{
    const QPointer self(this);
    const auto inspect = transport_.inspect;
    const auto inspected = co_await inspect();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return setupFailure(inspected.error());
    const CompanionLaunchStatus status = *inspected;
    if (cancelled())
        co_return setupCancelled();
    const auto resolved = co_await resolveGeneration(status);
    if (!self)
        co_return setupCancelled();
    if (!resolved)
        co_return Unexpected{resolved.error()};
    co_return status;
}

void LocalGatewaySetupModel::localConnectionVerified()
{
    if (state_.lastAutomaticRunOutcome && state_.lastAutomaticRunOutcome->started)
        publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
}

// ---- derived conditions ------------------------------------------------------------------------

bool LocalGatewaySetupState::stoppedForRestart() const
{
    if (!hasRetire || !hasLifecycle || !hasSavedRequest || !generationResolved || message
        || transferBlocksStart() || startupFailure || !retirementIs(status, CompanionRetirementAvailability::ready))
        return false;
    const CompanionLaunchPhase phase = status->phase;
    if (selectionChanged)
        return packageUpdated
            && (phase == CompanionLaunchPhase::originalHeld || phase == CompanionLaunchPhase::stoppedObserved);
    return phase == CompanionLaunchPhase::stoppedObserved;
}

bool LocalGatewaySetupState::canRetire() const
{
    return hasRetire && hasLifecycle && hasSavedRequest && !busy && generationResolved
        && retirementIs(status, CompanionRetirementAvailability::ready);
}

bool LocalGatewaySetupState::retirementInProgress() const
{
    if (!hasRetire || !hasLifecycle || retirementCompleted)
        return false;
    return retirementIs(status, CompanionRetirementAvailability::pending)
        || (hasSavedRetirement && status && status->operationID);
}

bool LocalGatewaySetupState::transferBlocksStart() const
{
    if (!transferStatus)
        return false;
    const CompanionTransferPhase phase = transferStatus->phase;
    return phase != CompanionTransferPhase::none && phase != CompanionTransferPhase::finished
        && phase != CompanionTransferPhase::restored;
}

bool LocalGatewaySetupState::transferConfirmedClear() const
{
    if (!hasTransfer)
        return true;
    return transferStatus && !transferMessage && !transferBlocksStart();
}

bool LocalGatewaySetupState::turnOffWouldInterrupt() const
{
    if (busy)
        return true;
    if (restarting)
        return true;
    return transferBlocksStart();
}

bool LocalGatewaySetupState::canStartAgain() const { return stoppedForRestart() && !busy && !restarting; }

bool LocalGatewaySetupState::offersStop() const
{
    return updateAwaitsRestart && !stopUnsupported && hasStop && hasRetire && hasLifecycle
        && hasLifecycleStop && hasSavedRequest && generationResolved && !message && !transferBlocksStart();
}

bool LocalGatewaySetupState::canStopOldVersion() const { return offersStop() && !busy && !restarting; }

} // namespace pelorin
