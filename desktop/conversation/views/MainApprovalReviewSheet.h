/*
 * Declares a dialog that mirrors a MainApprovalReviewState and turns button presses into signals.
 * Its user calls setState for each change, listens to the signals and decides what an answer leads
 * to. The accessors hand out the child widgets, which stay owned by the sheet.
 */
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
class PelorinText;

// The sheet in which the owner reads one approval's whole request before allowing or denying it.
// Shows only its state; Close and Escape close it.
class MainApprovalReviewSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 520;
    // The two heights bound the whole details area, its padding included; longer text scrolls
    // inside it.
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
    // Null unless the current state has both a notice and an acknowledgement, and deleted when the
    // message changes, so the pointer should not be kept across setState.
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
    // False until the first setState, which therefore draws even a state equal to the default.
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

} // namespace pelorin
