/*
 * Runs the actions of one managed session window, namely sending, answering, interrupting, ending
 * and checking, and words their outcomes. It wraps a ManagedSessionStore for the session's own
 * state and shares the RuntimeStore, which holds the draft, the send marker and the saved
 * operations. Actions pass idle() and current(), raise acting_, await the submission, then write a
 * sentence from describe() and lower the flag. After an await they first test that the object
 * still exists, then that it is still current. An unresolved operation blocks further actions
 * until checkStatus() reads its receipt back.
 */
#include "desktop/sessions/MacManagedSessionStore.h"

#include "base/FaultPoints.h"
#include "client/models/ManagedSessionMessages.h"
#include "client/models/UuidText.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Compared with the action stored in saved operations, so changing one of these texts would leave
// operations already saved unmatched.
const QString sendAction = QStringLiteral("turn.send");
const QString answerAction = QStringLiteral("approval.respond");
const QString startAction = QStringLiteral("session.start");
const QString endAction = QStringLiteral("session.end");
// Must equal launcherProvider in MacManagedLaunchStore; requestedModel() uses it to recognise the
// start that created this session.
const QString launcherProvider = QStringLiteral("managed-zorevu-launcher");
const QString accountDefault = QStringLiteral("Account default");

const QString notSavedFirst = QStringLiteral(
    "Your message was not sent because this computer could not save it first. Your text is still in the composer.");
const QString confirmed =
    QStringLiteral("This computer confirmed what happened. The conversation below is up to date.");
const QString notConfirmed = QStringLiteral(
    "This computer has not confirmed the outcome yet. Nothing was sent again; check again shortly.");
const QString movedOn = QStringLiteral("Zorevu moved on before you confirmed, so nothing was interrupted.");
const QString changedBeforeEnd = QStringLiteral("The session changed before you confirmed, so it was not ended.");

// The steps of a send, for the crash tests: the marker is on disk and the message not yet handed
// on; the core store has returned. A process that died at or before either takes no further step.
constexpr auto pointMarkerSaved = "managed-send.marker-saved";
constexpr auto pointSubmitted = "managed-send.submitted";

// The pointer refers to text inside the payload, so it is valid only while that payload lives.
// Null covers both a missing key and a value that is not a string.
const QString* textEntry(const JSONValue& payload, const QString& key)
{
    const JSONValue* entry = payload.member(key);
    return entry ? entry->string() : nullptr;
}

// The fallback of explanation(), used for a refusal without a code and for a code the table does
// not list.
const QString windowRefusal = u"This computer refused the request. Review the latest state, then try again; if it "
                               u"keeps happening, choose Copy Diagnostics in Help and contact support."_s;

// The window's own sentence per code; "managed_controller_unavailable" and "worker_ended" are
// worded apart.
const std::map<QString, QString>& windowSentences()
{
    // Built once, on first use. Codes that ask the same thing of the owner share one sentence, so
    // rewording a shared one changes it for all of its codes.
    static const std::map<QString, QString> table = [] {
        const QString arrivedLate = u"Zorevu moved on before this arrived, so it was not applied. Review the latest "
                                u"state, then try again."_s;
        const QString stillWorking =
            u"Zorevu is still working on the current turn. Wait for it to finish, then try again."_s;
        const QString noLongerWaiting = u"That request is no longer waiting, or it needed every question answered. "
                                        u"Check Status, then review it again."_s;
        const QString notControlling = u"This computer is no longer controlling this session. Open the session "
                                       u"again from Work, then try again."_s;
        const QString unconfirmed =
            u"Your computer hasn't confirmed the outcome yet. Choose Check status before trying again."_s;
        return std::map<QString, QString>{
            {u"stale_turn"_s, arrivedLate},
            {u"stale_generation"_s, arrivedLate},
            {u"turn_in_progress"_s, stillWorking},
            {u"tool_prompt_pending"_s, stillWorking},
            {u"no_active_turn"_s,
             u"There was no running turn to stop. Review the latest state, then try again."_s},
            {u"session_busy"_s, u"Zorevu is working on a turn right now. Wait for it to finish, or interrupt it, "
                                u"then end the session."_s},
            {u"expired"_s, u"This request expired before it reached Zorevu. Try again."_s},
            {u"approval_not_current_or_answers_required"_s, noLongerWaiting},
            {u"approval_not_current_for_session"_s, noLongerWaiting},
            {u"approval_session_allow_unavailable"_s,
             u"Allow for This Session isn't available for this request. Choose Allow Once or Deny."_s},
            {u"native_session_unverified"_s, notControlling},
            {u"managed_controller_not_owned"_s, notControlling},
            {u"unknown_session"_s, notControlling},
            {u"provider_unavailable"_s, notControlling},
            {u"attachment_unavailable"_s, u"An attached file was unavailable. Attach it again, then send."_s},
            {u"caller_access_revoked"_s,
             u"This computer is no longer allowed to use this connection. Open Settings \u203A Computers & "
             u"connection and choose Verify this connection, then try again."_s},
            {u"session_end_owner_only"_s, u"This session is assigned to coordinate other work, so only this "
                                          u"computer's owner connection can end it."_s},
            {u"dispatch_outcome_unknown"_s, unconfirmed},
            {u"operation_claim_changed"_s, unconfirmed},
            {u"interrupted_before_receipt"_s, unconfirmed},
            {u"response_exceeds_bounds"_s, unconfirmed},
        };
    }();
    return table;
}

