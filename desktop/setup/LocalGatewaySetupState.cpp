// What the setup card shows about this computer's service: each condition and text a table read
// top down, the first row that holds winning, computed afresh from the published fields whenever
// it is read.

#include "desktop/setup/LocalGatewaySetupState.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using TransferPhase = CompanionTransferPhase;

// Matched as a prefix by needsNewVersion(), so a failure with more text after it still counts.
// configurationUnavailable is compared whole in detail().
constexpr QStringView policyRequired = u"local_launch_policy_required";
constexpr QStringView configurationUnavailable = u"local_launch_configuration_unavailable";

// No status is not a phase: the answer is false until one has been read.
bool phaseIs(const std::optional<CompanionLaunchStatus>& status, CompanionLaunchPhase phase)
{
    return status && status->phase == phase;
}

// A true result proves that status holds a value. stoppedForRestart() uses this to read
// status->phase without a further test.
bool retirementIs(const std::optional<CompanionLaunchStatus>& status, CompanionRetirementAvailability availability)
{
    return status && status->retirement == availability;
}

// True for a phase in the list, and false while no transfer status is known. Callers that go on to
// dereference transferStatus put this test first.
bool isPhase(const std::optional<CompanionTransferStatus>& status, std::initializer_list<TransferPhase> phases)
{
    if (!status)
        return false;
    for (const TransferPhase phase : phases) {
        if (status->phase == phase)
            return true;
    }
    return false;
}

bool needsNewVersion(const std::optional<QString>& failure) { return failure && failure->startsWith(policyRequired); }

} // namespace

// ---- the card's main action --------------------------------------------------------------------

std::optional<LocalGatewaySetup::Action> LocalGatewaySetupState::primaryAction() const
{
    // Initialization comes before the status check, so it is offered even when a status is already
    // present. actionTitle() tests in the same order, which keeps the button's label in line with
    // what it does.
    if (needsInitialization)
        return Action::initializeAndStart;
    if (!status)
        return Action::inspect;
    return Action::startOrRecover;
}

// ---- derived conditions ------------------------------------------------------------------------

bool LocalGatewaySetupState::stoppedForRestart() const
{
    // Any message, unresolved generation, blocking transfer or startup failure hides the plain
    // restart offer. busy and restarting are left out on purpose of the condition: canStartAgain()
    // adds them, so the title does not change merely because a call is running.
    if (!hasRetire || !hasLifecycle || !hasSavedRequest || !generationResolved || message
        || transferBlocksStart() || startupFailure || !retirementIs(status, CompanionRetirementAvailability::ready))
        return false;
    const CompanionLaunchPhase phase = status->phase;
    // With a changed selection, only a package update qualifies, and then originalHeld is enough
    // as well. With packageUpdated false, even stoppedObserved gives false. With an unchanged
    // selection, originalHeld gives false and stoppedObserved gives true.
    if (selectionChanged)
        return packageUpdated
            && (phase == CompanionLaunchPhase::originalHeld || phase == CompanionLaunchPhase::stoppedObserved);
    return phase == CompanionLaunchPhase::stoppedObserved;
}

// Looser than stoppedForRestart(): the phase, a message, a startup failure and a transfer play no
// part. It does require that nothing is busy.
bool LocalGatewaySetupState::canRetire() const
{
    return hasRetire && hasLifecycle && hasSavedRequest && !busy && generationResolved
        && retirementIs(status, CompanionRetirementAvailability::ready);
}

bool LocalGatewaySetupState::retirementInProgress() const
{
    // A completed retirement ends the matter, even if the saved request's flag is still set.
    if (!hasRetire || !hasLifecycle || retirementCompleted)
        return false;
    // Either side can report it: the companion by pending, or the desk by its own saved request
    // while the status still names an operation. A saved retirement with no operation id in the
    // status no longer counts.
    return retirementIs(status, CompanionRetirementAvailability::pending)
        || (hasSavedRetirement && status && status->operationID);
}

