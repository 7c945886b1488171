#pragma once

#include "desktop/conversation/views/MainApprovalStripState.h"
#include "desktop/conversation/views/MainApprovalStripView.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pelorin {

class LeadConversationStore;
class MainApprovalReviewSheet;

// The strip over the conversation store, as the control bar places it: the view kept on the
// store (one update per turn), its answers sent as store jobs that outlive it, and the review
// sheet of one approval at a time, presented window-modal from here. Hidden while it has nothing.
class MainApprovalStrip : public QWidget {
    Q_OBJECT
public:
    MainApprovalStrip(LeadConversationStore& store, QWidget* parent = nullptr);
    ~MainApprovalStrip() override;

    MainApprovalStripView* view() const { return view_; }
    // The approval whose review is open; none while no sheet is.
    const std::optional<MainApproval>& reviewing() const { return reviewing_; }
    MainApprovalReviewSheet* reviewSheet() const;
    // Opens the review of this approval, in place of any other.
    void review(const MainApproval& approval);

private:
    void update();

    QPointer<LeadConversationStore> store_;
    MainApprovalStripView* view_;
    std::optional<MainApproval> reviewing_;
    QPointer<MainApprovalReviewSheet> sheet_;
};

// The control bar's factory of its approval strip.
QWidget* makeMainApprovalStrip(LeadConversationStore& store, QWidget* parent);

} // namespace pelorin
