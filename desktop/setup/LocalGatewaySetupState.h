#pragma once

#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionTransfer.h"
#include "desktop/loginitem/LocalGatewaySetup.h"
#include "desktop/setup/LocalGatewaySetupError.h"
#include "desktop/setup/LocalGatewayTransferJournal.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// What the setup model of this computer's service has published, and which of its parts it was
// built with. Every condition and text the setup card shows is a function of this alone, read top
// down, the first row that holds winning.
struct LocalGatewaySetupState {
    using Action = LocalGatewaySetup::Action;

    // The parts the model has: a companion that can retire and stop launches, per-generation
    // journals (with stop journals), a transfer bundle, an initialization journal.
    bool hasRetire = false;
    bool hasStop = false;
    bool hasLifecycle = false;
    bool hasLifecycleStop = false;
    bool hasTransfer = false;
    bool hasInitializationJournal = false;

    std::optional<CompanionTransferStatus> transferStatus;
    std::optional<QString> transferMessage;
    bool hasSavedTransferRequest = false;
    std::optional<CompanionLaunchStatus> status;
    std::optional<QString> startupFailure;
    bool busy = false;
    bool hasSavedRequest = false;
    std::optional<QString> message;
    bool needsInitialization = false;
    bool hasInitializationRequest = false;
    bool initializing = false;
    bool selectionChanged = false;
    bool packageUpdated = false;
    bool updateAwaitsRestart = false;
    std::optional<StopUnsupported> stopUnsupported;
    bool stopping = false;
    bool hasSavedRetirement = false;
    bool retirementCompleted = false;
    std::optional<CompanionRetirementDisposition> retirementDisposition;
    std::int64_t generation = 0;
    bool restarting = false;
    std::optional<RestartRefusal> restartRefusal;
    std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome;
    bool generationResolved = false;
    // The newest transfer record while it is unfinished, as the journal was last read.
    std::optional<LocalGatewayTransferJournal::Record> openTransferRecord;

    bool operator==(const LocalGatewaySetupState&) const = default;

    // The setup card's main button.
    std::optional<Action> primaryAction() const;

    bool stoppedForRestart() const;
    bool canRetire() const;
    bool retirementInProgress() const;
    std::optional<QString> retirementDetail() const;
    bool transferBlocksStart() const;
    bool transferConfirmedClear() const;
    bool turnOffWouldInterrupt() const;
    bool canStartAgain() const;
    bool offersStop() const;
    bool canStopOldVersion() const;

    bool canPrepareTransfer() const;
    bool canCancelTransfer() const;
    bool canFinishTransfer() const;
    bool canRequestRestore() const;
    bool canFinishRestore() const;
    bool canCheckTransfer() const;
    bool transferRetryable() const;
    CompanionTransferAction transferRetryAction() const;
    std::vector<Uuid> retainedNativeGenerations() const;
    bool legacyFixedServiceWithNoTransfer() const;
    bool legacyServiceBlocksLocalVerification() const;
    bool mayHaveExistingService() const;

    QString title() const;
    QString detail() const;
    QString actionTitle() const;
    std::optional<QString> displayMessage() const;
    QString restartOutcome() const;
    std::optional<QString> transferTitle() const;
    std::optional<QString> transferDetail() const;
    bool showsConnected(bool connected) const;
    bool stoppedNeedsSupport() const;
    bool stoppedNeedsNewVersion() const;
    // The owner's sentence for why a transfer step went no further.
    static QString explain(std::optional<CompanionTransferBlockedReason> reason);
    // The endings of a message that point to verifying an existing service.
    static const std::vector<QString>& verifyExistingPointers();
};

} // namespace pelorin