bool LocalGatewaySetupState::transferBlocksStart() const
{
    // An unread transfer status does not block a start. Use transferConfirmedClear() where not
    // knowing must count against it.
    if (!transferStatus)
        return false;
    const CompanionTransferPhase phase = transferStatus->phase;
    // Every phase other than these three blocks, so preparing, restoring and blocked do, and so
    // would a phase added later.
    return phase != CompanionTransferPhase::none && phase != CompanionTransferPhase::finished
        && phase != CompanionTransferPhase::restored;
}

// Stricter than the negation of transferBlocksStart(): with transfers supported but no status
// read, that one is false and this one is false too. Without transfer support there is nothing to
// wait for, so the answer is true.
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

// startServiceAgain() uses this as its guard, so a change here also changes when the sequence may
// run, not just when the button is enabled.
bool LocalGatewaySetupState::canStartAgain() const { return stoppedForRestart() && !busy && !restarting; }

// A refusal that says why the launch cannot be stopped sets stopUnsupported and withdraws the
// offer. title() and detail() then fall through to the advice to restart the computer.
bool LocalGatewaySetupState::offersStop() const
{
    return updateAwaitsRestart && !stopUnsupported && hasStop && hasRetire && hasLifecycle
        && hasLifecycleStop && hasSavedRequest && generationResolved && !message && !transferBlocksStart();
}

// The offer stays on the card during a call, but it can be acted on only when nothing is busy or
// restarting. stopOldVersionAndStartNew() checks this first.
bool LocalGatewaySetupState::canStopOldVersion() const { return offersStop() && !busy && !restarting; }

// ---- the transfer's conditions -----------------------------------------------------------------

bool LocalGatewaySetupState::canPrepareTransfer() const
{
    // The phase test comes first because it also proves that transferStatus is set for the lines
    // below.
    if (!hasTransfer || busy || !isPhase(transferStatus, {TransferPhase::none, TransferPhase::restored}))
        return false;
    // Only a service known to be enabled or disabled can be transferred; absent and every other
    // state are turned down.
    if (transferStatus->fixedService != CompanionFixedServiceState::enabled
        && transferStatus->fixedService != CompanionFixedServiceState::disabled)
        return false;
    // A launch still recorded in the status has to be retired first, and a computer that is not
    // set up has nothing to transfer to.
    if ((status && status->operationID) || needsInitialization)
        return false;
    if (!openTransferRecord)
        return true;
    // An open record allows only a continuation of the same preparation. If its retry action has
    // moved on to something other than prepare, preparing again is refused.
    return !openTransferRecord->completed && openTransferRecord->request.action == CompanionTransferAction::prepare
        && openTransferRecord->retryAction() == CompanionTransferAction::prepare;
}

bool LocalGatewaySetupState::canCancelTransfer() const
{
    // Cancelling is possible only up to the computer's restart. From readyToFinish on, the
    // transfer has to be carried forward.
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::preparing, TransferPhase::waitingForRestart});
}

bool LocalGatewaySetupState::canFinishTransfer() const
{
    // preserving is included so that a finish interrupted halfway can be taken up again; restoring
    // plays the same part in canFinishRestore().
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::readyToFinish, TransferPhase::preserving});
}

bool LocalGatewaySetupState::canRequestRestore() const
{
    // After the owner key was rotated, a restore would bring back the replaced key, so it is not
    // offered. transferDetail() tells the user the same for this value.
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::finished})
        && transferStatus->ownerKey != CompanionTransferOwnerKey::rotated;
}

bool LocalGatewaySetupState::canFinishRestore() const
{
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::restoreReady, TransferPhase::restoring});
}

// Offered only while a transfer message is shown, whatever the phase, and even if no transfer
// status could be read.
bool LocalGatewaySetupState::canCheckTransfer() const { return hasTransfer && !busy && transferMessage; }

