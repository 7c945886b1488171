#pragma once

#include <QEvent>

class QWidget;

namespace pelorin {

// The two colour schemes every colour and component of the design system is drawn in.
enum class ColorScheme { dark, light };

// The scheme a widget is drawn in: the one set on it or on its nearest ancestor, dark when none
// is set (the desk's default look).
ColorScheme colorSchemeOf(const QWidget* widget);

// Sets the scheme of a window's content and tells the widget and every widget inside it, so
// each one redraws in the new scheme at once.
void setColorScheme(QWidget* root, ColorScheme scheme);

// Sent to every widget under a root whose scheme changed.
QEvent::Type colorSchemeChangeEvent();

// True for the events after which a themed widget takes its colours and fonts again: it was
// polished (first shown), moved under another parent, or its scheme changed.
bool isRestyleEvent(const QEvent* event);

} // namespace pelorin
