// Initializing, starting and resuming this computer's service, the checks every flow applies to
// what the companion reports, and the one failure mapping of the launch flows.

#include "desktop/setup/LocalGatewaySetupModel.h"

#include "base/FaultPoints.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/SavedRequestSend.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A new package counts as an update; a new host, revision or configuration alone does not.
bool packageDiffers(const CompanionLaunchSelection& a, const CompanionLaunchSelection& b)
{
    return a.packageRelease != b.packageRelease || a.packageDigest != b.packageDigest
        || a.launchSelectionDigest != b.launchSelectionDigest;
}

} // namespace

// Checks a status against the saved request and, if it holds, publishes it. Every refusal returns
// before the first `publish`, so a refused status changes none of the shown state. Without a saved
// request the selection flags keep their earlier values.
SetupResult<SetupDone> LocalGatewaySetupModel::accept(const CompanionLaunchStatus& status,
                                                      const std::optional<CompanionLaunchRequest>& original)
{
    // The status must survive the companion's own strict reading, as if it had just arrived.
    const CompanionLaunchReply reply{2, status, std::nullopt};
    const auto reread = CompanionLaunchReply::decode(CompanionLaunchWire::encodeReply(reply));
    if (!reread)
        return setupFailure(reread.error());
    if (original) {
        // A status without an operation passes: the request may be saved but not yet known to the
        // companion.
        if (status.operationID && *status.operationID != original->operationID)
            return setupFailure(LocalGatewayStartJournal::Failure::changed);
        if (original->expected == status.selection) {
            publish(state_.selectionChanged, false);
            publish(state_.packageUpdated, false);
        } else {
            // The companion's selection has moved on since the request was saved. When the
            // launch's retirement is `unavailable`, a new package waits for a restart and any
            // other difference, such as a new revision of the same package, is `changed`.
            // Otherwise the status is accepted and the flags record the difference.
            const bool package = packageDiffers(original->expected, status.selection);
            if (status.retirement == CompanionRetirementAvailability::unavailable) {
                if (package)
                    return setupFailure(UpdateAwaitsRestart{});
                return setupFailure(LocalGatewayStartJournal::Failure::changed);
            }
            publish(state_.selectionChanged, true);
            publish(state_.packageUpdated, package);
        }
    }
    // An accepted status ends the waiting state that `failed` set for an earlier update or refused
    // stop.
    publish(state_.updateAwaitsRestart, false);
    publish(state_.stopUnsupported, std::optional<StopUnsupported>{});
    publish(state_.status, std::optional<CompanionLaunchStatus>{status});
    switch (status.phase) {
    case CompanionLaunchPhase::stoppedObserved:
        // The log is asked only when there is an operation to look up and a log function is set;
        // otherwise an older failure text is cleared.
        publish(state_.startupFailure, status.operationID && startupLog_ ? startupLog_(*status.operationID)
                                                                   : std::optional<QString>{});
        break;
    case CompanionLaunchPhase::executionAdmitted:
        // An automatic run that did not start the service is over now; one that did keeps its
        // note until the connection is verified.
        if (!state_.lastAutomaticRunOutcome || !state_.lastAutomaticRunOutcome->started)
            publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
        publish(state_.startupFailure, std::optional<QString>{});
        break;
    default:
        publish(state_.startupFailure, std::optional<QString>{});
        break;
    }
    return SetupDone{};
}

// Brings the flags and `confirmedInitialization_` in line with the saved request. It can raise
// `needsInitialization` but never clears it; that happens in `checkConfirmedInitialization`, once
// a status agrees with the confirmation.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::readInitializationRequest()
{
    const QPointer self(this);
    std::optional<CompanionInitializationRequest> request;
    // A local copy, since the journal is used again after a suspension.
    std::optional<LocalGatewayInitializationJournal> journal = initializationJournal_;
    if (journal) {
        const auto saved = co_await journal->saved();
        if (!self)
            co_return setupCancelled();
        if (!saved)
            co_return Unexpected{saved.error()};
        request = *saved;
    }
    publish(state_.hasInitializationRequest, request.has_value());
    // Without a request, a remembered confirmation has nothing to answer and is dropped. The
    // stored confirmation is read only when the remembered one belongs to another operation, so
    // one already held in memory for this request stays in use even if it could not be saved.
    if (!request) {
        confirmedInitialization_.reset();
    } else if (!confirmedInitialization_ || confirmedInitialization_->operationID != request->operationID) {
        const auto confirmation = co_await journal->confirmation(*request);
        if (!self)
            co_return setupCancelled();
        confirmedInitialization_ = confirmation;
    }
    // A saved request without a confirmation means the outcome of setup is unknown, so setup has
    // to be continued.
    if (state_.hasInitializationRequest && !confirmedInitialization_)
        publish(state_.needsInitialization, true);
    co_return SetupDone{};
}

