// Retiring an ended launch, stopping the version from before an update, and the two sequences
// that start the service again after them.

#include "desktop/setup/LocalGatewaySetupModel.h"

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/SavedRequestSend.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// One differing field is enough to make two selections different packages: the same release with
// another packageDigest does not match. stopSteps() goes on only when this returns false.
bool samePackage(const CompanionLaunchSelection& a, const CompanionLaunchSelection& b)
{
    return a.packageRelease == b.packageRelease && a.packageDigest == b.packageDigest
        && a.launchSelectionDigest == b.launchSelectionDigest;
}

// Only the launch this desk saved the start of may be retired or stopped from here.
bool startedHere(const CompanionLaunchStatus& status, const std::optional<CompanionLaunchRequest>& saved)
{
    // A status without an operation id and a desk without a saved start both give false, so two
    // absent ids never count as a match. A true result also proves that saved holds a value, which
    // the callers rely on when they dereference it.
    return saved && status.operationID && *status.operationID == saved->operationID;
}

// Every failure of the stop call and its reply is a refused stop; two companion codes say why the
// desk cannot stop that launch at all.
LocalGatewaySetupError stopRefusal(const LocalGatewaySetupError& error)
{
    // An error that is not a CompanionFailure comes back unchanged. A CompanionFailure always
    // turns into StopRefused: stopNotOwned carries notOwned, while responseUnconfirmed, for
    // example, falls to the default and carries no reason.
    const auto* code = std::get_if<CompanionFailure>(&error);
    if (!code)
        return error;
    switch (*code) {
    case CompanionFailure::stopNotOwned:
        return StopRefused{StopUnsupported::notOwned};
    case CompanionFailure::invalidRequest:
        return StopRefused{StopUnsupported::olderHelper};
    default:
        return StopRefused{};
    }
}

} // namespace

QCoro::Task<> LocalGatewaySetupModel::retireOriginal()
{
    // When begin() refuses, the method leaves without calling end(), because it has not taken the
    // model for itself.
    if (!begin())
        co_return;
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // The model can be destroyed while the coroutine is suspended. QPointer then reads as null, so
    // every co_await here is followed by a check of self before a member is touched again.
    const QPointer self(this);
    const auto outcome = co_await retireSteps();
    if (!self)
        co_return;
    if (!outcome)
        failed(outcome.error());
    end();
}

// Works in a fixed order: read the launch, save the request in the journal, send it, check the
// reply against the request, then read the launch again. Each failure is returned as an error, and
// retireOriginal() turns it into what the card shows.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::retireSteps()
{
    const QPointer self(this);
    // The callable is copied into the coroutine, so the closure built later from it does not need
    // the model to be alive.
    const auto retire = transport_.retire;
    if (!retire)
        co_return setupFailure(CompanionFailure::unavailable);
    const auto initialized = co_await requireInitialized();
    if (!self)
        co_return setupCancelled();
    if (!initialized)
        co_return Unexpected{initialized.error()};

    const auto inspected = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    const CompanionLaunchStatus status = *inspected;
    if (!lifecycle_)
        co_return setupFailure(CompanionFailure::unavailable);
    // The journal is bound to the generation as it stands after the inspection, which is why it is
    // fetched here and not before the first suspension.
    const LocalGatewayRetirementJournal journal = lifecycle_->retirement(state_.generation);

    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    if (const auto accepted = accept(status, std::nullopt); !accepted)
        co_return Unexpected{accepted.error()};
    // This has to come before journal.begin(): it rules out a launch started elsewhere, and it
    // guarantees that the inner optional in **saved has a value.
    if (!startedHere(status, *saved))
        co_return setupFailure(CompanionFailure::localStateChanged);

    // The request is written to the journal before anything is sent, so a retry can send the same
    // request instead of making a second one.
    const auto begun = co_await journal.begin(status, **saved);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionRetirementRequest request = *begun;
    // Published before the send, so that retirementInProgress() can still report an unfinished
    // retirement if the send fails or is cancelled.
    publish(state_.hasSavedRetirement, true);

    if (cancelled())
        co_return setupCancelled();
    const auto retireOnce = [retire, request] { return retire(request); };
    const std::string step = "setup.retire";
    const auto answered =
        co_await sendSavedRequest<CompanionRetirementStatus>(self, journal, request, retireOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!answered)
        co_return Unexpected{answered.error()};
    if (cancelled())
        co_return setupCancelled();
    // The journal is asked again after the wait, because the saved request may have changed
    // meanwhile. Nothing from the reply is published until it still validates.
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    const CompanionRetirementStatus reply = *answered;
    if (const CompanionCheck valid = reply.validate(); !valid)
        co_return setupFailure(valid.error());
    // A well-formed reply may still belong to another request. All three identifiers must match
    // before its disposition is believed.
    if (reply.retirementID != request.retirementID || reply.originalOperationID != request.originalOperationID
        || reply.originalIntentDigest != request.originalIntentDigest)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    publish(state_.retirementDisposition, std::optional<CompanionRetirementDisposition>{reply.disposition});

    // The companion's word is checked against a fresh status. With a completed reply, a status
    // that has no operation id, or a different one, confirms the retirement; one that still
    // carries originalOperationID does not.
    const auto after = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    // A reply that says complete while the companion still reports the retired launch is not
    // taken as complete.
    publish(state_.retirementCompleted, reply.completed && after->operationID != std::optional<Uuid>{request.originalOperationID});

    const auto next = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!next)
        co_return Unexpected{next.error()};
    publish(state_.selectionChanged, false);
    publish(state_.packageUpdated, false);
    // The saved start is handed on only when the retirement counted as complete. Otherwise
    // accept() gets no saved start, as in the first call above.
    co_return accept(*after, state_.retirementCompleted ? *next : std::nullopt);
}

