#pragma once

#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QPointer>

#include <functional>

#include <memory>

namespace pelorin {

// What the desk does with a program's clipboard requests: refuses them, and counts them.
class TerminalClipboardPolicy {
public:
    int deniedReadCount() const { return deniedReadCount_; }
    int deniedWriteCount() const { return deniedWriteCount_; }

    void denyRead() { ++deniedReadCount_; }
    void denyWrite() { ++deniedWriteCount_; }

private:
    int deniedReadCount_ = 0;
    int deniedWriteCount_ = 0;
};

// A pane's terminal-event delegate: what drives the pseudo-terminal goes back to the view's own
// handling; links, the bell and the clipboard are the desk's.
class TerminalDelegateForwarder final : public TerminalEventDelegate {
public:
    explicit TerminalDelegateForwarder(std::shared_ptr<TerminalClipboardPolicy> clipboard);

    TerminalEmulatorView* target() const { return target_.data(); }
    void setTarget(TerminalEmulatorView* view) { target_ = view; }
    const std::shared_ptr<TerminalClipboardPolicy>& clipboard() const { return clipboard_; }

    void sizeChanged(TerminalEmulatorView& source, int columns, int rows) override;
    void titleChanged(TerminalEmulatorView& source, const QString& title) override;
    void currentDirectoryChanged(TerminalEmulatorView& source, const std::optional<QString>& directory) override;
    void send(TerminalEmulatorView& source, const QByteArray& data) override;
    void scrolled(TerminalEmulatorView& source, double position) override;
    void rangeChanged(TerminalEmulatorView& source, int startRow, int endRow) override;
    void requestOpenLink(TerminalEmulatorView& source, const QString& link,
                         const QMap<QString, QString>& parameters) override;
    void bell(TerminalEmulatorView& source) override;
    void clipboardCopy(TerminalEmulatorView& source, const QByteArray& content) override;
    std::optional<QByteArray> clipboardRead(TerminalEmulatorView& source) override;
    void applicationContent(TerminalEmulatorView& source, const QByteArray& payload) override;

    // How an accepted link is opened; the system's handler unless a test replaces it.
    std::function<void(const QUrl&)> openURL;
    // How the bell sounds; the system's alert unless a test replaces it.
    std::function<void()> beep;

private:
    QPointer<TerminalEmulatorView> target_;
    std::shared_ptr<TerminalClipboardPolicy> clipboard_;
};

} // namespace pelorin
