/*
 * Pins the sentences that ManagedSessionMessages gives for the reasons a managed session's request
 * can be refused. A reason goes through isCode, which judges its shape, and through text, which
 * turns it and an optional session state into what is displayed. A known code gets its own
 * sentence, a code-shaped reason without one gets a general sentence, and anything else comes back
 * unchanged. One code is worded by the session's state as well. The tests share only constant
 * strings, so they can run in any order.
 */
#include "client/models/ManagedSessionMessages.h"

#include <gtest/gtest.h>

namespace pelorin::managed_messages_test {

using namespace Qt::StringLiterals;

// Expected for a reason that has the shape of a code but no sentence of its own, such as
// "x9.y:z-w".
const QString refreshAndRetry = u"Your computer refused this. Wait a moment for this window to update, then try again."_s;
// Four codes share this sentence, and the lost-controller test compares with it too, so it stands
// outside the tests.
const QString changedSinceLoaded = u"This session changed since it was loaded. Wait a moment for this window to update, then try again."_s;

TEST(ManagedSessionMessagesTest, EachCodeHasItsSentence)
{
    struct Case {
        const char* code;
        QString sentence;
    };
    const QString requestChanged =
        u"This request changed, or it needs every question answered. Wait a moment for this window to update, then review it again."_s;
    const QString restarted = u"Your computer's service restarted and lost control of this session. It may still be "
                              u"running there. Its conversation stays readable here."_s;
    const QString unconfirmed = u"Your computer hasn't confirmed the outcome yet. Choose Check status before trying again."_s;
    // managed_controller_unavailable is absent because its sentence depends on the session's
    // state, while every row here must read the same with or without one.
    const Case cases[] = {
        {"session_busy",
         u"Zorevu is still working on a turn. Wait for it to finish, or interrupt it, then end the session."_s},
        {"stale_turn", changedSinceLoaded},
        {"stale_generation", changedSinceLoaded},
        {"expired", changedSinceLoaded},
        {"turn_in_progress", changedSinceLoaded},
        {"tool_prompt_pending", u"Zorevu is waiting on another request first. Answer or deny it, then try again."_s},
        {"no_active_turn", u"There was no running turn to stop. Wait a moment for this window to update, then try again."_s},
        {"attachment_unavailable", u"An attached file is no longer available. Attach it again, then send."_s},
        {"approval_not_current_or_answers_required", requestChanged},
        {"approval_not_current_for_session", requestChanged},
        {"approval_session_allow_unavailable",
         u"Allow for this session isn't available for this request. Choose Allow once or Deny."_s},
        {"worker_ended", u"This part of the work finished before your answer arrived, so there was nothing to answer."_s},
        {"caller_access_revoked", u"This phone's access was revoked. Reconnect the computer in Settings."_s},
        {"managed_controller_not_owned_after_restart", restarted},
        {"managed_controller_not_owned", restarted},
        {"session_end_owner_only", u"This session is assigned to coordinate other work, so only your computer's owner "
                                   u"connection can end it."_s},
        {"native_session_unverified", u"Controls appear once your computer confirms it's running this session."_s},
        {"unknown_session", u"This computer doesn't know about this session any more. Close this window and open it "
                            u"again from Work."_s},
        {"provider_unavailable", u"Sessions aren't available on this computer right now. Wait a moment and try again."_s},
        {"dispatch_outcome_unknown", unconfirmed},
        {"operation_claim_changed", unconfirmed},
        {"interrupted_before_receipt", unconfirmed},
        {"response_exceeds_bounds", unconfirmed},
        // Shaped like a code, but without a sentence of its own.
        {"zorevu_sign_in_required", refreshAndRetry},
        {"a", refreshAndRetry},
        {"x9.y:z-w", refreshAndRetry},
    };
    for (const Case& c : cases) {
        const QString code = QString::fromLatin1(c.code);
        EXPECT_TRUE(ManagedSessionMessages::isCode(code)) << c.code;
        EXPECT_EQ(ManagedSessionMessages::text(code, std::nullopt), c.sentence) << c.code;
        // A state must not alter these sentences, so each code is tried again with "running".
        EXPECT_EQ(ManagedSessionMessages::text(code, u"running"_s), c.sentence) << c.code;
    }
}

TEST(ManagedSessionMessagesTest, AReasonThatIsNoCodeIsShownAsItCame)
{
    // Each entry breaks the shape of a code: empty, a sentence, a capital, a space, a leading
    // digit, a leading underscore, a trailing line break, a letter outside ASCII. The line break
    // matters because a regular expression ending in $ would still match "stale_turn\n". Digits
    // and punctuation are fine after the first letter, as "x9.y:z-w" shows above.
    const QString reasons[] = {
        u""_s,
        u"The computer is shutting down."_s,
        u"Stale_turn"_s,
        u"stale turn"_s,
        u"9stale"_s,
        u"_stale"_s,
        u"stale_turn\n"_s,
        u"stalé"_s,
    };
    for (const QString& reason : reasons) {
        EXPECT_FALSE(ManagedSessionMessages::isCode(reason)) << reason.toStdString();
        // The reason must come back character for character: an empty one stays empty and the
        // trailing line break is kept.
        EXPECT_EQ(ManagedSessionMessages::text(reason, std::nullopt), reason) << reason.toStdString();
    }
}

TEST(ManagedSessionMessagesTest, ALostControllerIsWordedByTheSessionsState)
{
    const QString lost = u"Your computer lost control of this session, and it may still be running there. Its "
                         u"conversation stays readable here."_s;
    const QString ended = u"This session has ended. Its conversation stays readable here."_s;
    struct Case {
        std::optional<QString> state;
        QString sentence;
    };
    // Only the exact state "unknown" leaves open that the session still runs. The capitalised
    // "Unknown", another state or no state at all gives the ended sentence.
    const Case cases[] = {
        {u"unknown"_s, lost},
        {u"Unknown"_s, ended},
        {u"idle"_s, ended},
        {std::nullopt, ended},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagedSessionMessages::text(u"managed_controller_unavailable"_s, c.state), c.sentence)
            << c.state.value_or(u"(none)"_s).toStdString();
    // The state "unknown" changes the wording for the lost controller only; another code keeps its
    // usual sentence.
    EXPECT_EQ(ManagedSessionMessages::text(u"stale_turn"_s, u"unknown"_s), changedSinceLoaded);
}

TEST(ManagedSessionMessagesTest, AnswersNoLongerWaitAfterTheseRefusals)
{
    // Compares the whole set, so adding or dropping a code fails here, while the order of the
    // entries does not matter.
    EXPECT_EQ(ManagedSessionMessages::answersNoLongerWaiting(),
              (std::set<QString>{u"approval_not_current_or_answers_required"_s, u"approval_not_current_for_session"_s,
                                 u"worker_ended"_s}));
}

} // namespace pelorin::managed_messages_test
