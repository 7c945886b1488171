/*
 * Turns the computer's refusal codes into sentences for the owner. text() first asks isCode
 * whether it was given a code at all, and passes anything else through unchanged. Codes then go to
 * one special case that depends on the session's state, next to a fixed table, and finally to a
 * general sentence. answersNoLongerWaiting works on raw codes, so compare against it before
 * translating.
 */
#include "client/models/ManagedSessionMessages.h"

#include <QRegularExpression>

#include <map>

namespace pelorin::ManagedSessionMessages {

using namespace Qt::StringLiterals;

namespace {

// The fallback for a code the table does not know, so the owner never sees a bare code. It says
// the computer refused, so codes whose outcome is unclear need an entry of their own.
const QString refreshAndRetry = u"Your computer refused this. Wait a moment for this window to update, then try again."_s;

// One sentence per code; "managed_controller_unavailable" is worded apart, by the session's state.
const std::map<QString, QString>& sentences()
{
    // Built once, on first use. If a code were listed twice, the map would keep the first entry
    // and ignore the second without an error.
    static const std::map<QString, QString> table = [] {
        const QString changed = u"This session changed since it was loaded. Wait a moment for this window to update, then try again."_s;
        const QString requestChanged =
            u"This request changed, or it needs every question answered. Wait a moment for this window to update, then review it again."_s;
        const QString restarted = u"Your computer's service restarted and lost control of this session. It may "
                                  u"still be running there. Its conversation stays readable here."_s;
        // Kept apart from the "try again" sentences because the action may already have taken
        // effect. Without their entries these codes would get the fallback, which calls the action
        // refused and invites a repeat.
        const QString unconfirmed =
            u"Your computer hasn't confirmed the outcome yet. Choose Check status before trying again."_s;
        return std::map<QString, QString>{
            {u"session_busy"_s, u"Zorevu is still working on a turn. Wait for it to finish, or interrupt it, then "
                                u"end the session."_s},
            {u"stale_turn"_s, changed},
            {u"stale_generation"_s, changed},
            {u"expired"_s, changed},
            {u"turn_in_progress"_s, changed},
            {u"tool_prompt_pending"_s,
             u"Zorevu is waiting on another request first. Answer or deny it, then try again."_s},
            {u"no_active_turn"_s, u"There was no running turn to stop. Wait a moment for this window to update, then try again."_s},
            {u"attachment_unavailable"_s, u"An attached file is no longer available. Attach it again, then send."_s},
            {u"approval_not_current_or_answers_required"_s, requestChanged},
            {u"approval_not_current_for_session"_s, requestChanged},
            {u"approval_session_allow_unavailable"_s,
             u"Allow for this session isn't available for this request. Choose Allow once or Deny."_s},
            {u"worker_ended"_s,
             u"This part of the work finished before your answer arrived, so there was nothing to answer."_s},
            {u"caller_access_revoked"_s,
             u"This phone's access was revoked. Reconnect the computer in Settings."_s},
            {u"managed_controller_not_owned_after_restart"_s, restarted},
            {u"managed_controller_not_owned"_s, restarted},
            {u"session_end_owner_only"_s, u"This session is assigned to coordinate other work, so only your "
                                          u"computer's owner connection can end it."_s},
            {u"native_session_unverified"_s,
             u"Controls appear once your computer confirms it's running this session."_s},
            {u"unknown_session"_s, u"This computer doesn't know about this session any more. Close this window "
                                   u"and open it again from Work."_s},
            {u"provider_unavailable"_s,
             u"Sessions aren't available on this computer right now. Wait a moment and try again."_s},
            {u"dispatch_outcome_unknown"_s, unconfirmed},
            {u"operation_claim_changed"_s, unconfirmed},
            {u"interrupted_before_receipt"_s, unconfirmed},
            {u"response_exceeds_bounds"_s, unconfirmed},
        };
    }();
    return table;
}

} // namespace

// Safe to call with either a code or a finished sentence: "session_busy" is looked up, while
// "Could not connect." comes back as it is.
QString text(const QString& codeOrMessage, const std::optional<QString>& state)
{
    if (!isCode(codeOrMessage))
        return codeOrMessage;
    // Handled before the lookup because its wording depends on the state; the table has no entry
    // for it, so it would otherwise get the fallback.
    if (codeOrMessage == "managed_controller_unavailable"_L1) {
        // An absent state does not equal "unknown", so without a state the session is reported as
        // ended.
        if (state == u"unknown"_s)
            return u"Your computer lost control of this session, and it may still be running there. Its "
                   u"conversation stays readable here."_s;
        return u"This session has ended. Its conversation stays readable here."_s;
    }
    const auto& table = sentences();
    const auto found = table.find(codeOrMessage);
    return found == table.end() ? refreshAndRetry : found->second;
}

// The whole text must match: a lower-case letter, then lower-case letters, digits or _ . : -. A
// space, a capital or an empty text makes it a message. A single lower-case word such as "refused"
// does count as a code, and text() replaces it with the fallback.
bool isCode(const QString& text)
{
    // Anchored to the very end: "$" alone would also take a code followed by a line break.
    static const QRegularExpression code(QRegularExpression::anchoredPattern(u"[a-z][a-z0-9_.:-]*"_s));
    return code.match(text).hasMatch();
}

const std::set<QString>& answersNoLongerWaiting()
{
    // These codes also have sentences in the table. The two lists are separate, so a code renamed
    // in one must be renamed in the other.
    static const std::set<QString> codes{u"approval_not_current_or_answers_required"_s,
                                         u"approval_not_current_for_session"_s, u"worker_ended"_s};
    return codes;
}

} // namespace pelorin::ManagedSessionMessages
