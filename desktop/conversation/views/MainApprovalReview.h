#pragma once

#include "client/core/async/TaskScope.h"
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

// The sheet in which the owner reads one approval's whole request before allowing or denying it.
// Shows only its state; Close and Escape close it.
class MainApprovalReviewSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 520;
    static constexpr int detailsMinimumHeight = 80;
    static constexpr int detailsMaximumHeight = 420;

    explicit MainApprovalReviewSheet(QWidget* parent = nullptr);
    void setState(const MainApprovalReviewState& state);
    const MainApprovalReviewState& state() const { return state_; }

    PelorinText* title() const { return title_; }
    PelorinText* toolLine() const { return tool_; }
    QWidget* readingRow() const { return reading_; }
    QWidget* detailsArea() const { return detailsArea_; }
    QPlainTextEdit* details() const { return details_; }
    QWidget* unsafeWarning() const { return unsafe_; }
    QWidget* acknowledgementBlock() const { return ackBlock_; }
    DesktopNotice* notice() const { return notice_; }
    QCheckBox* acknowledge() const { return acknowledge_; }
    QPushButton* allowButton() const { return allow_; }
    QPushButton* denyButton() const { return deny_; }
    QPushButton* closeButton() const { return close_; }

signals:
    void allowRequested();
    void denyRequested();
    void acknowledgedChanged(bool acknowledged);

protected:
    bool event(QEvent* event) override;

private:
    MainApprovalReviewState state_;
    bool drawn_ = false;
    PelorinText* title_;
    PelorinText* tool_;
    QWidget* reading_;
    QWidget* detailsArea_;
    QPlainTextEdit* details_;
    QWidget* unsafe_;
    QWidget* ackBlock_;
    QVBoxLayout* ackColumn_;
    DesktopNotice* notice_ = nullptr;
    QCheckBox* acknowledge_;
    QPushButton* allow_;
    QPushButton* deny_;
    QPushButton* close_;
};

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
