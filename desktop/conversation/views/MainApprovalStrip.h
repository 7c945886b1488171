#pragma once

#include "desktop/conversation/views/MainApprovalStripState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pelorin {

class LeadConversationStore;
class MainApprovalReviewSheet;

// What the main conversation waits for the owner to approve, with the answers it offers: one row
// per main approval, the Velka pending-approval notice and one row per Velka approval. Shows only
// what it is given and asks through its signals.
class MainApprovalStripView : public QWidget {
    Q_OBJECT
public:
    explicit MainApprovalStripView(QWidget* parent = nullptr);
    void setState(const MainApprovalStripState& state);
    const MainApprovalStripState& state() const { return state_; }

signals:
    void mainAnswered(const pelorin::MainApproval& approval, bool allow);
    void reviewRequested(const pelorin::MainApproval& approval);
    void refreshRequested();
    void velkaAnswered(const pelorin::VelkaHistoryPage::Approval& approval, const QString& decision);

protected:
    bool event(QEvent* event) override;

private:
    QWidget* mainRow(const MainApprovalRowState& row);
    QWidget* velkaNoticeRow();
    QWidget* velkaRow(const VelkaApprovalRowState& row);

    MainApprovalStripState state_;
    bool drawn_ = false;
    QVBoxLayout* column_;
};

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
