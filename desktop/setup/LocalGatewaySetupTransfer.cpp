// Handing the gateway over from the earlier fixed service to the companion and back: each step
// only with a request saved first, every answer settled into the saved records, and every
// phase and refusal worded for the owner.

#include "desktop/setup/LocalGatewaySetupModel.h"

#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/SavedRequestSend.h"

#include <QPointer>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using TransferPhase = CompanionTransferPhase;

// True only when there is a status, so a caller that has passed this test may dereference the
// optional afterwards, as canPrepareTransfer() and canRequestRestore() do.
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

// A missing record and a completed one count alike: in both cases there is nothing to continue.
bool isOpen(const std::optional<LocalGatewayTransferJournal::Record>& record) { return record && !record->completed; }

// This and isOpenRestore() are handed to openTransferRequest() as filters. They keep a cancel or
// finish from acting on a restore record, and a finishRestore from acting on a transfer record.
bool isOpenTransfer(const std::optional<LocalGatewayTransferJournal::Record>& record)
{
    return isOpen(record) && record->request.action == CompanionTransferAction::prepare;
}

bool isOpenRestore(const std::optional<LocalGatewayTransferJournal::Record>& record)
{
    return isOpen(record) && record->isRestore();
}

// The status speaks of the record's own request: the same transfer, and for a restore the same
// restore.
bool answersRecord(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    // A status about another transfer must not settle this record, however far that other transfer
    // has come.
    if (status.transferID != record.request.transferID)
        return false;
    // A status that carries a restoreID speaks of a later restore of the same transfer, so it says
    // nothing about the transfer request itself.
    if (!record.isRestore())
        return !status.restoreID;
    // The first test keeps two unset ids from passing as a match.
    return status.restoreID && status.restoreID == record.request.restoreID;
}

// The companion has taken the record's request up.
bool takenUp(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    // The preparing and blocked phases are in neither list, so a record stays unacknowledged while
    // the companion reports one of them.
    if (record.isRestore())
        return isPhase(status, {TransferPhase::restoreWaitingForRestart, TransferPhase::restoreReady,
                                TransferPhase::restoring, TransferPhase::restored});
    return isPhase(status, {TransferPhase::waitingForRestart, TransferPhase::readyToFinish, TransferPhase::preserving,
                            TransferPhase::finished});
}

// The companion has carried the record's request out.
bool carriedOut(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    return status.phase == (record.isRestore() ? TransferPhase::restored : TransferPhase::finished);
}

// Builds a follow-up to a saved request by reusing its transferID, which ties the step to the
// transfer already on record. Of the steps here, only finish passes a retained generation and only
// finishRestore passes a restoreID.
CompanionTransferRequest transferStep(CompanionTransferAction action, const CompanionTransferRequest& saved,
                                      std::optional<Uuid> restoreID, std::optional<Uuid> retainedGeneration)
{
    return CompanionTransferRequest{2, action, saved.transferID, restoreID, std::nullopt, retainedGeneration};
}

} // namespace

// ---- the actions -------------------------------------------------------------------------------

QCoro::Task<> LocalGatewaySetupModel::performTransfer(TransferAction action)
{
    // The kept generation's id travels with finishTransferRetaining.
    if (action == TransferAction::finishRetaining)
        co_return;
    // finishRetaining is turned away above because it would arrive here without its id, and
    // finishTransfer() would then skip the comparison with the saved generation.
    co_await runTransfer(action, std::nullopt);
}

QCoro::Task<> LocalGatewaySetupModel::finishTransferRetaining(QUuid generation)
{
    co_await runTransfer(TransferAction::finishRetaining, companionUuid(generation));
}

QCoro::Task<> LocalGatewaySetupModel::prepareTransferRetaining(QString generation)
{
    // Text that does not parse as an id ends the call before anything is published or sent. A
    // valid id goes on to the QUuid overload.
    const auto id = companionUuidFromText(generation);
    if (!id)
        co_return;
    co_await prepareTransferRetaining(deskUuid(*id));
}