bool openOutcome(const std::optional<RuntimeReceipt>& receipt)
{
    // Accepted counts as open because it does not yet say what happened, and no receipt at all
    // counts as open too. A false result therefore also guarantees that the receipt is set.
    return !receipt || receipt->state == RuntimeOperationState::accepted ||
           receipt->state == RuntimeOperationState::uncertain;
}

} // namespace

// session_ is built from host_, target_, runtime_ and isCurrent_, not from the parameters, which
// have been moved from. Members are initialised in the order the class declares them, so those
// four must be declared before session_.
MacManagedSessionStore::MacManagedSessionStore(Host host, RuntimeIdentity target,
                                               std::shared_ptr<RuntimeStore> runtime,
                                               std::shared_ptr<ManagedRuntimeServing> api,
                                               ManagedSessionStore::IsCurrent isCurrent, WallClock& clock,
                                               QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      target_(std::move(target)),
      runtime_(std::move(runtime)),
      isCurrent_(std::move(isCurrent)),
      session_(std::make_unique<ManagedSessionStore>(host_, target_, runtime_, std::move(api), isCurrent_, clock))
{
    connect(session_.get(), &ManagedSessionStore::changed, this, &MacManagedSessionStore::changed);
    // The composer, the marker and the unresolved operations live in the runtime store.
    connect(runtime_.get(), &RuntimeStore::changed, this, &MacManagedSessionStore::changed);
}

// Only notes the turn a confirmation is about; nothing is sent. interrupt() takes the confirmed
// turn as an argument and compares it with the live one. Setting the same value again emits
// nothing.
void MacManagedSessionStore::setInterruptTurn(std::optional<QString> turn)
{
    if (interruptTurn_ == turn)
        return;
    interruptTurn_ = std::move(turn);
    emit changed();
}

// Marks that ending was asked for, without ending anything; end() does that and tests its
// conditions afresh.
void MacManagedSessionStore::setEndRequested(bool requested)
{
    if (endRequested_ == requested)
        return;
    endRequested_ = requested;
    emit changed();
}

// ---- derived ----------------------------------------------------------------------------------

std::vector<SavedRuntimeOperation> MacManagedSessionStore::unresolved() const
{
    // Returned as copies, so a caller can keep the list while the runtime store changes.
    std::vector<SavedRuntimeOperation> open;
    for (const SavedRuntimeOperation& operation : runtime_->operations(host_, target_)) {
        if (operation.unresolved())
            open.push_back(operation);
    }
    return open;
}

// A persistence error blocks like an open operation does, because sendDraft() depends on its
// marker being saved before the message leaves.
bool MacManagedSessionStore::blocked() const
{
    if (runtime_->persistenceError())
        return true;
    const auto operations = runtime_->operations(host_, target_);
    return std::any_of(operations.cbegin(), operations.cend(),
                       [](const SavedRuntimeOperation& operation) { return operation.unresolved(); });
}

// The common gate of sending, answering, interrupting and ending. checkStatus() does not use it,
// since an unresolved operation makes idle() false and is exactly what a check has to clear up.
bool MacManagedSessionStore::idle() const
{
    return !retired_ && !blocked() && !acting_ && !checking_ && !session_->busy();
}

// A draft of only whitespace cannot be sent. The trimming is for this test alone; sendDraft()
// submits the text as typed.
bool MacManagedSessionStore::canSendDraft() const
{
    return idle() && session_->canSend() && !draft().trimmed().isEmpty();
}

bool MacManagedSessionStore::offersEnd() const
{
    // The core store's gate covers freshness, the identity, verification, the turn, the action and
    // the runtime row; the window also never ends a child or a worker.
    if (retired_ || !session_->supports(endAction))
        return false;
    // With no session row nothing is offered. A row that carries no kind is treated as not being a
    // worker.
    const std::optional<RuntimeSession>& current = session_->current();
    return current && !current->parent && current->value(QStringLiteral("kind")) != QStringLiteral("worker");
}

std::optional<SavedRuntimeOperation>
MacManagedSessionStore::pendingAnswer(const ManagedApprovalDetails& details) const
{
    // Finds an answer to this same approval whose outcome is still open, so answer() does not give
    // a second one. Operations without a readable approval id are passed over.
    for (const SavedRuntimeOperation& operation : runtime_->operations(host_, target_)) {
        if (!operation.unresolved() || operation.request.action != answerAction)
            continue;
        if (!operation.request.payload.object())
            continue;
        const QString* approvalID = textEntry(operation.request.payload, QStringLiteral("approvalId"));
        if (approvalID && *approvalID == details.approval.aid)
            return operation;
    }
    return std::nullopt;
}

std::optional<QString> MacManagedSessionStore::requestedModel() const
{
    // A start is addressed to the launcher, not to the session it creates, so this goes through
    // all operations and matches by the target their receipts name.
    std::optional<SavedRuntimeOperation> start;
    int starts = 0;
    for (const SavedRuntimeOperation& operation : runtime_->operations()) {
        if (operation.hostID != host_.id || operation.baseURL != host_.baseURL ||
            operation.request.action != startAction || operation.request.target.provider != launcherProvider)
            continue;
        const auto created = ManagedLaunch::createdTarget(operation.receipt, operation.request.target);
        if (!created || *created != target_)
            continue;
        // Two starts that name the same session leave it unclear which model was asked for, so the
        // answer is none and not the first one found.
        if (++starts > 1)
            return std::nullopt;
        start = operation;
    }
    // No matching start gives none, which differs from a start that named no model: that one reads
    // "Account default".
    if (!start || !start->request.payload.object())
        return std::nullopt;
    if (const QString* model = textEntry(start->request.payload, QStringLiteral("model")))
        return *model;
    return accountDefault;
}

// An error may be a code or a finished sentence. A separate reason is explained first; otherwise
// text without a space is taken for a code. "session_busy" is looked up in the table, while
// "Connection lost." is shown as it stands.
std::optional<QString> MacManagedSessionStore::notice() const
{
    const std::optional<QString>& error = session_->error();
    if (!error)
        return std::nullopt;
    if (const std::optional<QString>& reason = session_->errorReason())
        return explanation(*reason, stateWord());
    if (!error->contains(QLatin1Char(' ')))
        return explanation(*error, stateWord());
    return *error;
}

// ---- runtime keys -------------------------------------------------------------------------------

QString MacManagedSessionStore::draftScope() const
{
    // Has the form host id|base URL|target id, with the host id in upper case. The send marker's
    // key is built from it as well, so changing it would orphan both saved drafts and markers.
    return upperUuidText(host_.id) + QLatin1Char('|') + host_.baseURL + QLatin1Char('|') + target_.id();
}

// One key per session, so a new send replaces the marker of the one before.
QString MacManagedSessionStore::sendMarkerKey() const
{
    return sendMarkerPrefix + draftScope();
}

QString MacManagedSessionStore::draft() const
{
    return runtime_->draft(draftScope());
}

// Ignored after retire(). No signal is emitted here; the window hears of a new draft through the
// runtime store's changed(), connected in the constructor.
void MacManagedSessionStore::setDraft(const QString& text)
{
    if (retired_ || text == draft())
        return;
    runtime_->setDraft(text, draftScope());
}

// ---- actions ------------------------------------------------------------------------------------

QCoro::Task<> MacManagedSessionStore::sendDraft()
{
    if (!canSendDraft() || !current())
        co_return;
    // Taken before the first await, so the submission refers to the session as it was when the
    // owner pressed send. No intent means nothing is sent.
    const std::optional<SessionSendIntent> intent = session_->captureSendIntent();
    if (!intent)
        co_return;
    const QPointer self(this);
    // The local pointer keeps the runtime store alive across the awaits even if this window's
    // store is destroyed meanwhile.
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    const QString text = draft();
    const QString markerKey = sendMarkerKey();
    const QString operationID = upperUuidText(QUuid::createUuid());

    // Raised before the first await, so a second send finds idle() false and returns.
    acting_ = true;
    feedback_.reset();
    emit changed();

    // The marker is on disk before anything leaves, so a restart finds the message it may have sent
    // instead of sending it a second time.
    runtime->setReadItemUnsaved(operationID, markerKey);
    // The marker above was set without saving, so this explicit save is what puts it on disk. Its
    // result is needed before the message may leave.
    const std::optional<FileError> writeError = co_await runtime->persistThrowing(true);
    if (!self)
        co_return;
    // Nothing has been submitted at this point. The marker stays behind, and a later
    // settleSentDraft() removes it because no operation carries its id.
    if (!current()) {
        finishAction();
        co_return;
    }
    // Besides the two error reports, the marker is read back: if it no longer holds this id, a
    // restart could not link the message to its operation, so nothing is sent.
    if (writeError || runtime->persistenceError() || runtime->saved().readItems.value(markerKey) != operationID) {
        feedback_ = notSavedFirst;
        finishAction();
        co_return;
    }
    if (!faultPointPassed(pointMarkerSaved))
        co_return;

    // Uses the very id the marker holds. settleSentDraft() finds the operation by it, so a
    // different id here would make the marker look unused.
    const std::optional<SavedRuntimeOperation> result =
        co_await session_->submitSend(text, {}, *intent, operationID);
    if (!self || !faultPointPassed(pointSubmitted))
        co_return;
    if (!current()) {
        finishAction();
        co_return;
    }
    // Runs while acting_ is still true; the argument says the submission is over, so a marker
    // without a recorded operation may go.
    settleSentDraft(true);
    feedback_ = describe(result, Action::send, stateWord());
    finishAction();
}

void MacManagedSessionStore::settleSentDraft(bool submissionFinished)
{
    if (!current())
        return;
    // No marker means no send to settle, so this can be called repeatedly.
    const QString markerKey = sendMarkerKey();
    const auto& readItems = runtime_->saved().readItems;
    const auto marker = readItems.constFind(markerKey);
    if (marker == readItems.cend())
        return;
    // Copied because the setReadItem() calls below change the map that the iterator points into.
    const QString operationID = *marker;

    const auto operations = runtime_->operations();
    const auto found = std::find_if(operations.cbegin(), operations.cend(),
                                    [&](const SavedRuntimeOperation& o) { return o.request.id == operationID; });
    // The id must belong to a message sent to this very session on this host and address. Anything
    // else is treated like an id with no operation.
    const bool matches = found != operations.cend() && found->hostID == host_.id &&
                         found->baseURL == host_.baseURL && found->request.target == target_ &&
                         found->request.action == sendAction;
    if (matches) {
        // While the outcome is open, both the marker and the draft stay, so a later check can
        // still settle them.
        if (found->unresolved())
            return;
        // Only a delivered message clears the composer, and only while it still holds that text.
        if (found->receipt && found->receipt->acknowledged()) {
            // If "hello" was sent and the composer now reads "hello again", the draft is kept,
            // since it holds text that was not sent.
            const QString* sent = textEntry(found->request.payload, QStringLiteral("text"));
            if (sent && draft() == *sent)
                runtime_->setDraft(QString(), draftScope());
        }
        // Reached for each resolved outcome. After a rejection the marker goes but the draft
        // remains, so the owner can send it again.
        runtime_->setReadItem(std::nullopt, markerKey);
        return;
    }
    // Not recorded yet: the send is still being prepared.
    if (acting_ && !submissionFinished)
        return;
    // The marker names no recorded send of this session and none is being prepared, so it is
    // dropped and the draft is left alone.
    runtime_->setReadItem(std::nullopt, markerKey);
}

QCoro::Task<> MacManagedSessionStore::checkStatus()
{
    if (!current() || checking_ || acting_)
        co_return;
    // The ids are collected up front because each read-back can change the operations in the
    // runtime store.
    std::vector<QString> ids;
    for (const SavedRuntimeOperation& operation : unresolved())
        ids.push_back(operation.id());
    if (ids.empty())
        co_return;
    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = runtime_;

    checking_ = true;
    emit changed();
    for (const QString& id : ids) {
        // Tested before each read, so a retired window or a changed connection stops the rest. The
        // checking flag is lowered on this path too, or later checks would be refused.
        if (!current()) {
            finishChecking();
            co_return;
        }
        // Reads the receipt back by the operation's own id; never posts it again.
        co_await runtime->reconcile(id, host_);
        if (!self)
            co_return;
    }
    if (!current()) {
        finishChecking();
        co_return;
    }
    // Follows the read-backs, since only a resolved receipt lets the marker and the draft be
    // cleared.
    settleSentDraft(false);
    co_await session_->refresh();
    if (!self)
        co_return;
    // The list is read anew after the refresh. If two operations were checked and one is still
    // open, the sentence is the unconfirmed one.
    if (current())
        feedback_ = unresolved().empty() ? confirmed : notConfirmed;
    finishChecking();
}

QCoro::Task<> MacManagedSessionStore::answer(ManagedApprovalDetails details, QString decision,
                                             std::map<QString, QString> answers)
{
    // One answer per approval until its outcome is known.
    if (!idle() || !session_->fresh() || !current() || pendingAnswer(details))
        co_return;
    const QPointer self(this);
    // Set before the first await; pendingAnswer() can only notice an answer once it is among the
    // saved operations, so this flag covers the time until then.
    acting_ = true;
    feedback_.reset();
    emit changed();

    // Questions are answered only by allowing them.
    std::map<QString, QString> sent = decision == QStringLiteral("allow") ? std::move(answers)
                                                                          : std::map<QString, QString>{};
    const std::optional<SavedRuntimeOperation> result =
        co_await session_->submitReply(std::move(details), decision, std::move(sent));
    if (!self)
        co_return;
    // The sentence is written only while the window is still current, but the flag is lowered
    // either way.
    if (current())
        feedback_ = describe(result, Action::answer, stateWord());
    finishAction();
}

QCoro::Task<> MacManagedSessionStore::interrupt(QString confirmedTurn)
{
    const std::optional<RuntimeSession>& record = session_->current();
    // Compares the turn the owner confirmed with the one running now. If the confirmation was for
    // "t1" and the session has moved to "t2", nothing is submitted, so the newer turn is not
    // stopped by mistake.
    const bool sameTurn = record && record->turnId && *record->turnId == confirmedTurn;
    // All reasons for not interrupting give the same sentence. When the window is no longer
    // current, it returns silently.
    if (!idle() || !session_->canInterrupt() || !current() || !sameTurn) {
        if (current()) {
            feedback_ = movedOn;
            emit changed();
        }
        co_return;
    }
    const QPointer self(this);
    acting_ = true;
    feedback_.reset();
    emit changed();

    // The confirmed turn goes along with the request, so the request names the turn the owner saw.
    const std::optional<SavedRuntimeOperation> result = co_await session_->submitInterrupt(confirmedTurn);
    if (!self)
        co_return;
    if (current())
        feedback_ = describe(result, Action::interrupt, stateWord());
    finishAction();
}

QCoro::Task<> MacManagedSessionStore::end()
{
    const std::optional<RuntimeSession>& record = session_->current();
    // Copied, because the session's record can change during the awaits below. Without a turn the
    // session is not ended.
    const std::optional<QString> turn = record ? record->turnId : std::nullopt;
    if (!idle() || !offersEnd() || !current() || !turn) {
        if (current()) {
            feedback_ = changedBeforeEnd;
            emit changed();
        }
        co_return;
    }
    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    acting_ = true;
    feedback_.reset();
    emit changed();

    RuntimeStore::Submission submission;
    submission.host = host_;
    submission.target = target_;
    submission.action = endAction;
    // Ties the request to the turn seen when ending was confirmed.
    submission.expectedTurnID = turn;
    submission.payload = JSONValue(JSONValue::Object{});
    const RuntimeStore::OperationResult submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return;
    // A failed submission becomes an empty result, which describe() words as nothing having been
    // sent.
    const std::optional<SavedRuntimeOperation> result =
        submitted ? std::optional<SavedRuntimeOperation>(*submitted) : std::nullopt;
    if (!current()) {
        finishAction();
        co_return;
    }
    // The state is refreshed before the sentence is chosen, because the wording of a refusal can
    // depend on the session's state.
    co_await session_->refresh();
    if (!self)
        co_return;
    if (current())
        feedback_ = describe(result, Action::end, stateWord());
    finishAction();
}

// There is no way back from this. Running actions then find current() false after their await,
// write no feedback and lower their own flags.
void MacManagedSessionStore::retire()
{
    if (retired_)
        return;
    retired_ = true;
    interruptTurn_.reset();
    endRequested_ = false;
    session_->retire();
    emit changed();
}

// ---- private ------------------------------------------------------------------------------------

bool MacManagedSessionStore::current() const
{
    // An empty callback counts as not current, so every action that tests this would do nothing.
    return !retired_ && isCurrent_ && isCurrent_();
}

std::optional<QString> MacManagedSessionStore::stateWord() const
{
    // None when there is no session row or the row has no state; explanation() then words an
    // unavailable controller as an ended session.
    const std::optional<RuntimeSession>& record = session_->current();
    return record ? record->value(QStringLiteral("state")) : std::nullopt;
}

// Until this runs, idle() is false and checkStatus() returns at once, so a new way out of an
// action has to pass through here.
void MacManagedSessionStore::finishAction()
{
    acting_ = false;
    emit changed();
}

void MacManagedSessionStore::finishChecking()
{
    checking_ = false;
    emit changed();
}

// ---- wording ------------------------------------------------------------------------------------

QString MacManagedSessionStore::explanation(const std::optional<QString>& code, const std::optional<QString>& state)
{
    if (!code)
        return windowRefusal;
    // One code with two meanings. In the state "unknown" the session may still be running, so the
    // owner is told to check; in any other state, or with none, it is reported as ended.
    if (*code == "managed_controller_unavailable"_L1) {
        if (state == u"unknown"_s)
            return u"This computer lost control of this session, and it may still be running there. Its "
                   u"conversation stays readable here. Check Status before starting another session."_s;
        return u"This session has ended. Its conversation stays readable here, and you can start a new one from "
               u"Work."_s;
    }
    // The core sentence, whatever state the session reported.
    if (*code == "worker_ended"_L1)
        return ManagedSessionMessages::text(*code, std::nullopt);
    const auto& table = windowSentences();
    const auto found = table.find(*code);
    return found == table.end() ? windowRefusal : found->second;
}

QString MacManagedSessionStore::describe(const std::optional<SavedRuntimeOperation>& operation, Action action,
                                         const std::optional<QString>& state)
{
    // The cases are tested from least to most known: no operation, open outcome, rejection, and
    // last the success sentences. No operation differs from an open one, since here nothing was
    // sent and the owner may simply try again.
    if (!operation) {
        return action == Action::send ? u"Your message was not sent. Its text is still in the composer."_s
                                      : u"Nothing was sent. Review the latest state and try again."_s;
    }
    const auto& receipt = operation->receipt;
    // Has to come before the state is read below, because it also catches a missing receipt.
    if (openOutcome(receipt))
        return u"This computer has not confirmed the outcome yet. It is never sent again on its own \u2014 check "
               u"its status before trying again."_s;
    if (receipt->state == RuntimeOperationState::rejected) {
        QString sentence = explanation(receipt->reason, state);
        // A rejected message leaves the draft in place, as settleSentDraft() clears it only for an
        // acknowledged receipt, so the sentence can promise that.
        if (action == Action::send)
            sentence += u" Your message is still in the composer."_s;
        return sentence;
    }
    // Reached only when the receipt is neither open nor rejected. The switch has no default, so a
    // new action needs its own case or it would get an empty sentence.
    switch (action) {
    case Action::send:
        return u"Message sent. Zorevu is working on it."_s;
    case Action::answer:
        return u"Your answer reached Zorevu."_s;
    case Action::interrupt:
        return u"Zorevu was asked to stop the current turn."_s;
    case Action::end:
        return u"The session ended. Its conversation stays readable here, and you can start a new session."_s;
    }
    return {};
}

QString MacManagedSessionStore::pendingDescription(const SavedRuntimeOperation& operation)
{
    static const std::map<QString, QString> subjects{
        {u"turn.send"_s, u"Your message"_s},
        {u"approval.respond"_s, u"Your answer"_s},
        {u"turn.interrupt"_s, u"Your interrupt request"_s},
        {u"session.end"_s, u"Your request to end the session"_s},
    };
    // An action not listed here, such as "session.start", is named by the operation's own display
    // title.
    const auto found = subjects.find(operation.request.action);
    const QString subject = found == subjects.end() ? operation.request.displayTitle() : found->second;
    // Accepted is the only state told apart; the other sentence covers a missing and an uncertain
    // receipt. It is therefore meant for operations that are still unresolved.
    if (operation.receipt && operation.receipt->state == RuntimeOperationState::accepted)
        return subject + u" was accepted and is still being applied."_s;
    return subject + u" has not been confirmed by this computer. It is never sent again on its own."_s;
}

} // namespace pelorin