bool LocalGatewaySetupState::transferRetryable() const
{
    // Needs the open record, since a retry sends the saved request again and does not build a new
    // one.
    return hasTransfer && !busy && openTransferRecord
        && isPhase(transferStatus, {TransferPhase::preparing, TransferPhase::blocked});
}

CompanionTransferAction LocalGatewaySetupState::transferRetryAction() const
{
    // prepare is only a fallback for having no record. It does not mean a retry is possible; ask
    // transferRetryable() for that.
    if (!hasTransfer || !openTransferRecord)
        return CompanionTransferAction::prepare;
    return openTransferRecord->retryAction();
}

std::vector<Uuid> LocalGatewaySetupState::retainedNativeGenerations() const
{
    // An empty list stands both for an unread status and for a status that retains nothing, so it
    // cannot tell the two apart.
    return transferStatus ? transferStatus->retainedNativeGenerations : std::vector<Uuid>{};
}

bool LocalGatewaySetupState::legacyFixedServiceWithNoTransfer() const
{
    // Anything but absent counts, so a disabled earlier service is included here.
    // legacyServiceBlocksLocalVerification() narrows it to one that is enabled and loaded.
    return hasTransfer && isPhase(transferStatus, {TransferPhase::none})
        && transferStatus->fixedService != CompanionFixedServiceState::absent;
}

bool LocalGatewaySetupState::legacyServiceBlocksLocalVerification() const
{
    return legacyFixedServiceWithNoTransfer() && transferStatus->fixedService == CompanionFixedServiceState::enabled
        && transferStatus->fixedServiceLoaded == true;
}

bool LocalGatewaySetupState::mayHaveExistingService() const
{
    // Leans towards yes: a saved request, an operation id, a phase other than available or an
    // earlier fixed service is each enough alone. displayMessage() then keeps its pointer to an
    // existing service.
    return hasSavedRequest || (status && (status->operationID || status->phase != CompanionLaunchPhase::available))
        || (transferStatus && transferStatus->fixedService != CompanionFixedServiceState::absent);
}

// ---- texts -------------------------------------------------------------------------------------

const std::vector<QString>& LocalGatewaySetupState::verifyExistingPointers()
{
    // Built once, on the first call. Each text must match the end of a message exactly, including
    // case and the leading space; the space belongs to the part cut off, so no blank is left
    // before the replacement.
    static const std::vector<QString> pointers{
        u" Check again to recover the same saved start, or verify an existing service below."_s,
        u" You can verify an existing service below."_s,
        u" Verify an existing service below."_s,
    };
    return pointers;
}

QString LocalGatewaySetupState::title() const
{
    using Step = RestartRefusal::Step;
    using Phase = CompanionLaunchPhase;
    // The last restart's refusal outranks every other condition. Retire and start share a title
    // because in both cases the service is not running, whereas after a failed verify it is.
    if (restartRefusal) {
        switch (restartRefusal->step) {
        case Step::retire:
        case Step::start:
            return u"Pelorin Desk’s service didn’t start again"_s;
        case Step::stop:
            return u"Pelorin Desk couldn’t stop the old version"_s;
        case Step::verify:
            return u"Pelorin Desk’s service started but isn’t connected"_s;
        }
    }
    if (stoppedForRestart()) {
        // The update is tested before the boot change, so a computer restarted after an update
        // shows the update's title.
        if (packageUpdated)
            return u"Pelorin Desk was updated. Start its service to use the new version."_s;
        if (status->stoppedByBootChange == true)
            return u"Pelorin Desk’s service stopped when this computer restarted"_s;
        return u"Pelorin Desk’s service isn’t running"_s;
    }
    // offersStop() requires updateAwaitsRestart, so it has to be tested first; in the other order
    // this title could never appear.
    if (offersStop())
        return u"Pelorin Desk was updated. Stop the old version to use the new one."_s;
    if (updateAwaitsRestart)
        return u"Pelorin Desk was updated. Restart your computer to use the new version."_s;
    if (needsInitialization)
        return hasInitializationRequest ? u"Continue setting up this computer"_s : u"Set up this computer"_s;
    // Without a status, a message means that something went wrong, while no message simply means
    // that nothing has been checked yet.
    if (!status)
        return message ? u"Background service needs attention"_s : u"Connect your background service"_s;
    switch (status->phase) {
    case Phase::available:
        return hasSavedRequest ? u"Ready to finish starting this computer"_s : u"Ready to start on this computer"_s;
    case Phase::originalHeld:
        return u"An earlier start needs a check"_s;
    case Phase::preparing:
        return u"Starting the background service"_s;
    case Phase::executionAdmitted:
        // busy alone separates the two texts: the launch is admitted in both, and the connection
        // is either being made or still to be verified by the user.
        return busy ? u"Connecting…"_s : u"Started. Choose Verify connection to finish."_s;
    case Phase::stoppedObserved:
        return u"The background service has stopped"_s;
    }
    // Reached only with a phase value that none of the cases names.
    return u"Connect your background service"_s;
}

