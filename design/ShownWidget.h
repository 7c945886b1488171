#pragma once

#include <QWidget>

namespace pelorin {

// Shows or hides `widget` only when that changes it. Showing lays a widget out at once, even
// inside a parent not yet on screen, and a child never hidden is shown with its parent anyway: so
// a view built before it is shown lays each part out once, when it comes on screen.
inline void setShown(QWidget* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace pelorin
