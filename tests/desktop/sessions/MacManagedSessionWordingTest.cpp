/*
 * Pins the exact sentences the session store shows for refused, finished and waiting operations.
 * Tables of cases go through three static functions: explanation() words a refusal code,
 * describe() words the outcome of an action and uses the same sentences for a rejection, and
 * pendingDescription() words an operation still waiting. operationOf() builds the saved operations
 * for the last two, and sentences shared between tests stand as constants at the top. A change of
 * wording in the store therefore has to be made here as well.
 */
#include "client/models/ManagedSessionMessages.h"
#include "desktop/sessions/MacManagedSessionStore.h"

#include <gtest/gtest.h>

namespace pelorin::managed_wording_test {

using namespace Qt::StringLiterals;
using Action = MacManagedSessionStore::Action;
using State = RuntimeOperationState;

// Expected for a missing code, an empty one and those the store does not know.
const QString fallback = u"This computer refused the request. Review the latest state, then try again; if it keeps "
                         u"happening, choose Copy Diagnostics in Help and contact support."_s;
// Shared by both stale codes. describe() gives it as it stands for an interrupt and adds a
// sentence about the composer for a send.
const QString movedOn =
    u"Zorevu moved on before this arrived, so it was not applied. Review the latest state, then try again."_s;
// Expected from describe() while the outcome is open: no receipt yet, or one that says accepted or
// uncertain.
const QString unconfirmed = u"This computer has not confirmed the outcome yet. It is never sent again on its own \u2014 "
                            u"check its status before trying again."_s;

// Builds a saved operation as it stands after the computer's reply. Without a state there is no
// receipt, and a reason passed along is dropped; with one, the receipt repeats the request's id,
// target and action. For example, "turn.send" with rejected and "stale_turn" gives a message
// refused because the turn had moved on.
SavedRuntimeOperation operationOf(const char* action, std::optional<State> state,
                                  std::optional<QString> reason = std::nullopt)
{
    SavedRuntimeOperation operation;
    operation.hostID = QUuid::fromString(u"7a1c0d1e-3a7b-4c1d-9e2f-0a1b2c3d4e5f"_s);
    operation.baseURL = u"https://127.0.0.1:8443"_s;
    operation.request.id = u"6F1E2D3C-4B5A-4968-8776-655443322110"_s;
    operation.request.target = {u"h1"_s, u"managed-zorevu"_s, u"n1"_s, u"g1"_s};
    operation.request.action = QString::fromLatin1(action);
    if (state) {
        RuntimeReceipt receipt;
        receipt.id = operation.request.id;
        receipt.target = operation.request.target;
        receipt.action = operation.request.action;
        receipt.state = *state;
        receipt.reason = std::move(reason);
        operation.receipt = receipt;
    }
    return operation;
}

TEST(MacManagedSessionWordingTest, EachRefusalCodeHasTheWindowsSentence)
{
    const QString stillWorking = u"Zorevu is still working on the current turn. Wait for it to finish, then try again."_s;
    const QString noLongerWaiting = u"That request is no longer waiting, or it needed every question answered. Check "
                                    u"Status, then review it again."_s;
    const QString notControlling = u"This computer is no longer controlling this session. Open the session again from "
                                   u"Work, then try again."_s;
    const QString outcomeOpen =
        u"Your computer hasn't confirmed the outcome yet. Choose Check status before trying again."_s;
    struct Case {
        // Optional, so that no code and an empty code are separate cases; both end at the
        // fallback.
        std::optional<QString> code;
        QString sentence;
    };
    // Codes match as a whole and by case. "Stale_turn" misses stale_turn by one capital, and
    // "managed_controller_not_owned_after_restart" merely begins with a known code, so both get
    // the fallback. So does free text from the computer, which is not shown to the user as it
    // came.
    const Case cases[] = {
        {u"stale_turn"_s, movedOn},
        {u"stale_generation"_s, movedOn},
        {u"turn_in_progress"_s, stillWorking},
        {u"tool_prompt_pending"_s, stillWorking},
        {u"no_active_turn"_s, u"There was no running turn to stop. Review the latest state, then try again."_s},
        {u"session_busy"_s, u"Zorevu is working on a turn right now. Wait for it to finish, or interrupt it, then end "
                            u"the session."_s},
        {u"expired"_s, u"This request expired before it reached Zorevu. Try again."_s},
        {u"approval_not_current_or_answers_required"_s, noLongerWaiting},
        {u"approval_not_current_for_session"_s, noLongerWaiting},
        {u"worker_ended"_s, ManagedSessionMessages::text(u"worker_ended"_s, std::nullopt)},
        {u"approval_session_allow_unavailable"_s,
         u"Allow for This Session isn't available for this request. Choose Allow Once or Deny."_s},
        {u"native_session_unverified"_s, notControlling},
        {u"managed_controller_not_owned"_s, notControlling},
        {u"unknown_session"_s, notControlling},
        {u"provider_unavailable"_s, notControlling},
        {u"attachment_unavailable"_s, u"An attached file was unavailable. Attach it again, then send."_s},
        {u"caller_access_revoked"_s, u"This computer is no longer allowed to use this connection. Open Settings \u203A "
                                     u"Computers & connection and choose Verify this connection, then try again."_s},
        {u"session_end_owner_only"_s, u"This session is assigned to coordinate other work, so only this computer's "
                                      u"owner connection can end it."_s},
        {u"dispatch_outcome_unknown"_s, outcomeOpen},
        {u"operation_claim_changed"_s, outcomeOpen},
        {u"interrupted_before_receipt"_s, outcomeOpen},
        {u"response_exceeds_bounds"_s, outcomeOpen},
        {std::nullopt, fallback},
        {u""_s, fallback},
        {u"zorevu_metadata_stale"_s, fallback},
        {u"Stale_turn"_s, fallback},
        {u"managed_controller_not_owned_after_restart"_s, fallback},
        {u"The computer said no."_s, fallback},
    };
    for (const Case& c : cases) {
        const std::string name = c.code.value_or(u"(none)"_s).toStdString();
        // The worker_ended row takes its expected text from ManagedSessionMessages, which shows
        // that the two agree but not what they say. The check after the loop spells that sentence
        // out.
        EXPECT_EQ(MacManagedSessionStore::explanation(c.code, std::nullopt), c.sentence) << name;
        // Only a lost controller reads the state.
        EXPECT_EQ(MacManagedSessionStore::explanation(c.code, u"unknown"_s), c.sentence) << name;
    }
    EXPECT_EQ(MacManagedSessionStore::explanation(u"worker_ended"_s, u"unknown"_s),
              u"This part of the work finished before your answer arrived, so there was nothing to answer."_s);
}

// managed_controller_unavailable is the code left out of the table above, because its sentence
// depends on the session's state.
TEST(MacManagedSessionWordingTest, ALostControllerIsWordedByTheSessionsState)
{
    const QString lost = u"This computer lost control of this session, and it may still be running there. Its "
                         u"conversation stays readable here. Check Status before starting another session."_s;
    const QString ended =
        u"This session has ended. Its conversation stays readable here, and you can start a new one from Work."_s;
    struct Case {
        std::optional<QString> state;
        QString sentence;
    };
    // Only the exact text "unknown" means control was lost while the session may still run.
    // "UNKNOWN", another state or no state at all is worded as an ended session.
    const Case cases[] = {{u"unknown"_s, lost}, {u"idle"_s, ended}, {u"UNKNOWN"_s, ended}, {std::nullopt, ended}};
    for (const Case& c : cases)
        EXPECT_EQ(MacManagedSessionStore::explanation(u"managed_controller_unavailable"_s, c.state), c.sentence)
            << c.state.value_or(u"(none)"_s).toStdString();
}

TEST(MacManagedSessionWordingTest, EachActionIsDescribedByItsOutcome)
{
    struct Case {
        const char* name;
        // Empty when the action was refused before anything was saved, which is not the same as a
        // saved operation without a receipt. The first says nothing was sent; the second says the
        // outcome is unconfirmed.
        std::optional<SavedRuntimeOperation> operation;
        // Picks the sentence when there is no operation to go by: a send mentions the text in the
        // composer, the other three actions share one sentence.
        Action action;
        QString sentence;
    };
    // Applied and completed are worded as done, accepted and uncertain as unconfirmed. A rejection
    // takes the sentence for its reason, or the fallback without one. A rejected send also says
    // the message is still in the composer: stale_turn gives movedOn plus that sentence for a
    // send, and movedOn alone for an interrupt.
    const Case cases[] = {
        {"send refused before saving", std::nullopt, Action::send,
         u"Your message was not sent. Its text is still in the composer."_s},
        {"answer refused before saving", std::nullopt, Action::answer,
         u"Nothing was sent. Review the latest state and try again."_s},
        {"interrupt refused before saving", std::nullopt, Action::interrupt,
         u"Nothing was sent. Review the latest state and try again."_s},
        {"end refused before saving", std::nullopt, Action::end,
         u"Nothing was sent. Review the latest state and try again."_s},
        {"send without a receipt", operationOf("turn.send", std::nullopt), Action::send, unconfirmed},
        {"send accepted", operationOf("turn.send", State::accepted), Action::send, unconfirmed},
        {"answer accepted", operationOf("approval.respond", State::accepted), Action::answer, unconfirmed},
        {"interrupt uncertain", operationOf("turn.interrupt", State::uncertain), Action::interrupt, unconfirmed},
        {"end accepted", operationOf("session.end", State::accepted), Action::end, unconfirmed},
        {"send applied", operationOf("turn.send", State::applied), Action::send,
         u"Message sent. Zorevu is working on it."_s},
        {"answer completed", operationOf("approval.respond", State::completed), Action::answer,
         u"Your answer reached Zorevu."_s},
        {"interrupt applied", operationOf("turn.interrupt", State::applied), Action::interrupt,
         u"Zorevu was asked to stop the current turn."_s},
        {"end completed", operationOf("session.end", State::completed), Action::end,
         u"The session ended. Its conversation stays readable here, and you can start a new session."_s},
        {"send rejected stale", operationOf("turn.send", State::rejected, u"stale_turn"_s), Action::send,
         movedOn + u" Your message is still in the composer."_s},
        {"send rejected without a reason", operationOf("turn.send", State::rejected), Action::send,
         fallback + u" Your message is still in the composer."_s},
        {"answer rejected without a reason", operationOf("approval.respond", State::rejected), Action::answer, fallback},
        {"interrupt rejected stale", operationOf("turn.interrupt", State::rejected, u"stale_turn"_s), Action::interrupt,
         movedOn},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacManagedSessionStore::describe(c.operation, c.action, std::nullopt), c.sentence) << c.name;

    // Shows that describe() hands the session's state on to explanation(). If it were dropped, the
    // result would be the sentence for an ended session.
    const auto lost = operationOf("session.end", State::rejected, u"managed_controller_unavailable"_s);
    EXPECT_EQ(MacManagedSessionStore::describe(lost, Action::end, u"unknown"_s),
              MacManagedSessionStore::explanation(u"managed_controller_unavailable"_s, u"unknown"_s));
}

// A sentence is put together from a subject chosen by the action and an ending chosen by the
// state.
TEST(MacManagedSessionWordingTest, AWaitingOperationIsWordedByItsActionAndState)
{
    const QString notConfirmed = u" has not been confirmed by this computer. It is never sent again on its own."_s;
    const QString stillApplying = u" was accepted and is still being applied."_s;
    struct Case {
        SavedRuntimeOperation operation;
        QString sentence;
    };
    // Only accepted gives the "still being applied" ending. No receipt, uncertain and even applied
    // give "not confirmed", so session.end with applied reads "Your request to end the session has
    // not been confirmed by this computer."
    const Case cases[] = {
        {operationOf("turn.send", std::nullopt), u"Your message"_s + notConfirmed},
        {operationOf("turn.send", State::accepted), u"Your message"_s + stillApplying},
        {operationOf("approval.respond", State::uncertain), u"Your answer"_s + notConfirmed},
        {operationOf("approval.respond", State::accepted), u"Your answer"_s + stillApplying},
        {operationOf("turn.interrupt", std::nullopt), u"Your interrupt request"_s + notConfirmed},
        {operationOf("session.end", State::applied), u"Your request to end the session"_s + notConfirmed},
        {operationOf("session.start", std::nullopt), u"Start Zorevu session"_s + notConfirmed},
        {operationOf("session.start", State::accepted), u"Start Zorevu session"_s + stillApplying},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacManagedSessionStore::pendingDescription(c.operation), c.sentence)
            << c.operation.request.action.toStdString();
}

} // namespace pelorin::managed_wording_test