QString LocalGatewaySetupState::detail() const
{
    using Phase = CompanionLaunchPhase;
    // The conditions follow the order of title() down to updateAwaitsRestart, so that heading and
    // text speak of the same thing. Move a row in one and the other has to follow.
    if (restartRefusal)
        return restartRefusal->reason;
    if (stoppedForRestart())
        return u"Your sessions and iPhone can’t reach this computer until it’s running again, and any sessions that "
               u"were running have ended. To have Desk start its service by itself after a restart, turn on “Start "
               u"Pelorin Desk’s service when you log in” below."_s;
    if (offersStop())
        return u"The version from before the update may still be running. Choose Stop the old version and start the "
               u"new one: Desk stops it, waits until it has ended, and then starts the new version. Your sessions "
               u"and iPhone can’t reach this computer until it’s running again. Restarting your computer also "
               u"works."_s;
    if (updateAwaitsRestart) {
        // Three outcomes: no reason recorded, an older helper, and otherwise a helper that
        // restarted since the launch. Only the first also tells the user what to do if the text
        // still shows after a restart.
        if (!stopUnsupported)
            return u"The version from before the update may still be running, and Desk replaces its service only "
                   u"once it knows that version has stopped. Restarting your computer stops it for certain. Then open "
                   u"Pelorin Desk, go to Settings › Computers & connection and choose Start the service again. If "
                   u"“Start Pelorin Desk’s service when you log in” is on, Desk does this for you. If this still "
                   u"shows after a restart, contact support."_s;
        if (*stopUnsupported == StopUnsupported::olderHelper)
            return u"The version from before the update may still be running, and it was installed before Desk "
                   u"could stop it. Restarting your computer stops it for certain. Then open Pelorin Desk, go to "
                   u"Settings › Computers & connection and choose Start the service again. If “Start Pelorin Desk’s "
                   u"service when you log in” is on, Desk does this for you."_s;
        return u"The version from before the update may still be running, and Desk’s background helper has "
               u"restarted since it started that version, so Desk can’t stop it. Restarting your computer stops it "
               u"for certain. Then open Pelorin Desk, go to Settings › Computers & connection and choose Start the "
               u"service again. If “Start Pelorin Desk’s service when you log in” is on, Desk does this for you."_s;
    }
    // A message replaces the setup and phase texts below. It cannot compete with the two offers
    // above, since both are false while a message is set, but updateAwaitsRestart still wins over
    // it.
    if (const auto shown = displayMessage())
        return *shown;
    if (needsInitialization)
        return u"Set up and start the background service. Then verify the connection and pair your iPhone with a "
               u"QR code."_s;
    if (!status)
        return u"Check the service on this computer, then connect to your coding sessions. Your iPhone pairs next "
               u"with a QR code."_s;
    switch (status->phase) {
    case Phase::available:
        return hasSavedRequest
            ? u"Continue the request already saved on this computer. Your existing connections stay available."_s
            : u"Start Pelorin Desk’s background service, then verify the connection to access your coding "
              u"sessions."_s;
    case Phase::originalHeld:
        return u"The earlier start could not be confirmed. Check it again, or verify a service that is already "
               u"running."_s;
    case Phase::preparing:
        return u"The service is still preparing. Check its progress using the same saved request."_s;
    case Phase::executionAdmitted:
        return u"The service started. Verify the connection before you use sessions or pair your iPhone."_s;
    case Phase::stoppedObserved:
        if (!startupFailure)
            return u"The service is no longer running."_s;
        // Tested from specific to general: an outdated version first, then unavailable
        // configuration, then any other failure. The dereference below depends on the test above
        // having ruled out an absent failure.
        if (needsNewVersion(startupFailure))
            return u"The service stopped during startup. This computer is running an outdated version. Install the "
                   u"latest Pelorin Desk, then start again."_s;
        if (*startupFailure == configurationUnavailable)
            return u"The service stopped during startup. Install the latest Pelorin Desk, then start again. If this "
                   u"keeps happening, contact support."_s;
        return u"The service stopped during startup. Contact support if this keeps happening."_s;
    }
    return u"The service is no longer running."_s;
}

