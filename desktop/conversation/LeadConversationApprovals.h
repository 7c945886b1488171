#pragma once

#include "client/models/LeadTarget.h"
#include "client/models/VelkaHistoryPage.h"
#include "client/networking/LeadHistoryServing.h"
#include "desktop/conversation/MainApproval.h"
#include "desktop/conversation/VelkaHistoryWindow.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {

class MainApprovalInputServing;
class RuntimeStore;

// What the approvals read of the conversation they answer in, and what they tell it.
class LeadConversationApprovalSite {
public:
    virtual ~LeadConversationApprovalSite() = default;
    virtual LeadTargetResolution approvalResolution() const = 0;
    // Another one at each rebinding: an answer's outcome is said only in the conversation it was given in.
    virtual const QUuid& approvalEpoch() const = 0;
    // The Velka main session's history as read, and whether any was read yet.
    virtual const VelkaHistoryWindow& approvalHistory() const = 0;
    virtual bool approvalHistoryRead() const = 0;
    // Shows the outcome as the notice line and speaks it.
    virtual void announceDecision(const QString& text) = 0;
    // Reads the conversation again, so it shows the answered prompt.
    virtual QCoro::Task<> readAfterDecision() = 0;
};

// The owner's answers to what the bound main session waits for: the tool approvals of an Ondrel
// session (with the full review of a request) and the prompts of a Velka one, each answered once
// as one saved runtime operation.
class LeadConversationApprovals final : public QObject {
public:
    using Clock = std::function<QDateTime()>;
    using MakeHistoryAPI = std::function<std::shared_ptr<LeadHistoryServing>(const Host&)>;
    using MakeApprovalInputReader = std::function<std::shared_ptr<MainApprovalInputServing>(const Host&)>;

    // All must outlive this. Does no input or output.
    LeadConversationApprovals(LeadConversationApprovalSite& site, RuntimeStore& runtime, Clock now,
                              MakeHistoryAPI makeHistoryAPI);

    // Where the whole input of an approval is read; when it gives none, the history client serves
    // if it can.
    void setInputReader(MakeApprovalInputReader make) { inputReader_ = std::move(make); }

    // ---- Main approvals --------------------------------------------------------------------
    // The approvals the bound main session waits for, read afresh each time.
    std::vector<MainApproval> mainApprovals() const;
    // The whole request for the review; every failure is unavailable.
    QCoro::Task<MainApprovalReviewRead> reviewInput(MainApproval approval);
    // Answers once; the outcome is announced. `reviewed` is true only for an Allow chosen inside
    // the full review of this approval.
    QCoro::Task<> respondToMainApproval(MainApproval approval, bool allow, bool reviewed);

    // ---- Velka approvals -------------------------------------------------------------------
    // The prompts of the Velka main session that both its history and its runtime record still
    // report, read afresh each time.
    std::vector<VelkaHistoryPage::Approval> velkaApprovals() const;
    bool velkaHistoryTruncated() const;
    // Answers once with one of the decisions the prompt offers; a refusal is silent.
    QCoro::Task<> respondToVelkaApproval(VelkaHistoryPage::Approval approval, QString decision);

private:
    std::shared_ptr<MainApprovalInputServing> readerFor(const Host& host) const;
    double clockMs() const;  // the conversation's clock, in milliseconds since 1970

    LeadConversationApprovalSite& site_;
    RuntimeStore& runtime_;
    Clock now_;
    MakeHistoryAPI makeHistoryAPI_;
    MakeApprovalInputReader inputReader_;
};

} // namespace pelorin