QCoro::Task<> LocalGatewaySetupModel::prepareTransferRetaining(QUuid generation)
{
    // Not one of the card's plain actions: prepare, naming the kept generation.
    co_await runTransfer(TransferAction::prepare, companionUuid(generation));
}

// The common entry for the owner’s transfer steps. The busy flag is tested and set before the
// first suspension, so a second call made while one is waiting returns at once. While the model
// lives, every path past that point reaches end().
QCoro::Task<> LocalGatewaySetupModel::runTransfer(TransferAction action, std::optional<Uuid> retained)
{
    if (state_.busy || !transfer_)
        co_return;
    publish(state_.busy, true);
    publish(state_.transferMessage, std::optional<QString>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // The model can be destroyed while a step is suspended. Each resume therefore tests this
    // pointer before touching a member, here and in the steps below.
    const QPointer self(this);
    // Starts as success because a check leaves it untouched: refreshTransfer() reports its own
    // failure, and a second report from here would repeat it.
    SetupResult<SetupDone> outcome = SetupDone{};
    switch (action) {
    case TransferAction::prepare:
        outcome = co_await prepareTransfer(retained);
        break;
    case TransferAction::finishRetaining:
        outcome = co_await finishTransfer(retained);
        break;
    case TransferAction::cancel:
        outcome = co_await cancelTransfer();
        break;
    case TransferAction::finish:
        outcome = co_await finishTransfer(std::nullopt);
        break;
    case TransferAction::requestRestore:
        outcome = co_await requestRestore();
        break;
    case TransferAction::finishRestore:
        outcome = co_await finishRestore();
        break;
    case TransferAction::check:
        co_await refreshTransfer();
        break;
    }
    if (!self)
        co_return;
    if (!outcome)
        transferFailed(outcome.error());
    // The other steps may have opened or completed a journal record, so the published copy is read
    // again before end(). A check has already done this inside refreshTransfer().
    if (action != TransferAction::check) {
        co_await noteOpenTransferRecord();
        if (!self)
            co_return;
    }
    end();
}

QCoro::Task<> LocalGatewaySetupModel::refreshTransfer()
{
    if (!transfer_)
        co_return;
    const QPointer self(this);
    const auto outcome = co_await refreshTransferSteps();
    if (!self)
        co_return;
    // Each refresh settles the message one way or the other, so an old failure text does not
    // outlive a later refresh that succeeds.
    if (!outcome)
        transferFailed(outcome.error());
    else
        publish(state_.transferMessage, std::optional<QString>{});
    co_await noteOpenTransferRecord();
}

// Reads the journal before asking the companion, so hasSavedTransferRequest is up to date even
// when the companion gives no answer. A journal error ends the refresh before the companion is
// asked at all.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::refreshTransferSteps()
{
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    publish(state_.hasSavedTransferRequest, isOpen(*latest));
    const auto status = co_await inspectTransfer();
    if (!self)
        co_return setupCancelled();
    // Only a transfer that may be unfinished (a saved request still open, or one the companion last
    // showed under way) is worth a word when its status cannot be read; otherwise there is no
    // transfer to speak of, and the service's own line says what went wrong.
    const bool mayBeUnfinished = isOpen(*latest) || state_.transferBlocksStart() || state_.transferMessage;
    // A cancelled inspection is left out here because it does not show that there is no transfer.
    // It goes on as an error, while any other failure with nothing unfinished clears the status
    // and counts as success.
    if (!status && !mayBeUnfinished && !std::holds_alternative<SetupCancelled>(status.error())) {
        publish(state_.transferStatus, std::optional<CompanionTransferStatus>{});
        co_return SetupDone{};
    }
    if (!status)
        co_return Unexpected{status.error()};
    // No request is passed because an inspection answers none in particular; the record is matched
    // later, in reconcileTransfer().
    co_return co_await acceptTransfer(*status, std::nullopt);
}

QCoro::Task<SetupResult<CompanionTransferStatus>> LocalGatewaySetupModel::inspectTransfer()
{
    const QPointer self(this);
    // The callable is copied into this coroutine so that it stays alive through the await even if
    // the model and its transfer_ are gone by then.
    const auto inspect = transfer_->inspect;
    const auto status = co_await inspect();
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return setupFailure(status.error());
    // Tested after the error, so an inspection that really failed is reported as such even if the
    // step was cancelled meanwhile.
    if (cancelled())
        co_return setupCancelled();
    CompanionTransferStatus inspected = *status;
    co_return inspected;
}

QCoro::Task<SetupResult<std::optional<LocalGatewayTransferJournal::Record>>>
LocalGatewaySetupModel::readOpenTransferRecord()
{
    const LocalGatewayTransferJournal journal = transfer_->journal;
    co_return co_await journal.latestRecord();
}

// Publishes the record that canPrepareTransfer(), transferRetryable() and transferRetryAction()
// read. A completed record is published as none, so those conditions see only work that can still
// be continued.
QCoro::Task<> LocalGatewaySetupModel::noteOpenTransferRecord()
{
    if (!transfer_)
        co_return;
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return;
    // A journal that cannot be read counts as having no open record.
    publish(state_.openTransferRecord, latest && isOpen(*latest) ? *latest : std::optional<LocalGatewayTransferJournal::Record>{});
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::acceptTransfer(
    CompanionTransferStatus status, std::optional<CompanionTransferRequest> request)
{
    const CompanionTransferReply reply{2, status, std::nullopt};
    // Encoding the status and decoding it again puts it through the wire format’s own rules. A
    // status the decoder refuses is neither published nor used to settle the journal.
    if (const auto reread = CompanionTransferReply::decode(CompanionTransferWire::encodeReply(reply)); !reread)
        co_return setupFailure(reread.error());
    // An answer that names a different transfer cannot confirm this request. A status that names
    // none passes, since the comparison needs an id on both sides.
    if (request && status.transferID && *status.transferID != request->transferID)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    // The status is published before the journal is settled. If settling fails, the error reaches
    // transferFailed(), which takes the status down again and shows a message instead.
    publish(state_.transferStatus, std::optional<CompanionTransferStatus>{status});
    co_return co_await reconcileTransfer(status);
}

// Brings the newest journal record into line with what the companion reports. For an open,
// unacknowledged transfer record, a matching waitingForRestart status acknowledges it and leaves
// it open, while a matching finished status acknowledges it and then completes it. A record that
// the status does not answer is left as it was, apart from a confirmed cancel.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::reconcileTransfer(CompanionTransferStatus status)
{
    const QPointer self(this);
    if (!transfer_) {
        publish(state_.hasSavedTransferRequest, false);
        co_return SetupDone{};
    }
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    if (!isOpen(*latest)) {
        publish(state_.hasSavedTransferRequest, false);
        co_return SetupDone{};
    }
    const LocalGatewayTransferJournal::Record record = **latest;
    // An acknowledgement that was never recorded reads as false, so the record can still be
    // acknowledged below.
    const bool acknowledged = record.acknowledged.value_or(false);
    // What the companion shows carried out is settled here; nothing is sent.
    std::optional<SetupResult<SecretStoreDone>> acknowledgedNow;
    // The outer optional tells whether a write was tried and the inner result whether it worked.
    // Without that difference a skipped write would look like a failed one.
    std::optional<SetupResult<SecretStoreDone>> completedNow;
    if (answersRecord(status, record)) {
        if (takenUp(status, record) && !acknowledged)
            acknowledgedNow = co_await journal.acknowledge(record.request);
        if (!self)
            co_return setupCancelled();
        // Completing comes only after a needed acknowledgement has been stored; if that write
        // fails, the record is not completed in this pass.
        if (acknowledgedNow && !*acknowledgedNow)
            co_return Unexpected{acknowledgedNow->error()};
        if (carriedOut(status, record))
            completedNow = co_await journal.complete(record.request);
    }
    // The cancel went through.
    if (!record.isRestore() && !completedNow && status.phase == TransferPhase::none
        && status.cancelledTransferID == record.request.transferID)
        completedNow = co_await journal.complete(record.request);
    if (!self)
        co_return setupCancelled();
    if (completedNow && !*completedNow)
        co_return Unexpected{completedNow->error()};
    // The flag is taken from a fresh read instead of being inferred from the writes above, so it
    // shows what the journal holds now.
    const auto after = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    publish(state_.hasSavedTransferRequest, isOpen(*after));
    co_return SetupDone{};
}

// Takes two requests: saved is the one the journal holds, send is the one the companion receives.
// They are equal for prepare and requestRestore, and differ for cancel, finish and finishRestore,
// which are built from the saved request by transferStep().
QCoro::Task<SetupResult<CompanionTransferStatus>> LocalGatewaySetupModel::sendTransferStep(
    CompanionTransferAction action, CompanionTransferRequest saved, CompanionTransferRequest send)
{
    if (cancelled())
        co_return setupCancelled();
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto perform = transfer_->perform;
    // The journal notes the step before anything goes out. If the answer is lost, the record still
    // shows that the step may have been carried out, and if the note cannot be written, nothing is
    // sent.
    const auto marked = co_await journal.markSent(action, saved);
    if (!self)
        co_return setupCancelled();
    if (!marked)
        co_return Unexpected{marked.error()};
    // Captures copies of the callable and the request, not the model, so a call under way does not
    // depend on the model’s lifetime.
    const auto performOnce = [perform, send] { return perform(send); };
    const std::string step = "setup.transfer";
    const auto status = co_await sendSavedRequest<CompanionTransferStatus>(self, journal, saved, performOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    // An answer that arrives after a cancel is dropped here without being published. The journal
    // keeps its record, and a later check can settle it from the companion’s status.
    if (cancelled())
        co_return setupCancelled();
    CompanionTransferStatus answered = *status;
    co_return answered;
}

// The refusals all come before beginTransfer(), so an unreadable status, a recorded launch, a
// missing selection or a conflicting record ends the step without a new request being begun.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::prepareTransfer(std::optional<Uuid> retained)
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    // This status is read only for its selection; it is not published.
    const auto inspected = co_await inspectTransfer();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    // The companion has recorded a launch of its own.
    if (state_.status && state_.status->operationID)
        co_return setupFailure(CompanionFailure::localStateChanged);
    if (!inspected->selection)
        co_return setupFailure(TransferSelectionUnavailable{});
    const CompanionLaunchSelection selection = *inspected->selection;

    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    // With an open transfer on record, its saved generation wins. If the record holds generation
    // A, a call without one continues with A, and a call naming B fails as changed. Naming B also
    // fails when the record holds none, because the choice was fixed when the request was saved.
    std::optional<Uuid> generation = retained;
    if (isOpen(*latest)) {
        if (!isOpenTransfer(*latest))
            co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
        if (retained && retained != (*latest)->request.retainedGeneration)
            co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
        generation = (*latest)->request.retainedGeneration;
    }
    const auto begun = co_await journal.beginTransfer(selection, generation);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionTransferRequest request = *begun;
    co_return co_await sendTransferRequest(CompanionTransferAction::prepare, request);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::cancelTransfer()
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenTransfer);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // A cancel names only the transfer: neither a restore nor a kept generation plays a part in
    // it.
    const CompanionTransferRequest send = transferStep(CompanionTransferAction::cancel, *saved, std::nullopt, std::nullopt);
    co_return co_await continueTransfer(CompanionTransferAction::cancel, *saved, send);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::finishTransfer(std::optional<Uuid> retained)
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenTransfer);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // Only an explicitly named generation is compared. A plain finish passes none and still sends
    // the saved one below, so the choice made at preparation is not lost when the owner finishes
    // without naming it.
    if (retained && retained != saved->retainedGeneration)
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    const CompanionTransferRequest send =
        transferStep(CompanionTransferAction::finish, *saved, std::nullopt, saved->retainedGeneration);
    co_return co_await continueTransfer(CompanionTransferAction::finish, *saved, send);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::requestRestore()
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    std::optional<CompanionTransferRequest> request;
    // An open restore is continued with its own saved request, so a repeated attempt keeps the
    // same restoreID. Only without one is a new restore begun.
    if (isOpenRestore(*latest)) {
        request = (*latest)->request;
    } else {
        // A new restore takes its transferID from the last published status. After a failed step
        // that status is cleared, so a successful check has to come first.
        if (!state_.transferStatus || !state_.transferStatus->transferID)
            co_return setupFailure(LocalGatewayTransferJournal::Failure::nothingToRestore);
        const Uuid transferID = *state_.transferStatus->transferID;
        const auto begun = co_await journal.beginRestore(transferID);
        if (!self)
            co_return setupCancelled();
        if (!begun)
            co_return Unexpected{begun.error()};
        request = *begun;
    }
    const CompanionTransferRequest saved = *request;
    co_return co_await sendTransferRequest(CompanionTransferAction::requestRestore, saved);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::finishRestore()
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenRestore);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // The follow-up request copies this id, and answersRecord() needs it to match the companion’s
    // answer to the record, so a restore without one goes no further.
    if (!saved->restoreID)
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    const CompanionTransferRequest send =
        transferStep(CompanionTransferAction::finishRestore, *saved, saved->restoreID, std::nullopt);
    co_return co_await continueTransfer(CompanionTransferAction::finishRestore, *saved, send);
}

