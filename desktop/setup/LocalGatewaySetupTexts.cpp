// What the setup card says about this computer's service: each text a table read top down, the
// first row that holds winning, computed afresh from the model's fields whenever it is read.

#include "desktop/setup/LocalGatewaySetupModel.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The first code is matched as a prefix and the second as a whole string. A failure that carries
// more text after the first code still gets the outdated-version wording in detail(), while the
// second code with anything added to it falls through to the general wording.
constexpr QStringView policyRequired = u"local_launch_policy_required";
constexpr QStringView configurationUnavailable = u"local_launch_configuration_unavailable";

// An empty status matches no phase, so callers can pass the optional straight in without a test of
// their own.
bool phaseIs(const std::optional<CompanionLaunchStatus>& status, CompanionLaunchPhase phase)
{
    return status && status->phase == phase;
}

bool needsNewVersion(const std::optional<QString>& failure) { return failure && failure->startsWith(policyRequired); }

} // namespace

// Each ending starts with a space, so chopping it leaves the sentence before it clean and the
// replacement brings its own space. The comparison is case-sensitive, so the ending with a capital
// “Verify” does not match a message that closes with “You can verify an existing service below.”;
// at most one entry fits a message. The list is built on the first call and the reference stays
// valid afterwards.
const std::vector<QString>& LocalGatewaySetupState::verifyExistingPointers()
{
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
    // A refused restart outranks every other row, because the rows below could also hold at that
    // moment and would hide that the owner’s last attempt failed.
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
    // The rows inside read status without testing it, so stoppedForRestart() must hold only while
    // there is a status. An update is named before a restart of the computer: when both apply, the
    // owner is told about the new version.
    if (stoppedForRestart()) {
        if (packageUpdated)
            return u"Pelorin Desk was updated. Start its service to use the new version."_s;
        if (status->stoppedByBootChange == true)
            return u"Pelorin Desk’s service stopped when this computer restarted"_s;
        return u"Pelorin Desk’s service isn’t running"_s;
    }
    if (offersStop())
        return u"Pelorin Desk was updated. Stop the old version to use the new one."_s;
    if (updateAwaitsRestart)
        return u"Pelorin Desk was updated. Restart your computer to use the new version."_s;
    if (needsInitialization)
        return hasInitializationRequest ? u"Continue setting up this computer"_s : u"Set up this computer"_s;
    // Without a status, a message means that something has already gone wrong, so the title asks
    // for attention. With neither, the card is still at its starting invitation.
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
        // An admitted launch is not yet a verified connection, so the title asks for verification
        // once no step is running.
        return busy ? u"Connecting…"_s : u"Started. Choose Verify connection to finish."_s;
    case Phase::stoppedObserved:
        return u"The background service has stopped"_s;
    }
    return u"Connect your background service"_s;
}

