/*
 * Pins the two steps that turn a failed advice request into a sentence for the user: code() takes
 * an optional code out of a RavlinAPIError, and text() maps an optional code to its wording. Both
 * are checked by table, so a new code needs a row here beside its sentence.
 */
#include "client/networking/DecisionAdviceMessage.h"

#include <gtest/gtest.h>

namespace pelorin::advice_message_test {

TEST(DecisionAdviceMessageTest, EveryCodeHasASentence)
{
    // The fallback wording. It is expected for an absent code, an empty one and an unknown one,
    // and also for "Advice_Busy", because codes are matched with their case.
    const char* general = "A recommendation couldn't be made. You can still review the choices and answer.";
    const std::pair<std::optional<QString>, const char*> cases[] = {
        {std::nullopt, general},
        {QString(), general},
        {"advice_busy", "Another recommendation is in progress. Try again shortly."},
        {"capacity", "Another recommendation is in progress. Try again shortly."},
        {"Advice_Busy", general},
        {"velka_profile_unconfigured",
         "Recommendations aren't set up on this computer yet. You can still choose an answer."},
        {"more_context_needed",
         "More context is needed to recommend an option. Review the original question and choose an answer."},
        {"question_changed", "This question has changed. Refresh to review the current choices."},
        {"gateway_restarted",
         "The computer restarted while preparing this recommendation. Try again after reconnecting."},
        {"x_windows_sandbox_denied",
         "Recommendations are unavailable in this Windows environment. You can still choose an answer."},
        {"secret_question", "Private questions cannot be sent for a recommendation."},
        {"contains_secret", "Private questions cannot be sent for a recommendation."},
        {"truncated", "The full question is needed for a recommendation. Review it on the computer."},
        {"question_truncated", "The full question is needed for a recommendation. Review it on the computer."},
        {"stale", "This recommendation is no longer current. Refresh the question."},
        {"something_new", general},
    };
    for (const auto& [code, sentence] : cases)
        EXPECT_EQ(DecisionAdviceMessage::text(code), QString::fromUtf8(sentence)) << code.value_or("-").toStdString();
}

TEST(DecisionAdviceMessageTest, CodeComesOnlyFromARefusedRequestsJsonBody)
{
    // A code comes out just where the body is a JSON object with a string under "error". The
    // number 7, plain text, an array and the key "code" give nullopt, as does an error built
    // without a body.
    const std::pair<RavlinAPIError, std::optional<QString>> cases[] = {
        {RavlinAPIError::http(409, R"({"error":"advice_busy"})"), QStringLiteral("advice_busy")},
        {RavlinAPIError::http(409, R"({"error":7})"), std::nullopt},
        {RavlinAPIError::http(500, "Internal error"), std::nullopt},
        {RavlinAPIError::http(400, R"(["advice_busy"])"), std::nullopt},
        {RavlinAPIError::http(400, R"({"code":"advice_busy"})"), std::nullopt},
        {RavlinAPIError::demoReadOnly(), std::nullopt},
    };
    for (const auto& [error, code] : cases)
        EXPECT_EQ(DecisionAdviceMessage::code(error), code);
}

} // namespace pelorin::advice_message_test
