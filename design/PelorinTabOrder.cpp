#include "design/PelorinTabOrder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace pelorin {

namespace {

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// A control Tab stops at. One whose focus proxy lies outside it is reached through that proxy; a
// part that passes the keyboard on to a control inside it (a composer to its editor) is no stop of
// its own: its controls are, in reading order like the rest (a delivery's row drawn above the
// editor comes before it, though made after it).
bool tabStop(const QWidget* widget)
{
    return takesTab(widget) && !widget->focusProxy();
}

// The shown children of one part in reading order: top to bottom by rows, a row left to right.
// A child joins the row when it starts above the middle of the row's first child, so controls
// centred on one line (a label, its field, a button) read as one row.
std::vector<QWidget*> shownChildrenInOrder(const QWidget* part)
{
    std::vector<QWidget*> children;
    for (QObject* object : part->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden())
            children.push_back(child);
    }
    std::ranges::stable_sort(children, {}, [](const QWidget* w) { return w->geometry().top(); });
    for (auto row = children.begin(); row != children.end();) {
        const int middle = (*row)->geometry().center().y();
        auto end = std::find_if(row + 1, children.end(), [&](const QWidget* w) { return w->geometry().top() >= middle; });
        std::stable_sort(row, end, [](const QWidget* a, const QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        row = end;
    }
    return children;
}

void collect(const QWidget* part, std::vector<QWidget*>& into)
{
    for (QWidget* child : shownChildrenInOrder(part)) {
        if (tabStop(child))
            into.push_back(child);
        collect(child, into);
    }
}

bool movesFocus(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
}

} // namespace

void PelorinTabOrder::install()
{
    qApp->installEventFilter(new PelorinTabOrder(qApp));
}

std::vector<QWidget*> PelorinTabOrder::readingOrder(QWidget* window)
{
    std::vector<QWidget*> stops;
    if (window)
        collect(window, stops);
    return stops;
}

void PelorinTabOrder::arrange(QWidget* window)
{
    std::vector<QWidget*> stops = readingOrder(window);
    // The chain is a loop, and what Tab does not stop at (a composer passing the keyboard on to its
    // editor among them) gathers between the last stop laid and the first. Laid from the control
    // that holds the keyboard, that run lies just behind it: Tab from the last control comes round
    // to the first, not to the composer's editor again, and Shift+Tab passes over such a part.
    if (const auto holder = std::find(stops.begin(), stops.end(), window ? window->focusWidget() : nullptr);
        holder != stops.end())
        std::rotate(stops.begin(), holder, stops.end());
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool PelorinTabOrder::eventFilter(QObject* watched, QEvent* event)
{
    // Once, at the control that holds the keyboard, before the key moves it.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget() &&
        movesFocus(*static_cast<QKeyEvent*>(event)))
        arrange(static_cast<QWidget*>(watched)->window());
    return QObject::eventFilter(watched, event);
}

} // namespace pelorin
