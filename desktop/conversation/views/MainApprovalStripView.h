#pragma once

#include "desktop/conversation/views/MainApprovalStripState.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pelorin {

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

} // namespace pelorin
