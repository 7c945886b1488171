/*
 * Checks DecisionAdviceReceipt::isValid against a table of receipts, each judged under one of two
 * question modes. A row starts from a receipt its mode accepts, or one built for the row, then
 * applies a small change and states whether the result is still valid. Most refusals thus trace
 * back to a single altered field. The loop at the end builds, changes and judges the rows one
 * after another, and they share nothing but the constant modes and one long reason text.
 */
#include "client/models/SavedDecisionAdvice.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::advice_receipt_test {

// Builds a receipt in the completed state with a recommendation but no summary or suggested
// answers, the shape accepted for a question with existing choices. The choice id is not checked
// here, so a caller can pass one that the mode lacks.
DecisionAdviceReceipt completed(const char* choiceId)
{
    DecisionAdviceReceipt r;
    r.requestId = "R1";
    r.itemId = "item-1";
    r.revision = "r1";
    r.questionId = "q1";
    r.state = "completed";
    r.recommendation = DecisionRecommendation{QString::fromUtf8(choiceId), "It is the safer choice.", "velka"};
    return r;
}

// Reuses completed() and adds the two parts that suggested-answers mode needs. The recommended id
// must match one of the ids listed here, and those ids count up from suggestion-0 in list order.
DecisionAdviceReceipt suggested()
{
    DecisionAdviceReceipt r = completed("suggestion-1");
    r.summary = QStringLiteral("Two ways to answer.");
    r.suggestedAnswers = std::vector<DecisionSuggestedAnswer>{
        {"suggestion-0", "Use email", "Sign in with email.", "A link by mail."},
        {"suggestion-1", "Use a passkey", "Sign in with a passkey.", "No password."},
    };
    return r;
}

// Both modes live at namespace scope because the table rows keep pointers to them.
const DecisionAdviceMode choicesMode = DecisionAdviceMode::existingChoices({"c1", "c2"});
const DecisionAdviceMode suggestedMode = DecisionAdviceMode::suggestedAnswers();

