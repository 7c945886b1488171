/*
 * Keeps one managed session's record, pending approvals and transcript ready for display, and
 * sends the owner's writes for it. A refresh rereads the shared runtime rows, reads the pending
 * approvals whole, and publishes both together only if the row did not move meanwhile. The gates
 * built on supports() open only on such a published state, and perform() closes them again by
 * clearing fresh_ until the session has been reread. The coroutines check a QPointer after
 * waiting, since the store may be destroyed in between, and then live() to decide whether a late
 * result still counts.
 */
#include "client/store/ManagedSessionStore.h"

#include "client/models/ManagedSessionMessages.h"
#include "client/store/ManagedTranscript.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace pelorin {

namespace {

const QString unavailableSentence = QStringLiteral("The current session is unavailable. Saved history remains readable.");

// Name and address count as well as the id, so rows carrying an edited entry for the same computer
// no longer match host_, and hostedRow() then finds nothing.
bool sameHost(const Host& a, const Host& b)
{
    return a.id == b.id && a.name == b.name && a.baseURL == b.baseURL;
}

const QString changedBeforeSend =
    QStringLiteral("The session changed while preparing your message. Review it before sending again.");
const QString reviewBeforeAllowing = QStringLiteral("Review the full request and answer every question before allowing it.");
const QString unconfirmed =
    QStringLiteral("Your computer hasn't confirmed the outcome yet. Choose Check status before trying again.");
const QString refused = QStringLiteral("Your computer refused this. Wait a moment for this window to update, then try again.");
const QString askUserQuestion = QStringLiteral("AskUserQuestion");

bool isRejected(const std::optional<RuntimeReceipt>& receipt)
{
    return receipt && receipt->state == RuntimeOperationState::rejected;
}

// Whether `decision` may be sent for this request at all; "allowAlways" only where the computer
// offers a grant that says what it opens.
bool decisionOffered(const QString& decision, const ManagedApproval& approval)
{
    if (decision == u"allow" || decision == u"deny")
        return true;
    // A standing grant for AskUserQuestion would go out without answers, since submitReply()
    // attaches them to "allow" only.
    return decision == u"allowAlways" && approval.canAllowForSession == true && approval.tool != askUserQuestion
        && approval.sessionGrant && !approval.sessionGrant->lines().empty();
}

} // namespace