QString LocalGatewaySetupState::actionTitle() const
{
    // displayMessage() quotes this text as the name of the button to choose, so new wording here
    // reaches those messages too.
    if (needsInitialization)
        return hasInitializationRequest ? u"Continue setup"_s : u"Set up this computer"_s;
    if (!status)
        return u"Check this computer"_s;
    // Without an operation id nothing has been launched yet, so the label speaks of starting. With
    // one it speaks of checking, because the action then follows up the launch that exists.
    if (!status->operationID)
        return hasSavedRequest ? u"Continue saved start"_s : u"Start this computer’s service"_s;
    return hasSavedRequest ? u"Check the service"_s : u"Check service status"_s;
}

std::optional<QString> LocalGatewaySetupState::displayMessage() const
{
    if (!message)
        return std::nullopt;
    const QString& text = *message;
    // Comes before mayHaveExistingService(), which is also true in this case and would return the
    // text unchanged.
    if (legacyServiceBlocksLocalVerification()) {
        // An earlier service stands in the way of verifying this desk's own.
        const QString ending = u", or verify an existing service below."_s;
        // For example, “Check again to recover the same saved start, or verify an existing service
        // below.” becomes “Check again to recover the same saved start, or connect with an
        // invitation below.” A message without that comma clause stays as it is.
        if (text.endsWith(ending))
            return text.chopped(ending.size()) + u", or connect with an invitation below."_s;
        return text;
    }
    if (mayHaveExistingService())
        return text;
    // With no service to verify, the pointer to one becomes a pointer to the card's main button.
    for (const QString& pointer : verifyExistingPointers()) {
        // For example, with no status and no setup needed, “It failed. Verify an existing service
        // below.” becomes “It failed. Choose Check this computer to try again.” The first matching
        // pointer is replaced and the rest of the message is kept.
        if (text.endsWith(pointer))
            return text.chopped(pointer.size()) + u" Choose "_s + actionTitle() + u" to try again."_s;
    }
    return text;
}

QString LocalGatewaySetupState::restartOutcome() const
{
    // No refusal is taken as success, without looking at whether a restart ran at all. Read it
    // only once a restart sequence has ended.
    if (!restartRefusal)
        return u"Pelorin Desk’s service is running again and connected."_s;
    // With a refusal set, title() returns one of its refusal titles. Those end without a full
    // stop, which is why one is added here.
    return title() + u". "_s + restartRefusal->reason;
}

