#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Attention.h"
#include "client/models/AttentionDraft.h"
#include "client/models/DecisionRecommendation.h"
#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// The one question the owner has open in the questions sheet: which inbox row is chosen, the
// detail read for it, the unsent draft, the question shown and how the last read or send went.
// Every read and write of a gateway goes through the inbox and the advice store; a ticket taken
// for each read keeps an older read from overwriting a newer choice. changed() follows every
// change of its own and of either store. UI thread only.
class QuestionWorkspace : public DeskQuestionWorkspace {
    Q_OBJECT

public:
    // The stores and the clock must outlive the workspace.
    QuestionWorkspace(DecisionInboxStore& inbox, DecisionAdviceStore& advice, WallClock& clock,
                      QObject* parent = nullptr);

    DecisionInboxStore& inbox() const { return inbox_; }
    DecisionAdviceStore& advice() const { return advice_; }
    WallClock& clock() const { return clock_; }

    // ---- published state; the views write draft, step and the destination ----
    const std::optional<QString>& selectedID() const { return selectedID_; }
    const std::optional<AttentionDetail>& detail() const { return detail_; }
    const AttentionDraft& draft() const { return draft_; }
    void setDraft(AttentionDraft draft);
    int step() const { return step_; }
    void setStep(int step);
    bool loading() const { return loading_; }
    bool sending() const override { return sending_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<ProjectQuestionsDestination>& projectDestination() const { return projectDestination_; }
    void setProjectDestination(std::optional<ProjectQuestionsDestination> destination);

    // ---- operations ----
    QCoro::Task<> select(QString id);
    void selectHandoff(const std::optional<QString>& id, std::optional<ProjectQuestionsDestination> project) override;
    QCoro::Task<> reload();
    QCoro::Task<> requestAdvice();
    QCoro::Task<> submit();
    QCoro::Task<> reconcile();
    void saveDraft();

    // ---- derived, computed afresh on every read ----
    std::optional<HostedAttention> row() const;
    bool current() const;
    std::optional<AttentionQuestion> question() const;
    std::optional<QString> questionHeading() const;
    std::optional<DecisionRecommendation> recommendation() const;
    std::optional<DecisionAdviceReceipt> verifiedAdvice() const;
    bool canSend() const;
    std::vector<HostedAttention> visible(std::vector<HostedAttention> rows) const;
    std::vector<HostedAttention> lapsed() const;

    // The owner's sentences.
    static constexpr auto unverifiedMessage =
        "The current question could not be verified. Your saved draft is preserved. Refresh before answering.";
    static constexpr auto deliveredMessage = "Answer delivered. You can choose the next question when you are ready.";
    static constexpr auto unconfirmedMessage =
        "Delivery is not confirmed. Check this answer\u2019s status before sending anything again.";
    static constexpr auto unsafeMessage =
        "This answer could not be sent safely. Refresh the question and check its saved delivery status.";

private:
    double nowMs() const;

    DecisionInboxStore& inbox_;
    DecisionAdviceStore& advice_;
    WallClock& clock_;

    std::optional<QString> selectedID_;
    std::optional<AttentionDetail> detail_;
    AttentionDraft draft_;
    int step_ = 0;
    bool loading_ = false;
    bool sending_ = false;
    std::optional<QString> message_;
    std::optional<ProjectQuestionsDestination> projectDestination_;
    QUuid epoch_ = QUuid::createUuid();
    TaskScope<QuestionWorkspace> scope_{this};
};

} // namespace pelorin
