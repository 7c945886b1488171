// The owner's three writes to a managed session, each one runtime operation through the runtime
// store, applying only to the state the owner saw.

#include "client/models/ManagedSessionMessages.h"
#include "client/store/ManagedSessionStore.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

namespace {

const QString changedBeforeSend =
    QStringLiteral("The session changed while preparing your message. Review it before sending again.");
const QString reviewBeforeAllowing = QStringLiteral("Review the full request and answer every question before allowing it.");
const QString unconfirmed =
    QStringLiteral("Your computer hasn't confirmed the outcome yet. Choose Check status before trying again.");
const QString refused = QStringLiteral("Your computer refused this. Wait a moment for this window to update, then try again.");
const QString askUserQuestion = QStringLiteral("AskUserQuestion");

// A missing receipt means the outcome is unknown, which is not a rejection.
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
    // Questions can be allowed one at a time only, because their answers travel with "allow" and
    // no other decision.
    return decision == u"allowAlways" && approval.canAllowForSession == true && approval.tool != askUserQuestion
        && approval.sessionGrant && !approval.sessionGrant->lines().empty();
}

} // namespace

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
    // No rejection has been reported, so the write may still take effect and the owner is not told
    // that it failed.
    return unconfirmed;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::perform(QString action, JSONValue::Object payload, std::optional<QString> turn,
                             std::optional<double> expiry, std::optional<QString> operationID)
{
    // A write without a turn to tie it to is never submitted.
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
    // Only submitReply() passes an expiry, and only submitSend() lets its caller choose the
    // operation id.
    submission.expiresAt = expiry;
    submission.operationID = std::move(operationID);
    auto submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return std::nullopt;
    if (!live()) {
        // Lowered even when the result is dropped, or the store would stay busy for good.
        busy_ = false;
        emit changed();
        co_return std::nullopt;
    }
    if (!submitted) {
        // fresh_ was cleared above, so even a failed submission needs this reread before the gates
        // can open again.
        QCoro::Task<> reread = refresh();
        co_await std::move(reread);
        if (!self)
            co_return std::nullopt;
        // The error waits until the reread is over, since a pass that succeeds would wipe it.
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
    // Until here busy_ keeps further writes out, even though the reread may already have made the
    // record fresh.
    busy_ = false;
    if (!live()) {
        emit changed();
        co_return std::nullopt;
    }
    if (!acknowledged) {
        setError(outcome(operation));
        // Has to follow setError(), which drops the reason whenever the sentence changes. An
        // unconfirmed write clears it, so a code from an earlier rejection cannot linger beside
        // the same sentence.
        errorReason_ = isRejected(operation.receipt) ? operation.receipt->reason : std::nullopt;
    }
    emit changed();
    // A returned operation means that the runtime store took the write, not that the computer
    // accepted it.
    co_return operation;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::submitSend(QString text, std::vector<QString> attachmentIDs, SessionSendIntent intent,
                                std::optional<QString> operationID)
{
    // The intent is captured again and compared whole: one taken on turn t1 no longer matches once
    // t2 has begun, so a message written against t1 is refused with a sentence instead of being
    // submitted.
    const std::optional<SessionSendIntent> now = captureSendIntent();
    if (!now || *now != intent) {
        if (live()) {
            setError(changedBeforeSend);
            emit changed();
        }
        co_return std::nullopt;
    }
    // A blank message is dropped without an error or a signal; otherwise the text goes out
    // untrimmed.
    if (text.trimmed().isEmpty() && attachmentIDs.empty())
        co_return std::nullopt;

    JSONValue::Object payload{{QStringLiteral("text"), JSONValue(text)}};
    if (!attachmentIDs.empty()) {
        JSONValue::Array ids(attachmentIDs.begin(), attachmentIDs.end());
        payload.emplace(QStringLiteral("attachmentIds"), JSONValue(std::move(ids)));
    }
    QCoro::Task<std::optional<SavedRuntimeOperation>> sending =
        perform(intent.action, std::move(payload), intent.expectedTurnID, std::nullopt, std::move(operationID));
    // Nothing of the store is touched after this wait, so no check that it still exists is needed.
    auto sent = co_await std::move(sending);
    co_return sent;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::submitReply(ManagedApprovalDetails details, QString decision, std::map<QString, QString> answers)
{
    // Two lists have to agree with the reply: the present record must still name the request, and
    // approvals_ must still hold exactly the details the owner was shown, so one whose content
    // changed cannot be answered.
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
    // Any failed condition, even a busy store or a decision not offered, is reported with the same
    // expired sentence.
    if (!stillWaiting()) {
        if (live()) {
            setError(RuntimeClientError::expired().description());
            emit changed();
        }
        co_return std::nullopt;
    }
    // For other tools the answers are not examined, and only truncated display text blocks an
    // approval.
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
    // A question never gets this far with "allowAlways", so "allow" is the one decision that
    // carries answers.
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
    // Unlike submitSend(), this goes on to change approvals_, so the store must still exist.
    if (!self)
        co_return std::nullopt;
    // Only a rejection whose reason is in this set removes the card; after other refusals the
    // request stays as the reread left it. The match is by id, since the reread may have replaced
    // the details.
    if (result && isRejected(result->receipt) && result->receipt->reason
        && ManagedSessionMessages::answersNoLongerWaiting().contains(*result->receipt->reason)) {
        // No longer waiting, whatever the refresh after the write still lists: the card goes now.
        std::erase_if(approvals_, [&](const ManagedApprovalDetails& d) { return d.approval.aid == aid; });
        emit changed();
    }
    co_return result;
}

QCoro::Task<std::optional<SavedRuntimeOperation>> ManagedSessionStore::submitInterrupt(std::optional<QString> expectedTurnID)
{
    // The turn the owner confirmed must still be the running one.
    if (busy_ || !canInterrupt() || !expectedTurnID || !current_ || current_->turnId != expectedTurnID)
        co_return std::nullopt;
    // The confirmed turn goes along as the expected one, and the payload stays empty.
    QCoro::Task<std::optional<SavedRuntimeOperation>> interrupting =
        perform(QStringLiteral("turn.interrupt"), JSONValue::Object{}, expectedTurnID, std::nullopt, std::nullopt);
    auto result = co_await std::move(interrupting);
    co_return result;
}

} // namespace pelorin
