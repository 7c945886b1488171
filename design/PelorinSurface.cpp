/*
 * On each restyle event, rewrites only the Window role of the widget's own palette, so Qt's
 * automatic background fill paints the surface colour.
 */
#include "design/PelorinSurface.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"

#include <QEvent>
#include <QPalette>

namespace pelorin {

bool PelorinSurface::event(QEvent* event)
{
    if (isRestyleEvent(event)) {
        QPalette p = palette();
        p.setColor(QPalette::Window, PelorinColors::of(this, PelorinColorRole::surface));
        setPalette(p);
        setAutoFillBackground(true);
    }
    return QWidget::event(event);
}

} // namespace pelorin
