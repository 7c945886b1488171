#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"
#include "companion/protocol/CompanionTransfer.h"
#include "desktop/loginitem/LocalGatewaySetup.h"
#include "desktop/setup/CompanionClient.h"
#include "desktop/setup/LocalGatewayInitializationJournal.h"
#include "desktop/setup/LocalGatewayLifecycleJournals.h"
#include "desktop/setup/LocalGatewaySetupError.h"
#include "desktop/setup/LocalGatewaySetupState.h"
#include "desktop/setup/LocalGatewayStartJournal.h"
#include "desktop/setup/LocalGatewayTransferJournal.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class SecretStore;

// The desk's one model of this computer's own gateway. The desk never starts, stops or hands over
// that gateway itself: it asks the companion agent, and before each request that changes
// anything it saves the request in its secret store and reads it back, so an interrupted request
// is sent again unchanged, or settled from the companion's answer, and never replaced by a second
// one. The model holds what the desk last learned from the companion, the flags that tell the
// setup card which actions are open, and `busy`, the one guard that keeps two operations apart.
//
// Main thread only. No operation fails towards its caller: every error becomes published state
// and a message. changed() follows every change of what the model answers.
class LocalGatewaySetupModel final : public LocalGatewaySetup {
    Q_OBJECT

public:
    template <class T>
    using Answer = Expected<T, CompanionFailure>;

    using Verify = LocalGatewaySetup::Verify;
    using RestartStep = RestartRefusal::Step;

    // The companion's operations on the launch. `retire` and `stop` may be absent. Each call is
    // one exchange; none is repeated.
    struct Transport {
        std::function<QCoro::Task<Answer<CompanionLaunchStatus>>()> inspect;
        std::function<QCoro::Task<Answer<CompanionLaunchStatus>>(CompanionLaunchRequest)> start;
        std::function<QCoro::Task<Answer<CompanionLaunchStatus>>(CompanionLaunchRequest)> resume;
        std::function<QCoro::Task<Answer<CompanionInitializationStatus>>(CompanionInitializationRequest)> initialize;
        std::function<QCoro::Task<Answer<CompanionRetirementStatus>>(CompanionRetirementRequest)> retire;
        std::function<QCoro::Task<Answer<CompanionStopStatus>>(CompanionStopRequest)> stop;
        // What the last call found of the companion; unset: it always answered.
        std::function<CompanionClient::Reach()> reach;

        // Every operation from the one client; a cancelled token stops a call not yet answered.
        static Transport over(std::shared_ptr<CompanionClient> client, CancellationToken cancel = {});
    };

    // The journals of each launch generation. `cursor` and `stop` may be absent.
    struct Lifecycle {
        std::function<LocalGatewayStartJournal(std::int64_t)> start;
        std::function<LocalGatewayRetirementJournal(std::int64_t)> retirement;
        std::function<LocalGatewayLifecycleCursor()> cursor;
        std::function<LocalGatewayStopJournal(std::int64_t)> stop;

        // The desk's records in its secret store.
        static Lifecycle over(std::shared_ptr<SecretStore> secrets);
    };

    // The companion's operations on the transfer, and the transfer journal.
    struct Transfer {
        std::function<QCoro::Task<Answer<CompanionTransferStatus>>()> inspect;
        std::function<QCoro::Task<Answer<CompanionTransferStatus>>(CompanionTransferRequest)> perform;
        LocalGatewayTransferJournal journal;

        static Transfer over(std::shared_ptr<CompanionClient> client, std::shared_ptr<SecretStore> secrets,
                             CancellationToken cancel = {});
    };

    // The reason the companion recorded for a launch's failed start, or none.
    using StartupLog = std::function<std::optional<QString>(Uuid operationID)>;
    // The companion's startup log in the state folder under the real user's home; none for root,
    // for a process whose effective user differs, or without a home.
    static std::optional<QString> companionStartupFailure(Uuid operationID);

    struct Parts {
        // Generation 0's start journal.
        LocalGatewayStartJournal journal;
        std::optional<LocalGatewayInitializationJournal> initializationJournal;
        std::optional<Lifecycle> lifecycle;
        Transport transport;
        std::optional<Transfer> transfer;
        StartupLog startupLog = &LocalGatewaySetupModel::companionStartupFailure;
        // The generation scan pauses on it. Must outlive the model.
        MonotonicClock* clock = nullptr;
        // Cancelled when the desk goes: an operation under way stops at its next check.
        CancellationToken cancel;
    };

    // What the desk coordinator builds its one model from.
    static Parts live(std::shared_ptr<CompanionClient> client, std::shared_ptr<SecretStore> secrets,
                      MonotonicClock& clock, CancellationToken cancel = {});

    explicit LocalGatewaySetupModel(Parts parts, QObject* parent = nullptr);
    ~LocalGatewaySetupModel() override;

    // ---- published ------------------------------------------------------------------------------

    // Everything the model has published, for the views and the texts.
    const LocalGatewaySetupState& state() const { return state_; }