std::optional<QString> LocalGatewaySetupState::transferTitle() const
{
    using Phase = CompanionTransferPhase;
    if (!hasTransfer)
        return std::nullopt;
    // Tested before the status, so a transfer whose status could not be read still gets a heading
    // for its message.
    if (transferMessage)
        return u"The transfer needs attention"_s;
    if (!transferStatus)
        return std::nullopt;
    switch (transferStatus->phase) {
    case Phase::none:
        // With no transfer under way, a heading appears only if an earlier service exists.
        // transferDetail() stays empty under the same condition.
        if (legacyFixedServiceWithNoTransfer())
            return u"An earlier service runs on this computer"_s;
        return std::nullopt;
    case Phase::preparing:
        return u"Preparing the transfer"_s;
    case Phase::waitingForRestart:
        return u"Restart this computer to finish the transfer"_s;
    case Phase::readyToFinish:
        return u"Ready to finish the transfer"_s;
    case Phase::preserving:
        return u"Finishing the transfer"_s;
    case Phase::finished:
        return u"Transferred to Pelorin Desk"_s;
    case Phase::restoreWaitingForRestart:
        return u"Restart this computer to restore the earlier service"_s;
    case Phase::restoreReady:
        return u"Ready to restore the earlier service"_s;
    case Phase::restoring:
        return u"Restoring the earlier service"_s;
    case Phase::restored:
        return u"The earlier service is restored"_s;
    case Phase::blocked:
        return u"The transfer needs attention"_s;
    }
    return std::nullopt;
}

bool LocalGatewaySetupState::showsConnected(bool connected) const
{
    // Every condition that puts something else on the card must be clear. That includes any
    // transfer title, so a finished transfer also keeps this false.
    return connected && !busy && !restarting && !restartRefusal && !updateAwaitsRestart && !needsInitialization
        && !message && !transferTitle() && phaseIs(status, CompanionLaunchPhase::executionAdmitted);
}

bool LocalGatewaySetupState::stoppedNeedsSupport() const
{
    // Covers each startup failure except an outdated version, which stoppedNeedsNewVersion()
    // takes. After a stop with a recorded failure exactly one of the two is true; without a
    // failure neither is.
    return phaseIs(status, CompanionLaunchPhase::stoppedObserved) && startupFailure
        && !needsNewVersion(startupFailure);
}

bool LocalGatewaySetupState::stoppedNeedsNewVersion() const
{
    return phaseIs(status, CompanionLaunchPhase::stoppedObserved) && needsNewVersion(startupFailure);
}

std::optional<QString> LocalGatewaySetupState::retirementDetail() const
{
    // Comes first because the status may still permit retiring, and the card should then report
    // the result instead of offering the step again.
    if (retirementCompleted)
        return u"The earlier start was retired and its record is kept. You can start the service again on this "
               u"computer."_s;
    if (retirementInProgress())
        return u"Retiring the earlier start was not confirmed. Finishing it sends the same saved request again; it "
               u"never starts a second copy."_s;
    // The case with a changed selection must stand before the plain one, which would otherwise
    // catch it and leave out the update.
    if (canRetire() && selectionChanged)
        return u"This computer’s service has been updated since the earlier start. Retire that start to use the "
               u"update. Its record is kept, and retiring launches nothing on its own."_s;
    if (canRetire())
        return u"The earlier start is finished and can be retired. Its record is kept, and retiring launches nothing "
               u"on its own."_s;
    // Gives no text here, because detail() already tells the user how to get the new version
    // running.
    if (updateAwaitsRestart)
        return std::nullopt;
    if (selectionChanged)
        return u"This computer’s service has been updated since the earlier start, and that start is not confirmed "
               u"finished. Check it again before it can be retired."_s;
    return std::nullopt;
}

