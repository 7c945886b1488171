#pragma once

#include "client/models/Attention.h"
#include "client/models/AttentionDraft.h"
#include "client/models/DecisionRecommendation.h"
#include "client/models/SavedDecisionAdvice.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/store/DecisionInboxStore.h"
#include "desktop/questions/views/QuestionOptionState.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

class QuestionWorkspace;

// What the detail pane reads of the workspace and its two stores, as plain values.
struct QuestionDetailFacts {
    std::optional<QString> selectedID;
    std::optional<HostedAttention> row;
    std::optional<AttentionDetail> detail;
    std::optional<AttentionQuestion> question;
    std::optional<QString> questionHeading;
    bool current = false;
    bool loading = false;
    bool sending = false;
    bool canSend = false;
    std::optional<QString> message;
    AttentionDraft draft;
    int step = 0;
    std::optional<DecisionRecommendation> recommendation;
    std::optional<DecisionAdviceReceipt> verifiedAdvice;
    std::optional<SavedRuntimeOperation> operation;  // the row's saved answer
    std::vector<SavedDecisionAdvice> adviceRequests;
    bool adviceBusy = false;                // some recommendation request is in flight
    bool adviceJournalFailed = false;       // the advice journal cannot be written

    static QuestionDetailFacts of(const QuestionWorkspace& workspace);
};

// The whole detail pane as it must look now: one of its four phases and, for each part, whether
// it shows and with what. The heading's expanded flag is the pane's own and not part of this.
struct QuestionDetailState {
    using time_point = std::chrono::system_clock::time_point;

    enum class Phase {
        gone,          // the chosen row is no longer in the inbox
        verifying,     // no question to show while a read runs
        couldNotOpen,  // no question to show and no read running
        open,
    };

    struct Delivery {
        bool unresolved = false;
        QString title;
        QString symbol;
        QString explanation;
        bool operator==(const Delivery&) const = default;
    };

    struct Heading {
        QString text;
        bool toggles = false;  // long enough to offer "Show all"
        bool operator==(const Heading&) const = default;
    };

    struct Steps {
        QString text;  // "Question 2 of 3"
        bool previousEnabled = false;
        bool nextEnabled = false;
        bool operator==(const Steps&) const = default;
    };

    struct Recommendation {
        QString title;
        QString reason;
        bool operator==(const Recommendation&) const = default;
    };

    struct AdviceRequest {
        bool enabled = false;
        std::optional<QString> message;  // of the latest saved request for this question
        bool operator==(const AdviceRequest&) const = default;
    };

    struct FreeText {
        QString title;
        bool secret = false;
        QString label;  // the editor's accessible name
        QString text;
        bool writable = false;
        bool operator==(const FreeText&) const = default;
    };

    struct ActionBar {
        std::optional<QString> validation;
        QString sendTitle;
        bool sendEnabled = false;
        bool refreshEnabled = false;
        bool operator==(const ActionBar&) const = default;
    };

    Phase phase = Phase::gone;
    std::optional<QString> selectedID;
    int step = 0;
    int questionCount = 0;  // of the detail read, 0 without one

    QString origin;
    bool staleNotice = false;
    std::optional<QString> status;
    std::optional<Delivery> delivery;

    std::optional<QString> requestHeadline;  // a request of two or more questions
    std::optional<Heading> heading;          // could not open and open
    std::optional<QString> reason;
    std::optional<Steps> steps;
    std::optional<Recommendation> recommendation;
    std::vector<QuestionOptionState> options;
    std::vector<QuestionOptionState> suggestions;
    std::optional<AdviceRequest> advice;
    std::optional<FreeText> freeText;
    std::optional<QString> expiry;
    bool truncated = false;
    std::optional<QString> plainRequest;
    std::optional<QString> original;
    std::optional<ActionBar> actionBar;

    bool operator==(const QuestionDetailState&) const = default;

    static QuestionDetailState make(const QuestionDetailFacts& facts, double nowMs);

    // The four moments at which what the pane shows may change by itself: the row's expiry, the
    // end of its live proof, the detail's expiry and its reply window's end.
    static std::vector<std::optional<time_point>> deadlines(const std::optional<HostedAttention>& row,
                                                            const std::optional<AttentionDetail>& detail);
    // A gateway time as a date; none when absent, not finite, or beyond what a date can hold.
    static std::optional<time_point> dateOf(std::optional<double> epochMs);
    // A heading longer than 120 characters, or of four lines or more, can be cut.
    static bool headingToggles(const QString& text);
};

namespace QuestionDetailText {

inline constexpr auto goneTitle = "The queue has changed";
inline constexpr auto goneMessage = "This exact question is no longer reported. Choose its current version from the "
                                    "queue; your saved answer has not been resent.";
inline constexpr auto staleNotice = "This question may have changed. Refresh to see the latest.";
inline constexpr auto unconfirmedTitle = "Delivery not confirmed";
inline constexpr auto unconfirmedExplanation =
    "Your original answer is saved. Check its status before trying again; Pelorin Desk will not send a "
    "replacement automatically.";
inline constexpr auto confirmedExplanation = "This is the computer's confirmation of your original answer.";
inline constexpr auto checkDelivery = "Check delivery status";
inline constexpr auto verifying = "Verifying the current question\u2026";
inline constexpr auto couldNotOpenTitle = "Couldn\u2019t open this question";
inline constexpr auto couldNotOpenMessage = "Pelorin Desk couldn\u2019t load the details. Any draft you wrote is kept.";
inline constexpr auto tryAgain = "Try again";
inline constexpr auto previous = "Previous";
inline constexpr auto next = "Next";
inline constexpr auto recommended = "Recommended";
inline constexpr auto agentRecommendation = "Agent recommendation";
inline constexpr auto getRecommendation = "Get a recommendation";
inline constexpr auto anotherAnswerTitle = "Or write another answer";
inline constexpr auto yourAnswer = "Your answer";
inline constexpr auto anotherAnswer = "Another answer";
inline constexpr auto privateAnswer = "Private answer";
inline constexpr auto answerHint = "Return starts a new line. Ctrl+Return sends.";
inline constexpr auto lapsedNotice = "No answer in time. Zorevu was told no because this wasn't answered in time.";
inline constexpr auto expiredNotice = "This request has expired or does not currently support an answer here. "
                                      "Refresh or review it in its original session.";
inline constexpr auto truncatedNotice = "This request is shortened. Review the complete request on its original computer.";
inline constexpr auto originalRequest = "Original request";
inline constexpr auto send = "Send answer";
inline constexpr auto sending = "Sending answer\u2026";
inline constexpr auto refresh = "Refresh";
inline constexpr auto draftOnly =
    "Choosing an option only updates your draft. Send answer submits the complete request.";
inline constexpr auto showAll = "Show all";
inline constexpr auto showLess = "Show less";

} // namespace QuestionDetailText

} // namespace pelorin
