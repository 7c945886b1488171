#include "design/PelorinSpinner.h"

#include "design/PelorinColors.h"

#include <QPainter>
#include <QTimerEvent>

namespace pelorin {
namespace {

constexpr int spokes = 12;
// Only the look moves on this timer; nothing the desk decides depends on it.
constexpr int frameMs = 80;

} // namespace

PelorinSpinner::PelorinSpinner(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
}

void PelorinSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = size_ / 2.0;
    const QColor color = PelorinColors::of(this, PelorinColorRole::textSecondary);
    QPen pen(color, qMax(1.5, size_ / 12.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the head of the turn is the most opaque; the rest fade behind it.
        const int age = (step_ - i + spokes) % spokes;
        pen.setColor(withOpacity(color, 1.0 - 0.75 * age / (spokes - 1)));
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void PelorinSpinner::showEvent(QShowEvent* event)
{
    if (!timer_)
        timer_ = startTimer(frameMs);
    QWidget::showEvent(event);
}

void PelorinSpinner::hideEvent(QHideEvent* event)
{
    if (timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    QWidget::hideEvent(event);
}

void PelorinSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_) {
        QWidget::timerEvent(event);
        return;
    }
    step_ = (step_ + 1) % spokes;
    update();
}

} // namespace pelorin