// Reads the newest record and hands back its request only if the given filter accepts it. The
// filter also receives the empty case and must refuse it, because the record is dereferenced right
// after.
QCoro::Task<SetupResult<CompanionTransferRequest>> LocalGatewaySetupModel::openTransferRequest(
    bool (*fits)(const std::optional<LocalGatewayTransferJournal::Record>&))
{
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    if (!fits(*latest))
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    CompanionTransferRequest saved = (*latest)->request;
    co_return saved;
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::sendTransferRequest(CompanionTransferAction action,
                                                                               CompanionTransferRequest request)
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    // Set before the send, because the request is already in the journal by now. If the send
    // fails, the flag still says that there is something to continue.
    publish(state_.hasSavedTransferRequest, true);
    const auto status = co_await sendTransferStep(action, request, request);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    // The journal could have changed while the answer was on its way. The request must pass
    // validation again before the answer is published or allowed to settle a record.
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    co_return co_await acceptTransfer(*status, request);
}

// Used for the steps that follow a saved request. The answer is compared with saved, which gives
// the same result as comparing it with send, since transferStep() copies the transferID.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::continueTransfer(CompanionTransferAction action,
                                                                            CompanionTransferRequest saved,
                                                                            CompanionTransferRequest send)
{
    const QPointer self(this);
    const auto status = co_await sendTransferStep(action, saved, send);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    co_return co_await acceptTransfer(*status, saved);
}

