#include "design/PelorinSwitch.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"

#include <QPainter>

namespace pelorin {

namespace {

// How much of the secondary text colour fills an off capsule, so it stands out of the card in
// both schemes while reading as off beside the accent.
constexpr double offFillOpacity = 0.45;
constexpr double disabledOpacity = 0.45;
constexpr double knobInset = 2.0;

} // namespace

PelorinSwitch::PelorinSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // Checkable before anything asks about it: that is what assistive technologies are told.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PelorinSwitch::PelorinSwitch(const QString& accessibleName, QWidget* parent) : PelorinSwitch(parent)
{
    setAccessibleName(accessibleName);
}

QSize PelorinSwitch::sizeHint() const
{
    return {trackWidth + 2 * ringRoom, trackHeight + 2 * ringRoom};
}

QSize PelorinSwitch::minimumSizeHint() const
{
    return sizeHint();
}

bool PelorinSwitch::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

bool PelorinSwitch::event(QEvent* event)
{
    if (isRestyleEvent(event))
        update();
    return QAbstractButton::event(event);
}

void PelorinSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(trackWidth, trackHeight);
    const QRectF track(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
    const double round = track.height() / 2.0;
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const bool on = isChecked();
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? PelorinColors::of(this, PelorinColorRole::accent)
                        : withOpacity(PelorinColors::of(this, PelorinColorRole::textSecondary), offFillOpacity));
    painter.drawRoundedRect(track, round, round);
    const double knob = track.height() - 2 * knobInset;
    const bool trailing = on != (layoutDirection() == Qt::RightToLeft);
    const double x = trailing ? track.right() - knobInset - knob : track.left() + knobInset;
    painter.setBrush(PelorinColors::of(this, PelorinColorRole::onAccent));
    painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));
    if (isDown()) {
        // Pressed: the knob dims a little until the button is let go.
        painter.setBrush(withOpacity(PelorinColors::of(this, PelorinColorRole::textSecondary), 0.25));
        painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));
    }
}

} // namespace pelorin