// A gate for flows that need a computer already set up. The flag may also have been raised by an
// earlier flow, and that stops this one too, because the read above it never lowers it.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::requireInitialized()
{
    const QPointer self(this);
    const auto read = co_await readInitializationRequest();
    if (!self)
        co_return setupCancelled();
    if (!read)
        co_return Unexpected{read.error()};
    // The card offered this, but this computer turned out to need setting up first.
    if (state_.needsInitialization)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    co_return SetupDone{};
}

SetupResult<SetupDone> LocalGatewaySetupModel::checkConfirmedInitialization(const CompanionLaunchStatus& status)
{
    // With nothing confirmed there is nothing to compare, and the setup flags stay as they are.
    if (!confirmedInitialization_)
        return SetupDone{};
    // Both host and revision must match: a status from the same host at another revision is
    // already a changed state.
    if (status.selection.hostID != confirmedInitialization_->hostID
        || status.selection.revision != confirmedInitialization_->revision)
        return setupFailure(CompanionFailure::localStateChanged);
    // This is where setup counts as complete. Since `initializing` is lowered here as well, a
    // `setupMissing` that comes later in the same run is no longer treated as a failure during
    // setup.
    publish(state_.needsInitialization, false);
    publish(state_.initializing, false);
    return SetupDone{};
}

// Reads the saved start, asks the companion for its launch, reads the saved start again, and
// accepts the two together. Callers get a status and a request that have already been checked
// against each other.
QCoro::Task<SetupResult<LocalGatewaySetupModel::AcceptedLaunch>> LocalGatewaySetupModel::acceptLaunch()
{
    const QPointer self(this);
    // Only the error of this first read matters. If the saved start cannot be read, the companion
    // is not asked at all.
    const auto before = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!before)
        co_return Unexpected{before.error()};

    const auto inspected = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    // An "unavailable" the agent answered is its own word; one that nobody answered is not.
    if (!inspected && isSetupError(inspected.error(), CompanionFailure::unavailable) && transport_.reach) {
        // If the agent was reached, its `unavailable` goes on unchanged below. If not, the error
        // becomes `LaunchStatusUnread`, with the exit reason when there is one, and `failed` can
        // then tell the owner that the service did not answer.
        const CompanionClient::Reach reach = transport_.reach();
        if (!reach.reached) {
            LaunchStatusUnread unread;
            if (reach.exitReason)
                unread.reason = QString::fromStdString(*reach.exitReason);
            co_return setupFailure(std::move(unread));
        }
    }
    if (!inspected)
        co_return Unexpected{inspected.error()};

    // Read again because the record may have changed while the companion was answering; this
    // second value is the one the status is judged by.
    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};

    // Comes before `accept`, so a status of another host or revision is never published. When this
    // passes and `accept` then refuses, the setup flags have already been lowered.
    if (const auto checked = checkConfirmedInitialization(*inspected); !checked)
        co_return Unexpected{checked.error()};
    if (const auto accepted = accept(*inspected, *saved); !accepted)
        co_return Unexpected{accepted.error()};
    AcceptedLaunch launch{*inspected, *saved};
    co_return launch;
}

// Settles which request stands for the launch, sends it as a start or a resume, and accepts the
// answer only if it names that same request. Each wait is followed by a check of `self`, because
// the model may be destroyed meanwhile.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::startOrResume()
{
    const QPointer self(this);
    const auto launch = co_await acceptLaunch();
    if (!self)
        co_return setupCancelled();
    if (!launch)
        co_return Unexpected{launch.error()};
    const CompanionLaunchStatus status = launch->status;
    const std::optional<CompanionLaunchRequest> saved = launch->saved;

    // This counts as success, not as a failure: the accepted status stays published and only the
    // message explains why nothing was started. Going through `failed` would clear that status.
    if (status.operationID && !saved) {
        // Nothing is sent: a launch this desk did not save may be another desk's or an older one.
        publish(state_.message, std::optional<QString>{
                              u"This computer has an earlier start without a matching request in this app. You can "
                              u"verify an existing service below."_s});
        co_return SetupDone{};
    }
    // Checked before the journal's `begin`, so a blocked start does not get as far as asking for a
    // request.
    if (transferBlocksStart())
        co_return setupFailure(CompanionFailure::responseUnconfirmed);

    // The generation is settled for the rest of this operation: `busy` keeps every other out.
    const LocalGatewayStartJournal journal = startJournal();
    const auto begun = co_await journal.begin(status);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionLaunchRequest request = *begun;
    publish(state_.hasSavedRequest, true);

    // The last chance to stop before sending. The request is already in hand from the journal, so
    // `hasSavedRequest` stays true after a cancellation here.
    if (cancelled())
        co_return setupCancelled();
    // The companion already holds this launch: the same request goes out as a resume.
    const bool resume = status.operationID && *status.operationID == request.operationID;
    const auto send = resume ? transport_.resume : transport_.start;
    // Holds its own copies of the transport function and the request, so calling it does not reach
    // through the model.
    const auto sendOnce = [send, request] { return send(request); };
    const std::string step = "setup.start";
    const auto answered = co_await sendSavedRequest<CompanionLaunchStatus>(self, journal, request, sendOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!answered)
        co_return Unexpected{answered.error()};
    if (cancelled())
        co_return setupCancelled();
    // The answer counts only if the journal still holds exactly this request after the exchange.
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    // An answer for another operation, or for a selection other than the expected one, confirms
    // nothing about this request. Past this check the selections are equal, so `accept` takes its
    // matching branch and clears both selection flags.
    if (answered->operationID != request.operationID || answered->selection != request.expected)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    co_return accept(*answered, request);
}