// The first four conditions are tested in the same order as in title(), so the heading and the
// text under it describe the same situation. A new row placed in one of the two belongs at the
// same height in the other.
QString LocalGatewaySetupState::detail() const
{
    using Phase = CompanionLaunchPhase;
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
        // With no reason recorded, the text cannot explain why Desk does not stop the old version,
        // so it ends by pointing to support. Further down, any reason other than olderHelper gets
        // the wording about the restarted helper, so a new StopUnsupported value needs its own row
        // ahead of that return.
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
    // A message replaces the standing texts for setup and for each phase, but not the restart and
    // update rows above, whose instructions the owner needs first.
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
        // The failure is tested for presence first because the comparison further down
        // dereferences it. The outdated-version case then goes ahead of the configuration case,
        // and any other failure code ends in the general support sentence.
        if (!startupFailure)
            return u"The service is no longer running."_s;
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

// displayMessage() quotes this label inside its sentences, so a changed label changes those
// messages too. A status without an operationID means there is no launch to check, and the button
// then starts or continues one.
QString LocalGatewaySetupState::actionTitle() const
{
    if (needsInitialization)
        return hasInitializationRequest ? u"Continue setup"_s : u"Set up this computer"_s;
    if (!status)
        return u"Check this computer"_s;
    if (!status->operationID)
        return hasSavedRequest ? u"Continue saved start"_s : u"Start this computer’s service"_s;
    return hasSavedRequest ? u"Check the service"_s : u"Check service status"_s;
}

// Rewrites only the ending of a message to suit what the card can offer. With no status, no saved
// request and no transfer status, “It failed. Verify an existing service below.” becomes “It
// failed. Choose Check this computer to try again.”
std::optional<QString> LocalGatewaySetupState::displayMessage() const
{
    if (!message)
        return std::nullopt;
    const QString& text = *message;
    // This test has to precede mayHaveExistingService(), which also holds whenever an enabled
    // earlier service is present and would return the text unchanged.
    if (legacyServiceBlocksLocalVerification()) {
        // An earlier service stands in the way of verifying this desk's own.
        const QString ending = u", or verify an existing service below."_s;
        if (text.endsWith(ending))
            return text.chopped(ending.size()) + u", or connect with an invitation below."_s;
        return text;
    }
    if (mayHaveExistingService())
        return text;
    // With no service to verify, the pointer to one becomes a pointer to the card's main button.
    for (const QString& pointer : verifyExistingPointers()) {
        if (text.endsWith(pointer))
            return text.chopped(pointer.size()) + u" Choose "_s + actionTitle() + u" to try again."_s;
    }
    return text;
}

// The absence of a refusal reads as success, so the result means something only once a restart
// attempt has ended. The refusal titles carry no full stop, which is why one is added before the
// reason.
QString LocalGatewaySetupState::restartOutcome() const
{
    if (!restartRefusal)
        return u"Pelorin Desk’s service is running again and connected."_s;
    return title() + u". "_s + restartRefusal->reason;
}

std::optional<QString> LocalGatewaySetupState::transferTitle() const
{
    using Phase = CompanionTransferPhase;
    if (!hasTransfer)
        return std::nullopt;
    // A failed step clears transferStatus and sets this message, so the message must be tested
    // before the missing status returns nothing.
    if (transferMessage)
        return u"The transfer needs attention"_s;
    if (!transferStatus)
        return std::nullopt;
    switch (transferStatus->phase) {
    case Phase::none:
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

// A live connection is not enough: anything else the card has to tell the owner takes precedence.
// That includes every transfer title, so a published finished transfer also makes this false.
bool LocalGatewaySetupState::showsConnected(bool connected) const
{
    return connected && !busy && !restarting && !restartRefusal && !updateAwaitsRestart && !needsInitialization
        && !message && !transferTitle() && phaseIs(status, CompanionLaunchPhase::executionAdmitted);
}

// Together with stoppedNeedsNewVersion() this splits a stopped service that recorded a failure
// into two cases that exclude each other. With no recorded failure both are false.
bool LocalGatewaySetupState::stoppedNeedsSupport() const
{
    return phaseIs(status, CompanionLaunchPhase::stoppedObserved) && startupFailure
        && !needsNewVersion(startupFailure);
}

bool LocalGatewaySetupState::stoppedNeedsNewVersion() const
{
    return phaseIs(status, CompanionLaunchPhase::stoppedObserved) && needsNewVersion(startupFailure);
}

std::optional<QString> LocalGatewaySetupState::retirementDetail() const
{
    if (retirementCompleted)
        return u"The earlier start was retired and its record is kept. You can start the service again on this "
               u"computer."_s;
    if (retirementInProgress())
        return u"Retiring the earlier start was not confirmed. Finishing it sends the same saved request again; it "
               u"never starts a second copy."_s;
    // The narrower row goes first: a start that can be retired after an update would otherwise get
    // the general text, which does not mention the update.
    if (canRetire() && selectionChanged)
        return u"This computer’s service has been updated since the earlier start. Retire that start to use the "
               u"update. Its record is kept, and retiring launches nothing on its own."_s;
    if (canRetire())
        return u"The earlier start is finished and can be retired. Its record is kept, and retiring launches nothing "
               u"on its own."_s;
    // While an update waits for a restart, title() and detail() already give the instruction, so
    // the advice to check the earlier start again is held back.
    if (updateAwaitsRestart)
        return std::nullopt;
    if (selectionChanged)
        return u"This computer’s service has been updated since the earlier start, and that start is not confirmed "
               u"finished. Check it again before it can be retired."_s;
    return std::nullopt;
}

} // namespace pelorin
