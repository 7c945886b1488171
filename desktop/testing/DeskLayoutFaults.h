#pragma once

#include <QStringList>

class QWidget;

namespace pelorin {

// Test tooling: what is wrong with how a shown widget is laid out, as the owner would see it, in
// short sentences; none when nothing is. A widget that reaches past the parent that shows it is cut
// there (content scrolled in a view may reach past it downwards, never sideways); a horizontal
// scroll bar that shows, or content wider than the view it scrolls in, scrolls sideways; a text
// that its label cannot show whole at the size it got is cut, unless the label shortens it itself
// with an ellipsis. Widgets that draw nothing of their own (a focus ring's frame) are passed over.
class DeskLayoutFaults {
public:
    DeskLayoutFaults() = delete;

    static QStringList of(const QWidget* widget);
};

} // namespace pelorin