// Entry point of the setup flow. A call while another operation is busy does nothing. If the model
// is destroyed during the wait, the coroutine returns without touching any state.
QCoro::Task<> LocalGatewaySetupModel::initializeAndStart()
{
    if (state_.busy)
        co_return;
    publish(state_.busy, true);
    publish(state_.initializing, true);
    publish(state_.message, std::optional<QString>{});
    // During a restart the refusal is left in place, as this call is then only a part of that
    // larger flow.
    if (!state_.restarting)
        publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    const QPointer self(this);
    if (!initializationJournal_) {
        failed(CompanionFailure::unavailable);
    } else {
        const auto outcome = co_await initializeSteps();
        if (!self)
            co_return;
        if (!outcome)
            failed(outcome.error());
    }
    // Lowered only after `failed` has run, because `failed` reads `initializing` to choose its
    // text for a missing setup.
    publish(state_.busy, false);
    publish(state_.initializing, false);
}

// Sends the saved initialization request and goes on to the start once it is confirmed. The caller
// must have checked that `initializationJournal_` is set, as it is dereferenced here. The order is
// save, check, send, check the answer, check the record again, keep the confirmation, start.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::initializeSteps()
{
    const QPointer self(this);
    if (cancelled())
        co_return setupCancelled();
    const LocalGatewayInitializationJournal journal = *initializationJournal_;
    const auto begun = co_await journal.begin();
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionInitializationRequest request = *begun;
    // Raised before anything is sent, so an interruption from here on is reported as a setup to
    // continue, not as an interrupted check.
    publish(state_.hasInitializationRequest, true);
    publish(state_.needsInitialization, true);

    // Confirms that the journal holds this exact request before the companion sees it; otherwise a
    // later attempt could send a different operation.
    const auto confirmed = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!confirmed)
        co_return Unexpected{confirmed.error()};
    if (cancelled())
        co_return setupCancelled();
    // A fault point that does not pass ends the flow as a cancellation, here with the request
    // saved but not sent, and below with an answer received but not yet used.
    if (!faultPointPassed("setup.initialize.saved"))
        co_return setupCancelled();

    const auto initialize = transport_.initialize;
    const auto answered = co_await initialize(request);
    if (!self)
        co_return setupCancelled();
    if (!faultPointPassed("setup.initialize.answered"))
        co_return setupCancelled();
    if (!answered)
        co_return setupFailure(answered.error());
    if (cancelled())
        co_return setupCancelled();
    // The answer has to fit the request before it is remembered or stored as its confirmation.
    if (const CompanionCheck valid = answered->validate(request); !valid)
        co_return setupFailure(valid.error());
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};

    // Set in memory before it is stored, since `confirm` does not report whether the store took
    // it. `startOrResume` needs the value straight away to compare the host and revision of the
    // launch status.
    confirmedInitialization_ = *answered;
    co_await journal.confirm(*answered);
    if (!self)
        co_return setupCancelled();
    co_return co_await startOrResume();
}

// ---- the failure mapping -----------------------------------------------------------------------

