/*
 * Keeps the scheme as a dynamic property on a root widget and finds it by walking up the parents,
 * so a child needs no copy and picks up another scheme when it is moved. Setting a scheme stores
 * it, then sends a custom event to the root and after it to the widgets inside; isRestyleEvent
 * recognises that event.
 */
#include "design/ColorScheme.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace pelorin {
namespace {

constexpr const char* schemeProperty = "pelorinColorScheme";

} // namespace

ColorScheme colorSchemeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(schemeProperty);
        if (value.isValid())
            return value.toInt() == static_cast<int>(ColorScheme::light) ? ColorScheme::light : ColorScheme::dark;
    }
    return ColorScheme::dark;
}

void setColorScheme(QWidget* root, ColorScheme scheme)
{
    if (!root)
        return;
    const QVariant before = root->property(schemeProperty);
    // A root without a stored scheme passes this test, so setting dark on it still notifies
    // although colorSchemeOf already answered dark.
    if (before.isValid() && before.toInt() == static_cast<int>(scheme))
        return;
    // Stored before any event goes out: sendEvent runs the handlers at once, and they look the
    // scheme up.
    root->setProperty(schemeProperty, static_cast<int>(scheme));
    QEvent changed(colorSchemeChangeEvent());
    QCoreApplication::sendEvent(root, &changed);
    root->update();
    // A widget may rebuild its children as it restyles; only those still there are told.
    QList<QPointer<QWidget>> inside;
    for (QWidget* child : root->findChildren<QWidget*>())
        inside.append(child);
    for (const QPointer<QWidget>& child : inside) {
        if (!child)
            continue;
        QEvent childChanged(colorSchemeChangeEvent());
        QCoreApplication::sendEvent(child, &childChanged);
        // Widgets that only paint (buttons in the action style) read the scheme as they draw.
        if (child)
            child->update();
    }
}

QEvent::Type colorSchemeChangeEvent()
{
    // Registered on the first call and kept, because each registration hands out another number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool isRestyleEvent(const QEvent* event)
{
    const QEvent::Type type = event->type();
    return type == QEvent::Polish || type == QEvent::ParentChange || type == colorSchemeChangeEvent();
}

} // namespace pelorin