// ---- the failure mapping and the conditions ----------------------------------------------------

void LocalGatewaySetupModel::transferFailed(const LocalGatewaySetupError& error)
{
    using Journal = LocalGatewayTransferJournal::Failure;
    // Without a status every condition that needs a phase turns false, so preparing, cancelling,
    // finishing, restoring and retrying are withdrawn. Together with the message published below,
    // that leaves canCheckTransfer() as the way on once the model is not busy.
    publish(state_.transferStatus, std::optional<CompanionTransferStatus>{});
    QString text;
    if (std::holds_alternative<SetupCancelled>(error))
        text = u"The transfer step was interrupted and may or may not have reached this computer’s helper. The saved "
               u"request is kept; check again to continue it."_s;
    else if (isSetupError(error, Journal::changed))
        text = u"This computer no longer matches the saved transfer request. The saved records are kept; check again "
               u"before continuing."_s;
    else if (isSetupError(error, Journal::historyFull))
        text = u"Too many transfer records are saved on this computer, so no new request was created."_s;
    else if (isSetupError(error, Journal::nothingToRestore))
        text = u"There is no completed transfer to restore."_s;
    else if (isSetupError(error, Journal::unavailable))
        text = u"The transfer request could not be read or confirmed in secure storage. Check again before "
               u"continuing."_s;
    else if (std::holds_alternative<TransferSelectionUnavailable>(error))
        text = u"The current configuration on this computer could not be read, so no new transfer request was "
               u"created or sent. Any earlier saved request is kept; check the transfer status before continuing."_s;
    else if (isSetupError(error, CompanionFailure::localStateChanged))
        text = u"This computer’s service state no longer matches the saved request. The saved request is kept; check "
               u"again before continuing."_s;
    else
        text = u"The transfer step could not be confirmed. It may have been partly or fully carried out; both kept "
               u"copies of the service data are retained. Check again to continue the same saved request — "
               u"completed steps are not repeated."_s;
    publish(state_.transferMessage, std::optional<QString>{text});
}