    const std::optional<CompanionTransferStatus>& transferStatus() const { return state_.transferStatus; }
    const std::optional<QString>& transferMessage() const { return state_.transferMessage; }
    bool hasSavedTransferRequest() const { return state_.hasSavedTransferRequest; }
    std::optional<CompanionLaunchStatus> status() const override { return state_.status; }
    const std::optional<QString>& startupFailure() const { return state_.startupFailure; }
    bool busy() const override { return state_.busy; }
    bool hasSavedRequest() const override { return state_.hasSavedRequest; }
    std::optional<QString> message() const override { return state_.message; }
    bool needsInitialization() const override { return state_.needsInitialization; }
    bool hasInitializationRequest() const { return state_.hasInitializationRequest; }
    bool initializing() const { return state_.initializing; }
    bool selectionChanged() const { return state_.selectionChanged; }
    bool packageUpdated() const { return state_.packageUpdated; }
    bool updateAwaitsRestart() const override { return state_.updateAwaitsRestart; }
    std::optional<StopUnsupported> stopUnsupported() const { return state_.stopUnsupported; }
    bool stopping() const { return state_.stopping; }
    bool hasSavedRetirement() const { return state_.hasSavedRetirement; }
    bool retirementCompleted() const { return state_.retirementCompleted; }
    std::optional<CompanionRetirementDisposition> retirementDisposition() const { return state_.retirementDisposition; }
    std::int64_t generation() const { return state_.generation; }
    bool restarting() const override { return state_.restarting; }
    std::optional<RestartRefusal> restartRefusal() const override { return state_.restartRefusal; }
    std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const override
    {
        return state_.lastAutomaticRunOutcome;
    }
    bool generationResolved() const override { return state_.generationResolved; }
    bool hasStartupFailure() const override { return state_.startupFailure.has_value(); }

    // The start-at-login resume and the setup card set these two as well.
    void setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome) override;
    void setRestartRefusal(std::optional<RestartRefusal> refusal);

    // ---- derived conditions and texts, as the state gives them -----------------------------------

    std::optional<Action> primaryAction() const override { return state_.primaryAction(); }
    bool stoppedForRestart() const override { return state_.stoppedForRestart(); }
    bool canRetire() const { return state_.canRetire(); }
    bool retirementInProgress() const override { return state_.retirementInProgress(); }
    bool transferBlocksStart() const override { return state_.transferBlocksStart(); }
    bool transferConfirmedClear() const override { return state_.transferConfirmedClear(); }
    bool turnOffWouldInterrupt() const { return state_.turnOffWouldInterrupt(); }
    bool canStartAgain() const override { return state_.canStartAgain(); }
    bool offersStop() const override { return state_.offersStop(); }
    bool canStopOldVersion() const { return state_.canStopOldVersion(); }
    bool legacyServiceBlocksLocalVerification() const override
    {
        return state_.legacyServiceBlocksLocalVerification();
    }
    QString detail() const { return state_.detail(); }

    // ---- operations -----------------------------------------------------------------------------

    QCoro::Task<> perform(Action action) override;
    // Starts, or continues the saved start.
    QCoro::Task<> performAction();
    QCoro::Task<> refresh() override;
    // Sets up this computer's service, then starts it.
    QCoro::Task<> initializeAndStart();
    QCoro::Task<> retireOriginal() override;
    QCoro::Task<> startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify) override;
    QCoro::Task<> stopOldVersionAndStartNew(Verify verify) override;
    // `finishRetaining` needs the kept generation's id and is run by finishTransferRetaining.
    QCoro::Task<> performTransfer(TransferAction action) override;
    QCoro::Task<> finishTransferRetaining(QUuid generation);
    // The id as upper- or lower-case UUID text; anything else does nothing.
    QCoro::Task<> prepareTransferRetaining(QString generation) override;
    QCoro::Task<> prepareTransferRetaining(QUuid generation);
    // Reads the transfer status and settles the saved records; sends nothing. Its callers hold
    // `busy`.
    QCoro::Task<> refreshTransfer();
    // A successful automatic run need not be explained any longer.
    void localConnectionVerified();

    // ---- the steps the operations are made of, for the flows that share them --------------------

    // Turns an error of a launch flow into published state and a message. Never fails.
    void failed(const LocalGatewaySetupError& error);
    // Checks a launch status against the saved start request (or its absence) and publishes it.
    SetupResult<SetupDone> accept(const CompanionLaunchStatus& status, const std::optional<CompanionLaunchRequest>& original);
    // Where the generation scan starts: the cursor's generation when everything before it is
    // recorded as retired, else the first generation not recorded so.
    QCoro::Task<SetupResult<std::int64_t>> resumePoint(CompanionLaunchStatus status);

