#pragma once

#include "desktop/shell/DesktopStartupScreen.h"

#include <QWidget>

class QPushButton;

namespace pelorin {

class Announcer;
class DeskLinkButton;
class DesktopServices;
class PelorinSpinner;
class PelorinText;
class SupportAddressRow;

// What a desk window shows until the desk has a coordinator: progress while the workspace is
// opened, and when the start-up is blocked, what stopped it and the ways out. Return presses
// "Try again".
class DesktopStartupView : public QWidget {
    Q_OBJECT
public:
    // `services` and `announcer` serve the support row and must outlive the view.
    DesktopStartupView(DesktopServices& services, Announcer& announcer, QWidget* parent = nullptr);

    void setState(const DesktopStartupScreen& screen);
    const DesktopStartupScreen& screen() const { return screen_; }

    QWidget* progressBlock() const { return progress_; }
    QWidget* issueBlock() const { return issue_; }
    PelorinText* issueTitle() const { return issueTitle_; }
    PelorinText* issueMessage() const { return issueMessage_; }
    QPushButton* retryButton() const { return retry_; }
    DeskLinkButton* showInFolderButton() const { return showInFolder_; }
    DeskLinkButton* contactSupportButton() const { return contactSupport_; }
    SupportAddressRow* supportAddressRow() const { return addressRow_; }

    static constexpr int columnWidth = 520;

signals:
    void retryRequested();
    void showFolderRequested();
    void contactSupportRequested();

private:
    DesktopStartupScreen screen_;
    QWidget* progress_;
    PelorinText* progressTitle_;
    PelorinText* progressLine_;
    PelorinSpinner* spinner_;
    QWidget* issue_;
    PelorinText* issueTitle_;
    PelorinText* issueMessage_;
    QPushButton* retry_;
    DeskLinkButton* showInFolder_;
    DeskLinkButton* contactSupport_;
    SupportAddressRow* addressRow_;
};

} // namespace pelorin
