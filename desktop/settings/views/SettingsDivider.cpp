/*
 * Fixes the thin dimension once and leaves the other to the layout; the colour is looked up on
 * each paint, so none is kept.
 */
#include "desktop/settings/views/SettingsDivider.h"

#include "design/PelorinColors.h"

#include <QPainter>

namespace pelorin {

SettingsDivider::SettingsDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
}

} // namespace pelorin