// Offers a transfer only from a resting phase: none yet, or one that was restored. From there the
// earlier service must be known to be enabled or disabled; any other state, such as absent, rules
// it out.
bool LocalGatewaySetupState::canPrepareTransfer() const
{
    if (!hasTransfer || busy || !isPhase(transferStatus, {TransferPhase::none, TransferPhase::restored}))
        return false;
    if (transferStatus->fixedService != CompanionFixedServiceState::enabled
        && transferStatus->fixedService != CompanionFixedServiceState::disabled)
        return false;
    // A recorded launch would make prepareTransfer() fail with localStateChanged, so the button is
    // withheld in that case.
    if ((status && status->operationID) || needsInitialization)
        return false;
    if (!openTransferRecord)
        return true;
    // With a record still open, preparing means repeating that same request. A restore record, or
    // a transfer whose next retry is a different step, does not qualify.
    return isOpenTransfer(openTransferRecord) && openTransferRecord->retryAction() == CompanionTransferAction::prepare;
}

// Cancelling is offered up to the restart. From readyToFinish on, the card offers finishing
// instead.
bool LocalGatewaySetupState::canCancelTransfer() const
{
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::preparing, TransferPhase::waitingForRestart});
}

bool LocalGatewaySetupState::canFinishTransfer() const
{
    // The preserving phase means that a finish was interrupted, so the same action is offered
    // again to complete it.
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::readyToFinish, TransferPhase::preserving});
}

