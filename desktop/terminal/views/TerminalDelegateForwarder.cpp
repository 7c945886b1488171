/*
 * Receives a terminal view's events and sorts them: size, title, directory, data, scroll and range
 * reports go on to the target view, while links, the bell, clipboard requests and application
 * content end here. The reporting view is ignored in favour of the target set with setTarget,
 * which is held weakly. Links and clipboard requests are dealt with even without a target.
 */
#include "desktop/terminal/views/TerminalDelegateForwarder.h"

#include "desktop/terminal/views/TerminalLinkPolicy.h"

#include <QApplication>
#include <QDesktopServices>

namespace pelorin {

// The policy must not be null, since the clipboard methods use it without a test. It is shared, so
// several forwarders can count into one.
TerminalDelegateForwarder::TerminalDelegateForwarder(std::shared_ptr<TerminalClipboardPolicy> clipboard)
    : openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , beep([] { QApplication::beep(); })
    , clipboard_(std::move(clipboard))
{
}

// The reports that drive the pseudo-terminal reach the view's own handling, and nothing once the
// view is gone.
void TerminalDelegateForwarder::sizeChanged(TerminalEmulatorView&, int columns, int rows)
{
    // The target is passed as its own source, in place of the view that reported.
    if (auto* view = target())
        view->sizeChanged(*view, columns, rows);
}

void TerminalDelegateForwarder::titleChanged(TerminalEmulatorView&, const QString& title)
{
    if (auto* view = target())
        view->titleChanged(*view, title);
}

void TerminalDelegateForwarder::currentDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>& directory)
{
    if (auto* view = target())
        view->currentDirectoryChanged(*view, directory);
}

void TerminalDelegateForwarder::send(TerminalEmulatorView&, const QByteArray& data)
{
    if (auto* view = target())
        view->send(*view, data);
}

void TerminalDelegateForwarder::scrolled(TerminalEmulatorView&, double position)
{
    if (auto* view = target())
        view->scrolled(*view, position);
}

void TerminalDelegateForwarder::rangeChanged(TerminalEmulatorView&, int startRow, int endRow)
{
    if (auto* view = target())
        view->rangeChanged(*view, startRow, endRow);
}

void TerminalDelegateForwarder::requestOpenLink(TerminalEmulatorView&, const QString& link,
                                                const QMap<QString, QString>&)
{
    // A link for which the policy gives no URL is dropped silently, and the parameters are not
    // used.
    if (const auto url = TerminalLinkPolicy::safeURL(link))
        openURL(*url);
}

void TerminalDelegateForwarder::bell(TerminalEmulatorView&)
{
    // The target serves only as a sign that the pane still exists.
    if (target())
        beep();
}

// The content is not read; the attempt is only counted.
void TerminalDelegateForwarder::clipboardCopy(TerminalEmulatorView&, const QByteArray&)
{
    clipboard_->denyWrite();
}

std::optional<QByteArray> TerminalDelegateForwarder::clipboardRead(TerminalEmulatorView&)
{
    clipboard_->denyRead();
    // An empty optional, so no clipboard bytes are handed back.
    return std::nullopt;
}

void TerminalDelegateForwarder::applicationContent(TerminalEmulatorView&, const QByteArray&) {}

} // namespace pelorin
