#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/conversation/views/MainApprovalReviewSheet.h"
#include "desktop/conversation/views/MainApprovalReviewState.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DesktopNotice;
class LeadConversationStore;
class PelorinText;

// The review of one approval over the store, living as long as its sheet: reads the whole request
// once when the sheet is presented, keeps that read and the acknowledgement, and answers through
// the store after closing the sheet. A read that ends after the sheet closed lands nowhere.
class MainApprovalReview : public QObject {
    Q_OBJECT
public:
    MainApprovalReview(LeadConversationStore& store, MainApproval approval, MainApprovalReviewSheet& sheet);

    const MainApproval& approval() const { return approval_; }
    const std::optional<MainApprovalReviewRead>& read() const { return read_; }
    bool acknowledged() const { return acknowledged_; }
    MainApprovalReviewState state() const { return MainApprovalReviewState::make(approval_, read_, acknowledged_); }

    // Starts the one read of the whole request.
    void start();

private:
    QCoro::Task<> readWhole();
    void show();
    // Closes the sheet first; the answer is the store's job from then on.
    void answer(bool allow);

    QPointer<LeadConversationStore> store_;
    MainApproval approval_;
    QPointer<MainApprovalReviewSheet> sheet_;
    std::optional<MainApprovalReviewRead> read_;
    bool acknowledged_ = false;
    bool started_ = false;
    TaskScope<MainApprovalReview> scope_{this};
};

// Presents the review of the approval as a window-modal sheet over `parent`'s window, without a
// nested event loop, and starts its read. The sheet deletes itself once closed.
MainApprovalReviewSheet* presentMainApprovalReview(LeadConversationStore& store, const MainApproval& approval,
                                                   QWidget* parent);

} // namespace pelorin