QCoro::Task<> LocalGatewaySetupModel::stopOriginal()
{
    // Busy is tested and set here directly instead of through begin(). No suspension lies between
    // the two, so a second call on the same thread cannot slip in.
    if (state_.busy)
        co_return;
    // The calling sequence has already cleared the refusal and the automatic run's note.
    publish(state_.busy, true);
    publish(state_.message, std::optional<QString>{});
    const QPointer self(this);
    const auto outcome = co_await stopSteps();
    if (!self)
        co_return;
    if (!outcome)
        failed(outcome.error());
    end();
}

// Follows the same save, send and recheck order as retireSteps(), but success means only that the
// stop was answered and the new status accepted. The caller decides from stoppedForRestart()
// whether the old version has really ended.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::stopSteps()
{
    const QPointer self(this);
    const auto stop = transport_.stop;
    if (!stop)
        co_return setupFailure(CompanionFailure::unavailable);
    const auto initialized = co_await requireInitialized();
    if (!self)
        co_return setupCancelled();
    if (!initialized)
        co_return Unexpected{initialized.error()};

    const auto inspected = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    const CompanionLaunchStatus status = *inspected;
    const std::optional<LocalGatewayStopJournal> journal = stopJournal();
    if (!journal)
        co_return setupFailure(CompanionFailure::unavailable);

    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // Must run before the package comparison below, which dereferences the saved start without
    // testing it.
    if (!startedHere(status, *saved))
        co_return setupFailure(CompanionFailure::localStateChanged);
    // The running launch already uses the package selected now: there is no older version to stop.
    if (samePackage(status.selection, (*saved)->expected))
        co_return setupFailure(CompanionFailure::localStateChanged);
    // The status is encoded as a reply and decoded again purely for the decoder's checks; the
    // decoded value is dropped. Doing this before journal->begin() means a status that fails them
    // leaves no stop request behind.
    const CompanionLaunchReply strict{2, status, std::nullopt};
    if (const auto reread = CompanionLaunchReply::decode(CompanionLaunchWire::encodeReply(strict)); !reread)
        co_return setupFailure(reread.error());

    const auto begun = co_await journal->begin(status, **saved);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionStopRequest request = *begun;
    if (cancelled())
        co_return setupCancelled();
    // The desk sets no time limit of its own and does not poll: whether the old version has ended
    // is read from the next status.
    const auto stopOnce = [stop, request] { return stop(request); };
    const std::string step = "setup.stop";
    const auto answered = co_await sendSavedRequest<CompanionStopStatus>(self, *journal, request, stopOnce, step);
    if (!self)
        co_return setupCancelled();
    // The saved request's own failures and a cancellation pass through as they are.
    if (!answered)
        co_return Unexpected{stopRefusal(answered.error())};
    if (const CompanionCheck valid = answered->validate(); !valid)
        co_return Unexpected{stopRefusal(valid.error())};
    // As with retiring, a reply counts only if it names this stop, this operation and this intent.
    // A mismatch becomes a refused stop, not a success.
    if (answered->stopID != request.stopID || answered->originalOperationID != request.originalOperationID
        || answered->originalIntentDigest != request.originalIntentDigest)
        co_return Unexpected{stopRefusal(CompanionFailure::responseUnconfirmed)};
    if (cancelled())
        co_return setupCancelled();
    const auto still = co_await journal->validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};

    const auto after = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    const auto next = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!next)
        co_return Unexpected{next.error()};
    co_return accept(*after, *next);
}

