#include "desktop/sessions/MacManagedSessionStore.h"

#include "client/models/ManagedSessionMessages.h"

#include <map>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString windowRefusal = u"This computer refused the request. Review the latest state, then try again; if it "
                               u"keeps happening, choose Copy Diagnostics in Help and contact support."_s;

// The window's own sentence per code; "managed_controller_unavailable" and "worker_ended" are
// worded apart.
const std::map<QString, QString>& windowSentences()
{
    static const std::map<QString, QString> table = [] {
        const QString movedOn = u"Zorevu moved on before this arrived, so it was not applied. Review the latest "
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
            {u"stale_turn"_s, movedOn},
            {u"stale_generation"_s, movedOn},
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
    return !receipt || receipt->state == RuntimeOperationState::accepted ||
           receipt->state == RuntimeOperationState::uncertain;
}

} // namespace

QString MacManagedSessionStore::explanation(const std::optional<QString>& code, const std::optional<QString>& state)
{
    if (!code)
        return windowRefusal;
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
    if (!operation) {
        return action == Action::send ? u"Your message was not sent. Its text is still in the composer."_s
                                      : u"Nothing was sent. Review the latest state and try again."_s;
    }
    const auto& receipt = operation->receipt;
    if (openOutcome(receipt))
        return u"This computer has not confirmed the outcome yet. It is never sent again on its own \u2014 check "
               u"its status before trying again."_s;
    if (receipt->state == RuntimeOperationState::rejected) {
        QString sentence = explanation(receipt->reason, state);
        if (action == Action::send)
            sentence += u" Your message is still in the composer."_s;
        return sentence;
    }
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
    const auto found = subjects.find(operation.request.action);
    const QString subject = found == subjects.end() ? operation.request.displayTitle() : found->second;
    if (operation.receipt && operation.receipt->state == RuntimeOperationState::accepted)
        return subject + u" was accepted and is still being applied."_s;
    return subject + u" has not been confirmed by this computer. It is never sent again on its own."_s;
}

} // namespace pelorin
