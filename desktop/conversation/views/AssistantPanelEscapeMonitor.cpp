#include "desktop/conversation/views/AssistantPanelEscapeMonitor.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

namespace pelorin {

namespace {

constexpr Qt::KeyboardModifiers heldModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A window-modal dialog on screen over the window, such as a confirmation.
bool hasAttachedDialog(const QWidget* window)
{
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget* top : tops) {
        const auto* dialog = qobject_cast<const QDialog*>(top);
        if (!dialog || dialog == window || !dialog->isVisible() || dialog->windowModality() != Qt::WindowModal)
            continue;
        if (dialog->parentWidget() && dialog->parentWidget()->window() == window)
            return true;
    }
    return false;
}

} // namespace

AssistantPanelEscapeMonitor::AssistantPanelEscapeMonitor(QWidget* view, std::function<void()> close)
    : QObject(view), view_(view), close_(std::move(close))
{
    view->installEventFilter(this);
    if (view->isVisible())
        install();
}

AssistantPanelEscapeMonitor::~AssistantPanelEscapeMonitor()
{
    remove();
}

void AssistantPanelEscapeMonitor::install()
{
    if (installed_ || !qApp)
        return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void AssistantPanelEscapeMonitor::remove()
{
    if (!installed_)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    installed_ = false;
}

bool AssistantPanelEscapeMonitor::closes(const QWidget* view, const QKeyEvent& event, const QObject* receiver)
{
    if (!view || !view->isVisible() || event.key() != Qt::Key_Escape)
        return false;
    const QWidget* window = view->window();
    // Only a key meant for the panel's own window; one delivered to no widget never closes.
    const auto* target = qobject_cast<const QWidget*>(receiver);
    if (!target || target->window() != window)
        return false;
    if (hasAttachedDialog(window))
        return false;
    const QRect panel(view->mapTo(window, QPoint()), view->size());
    if (panel.isEmpty() || (event.modifiers() & heldModifiers))
        return false;
    const QWidget* focus = window->focusWidget();
    if (!focus || focus == window)
        return true;
    // A field beside the panel keeps its Escape; one inside the panel (or around it) gives it up.
    const QRect shown = focus->visibleRegion().boundingRect().translated(focus->mapTo(window, QPoint()));
    return shown.contains(panel) || panel.contains(shown.center());
}

bool AssistantPanelEscapeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        if (event->type() == QEvent::Show)
            install();
        else if (event->type() == QEvent::Hide)
            remove();
        return false;
    }
    if (!installed_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!closes(view_, *key, watched))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so no Escape shortcut of the window takes it before the press arrives.
        event->accept();
        return true;
    }
    // The close may take the panel (and this monitor) down: keep nothing of this afterwards.
    const auto close = close_;
    if (close)
        close();
    return true;
}

} // namespace pelorin