private:
    // The journal of the current generation, chosen anew from `generation` each time.
    LocalGatewayStartJournal startJournal() const;
    std::optional<LocalGatewayStopJournal> stopJournal() const;

    QCoro::Task<SetupResult<SetupDone>> readInitializationRequest();
    // As readInitializationRequest, for what only a set-up computer is offered.
    QCoro::Task<SetupResult<SetupDone>> requireInitialized();
    SetupResult<SetupDone> checkConfirmedInitialization(const CompanionLaunchStatus& status);
    QCoro::Task<SetupResult<SetupDone>> resolveGeneration(CompanionLaunchStatus status);
    QCoro::Task<SetupResult<SetupDone>> advanceCursor(std::int64_t generation);
    // The current generation's saved start request, published as whether there is one.
    QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> noteSavedStart();
    // The companion's launch status, once the generation it belongs to is resolved.
    QCoro::Task<SetupResult<CompanionLaunchStatus>> inspectLaunch();
    // The same once this computer's service is known to be initialized; a value only while the
    // model stands.
    QCoro::Task<SetupResult<CompanionLaunchStatus>> inspectInitialized();
    struct AcceptedLaunch {
        CompanionLaunchStatus status;
        std::optional<CompanionLaunchRequest> saved;
    };
    // The launch status between two notes of the saved start, checked against the confirmed
    // setup and accepted against the saved start.
    QCoro::Task<SetupResult<AcceptedLaunch>> acceptLaunch();
    QCoro::Task<SetupResult<SetupDone>> refreshSteps();
    QCoro::Task<SetupResult<SetupDone>> performSteps();
    QCoro::Task<SetupResult<SetupDone>> pauseScan();
    QCoro::Task<SetupResult<SetupDone>> startOrResume();
    QCoro::Task<SetupResult<SetupDone>> initializeSteps();
    QCoro::Task<SetupResult<SetupDone>> retireSteps();
    QCoro::Task<SetupResult<SetupDone>> stopSteps();
    QCoro::Task<> stopOriginal();
    using Steps = QCoro::Task<SetupResult<SetupDone>> (LocalGatewaySetupModel::*)();
    // Runs `steps` on a card made busy, shows what failed and ends the busy spell, unless the model
    // went meanwhile.
    QCoro::Task<> whileBusy(Steps steps);

    QCoro::Task<> runTransfer(TransferAction action, std::optional<Uuid> retained);
    QCoro::Task<SetupResult<SetupDone>> refreshTransferSteps();
    // The companion's transfer status, read for the step under way.
    QCoro::Task<SetupResult<CompanionTransferStatus>> inspectTransfer();
    QCoro::Task<SetupResult<SetupDone>> acceptTransfer(CompanionTransferStatus status,
                                                       std::optional<CompanionTransferRequest> request);
    QCoro::Task<SetupResult<SetupDone>> reconcileTransfer(CompanionTransferStatus status);
    QCoro::Task<SetupResult<std::optional<LocalGatewayTransferJournal::Record>>> readOpenTransferRecord();
    QCoro::Task<SetupResult<SetupDone>> prepareTransfer(std::optional<Uuid> retained);
    QCoro::Task<SetupResult<SetupDone>> cancelTransfer();
    QCoro::Task<SetupResult<SetupDone>> finishTransfer(std::optional<Uuid> retained);
    QCoro::Task<SetupResult<SetupDone>> requestRestore();
    QCoro::Task<SetupResult<SetupDone>> finishRestore();
    // The open record's request, when the newest record is open and `fits` the step; else
    // `changed`.
    QCoro::Task<SetupResult<CompanionTransferRequest>> openTransferRequest(
        bool (*fits)(const std::optional<LocalGatewayTransferJournal::Record>&));
    // Sends a request this step has saved or taken up as it is, reads it back once more, then
    // settles the answer.
    QCoro::Task<SetupResult<SetupDone>> sendTransferRequest(CompanionTransferAction action,
                                                            CompanionTransferRequest request);
    // Sends the next step `send` of the open request `saved` and settles the answer.
    QCoro::Task<SetupResult<SetupDone>> continueTransfer(CompanionTransferAction action,
                                                         CompanionTransferRequest saved,
                                                         CompanionTransferRequest send);
    // Unless cancelled, notes the action in the saved record, checks the record still holds
    // `saved`, then sends.
    QCoro::Task<SetupResult<CompanionTransferStatus>> sendTransferStep(CompanionTransferAction action,
                                                                       CompanionTransferRequest saved,
                                                                       CompanionTransferRequest send);
    // Reads the newest transfer record again for the conditions; one that cannot be read is none.
    QCoro::Task<> noteOpenTransferRecord();
    void transferFailed(const LocalGatewaySetupError& error);

    // Begins an operation: false while another runs. Clears the message and, outside a restart
    // sequence, the restart refusal.
    bool begin();
    void end();
    bool cancelled() const { return cancel_.isCancelled(); }

    // Assigns a published field and tells the views when it changed.
    template <class T>
    void publish(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    LocalGatewayStartJournal journal_;
    std::optional<LocalGatewayInitializationJournal> initializationJournal_;
    std::optional<Lifecycle> lifecycle_;
    Transport transport_;
    std::optional<Transfer> transfer_;
    StartupLog startupLog_;
    MonotonicClock* clock_;
    CancellationToken cancel_;

    LocalGatewaySetupState state_;
    std::optional<CompanionInitializationStatus> confirmedInitialization_;
};

} // namespace pelorin