QString LocalGatewaySetupState::explain(std::optional<CompanionTransferBlockedReason> reason)
{
    using R = CompanionTransferBlockedReason;
    // A blocked transfer may come without a reason. It gets the same general text as a reason that
    // no case below names.
    if (!reason)
        return u"The transfer cannot continue right now. Check again."_s;
    switch (*reason) {
    case R::bootUnreadable:
        return u"This computer’s boot could not be read, so this step went no further. Check again."_s;
    case R::plistUnreadable:
        return u"The earlier service’s configuration could not be read safely, so this step went no further."_s;
    case R::plistChanged:
        return u"The earlier service’s configuration changed since the request, so this step went no further. The "
               u"saved request is kept."_s;
    case R::overrideUnknown:
        return u"The service manager did not confirm the earlier service’s state, so this step went no further. "
               u"Check again."_s;
    case R::fixedServiceRunning:
        return u"The earlier service is running again after the restart. It was not stopped, and this step went no "
               u"further. Check how it was started before continuing."_s;
    case R::nativeOriginalHeld:
        return u"An earlier Pelorin Desk start is still recorded. Retire it above before continuing."_s;
    case R::storageUnverified:
        return u"A step was interrupted or could not be verified, and some of its changes may already be in place. "
               u"Both kept copies of the service data are retained. Check again to continue the same saved steps; "
               u"completed steps are not repeated."_s;
    case R::disableFailed:
        return u"The service manager did not accept disabling the earlier service. The request is saved; check again "
               u"to retry the same step."_s;
    case R::enableFailed:
        return u"The service manager did not accept enabling the earlier service again. Any restored data stays in "
               u"place; check again."_s;
    case R::bootstrapFailed:
        return u"The earlier service is enabled and its data is back, but the service manager did not start it. "
               u"Check again to try once more."_s;
    case R::identityChanged:
        return u"The service identity on this computer no longer matches the kept data (for example, its owner key "
               u"was replaced after the transfer), so this step did not replace any data. Both kept copies are "
               u"retained."_s;
    case R::sameBoot:
        return u"This computer has not restarted since the request. Restart it, then come back here."_s;
    case R::restorePending:
        return u"A restore is pending. Finish it first."_s;
    case R::bootChanged:
        return u"This computer restarted before the transfer request was confirmed, so it cannot continue. Cancel to "
               u"put the earlier service back as it was, then prepare again."_s;
    case R::rotationInProgress:
        return u"This computer’s owner key is being replaced, or a replacement was interrupted, so the restore was not "
               u"recorded. Once a replacement finishes, the earlier service cannot be restored, because it would "
               u"bring back the replaced key. If it was interrupted, retire Pelorin Desk’s start above, then check "
               u"again."_s;
    }
    return u"The transfer cannot continue right now. Check again."_s;
}