TEST(DecisionAdviceReceiptTest, Validity)
{
    struct Case {
        const char* name;
        DecisionAdviceReceipt (*base)();
        // Needs std::function, not a plain function pointer, because some rows capture reason999.
        // The base builders capture nothing and so convert to a pointer.
        std::function<void(DecisionAdviceReceipt&)> change;
        const DecisionAdviceMode* mode;
        bool valid;
    };
    auto existing = [] { return completed("c2"); };
    // Separates the two ways of measuring length: 999 one-byte letters plus a three-byte euro
    // sign. Existing-choices mode accepts this reason, while suggested-answers mode refuses it
    // below.
    const QString reason999 = QString(999, QChar(u'r')) + QChar(u'€');  // 1,002 bytes, 1,000 units
    const Case cases[] = {
        {"a chosen choice", existing, [](auto&) {}, &choicesMode, true},
        {"a choice the question lacks", existing, [](auto& r) { r.recommendation->choiceId = "c3"; }, &choicesMode, false},
        {"with a summary", existing, [](auto& r) { r.summary = "s"; }, &choicesMode, false},
        {"with no suggestions", existing, [](auto& r) { r.suggestedAnswers = std::vector<DecisionSuggestedAnswer>{}; },
         &choicesMode, false},
        {"another source", existing, [](auto& r) { r.recommendation->source = "agent"; }, &choicesMode, false},
        {"no recommendation", existing, [](auto& r) { r.recommendation.reset(); }, &choicesMode, false},
        {"reason of 600 two-unit characters", existing,
         [](auto& r) {
             // Each character is a surrogate pair, so the reason holds 1,200 UTF-16 units though
             // only 600 code points. A limit that counted code points would let it through.
             QString s;
             for (int i = 0; i < 600; ++i)
                 s += QString::fromUcs4(U"\U0001F600", 1);
             r.recommendation->reason = s;
         },
         &choicesMode, false},
        {"reason of 1,002 bytes in 1,000 units", existing, [reason999](auto& r) { r.recommendation->reason = reason999; },
         &choicesMode, true},
        {"reason with a trailing space", existing, [](auto& r) { r.recommendation->reason += " "; }, &choicesMode, false},
        {"reason with a tab inside", existing, [](auto& r) { r.recommendation->reason = "a\tb\nc"; }, &choicesMode, true},
        {"reason with a carriage return", existing, [](auto& r) { r.recommendation->reason = "a\rb"; }, &choicesMode,
         false},
        {"two suggestions", suggested, [](auto&) {}, &suggestedMode, true},
        {"suggestions in an existing-choices question", suggested, [](auto&) {}, &choicesMode, false},
        {"a choice answer in a suggested-answers question", existing, [](auto&) {}, &suggestedMode, false},
        {"three suggestions", suggested,
         [](auto& r) { r.suggestedAnswers->push_back({"suggestion-2", "Skip", "Skip sign-in.", "Later."}); },
         &suggestedMode, true},
        {"one suggestion", suggested, [](auto& r) { r.suggestedAnswers->pop_back(); }, &suggestedMode, false},
        {"four suggestions", suggested,
         [](auto& r) {
             // The first push alone gives the valid three-suggestion row above. The ids stay in
             // sequence, so only the count of four can cause the refusal.
             r.suggestedAnswers->push_back({"suggestion-2", "Skip", "Skip sign-in.", "Later."});
             r.suggestedAnswers->push_back({"suggestion-3", "Ask", "Ask me.", "Later."});
         },
         &suggestedMode, false},
        {"swapped ids", suggested,
         [](auto& r) { std::swap((*r.suggestedAnswers)[0].id, (*r.suggestedAnswers)[1].id); }, &suggestedMode, false},
        {"recommends no suggestion", suggested, [](auto& r) { r.recommendation->choiceId = "suggestion-2"; },
         &suggestedMode, false},
        {"no summary", suggested, [](auto& r) { r.summary.reset(); }, &suggestedMode, false},
        {"reason of 1,002 bytes", suggested, [reason999](auto& r) { r.recommendation->reason = reason999; },
         &suggestedMode, false},
        {"label with a trailing space", suggested, [](auto& r) { (*r.suggestedAnswers)[0].label += " "; },
         &suggestedMode, false},
        {"empty description", suggested, [](auto& r) { (*r.suggestedAnswers)[1].description = ""; }, &suggestedMode,
         false},
        {"text of 4,000 bytes", suggested, [](auto& r) { (*r.suggestedAnswers)[0].text = QString(4000, QChar(u't')); },
         &suggestedMode, true},
        {"text of 4,001 bytes", suggested, [](auto& r) { (*r.suggestedAnswers)[0].text = QString(4001, QChar(u't')); },
         &suggestedMode, false},
        {"labels differing in case and spacing", suggested,
         [](auto& r) { (*r.suggestedAnswers)[1].label = "use   EMAIL"; }, &suggestedMode, false},
        {"a full-width label", suggested,
         [](auto& r) { (*r.suggestedAnswers)[1].label = QStringLiteral("Ｕｓｅ ｅｍａｉｌ"); }, &suggestedMode, false},
        {"texts that normalise alike", suggested,
         [](auto& r) { (*r.suggestedAnswers)[1].text = "sign in with\tEMAIL."; }, &suggestedMode, false},
        {"preparing with a reason", [] {
             // Built from scratch because a receipt that is still preparing carries no
             // recommendation, only a reason code. That code sits in the receipt's own reason
             // field, apart from recommendation->reason.
             DecisionAdviceReceipt r = completed("c1");
             r.state = "preparing";
             r.recommendation.reset();
             r.reason = "advice_busy";
             return r;
         },
         [](auto&) {}, &choicesMode, true},
        {"failed with a recommendation", existing, [](auto& r) { r.state = "failed"; }, &choicesMode, false},
        {"stale with a summary", suggested,
         [](auto& r) {
             // Clears the recommendation and the suggestions but leaves the summary from
             // suggested(), so the leftover summary is what makes the row invalid.
             r.state = "stale";
             r.recommendation.reset();
             r.suggestedAnswers.reset();
         },
         &suggestedMode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh receipt per row keeps one row's change from reaching the next. EXPECT_EQ lets
        // the remaining rows run after a failure, and the trace names the row that failed.
        DecisionAdviceReceipt r = c.base();
        c.change(r);
        EXPECT_EQ(r.isValid(*c.mode), c.valid);
    }
}

} // namespace pelorin::advice_receipt_test
