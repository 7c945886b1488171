#include "desktop/sessions/MacManagedSessionStore.h"

#include "base/FaultPoints.h"
#include "client/models/UuidText.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace pelorin {

namespace {

const QString sendAction = QStringLiteral("turn.send");
const QString answerAction = QStringLiteral("approval.respond");
const QString startAction = QStringLiteral("session.start");
const QString endAction = QStringLiteral("session.end");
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

const QString* textEntry(const JSONValue& payload, const QString& key)
{
    const JSONValue* entry = payload.member(key);
    return entry ? entry->string() : nullptr;
}

} // namespace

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

void MacManagedSessionStore::setInterruptTurn(std::optional<QString> turn)
{
    if (interruptTurn_ == turn)
        return;
    interruptTurn_ = std::move(turn);
    emit changed();
}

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
    std::vector<SavedRuntimeOperation> open;
    for (const SavedRuntimeOperation& operation : runtime_->operations(host_, target_)) {
        if (operation.unresolved())
            open.push_back(operation);
    }
    return open;
}

bool MacManagedSessionStore::blocked() const
{
    if (runtime_->persistenceError())
        return true;
    const auto operations = runtime_->operations(host_, target_);
    return std::any_of(operations.cbegin(), operations.cend(),
                       [](const SavedRuntimeOperation& operation) { return operation.unresolved(); });
}

bool MacManagedSessionStore::idle() const
{
    return !retired_ && !blocked() && !acting_ && !checking_ && !session_->busy();
}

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
    const std::optional<RuntimeSession>& current = session_->current();
    return current && !current->parent && current->value(QStringLiteral("kind")) != QStringLiteral("worker");
}

std::optional<SavedRuntimeOperation>
MacManagedSessionStore::pendingAnswer(const ManagedApprovalDetails& details) const
{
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
    std::optional<SavedRuntimeOperation> start;
    int starts = 0;
    for (const SavedRuntimeOperation& operation : runtime_->operations()) {
        if (operation.hostID != host_.id || operation.baseURL != host_.baseURL ||
            operation.request.action != startAction || operation.request.target.provider != launcherProvider)
            continue;
        const auto created = ManagedLaunch::createdTarget(operation.receipt, operation.request.target);
        if (!created || *created != target_)
            continue;
        if (++starts > 1)
            return std::nullopt;
        start = operation;
    }
    if (!start || !start->request.payload.object())
        return std::nullopt;
    if (const QString* model = textEntry(start->request.payload, QStringLiteral("model")))
        return *model;
    return accountDefault;
}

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
    return upperUuidText(host_.id) + QLatin1Char('|') + host_.baseURL + QLatin1Char('|') + target_.id();
}

QString MacManagedSessionStore::sendMarkerKey() const
{
    return sendMarkerPrefix + draftScope();
}

QString MacManagedSessionStore::draft() const
{
    return runtime_->draft(draftScope());
}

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
    const std::optional<SessionSendIntent> intent = session_->captureSendIntent();
    if (!intent)
        co_return;
    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    const QString text = draft();
    const QString markerKey = sendMarkerKey();
    const QString operationID = upperUuidText(QUuid::createUuid());

    acting_ = true;
    feedback_.reset();
    emit changed();

    // The marker is on disk before anything leaves, so a restart finds the message it may have sent
    // instead of sending it a second time.
    runtime->setReadItemUnsaved(operationID, markerKey);
    const std::optional<FileError> writeError = co_await runtime->persistThrowing(true);
    if (!self)
        co_return;
    if (!current()) {
        finishAction();
        co_return;
    }
    if (writeError || runtime->persistenceError() || runtime->saved().readItems.value(markerKey) != operationID) {
        feedback_ = notSavedFirst;
        finishAction();
        co_return;
    }
    if (!faultPointPassed(pointMarkerSaved))
        co_return;

    const std::optional<SavedRuntimeOperation> result =
        co_await session_->submitSend(text, {}, *intent, operationID);
    if (!self || !faultPointPassed(pointSubmitted))
        co_return;
    if (!current()) {
        finishAction();
        co_return;
    }
    settleSentDraft(true);
    feedback_ = describe(result, Action::send, stateWord());
    finishAction();
}

void MacManagedSessionStore::settleSentDraft(bool submissionFinished)
{
    if (!current())
        return;
    const QString markerKey = sendMarkerKey();
    const auto& readItems = runtime_->saved().readItems;
    const auto marker = readItems.constFind(markerKey);
    if (marker == readItems.cend())
        return;
    const QString operationID = *marker;

    const auto operations = runtime_->operations();
    const auto found = std::find_if(operations.cbegin(), operations.cend(),
                                    [&](const SavedRuntimeOperation& o) { return o.request.id == operationID; });
    const bool matches = found != operations.cend() && found->hostID == host_.id &&
                         found->baseURL == host_.baseURL && found->request.target == target_ &&
                         found->request.action == sendAction;
    if (matches) {
        if (found->unresolved())
            return;
        // Only a delivered message clears the composer, and only while it still holds that text.
        if (found->receipt && found->receipt->acknowledged()) {
            const QString* sent = textEntry(found->request.payload, QStringLiteral("text"));
            if (sent && draft() == *sent)
                runtime_->setDraft(QString(), draftScope());
        }
        runtime_->setReadItem(std::nullopt, markerKey);
        return;
    }
    // Not recorded yet: the send is still being prepared.
    if (acting_ && !submissionFinished)
        return;
    runtime_->setReadItem(std::nullopt, markerKey);
}

QCoro::Task<> MacManagedSessionStore::checkStatus()
{
    if (!current() || checking_ || acting_)
        co_return;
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
    settleSentDraft(false);
    co_await session_->refresh();
    if (!self)
        co_return;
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
    if (current())
        feedback_ = describe(result, Action::answer, stateWord());
    finishAction();
}

QCoro::Task<> MacManagedSessionStore::interrupt(QString confirmedTurn)
{
    const std::optional<RuntimeSession>& record = session_->current();
    const bool sameTurn = record && record->turnId && *record->turnId == confirmedTurn;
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
    submission.expectedTurnID = turn;
    submission.payload = JSONValue(JSONValue::Object{});
    const RuntimeStore::OperationResult submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return;
    const std::optional<SavedRuntimeOperation> result =
        submitted ? std::optional<SavedRuntimeOperation>(*submitted) : std::nullopt;
    if (!current()) {
        finishAction();
        co_return;
    }
    co_await session_->refresh();
    if (!self)
        co_return;
    if (current())
        feedback_ = describe(result, Action::end, stateWord());
    finishAction();
}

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
    return !retired_ && isCurrent_ && isCurrent_();
}

std::optional<QString> MacManagedSessionStore::stateWord() const
{
    const std::optional<RuntimeSession>& record = session_->current();
    return record ? record->value(QStringLiteral("state")) : std::nullopt;
}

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

} // namespace pelorin
