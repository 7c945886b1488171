#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QFontDatabase>

namespace pelorin {

class TerminalEmulatorScreen {};

TerminalEmulatorView::TerminalEmulatorView(QWidget* parent)
    : TerminalEmulatorView(QFontDatabase::systemFont(QFontDatabase::FixedFont), TerminalEmulatorOptions{}, parent)
{
}

TerminalEmulatorView::TerminalEmulatorView(const QFont& font, const TerminalEmulatorOptions& options, QWidget* parent)
    : QAbstractScrollArea(parent), options_(options), font_(font)
{
}

TerminalEmulatorView::~TerminalEmulatorView() = default;

void TerminalEmulatorView::setTerminalDelegate(std::weak_ptr<TerminalEventDelegate> delegate) { terminalDelegate_ = std::move(delegate); hasTerminalDelegate_ = true; }
void TerminalEmulatorView::setProcessDelegate(std::weak_ptr<TerminalProcessDelegate> delegate) { processDelegate_ = std::move(delegate); }
void TerminalEmulatorView::setTerminalFont(const QFont& font) { font_ = font; }
void TerminalEmulatorView::setColors(const TerminalEmulatorColors& colors) { colors_ = colors; }
bool TerminalEmulatorView::startProcess(const QString&, const QStringList&, const QStringList&, const std::optional<QString>&) { return false; }
void TerminalEmulatorView::terminateProcess() {}
int TerminalEmulatorView::columns() const { return options_.initialColumns; }
int TerminalEmulatorView::rows() const { return options_.initialRows; }
void TerminalEmulatorView::feed(const QByteArray&) {}
void TerminalEmulatorView::sizeChanged(TerminalEmulatorView&, int, int) {}
void TerminalEmulatorView::titleChanged(TerminalEmulatorView&, const QString&) {}
void TerminalEmulatorView::currentDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>&) {}
void TerminalEmulatorView::send(TerminalEmulatorView&, const QByteArray&) {}
void TerminalEmulatorView::scrolled(TerminalEmulatorView&, double) {}
void TerminalEmulatorView::rangeChanged(TerminalEmulatorView&, int, int) {}
void TerminalEmulatorView::requestOpenLink(TerminalEmulatorView&, const QString&, const QMap<QString, QString>&) {}
void TerminalEmulatorView::bell(TerminalEmulatorView&) {}
void TerminalEmulatorView::clipboardCopy(TerminalEmulatorView&, const QByteArray&) {}
std::optional<QByteArray> TerminalEmulatorView::clipboardRead(TerminalEmulatorView&) { return std::nullopt; }
void TerminalEmulatorView::applicationContent(TerminalEmulatorView&, const QByteArray&) {}
void TerminalEmulatorView::performFindPanelAction(int) {}
void TerminalEmulatorView::performTextFinderAction(int) {}
QString TerminalEmulatorView::selectedText() const { return {}; }
bool TerminalEmulatorView::hasSelection() const { return false; }
void TerminalEmulatorView::selectAll() {}
void TerminalEmulatorView::clearSelection() {}
void TerminalEmulatorView::copySelection() {}
void TerminalEmulatorView::pasteClipboard() {}
QString TerminalEmulatorView::rowText(int) const { return {}; }
int TerminalEmulatorView::cellWidth(int, int) const { return 1; }
int TerminalEmulatorView::scrollbackCount() const { return 0; }
QString TerminalEmulatorView::scrollbackText(int) const { return {}; }
int TerminalEmulatorView::scrollOffset() const { return 0; }
void TerminalEmulatorView::scrollToBottom() {}
bool TerminalEmulatorView::event(QEvent* e) { return QAbstractScrollArea::event(e); }
void TerminalEmulatorView::paintEvent(QPaintEvent*) {}
void TerminalEmulatorView::resizeEvent(QResizeEvent* e) { QAbstractScrollArea::resizeEvent(e); }
void TerminalEmulatorView::keyPressEvent(QKeyEvent* e) { QAbstractScrollArea::keyPressEvent(e); }
void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent*) {}
void TerminalEmulatorView::mousePressEvent(QMouseEvent*) {}
void TerminalEmulatorView::mouseMoveEvent(QMouseEvent*) {}
void TerminalEmulatorView::mouseReleaseEvent(QMouseEvent*) {}
void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent*) {}
void TerminalEmulatorView::wheelEvent(QWheelEvent*) {}
void TerminalEmulatorView::focusInEvent(QFocusEvent* e) { QAbstractScrollArea::focusInEvent(e); }
void TerminalEmulatorView::focusOutEvent(QFocusEvent* e) { QAbstractScrollArea::focusOutEvent(e); }
void TerminalEmulatorView::scrollContentsBy(int, int) {}

} // namespace pelorin