bool LocalGatewaySetupState::canRequestRestore() const
{
    // Once the owner key has been rotated, a restore would bring back the replaced key, as
    // transferDetail() explains to the owner.
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::finished})
        && transferStatus->ownerKey != CompanionTransferOwnerKey::rotated;
}

bool LocalGatewaySetupState::canFinishRestore() const
{
    return hasTransfer && !busy && isPhase(transferStatus, {TransferPhase::restoreReady, TransferPhase::restoring});
}

bool LocalGatewaySetupState::canCheckTransfer() const { return hasTransfer && !busy && transferMessage; }

// Needs both an open record to resend and a phase in which the companion has not moved on by
// itself. The step to repeat then comes from transferRetryAction().
bool LocalGatewaySetupState::transferRetryable() const
{
    return hasTransfer && !busy && openTransferRecord
        && isPhase(transferStatus, {TransferPhase::preparing, TransferPhase::blocked});
}

CompanionTransferAction LocalGatewaySetupState::transferRetryAction() const
{
    // The fallback only gives the function a value to return. It says nothing about whether a
    // retry is possible, so transferRetryable() has to be asked first.
    if (!hasTransfer || !openTransferRecord)
        return CompanionTransferAction::prepare;
    return openTransferRecord->retryAction();
}

std::vector<Uuid> LocalGatewaySetupState::retainedNativeGenerations() const
{
    return transferStatus ? transferStatus->retainedNativeGenerations : std::vector<Uuid>{};
}

