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
}

LocalGatewaySetupModel::~LocalGatewaySetupModel() = default;

void LocalGatewaySetupModel::setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome)
{
    publish(lastAutomaticRunOutcome_, std::move(outcome));
}

void LocalGatewaySetupModel::setRestartRefusal(std::optional<RestartRefusal> refusal)
{
    publish(restartRefusal_, std::move(refusal));
}

bool LocalGatewaySetupModel::begin()
{
    // Tested and set in one stretch before the first wait, so no second operation gets between.
    if (busy_)
        return false;
    publish(busy_, true);
    publish(message_, std::optional<QString>{});
    if (!restarting_)
        publish(restartRefusal_, std::optional<RestartRefusal>{});
    return true;
}

void LocalGatewaySetupModel::end() { publish(busy_, false); }

// ---- the card's main action --------------------------------------------------------------------

std::optional<LocalGatewaySetup::Action> LocalGatewaySetupModel::primaryAction() const
{
    if (needsInitialization_)
        return Action::initializeAndStart;
    if (!status_)
        return Action::inspect;
    return Action::startOrRecover;
}

QCoro::Task<> LocalGatewaySetupModel::perform(Action action)
{
    if (busy_)
        co_return;
    publish(lastAutomaticRunOutcome_, std::optional<AutomaticRunOutcome>{});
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
    const auto read = co_await readInitializationRequest();
    if (!self)
        co_return setupCancelled();
    if (!read)
        co_return Unexpected{read.error()};
    // The card offered a start, but this computer turned out to need setting up first.
    if (needsInitialization_)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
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

    const auto before = co_await readSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!before)
        co_return Unexpected{before.error()};
    publish(hasSavedRequest_, before->has_value());

    const auto inspect = transport_.inspect;
    const auto status = co_await inspect();
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return setupFailure(status.error());
    if (cancelled())
        co_return setupCancelled();

    const auto resolved = co_await resolveGeneration(*status);
    if (!self)
        co_return setupCancelled();
    if (!resolved)
        co_return Unexpected{resolved.error()};

    const auto saved = co_await readSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    publish(hasSavedRequest_, saved->has_value());

    if (const auto checked = checkConfirmedInitialization(*status); !checked)
        co_return Unexpected{checked.error()};
    co_return accept(*status, *saved);
}

QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> LocalGatewaySetupModel::readSavedStart()
{
    const LocalGatewayStartJournal journal = startJournal();
    co_return co_await journal.saved();
}

void LocalGatewaySetupModel::localConnectionVerified()
{
    if (lastAutomaticRunOutcome_ && lastAutomaticRunOutcome_->started)
        publish(lastAutomaticRunOutcome_, std::optional<AutomaticRunOutcome>{});
}

// ---- derived conditions ------------------------------------------------------------------------

bool LocalGatewaySetupModel::stoppedForRestart() const
{
    if (!transport_.retire || !lifecycle_ || !hasSavedRequest_ || !generationResolved_ || message_
        || transferBlocksStart() || startupFailure_ || !retirementIs(status_, CompanionRetirementAvailability::ready))
        return false;
    const CompanionLaunchPhase phase = status_->phase;
    if (selectionChanged_)
        return packageUpdated_
            && (phase == CompanionLaunchPhase::originalHeld || phase == CompanionLaunchPhase::stoppedObserved);
    return phase == CompanionLaunchPhase::stoppedObserved;
}

bool LocalGatewaySetupModel::canRetire() const
{
    return transport_.retire && lifecycle_ && hasSavedRequest_ && !busy_ && generationResolved_
        && retirementIs(status_, CompanionRetirementAvailability::ready);
}

bool LocalGatewaySetupModel::retirementInProgress() const
{
    if (!transport_.retire || !lifecycle_ || retirementCompleted_)
        return false;
    return retirementIs(status_, CompanionRetirementAvailability::pending)
        || (hasSavedRetirement_ && status_ && status_->operationID);
}

bool LocalGatewaySetupModel::transferBlocksStart() const
{
    if (!transferStatus_)
        return false;
    const CompanionTransferPhase phase = transferStatus_->phase;
    return phase != CompanionTransferPhase::none && phase != CompanionTransferPhase::finished
        && phase != CompanionTransferPhase::restored;
}

bool LocalGatewaySetupModel::transferConfirmedClear() const
{
    if (!transfer_)
        return true;
    return transferStatus_ && !transferMessage_ && !transferBlocksStart();
}

bool LocalGatewaySetupModel::turnOffWouldInterrupt() const
{
    if (busy_)
        return true;
    if (restarting_)
        return true;
    return transferBlocksStart();
}

bool LocalGatewaySetupModel::canStartAgain() const { return stoppedForRestart() && !busy_ && !restarting_; }

bool LocalGatewaySetupModel::offersStop() const
{
    return updateAwaitsRestart_ && !stopUnsupported_ && transport_.stop && transport_.retire && lifecycle_
        && lifecycle_->stop && hasSavedRequest_ && generationResolved_ && !message_ && !transferBlocksStart();
}

bool LocalGatewaySetupModel::canStopOldVersion() const { return offersStop() && !busy_ && !restarting_; }

} // namespace pelorin