// Runs retire, start and verify as one sequence. Each step that fails leaves a restartRefusal
// naming that step, and restarting goes back to false on every path that ends with the model
// alive.
QCoro::Task<> LocalGatewaySetupModel::startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify)
{
    if (!canStartAgain())
        co_return;
    // Set before the first suspension, so canStartAgain() turns away a second call while this one
    // is waiting.
    publish(state_.restarting, true);
    publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // Cleared so that the test after retireOriginal() sees only this run's result. If that call
    // returns early, the flag stays false and the sequence stops there.
    publish(state_.retirementCompleted, false);
    publish(state_.retirementDisposition, std::optional<CompanionRetirementDisposition>{});
    const QPointer self(this);
    // The refusal is published before restarting is cleared, so nobody sees a finished restart
    // without its reason. The lambda captures this, so call it only after self has been checked.
    const auto refuse = [this](RestartStep step, QString reason) {
        publish(state_.restartRefusal, std::optional<RestartRefusal>{RestartRefusal{step, std::move(reason)}});
        publish(state_.restarting, false);
    };

    co_await retireOriginal();
    if (!self)
        co_return;
    // Both tests are needed: retireSteps() publishes retirementCompleted before its last accept(),
    // which can still fail.
    if (!state_.retirementCompleted || state_.message) {
        QString detail = state_.message.value_or(u"Choose Start the service again to try once more. It sends the same "
                                           u"request again and never starts a second copy."_s);
        if (afterStop)
            detail += u" If it still can’t, restart your computer to use the new version."_s;
        refuse(RestartStep::retire, u"Desk couldn’t clear the earlier start, so nothing was started. "_s + detail);
        co_return;
    }
    // The automatic run at login starts only what a restart of the computer ended; the retirement
    // stays done either way.
    if (onlyAfterBootChange && state_.retirementDisposition != CompanionRetirementDisposition::bootChange) {
        refuse(RestartStep::start,
               u"The earlier start was cleared, but the service didn’t start. It stopped while this computer was "
               u"running, so Desk didn’t start it again by itself. Choose Start this computer’s service when "
               u"you’re ready."_s);
        co_return;
    }

    // The outcome is read from the published message and status below, not from the awaited call.
    co_await performAction();
    if (!self)
        co_return;
    if (!state_.message && state_.status && state_.status->phase == CompanionLaunchPhase::executionAdmitted) {
        // The retirement has served its purpose once the new launch is admitted; left set,
        // retirementDetail() would go on saying that the service can be started again.
        publish(state_.retirementCompleted, false);
        // restarting stays true during the verification, so turnOffWouldInterrupt() still holds
        // and no other restart can begin.
        const bool connected = co_await verify();
        if (!self)
            co_return;
        if (!connected)
            publish(state_.restartRefusal,
                    std::optional<RestartRefusal>{RestartRefusal{
                        RestartStep::verify,
                        u"The service started, but Desk couldn’t connect to it. Choose Verify connection to try "
                        u"again."_s}});
        publish(state_.restarting, false);
        co_return;
    }
    // Picks the most specific reason available. this->detail() needs the qualifier because the
    // local variable hides the method, and it must run before refuse(), since a published refusal
    // would be returned as the detail.
    QString detail;
    if (state_.message)
        detail = *state_.message;
    else if (state_.status && state_.status->phase == CompanionLaunchPhase::preparing)
        detail = u"It is still starting. Wait a moment, then check this computer again."_s;
    else if (state_.status && state_.status->phase == CompanionLaunchPhase::stoppedObserved && state_.startupFailure)
        detail = this->detail();
    else
        detail = u"It stopped again right after starting. If this keeps happening, contact support."_s;
    refuse(RestartStep::start, u"The earlier start was cleared, but the service didn’t start. "_s + detail);
}

QCoro::Task<> LocalGatewaySetupModel::stopOldVersionAndStartNew(Verify verify)
{
    if (!canStopOldVersion())
        co_return;
    publish(state_.restarting, true);
    publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // Covers the stop alone, while restarting covers the whole sequence up to the handover.
    publish(state_.stopping, true);
    const QPointer self(this);
    co_await stopOriginal();
    if (!self)
        co_return;
    publish(state_.stopping, false);
    // Has to be false before the handover: startServiceAgain() begins with canStartAgain(), which
    // refuses while restarting is set, and it sets the flag again itself.
    publish(state_.restarting, false);
    // Stop, inspect: the old version must now show as ended. Then retire, start and verify.
    if (stoppedForRestart()) {
        // The first argument lets the start go ahead whatever ended the old launch; the second
        // adds the advice to restart the computer if retiring fails.
        co_await startServiceAgain(false, true, std::move(verify));
        co_return;
    }
    // Without a stopUnsupported reason the stop can be tried again, so the text offers that. With
    // one, a retry would not help, and the text points only to restarting the computer.
    QString detail;
    if (!state_.stopUnsupported)
        detail = state_.message.value_or(u"Choose Stop the old version and start the new one to try again. It sends the "
                                   u"same request again. Or restart your computer to use the new version."_s);
    else if (*state_.stopUnsupported == StopUnsupported::olderHelper)
        detail = u"The version from before the update was installed before Desk could stop it. Restart your "
                 u"computer to use the new version."_s;
    else
        detail = u"Desk’s background helper has restarted since it started the version from before the update, so "
                 u"it can’t stop that version. Restart your computer to use the new version."_s;
    publish(state_.restartRefusal,
            std::optional<RestartRefusal>{RestartRefusal{
                RestartStep::stop,
                u"Desk couldn’t stop the version from before the update, so nothing was started. "_s + detail}});
}

} // namespace pelorin