// Every state other than absent counts as an earlier service, including one whose state could not
// be determined.
bool LocalGatewaySetupState::legacyFixedServiceWithNoTransfer() const
{
    return hasTransfer && isPhase(transferStatus, {TransferPhase::none})
        && transferStatus->fixedService != CompanionFixedServiceState::absent;
}

// Stricter than the condition above: the earlier service must be enabled and also reported as
// loaded. A disabled service, or one whose loaded state is not known, does not block.
bool LocalGatewaySetupState::legacyServiceBlocksLocalVerification() const
{
    return legacyFixedServiceWithNoTransfer() && transferStatus->fixedService == CompanionFixedServiceState::enabled
        && transferStatus->fixedServiceLoaded == true;
}

// Any single sign is enough. A status in the available phase without an operationID, no saved
// request and no transfer status together give false; a saved request alone turns it true.
bool LocalGatewaySetupState::mayHaveExistingService() const
{
    return hasSavedRequest || (status && (status->operationID || status->phase != CompanionLaunchPhase::available))
        || (transferStatus && transferStatus->fixedService != CompanionFixedServiceState::absent);
}

// ---- texts -------------------------------------------------------------------------------------

QString LocalGatewaySetupState::explain(std::optional<CompanionTransferBlockedReason> reason)
{
    using R = CompanionTransferBlockedReason;
    // A block without a reason gets the same sentence as a reason that matches no case below, so
    // the owner is left with something to do either way.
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
    if (transferMessage)
        return transferMessage;
    if (!hasTransfer || !transferStatus)
        return std::nullopt;
    const CompanionTransferStatus& status = *transferStatus;
    switch (status.phase) {
    case TransferPhase::none:
        // transferTitle() returns nothing in this case either, so the title and the text disappear
        // together.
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
        // An empty list means there was no kept Desk data to choose from, so the choice made at
        // preparation is mentioned only in the other text.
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
        // Built from up to three parts: this opening, a sentence on restoring, and at most one
        // note on the owner key. With notAdopted the owner reads that a restore is possible and
        // then why the key cannot be rotated. With rotated the text ends after the second part,
        // since no note matches it.
        QString text = u"The earlier service’s data was kept. Start Pelorin Desk’s service above. "_s;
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
        // Only a recorded true promises to leave the service disabled. If the original state was
        // not recorded, the text says that it starts again.
        return u"This computer restarted. Finishing keeps Pelorin Desk’s data, puts the earlier service’s data back "
               u"exactly, and "_s
            + (status.originallyDisabled == true ? u"leaves the earlier service disabled as it was."_s
                                                 : u"starts the earlier service again."_s);
    case TransferPhase::restoring:
        return u"Restoring was interrupted. Finish it to complete the same saved steps; completed steps are not "
               u"repeated."_s;
    case TransferPhase::restored:
        // Two independent choices are joined. A loaded service with no kept generations reads as
        // running on its own data, with Desk’s data kept for a later transfer. With kept
        // generations, the second half adds that any earlier start must be retired first.
        return (status.fixedServiceLoaded == true
                    ? u"The earlier service is running on its own data again."_s
                    : u"The earlier service’s data is back and the service is in its original state."_s)
            + (status.retainedNativeGenerations.empty()
                   ? u" Pelorin Desk’s data is kept for a later transfer."_s
                   : u" Pelorin Desk’s data is kept: you can transfer again and continue from it. Retire any earlier "
                     u"Pelorin Desk start above first."_s);
    case TransferPhase::blocked:
        return explain(status.blockedReason);
    }
    return std::nullopt;
}

} // namespace pelorin