void LocalGatewaySetupModel::failed(const LocalGatewaySetupError& error)
{
    // Whatever failed, the last status is no longer vouched for, so it and its startup failure are
    // withdrawn before the error is mapped.
    publish(state_.status, std::optional<CompanionLaunchStatus>{});
    publish(state_.startupFailure, std::optional<QString>{});
    const auto* refused = std::get_if<StopRefused>(&error);
    // A refused stop is shown like an update awaiting restart: in both cases the old version goes
    // on and the new package waits.
    const bool awaitsRestart = std::holds_alternative<UpdateAwaitsRestart>(error) || refused;
    publish(state_.updateAwaitsRestart, awaitsRestart);
    // Only a stated reason is published. A refusal without one leaves an earlier reason in place
    // until `accept` clears it.
    if (refused && refused->unsupported)
        publish(state_.stopUnsupported, refused->unsupported);
    // The flags carry this state, so the message is emptied and none of the texts below apply.
    if (awaitsRestart) {
        publish(state_.selectionChanged, true);
        publish(state_.packageUpdated, true);
        publish(state_.message, std::optional<QString>{});
        return;
    }

    using Start = LocalGatewayStartJournal::Failure;
    using Retirement = LocalGatewayRetirementJournal::Failure;
    using Stop = LocalGatewayStopJournal::Failure;
    std::optional<QString> text;
    // Order matters in this chain: the exact value `changed` is tested first, and the next branch
    // takes whatever else the stop journal reports. The general texts must stay last, or they
    // would hide the specific ones.
    if (isSetupError(error, Stop::changed))
        text = u"The earlier start on this computer no longer matches the saved stop request. The saved records are "
               u"kept, and nothing was stopped."_s;
    else if (std::holds_alternative<Stop>(error))
        text = u"The stop request could not be read or confirmed in secure storage. Check this computer again before "
               u"stopping the old version."_s;
    else if (std::holds_alternative<SetupCancelled>(error))
        text = state_.needsInitialization
            ? u"Setup was interrupted. Continue setup to check the request already saved on this computer."_s
            : u"The check was interrupted. Any saved start request is kept so you can continue it."_s;
    else if (isSetupError(error, Retirement::unavailable))
        text = u"The retirement request could not be read or confirmed in secure storage. Check this computer again "
               u"before retiring the earlier start."_s;
    else if (isSetupError(error, Retirement::changed))
        text = u"The earlier start on this computer no longer matches the saved retirement. The saved records are "
               u"kept, and nothing was retired."_s;
    else if (isSetupError(error, Retirement::originalMissing))
        text = u"The earlier start is not confirmed finished, so it cannot be retired yet. Check it again."_s;
    else if (std::holds_alternative<LocalGatewayInitializationJournal::Failure>(error))
        text = u"The saved setup request could not be confirmed in secure storage. Check again before setting up "
               u"this computer."_s;
    else if (isSetupError(error, Start::unavailable))
        text = u"The saved start request could not be read or confirmed in secure storage. Check again before "
               u"starting the service."_s;
    else if (isSetupError(error, Start::changed))
        text = u"This computer’s setup has changed since the saved request. The earlier request is kept, and no "
               u"replacement start was sent."_s;
    else if (isSetupError(error, Start::originalMissing))
        text = u"An earlier start belongs to this computer, but its request is not saved in this app. Verify an "
               u"existing service below."_s;
    else if (isSetupError(error, CompanionFailure::setupMissing)) {
        // Setting up cannot make what is missing then: the install lacks a part of its own.
        const bool settingUp = state_.initializing;
        // If setup can be offered and is not already running, no text is set and the raised flag
        // speaks for itself. The text appears when there is no initialization journal, or when
        // setup itself ran into the missing part, since offering it again would lead back here.
        publish(state_.needsInitialization, initializationJournal_.has_value());
        if (!state_.needsInitialization || settingUp)
            text = u"This installation is missing its background service setup. You can still connect to an "
                   u"existing computer with an invitation below."_s;
    } else if (const auto* unread = std::get_if<LaunchStatusUnread>(&error)) {
        // The agent's own closing sentence is shown when there is one; otherwise the text says
        // that nothing was started or changed, as only a status read had been tried.
        if (unread->reason)
            text = u"Pelorin Desk’s background service couldn’t start on this computer: "_s + *unread->reason;
        else
            text = u"Pelorin Desk couldn’t read the state of its background service on this computer: the service "
                   u"didn’t answer, so nothing was started or changed. Check again; if this keeps happening, "
                   u"contact support."_s;
    } else if (state_.needsInitialization) {
        // Catches the remaining errors while setup is unfinished, for instance an unconfirmed
        // response, so the owner is led back to the saved setup and not to a start.
        text = u"Setup could not be confirmed. Continue the saved setup to check it again. Existing service data is "
               u"kept intact."_s;
    } else {
        // The last resort for errors without a text of their own, among them an unreadable secret
        // store and a cursor or transfer journal failure.
        text = u"The background service could not be confirmed. Check again to recover the same saved start, or "
               u"verify an existing service below."_s;
    }
    // An empty text is published too, which removes the message of an earlier failure.
    publish(state_.message, std::move(text));
}

} // namespace pelorin