std::optional<QString> LocalGatewaySetupState::transferDetail() const
{
    // A message replaces the phase's text entirely, just as it replaces the phase's heading in
    // transferTitle().
    if (transferMessage)
        return transferMessage;
    if (!hasTransfer || !transferStatus)
        return std::nullopt;
    // From here on status means the transfer's status and hides the launch status member of the
    // same name.
    const CompanionTransferStatus& status = *transferStatus;
    switch (status.phase) {
    case TransferPhase::none:
        if (status.fixedService == CompanionFixedServiceState::absent)
            return std::nullopt;
        return u"Prepare the transfer to Pelorin Desk. Your current work continues until you restart this computer; "
               u"restarting ends running sessions. Nothing is copied or changed until after that restart."_s;
    case TransferPhase::preparing:
        return u"The transfer request is saved but not yet confirmed. Check the transfer again to resend the same "
               u"saved request, or cancel to put the earlier service back as it was."_s;
    case TransferPhase::waitingForRestart:
        return u"The earlier service will not start again after a restart. Keep working as usual; when you are "
               u"ready, restart this computer and come back here. Cancelling puts the earlier service back exactly as "
               u"it was."_s;
    case TransferPhase::readyToFinish:
        // With no retained generations there is only the earlier service's data to continue from.
        // Otherwise a choice was already made at preparation, and the text refers back to it.
        if (status.retainedNativeGenerations.empty())
            return u"This computer restarted and the earlier service is not running. Finishing keeps a private copy "
                   u"of its data, then lets you start Pelorin Desk’s service on the same data."_s;
        return u"This computer restarted and the earlier service is not running. Finishing keeps a private copy of "
               u"its data. The choice between the earlier service’s data and kept Pelorin Desk data was made when the "
               u"transfer was prepared."_s;
    case TransferPhase::preserving:
        return u"The transfer was interrupted after the restart was confirmed. Finish it to complete the same saved "
               u"steps; completed steps are not repeated."_s;
    case TransferPhase::finished: {
        QString text = u"The earlier service’s data was kept. Start Pelorin Desk’s service above. "_s;
        // The text is put together in two steps: whether a restore is possible, then why the owner
        // key cannot be rotated, if so. With notAdopted the user reads both that a restore is
        // possible and that rotation is not; with rotated only the first step adds anything.
        if (status.ownerKey == CompanionTransferOwnerKey::rotated)
            text += u"The earlier service can no longer be restored, because this computer’s owner key was replaced "
                    u"after the transfer and restoring would bring back the replaced key."_s;
        else
            text += u"You can restore the earlier service later from here."_s;
        if (status.ownerKey == CompanionTransferOwnerKey::notAdopted)
            text += u" This computer’s owner key cannot be rotated from Pelorin Desk, because Desk did not record its "
                    u"key file when it took the service over. The transfer was finished by an earlier version of "
                    u"Pelorin Desk, or recording it was interrupted."_s;
        else if (status.ownerKey == CompanionTransferOwnerKey::changed)
            text += u" This computer’s owner key cannot be rotated from Pelorin Desk, because its key file is not the "
                    u"one Desk recorded: something other than Pelorin Desk replaced it, or Desk recorded it for an "
                    u"earlier transfer."_s;
        else if (status.ownerKey == CompanionTransferOwnerKey::unpinnable)
            text += u" This computer’s owner key cannot be rotated from Pelorin Desk, because its key file or one of "
                    u"its folders is not private to your account (its permissions, owner or access list), is a "
                    u"symbolic link, or does not hold a key Desk can use."_s;
        return text;
    }
    case TransferPhase::restoreWaitingForRestart:
        return u"Pelorin Desk’s service will not start again. Restart this computer, then come back here to finish "
               u"restoring the earlier service and its data."_s;
    case TransferPhase::restoreReady:
        // The parentheses are required: + binds tighter than the conditional operator, so without
        // them the joined string would become part of the condition.
        return u"This computer restarted. Finishing keeps Pelorin Desk’s data, puts the earlier service’s data back "
               u"exactly, and "_s
            + (status.originallyDisabled == true ? u"leaves the earlier service disabled as it was."_s
                                                 : u"starts the earlier service again."_s);
    case TransferPhase::restoring:
        return u"Restoring was interrupted. Finish it to complete the same saved steps; completed steps are not "
               u"repeated."_s;
    case TransferPhase::restored:
        // Two independent choices make four possible texts. For example, a loaded service with
        // retained generations reads as running on its own data again, followed by the advice to
        // retire any earlier start before the next transfer.
        return (status.fixedServiceLoaded == true
                    ? u"The earlier service is running on its own data again."_s
                    : u"The earlier service’s data is back and the service is in its original state."_s)
            + (status.retainedNativeGenerations.empty()
                   ? u" Pelorin Desk’s data is kept for a later transfer."_s
                   : u" Pelorin Desk’s data is kept: you can transfer again and continue from it. Retire any earlier "
                     u"Pelorin Desk start above first."_s);
    case TransferPhase::blocked:
        // The reason is passed on as it is, absent or not, since explain() has a text for both.
        return explain(status.blockedReason);
    }
    return std::nullopt;
}

} // namespace pelorin