ManagedSessionStore::ManagedSessionStore(Host host, RuntimeIdentity target, std::shared_ptr<RuntimeStore> runtime,
                                         std::shared_ptr<ManagedRuntimeServing> api, IsCurrent isCurrent,
                                         WallClock& clock, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      target_(std::move(target)),
      runtime_(std::move(runtime)),
      api_(std::move(api)),
      isCurrent_(std::move(isCurrent)),
      clock_(clock)
{
    Q_ASSERT(runtime_ && api_);
}

bool ManagedSessionStore::live() const
{
    // An empty callback counts as not live, and testing it first avoids the exception that calling
    // an empty std::function throws.
    return !retired_ && isCurrent_ && isCurrent_();
}

double ManagedSessionStore::nowMilliseconds() const
{
    return std::chrono::duration<double, std::milli>(clock_.now().time_since_epoch()).count();
}

std::optional<HostedRuntimeSession> ManagedSessionStore::hostedRow() const
{
    const auto& rows = runtime_->rows();
    const auto found = std::ranges::find_if(rows, [&](const HostedRuntimeSession& row) {
        return sameHost(row.host, host_) && row.session->identity == target_;
    });
    if (found == rows.end())
        return std::nullopt;
    // A copy, so callers may keep it across a wait while the runtime store changes its rows.
    return *found;
}

bool ManagedSessionStore::supports(const QString& action) const
{
    if (retired_ || !fresh_ || !current_)
        return false;
    const RuntimeSession& record = *current_;
    if (record.identity != target_ || !record.managedVerified() || !record.turnId)
        return false;
    if (const auto actions = record.actions(); std::ranges::find(actions, action) == actions.end())
        return false;
    const auto row = hostedRow();
    // The runtime store is shared and can be refreshed from elsewhere, so a newer row there closes
    // the gate even before this store has read it.
    return row && !row->stale && row->session == record;
}

bool ManagedSessionStore::canSend() const
{
    // supports() has to come first: it is what guarantees that current_ holds a record before the
    // later terms read it.
    return supports(QStringLiteral("turn.send")) && !current_->parent
        && current_->value(QStringLiteral("kind")) != QStringLiteral("worker")
        && current_->value(QStringLiteral("state")) == QStringLiteral("idle");
}

bool ManagedSessionStore::canInterrupt() const
{
    return supports(QStringLiteral("turn.interrupt")) && !current_->parent
        && current_->value(QStringLiteral("kind")) != QStringLiteral("worker");
}

std::optional<SessionSendIntent> ManagedSessionStore::captureSendIntent() const
{
    if (busy_ || !canSend())
        return std::nullopt;
    // supports() has already required a turn id, so the intent names the turn the message builds
    // on; submitSend() compares it with a new capture.
    return SessionSendIntent{target_, QStringLiteral("turn.send"), current_->turnId, std::nullopt};
}

QCoro::Task<> ManagedSessionStore::refresh()
{
    if (!live())
        co_return;
    // A caller arriving here returns before the pass it asked for has run; the call in progress
    // carries it out, within its limit.
    if (refreshing_) {
        refreshAgain_ = true;
        co_return;
    }
    refreshing_ = true;
    refreshAgain_ = false;
    const QPointer self(this);
    QCoro::Task<> first = refreshOnce();
    co_await std::move(first);
    if (!self)
        co_return;
    // refreshOnce() asks for another pass itself when the record moves, so a busy session could
    // loop without end if there were no limit: the first pass plus extra = 0, 1 and 2 make four.
    for (int extra = 0; refreshAgain_ && live() && extra != maxExtraRefreshPasses; ++extra) {
        // Cleared before the pass, so that a request made during it is kept for the next round.
        refreshAgain_ = false;
        QCoro::Task<> pass = refreshOnce();
        co_await std::move(pass);
        if (!self)
            co_return;
    }
    refreshing_ = false;
    emit changed();
}

void ManagedSessionStore::unavailable(std::optional<RuntimeSession> record, QString error)
{
    // The record is kept for display only; with fresh_ false, supports() refuses every action on
    // it.
    current_ = std::move(record);
    fresh_ = false;
    approvals_.clear();
    setError(std::move(error));
    emit changed();
}

QCoro::Task<> ManagedSessionStore::refreshOnce()
{
    const QPointer self(this);
    // These copies live in the coroutine frame, so both services and the arguments passed to them
    // outlast the store if it is destroyed during a wait.
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    const std::shared_ptr<ManagedRuntimeServing> api = api_;
    const Host host = host_;
    const RuntimeIdentity target = target_;

    QCoro::Task<> reading = runtime->refresh(host);
    co_await std::move(reading);
    if (!self || !live())
        co_return;

    const std::optional<HostedRuntimeSession> row = hostedRow();
    const auto status = runtime->statuses().find(host.id);
    // A row alone is not enough: the status read for this host entry must also report the computer
    // the target names, otherwise a different computer is answering under that entry.
    if (!row || row->stale || status == runtime->statuses().end() || status->second.hostId != target.hostId) {
        // (No conditional expressions here: g++ 12 mishandles their temporaries inside a coroutine.)
        std::optional<RuntimeSession> record;
        if (row)
            record = *row->session;
        QString why = unavailableSentence;
        if (const auto issue = runtime->issues().find(host.id); issue != runtime->issues().end())
            why = issue->second;
        unavailable(std::move(record), std::move(why));
        // The transcript stays readable while the session is not.
        QCoro::Task<> history = loadHistory(false);
        // loadHistory() leaves the error alone on success, so the sentence set above stays
        // visible.
        co_await std::move(history);
        co_return;
    }

    // The snapshot for this whole pass: the requests are checked against it as they are read, and
    // the row is compared with it at the end.
    const RuntimeSession session = *row->session;
    const auto pending = managedApprovals(session);
    if (!pending) {
        unavailable(session, pending.error().message());
        co_return;
    }
    // Gathered aside, so approvals_ never holds a list that is only partly read.
    std::vector<ManagedApprovalDetails> collected;
    for (const ManagedApproval& approval : *pending) {
        // Expired requests, another turn's and those of a session that no longer answers cost no read.
        if (!approval.isCurrent(session, nowMilliseconds()))
            continue;
        const QString aid = approval.aid;
        auto request = api->managedApproval(target, aid);
        auto read = co_await std::move(request);
        if (!self)
            co_return;
        // One request that cannot be read makes the whole session unavailable, even if earlier
        // ones were read; a store no longer live drops the failure silently.
        if (!read) {
            if (live())
                unavailable(session, read.error().description);
            co_return;
        }
        if (!live())
            co_return;
        const ManagedApprovalDetails& details = *read;
        // The answer must match the session, the turn and the listed summary, or the owner could
        // be shown one request and approve another.
        if (details.identity != target || session.turnId != details.turnId || details.approval != approval) {
            unavailable(session, RuntimeClientError::wrongIdentity().description());
            co_return;
        }
        collected.push_back(details);
    }

    const std::optional<HostedRuntimeSession> after = hostedRow();
    // row was not stale, so the last term means the row has gone stale since. For example, if turn
    // t1 gave way to t2 while approvals were read, the t2 record is published but not fresh, and
    // another pass is asked for.
    if (!after || after->session != session || after->stale != row->stale) {
        // The record moved on while its requests were read: nothing read may be shown against it.
        current_.reset();
        if (after)
            current_ = *after->session;
        fresh_ = false;
        approvals_.clear();
        refreshAgain_ = true;
        emit changed();
        co_return;
    }
    // Record, approvals and error change together before the one signal, so listeners never see
    // new approvals beside an old record.
    current_ = session;
    fresh_ = true;
    approvals_ = std::move(collected);
    setError(std::nullopt);
    emit changed();
    QCoro::Task<> history = loadHistory(false);
    co_await std::move(history);
}

QCoro::Task<> ManagedSessionStore::loadHistory(bool older)
{
    // One flag covers both directions: a refresh that comes while an older page loads skips the
    // newest page this time.
    if (!live() || loadingHistory_)
        co_return;
    if (older && !transcript_.nextCursor)
        co_return;
    // Kept for the merge as well, which is told which page was asked for; no cursor means the
    // newest.
    const std::optional<qint64> cursor = older ? transcript_.nextCursor : std::nullopt;
    loadingHistory_ = true;
    emit changed();

    const QPointer self(this);
    const std::shared_ptr<ManagedRuntimeServing> api = api_;
    const RuntimeIdentity target = target_;
    auto request = api->managedHistory(target, cursor);
    auto page = co_await std::move(request);
    if (!self)
        co_return;
    // Lowered before the live() check, so a store retired during the read is not left loading for
    // good.
    loadingHistory_ = false;
    if (!live()) {
        emit changed();
        co_return;
    }
    // A failed read or merge reports its error but keeps the transcript already shown.
    if (!page) {
        setError(page.error().description);
        emit changed();
        co_return;
    }
    auto merged = transcript_.merged(*page, cursor, target);
    if (!merged) {
        setError(merged.error().description());
        emit changed();
        co_return;
    }
    transcript_ = std::move(merged).value();
    // Stays true from the first merged page on, whatever later reads do.
    historyLoaded_ = true;
    emit changed();
}

void ManagedSessionStore::retire()
{
    // busy_, refreshing_ and loadingHistory_ are left to the coroutines that raised them; the
    // record and transcript stay readable.
    retired_ = true;
    fresh_ = false;
    approvals_.clear();
    emit changed();
}

void ManagedSessionStore::setError(std::optional<QString> error)
{
    // A reason belongs to the sentence it came with, so a different or cleared sentence drops it,
    // while setting the same sentence again keeps it.
    if (error != error_)
        errorReason_.reset();
    error_ = std::move(error);
}

// ---- the owner's writes -------------------------------------------------------------------------
// Each one runtime operation through the runtime store, applying only to the state the owner saw.

QString ManagedSessionStore::outcome(const SavedRuntimeOperation& operation)
{
    if (!operation.receipt) {
        // A blank note says nothing; a code-shaped one is the client's, not a sentence.
        const std::optional<QString>& message = operation.message;
        if (message && !message->trimmed().isEmpty() && !ManagedSessionMessages::isCode(*message))
            return *message;
        return unconfirmed;
    }
    if (operation.receipt->state == RuntimeOperationState::rejected)
        return operation.receipt->reason ? ManagedSessionMessages::text(*operation.receipt->reason, std::nullopt)
                                         : refused;
    return unconfirmed;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::perform(QString action, JSONValue::Object payload, std::optional<QString> turn,
                             std::optional<double> expiry, std::optional<QString> operationID)
{
    if (!live() || busy_ || !turn)
        co_return std::nullopt;
    // Not fresh until the session is read again, so nothing else is sent in between.
    busy_ = true;
    fresh_ = false;
    emit changed();

    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    RuntimeStore::Submission submission;
    submission.host = host_;
    submission.target = target_;
    submission.action = std::move(action);
    submission.expectedTurnID = std::move(turn);
    submission.payload = JSONValue(std::move(payload));
    submission.expiresAt = expiry;
    submission.operationID = std::move(operationID);
    auto submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return std::nullopt;
    if (!live()) {
        busy_ = false;
        emit changed();
        co_return std::nullopt;
    }
    if (!submitted) {
        QCoro::Task<> reread = refresh();
        co_await std::move(reread);
        if (!self)
            co_return std::nullopt;
        // Set after the reread, because a successful pass clears the error.
        if (live())
            setError(submitted.error().description());
        busy_ = false;
        emit changed();
        co_return std::nullopt;
    }

    SavedRuntimeOperation operation = std::move(submitted).value();
    const bool acknowledged = operation.receipt && operation.receipt->acknowledged();
    QCoro::Task<> reread = refresh();
    co_await std::move(reread);
    if (!self)
        co_return std::nullopt;
    // Held through the reread, where fresh_ may already be true again, so no second write starts
    // before this one is settled.
    busy_ = false;
    if (!live()) {
        emit changed();
        co_return std::nullopt;
    }
    if (!acknowledged) {
        setError(outcome(operation));
        errorReason_ = isRejected(operation.receipt) ? operation.receipt->reason : std::nullopt;
    }
    emit changed();
    // Returned even when rejected or unconfirmed, so callers must look at the receipt.
    co_return operation;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::submitSend(QString text, std::vector<QString> attachmentIDs, SessionSendIntent intent,
                                std::optional<QString> operationID)
{
    const std::optional<SessionSendIntent> now = captureSendIntent();
    if (!now || *now != intent) {
        if (live()) {
            setError(changedBeforeSend);
            emit changed();
        }
        co_return std::nullopt;
    }
    if (text.trimmed().isEmpty() && attachmentIDs.empty())
        co_return std::nullopt;

    JSONValue::Object payload{{QStringLiteral("text"), JSONValue(text)}};
    if (!attachmentIDs.empty()) {
        JSONValue::Array ids(attachmentIDs.begin(), attachmentIDs.end());
        payload.emplace(QStringLiteral("attachmentIds"), JSONValue(std::move(ids)));
    }
    QCoro::Task<std::optional<SavedRuntimeOperation>> sending =
        perform(intent.action, std::move(payload), intent.expectedTurnID, std::nullopt, std::move(operationID));
    auto sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::submitReply(ManagedApprovalDetails details, QString decision, std::map<QString, QString> answers)
{
    // A request is answerable only while the record lists it and approvals_ holds the same full
    // details, so a card left open over a refresh that changed or dropped its request is refused.
    const auto stillWaiting = [&] {
        if (busy_ || !supports(QStringLiteral("approval.respond")) || !current_)
            return false;
        const RuntimeSession& record = *current_;
        if (details.identity != target_ || !details.approval.isCurrent(record, nowMilliseconds())
            || record.turnId != details.turnId)
            return false;
        const auto listed = managedApprovals(record);
        return listed && std::ranges::find(*listed, details.approval) != listed->end()
            && std::ranges::find(approvals_, details) != approvals_.end()
            && decisionOffered(decision, details.approval);
    };
    if (!stillWaiting()) {
        if (live()) {
            setError(RuntimeClientError::expired().description());
            emit changed();
        }
        co_return std::nullopt;
    }
    const bool asks = details.approval.tool == askUserQuestion;
    // A denial needs neither the whole request nor answers.
    if (decision != u"deny" && (details.displayTruncated() || (asks && !details.accepts(answers)))) {
        if (live()) {
            setError(reviewBeforeAllowing);
            emit changed();
        }
        co_return std::nullopt;
    }

    JSONValue::Object payload{{QStringLiteral("approvalId"), JSONValue(details.approval.aid)},
                              {QStringLiteral("decision"), JSONValue(decision)}};
    if (decision == u"allow" && asks) {
        JSONValue::Object answered;
        for (const auto& [question, answer] : answers)
            answered.emplace(question, JSONValue(answer));
        payload.emplace(QStringLiteral("answers"), JSONValue(std::move(answered)));
    }
    const QPointer self(this);
    const QString aid = details.approval.aid;
    // The answer expires when the request does.
    QCoro::Task<std::optional<SavedRuntimeOperation>> answering = perform(
        QStringLiteral("approval.respond"), std::move(payload), details.turnId, details.approval.expiresAt, std::nullopt);
    auto result = co_await std::move(answering);
    if (!self)
        co_return std::nullopt;
    if (result && isRejected(result->receipt) && result->receipt->reason
        && ManagedSessionMessages::answersNoLongerWaiting().contains(*result->receipt->reason)) {
        // No longer waiting, whatever the refresh after the write still lists: the card goes now.
        std::erase_if(approvals_, [&](const ManagedApprovalDetails& d) { return d.approval.aid == aid; });
        emit changed();
    }
    co_return result;
}

// Refusals here are silent: no error is set and no signal sent, unlike a changed intent in
// submitSend().
QCoro::Task<std::optional<SavedRuntimeOperation>> ManagedSessionStore::submitInterrupt(std::optional<QString> expectedTurnID)
{
    // The turn the owner confirmed must still be the running one.
    if (busy_ || !canInterrupt() || !expectedTurnID || !current_ || current_->turnId != expectedTurnID)
        co_return std::nullopt;
    QCoro::Task<std::optional<SavedRuntimeOperation>> interrupting =
        perform(QStringLiteral("turn.interrupt"), JSONValue::Object{}, expectedTurnID, std::nullopt, std::nullopt);
    auto result = co_await std::move(interrupting);
    co_return result;
}

} // namespace pelorin
