/*
 * Draws a layered emblem at any size: shapes are kept as grid points or fractions of the side and
 * become pixels only when painted. paintEvent fits a square into the widget and hands it to paint,
 * which lays down the diagonal star, the cardinal star and the discs in that order.
 */
#include "design/PelorinMark.h"

#include "design/DesignAccessibility.h"

#include <QLinearGradient>
#include <QPainter>

namespace pelorin {

PelorinMark::PelorinMark(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleTreatment(this, AccessibleTreatment::hidden);
}

QPainterPath PelorinMark::polygonPath(const std::vector<QPointF>& points, const QRectF& rect)
{
    QPainterPath path;
    // On a rectangle 128 wide starting at 10, grid x 32 lands at 10 + 128 * 32 / 64 = 74.
    const auto place = [&rect](const QPointF& p) {
        return QPointF(rect.left() + rect.width() * p.x() / grid, rect.top() + rect.height() * p.y() / grid);
    };
    if (!points.empty()) {
        path.moveTo(place(points.front()));
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(place(points[i]));
    }
    path.closeSubpath();
    return path;
}

const std::vector<QPointF>& PelorinMark::diagonalStar()
{
    // Tips and notches alternate around the centre (32, 32): tips lie about 20 units out, notches
    // 4.
    static const std::vector<QPointF> points{{46.14, 17.86}, {36, 32}, {46.14, 46.14}, {32, 36},
                                             {17.86, 46.14}, {28, 32}, {17.86, 17.86}, {32, 28}};
    return points;
}

const std::vector<QPointF>& PelorinMark::cardinalStar()
{
    static const std::vector<QPointF> points{{32, 2},  {37.66, 26.34}, {62, 32}, {37.66, 37.66},
                                             {32, 62}, {26.34, 37.66}, {2, 32},  {26.34, 26.34}};
    return points;
}

QGradientStops PelorinMark::gradientStops()
{
    return {{0.0, QColor(63, 208, 238)}, {0.52, QColor(47, 127, 230)}, {1.0, QColor(27, 63, 143)}};
}

std::vector<PelorinMark::Disc> PelorinMark::discs()
{
    // Largest first, as each is painted over the one before; 0.14375 of a side of 64 is 9.2.
    return {{0.14375, QColor(10, 31, 68)}, {0.10625, QColor(92, 198, 239)}, {0.04375, QColor(234, 253, 255)}};
}

QRectF PelorinMark::fittedSquare(const QRectF& rect)
{
    // A 100 by 40 rectangle at the origin gives a side of 40 placed at (30, 0).
    const double side = qMin(rect.width(), rect.height());
    return {rect.center().x() - side / 2, rect.center().y() - side / 2, side, side};
}

void PelorinMark::paint(QPainter& painter, const QRectF& square)
{
    // The painter may be a caller's, so restore puts its pen, brush, opacity and hints back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // One gradient in the square's coordinates serves both stars, so their colours line up; in a
    // 32 square it runs from (4, 3) to (29, 30).
    QLinearGradient gradient(square.left() + square.width() * gradientStart().x(),
                             square.top() + square.height() * gradientStart().y(),
                             square.left() + square.width() * gradientEnd().x(),
                             square.top() + square.height() * gradientEnd().y());
    gradient.setStops(gradientStops());

    QPainterPath diagonal = polygonPath(diagonalStar(), square);
    diagonal.setFillRule(Qt::WindingFill);
    painter.setOpacity(diagonalStarOpacity);
    painter.fillPath(diagonal, gradient);

    QPainterPath cardinal = polygonPath(cardinalStar(), square);
    cardinal.setFillRule(Qt::WindingFill);
    // Opacity stays on the painter, so it is set back before the full-strength shapes.
    painter.setOpacity(1.0);
    painter.fillPath(cardinal, gradient);

    for (const Disc& disc : discs()) {
        const double d = square.width() * disc.diameter;
        painter.setBrush(disc.color);
        painter.drawEllipse(QRectF(square.center().x() - d / 2, square.center().y() - d / 2, d, d));
    }
    painter.restore();
}

void PelorinMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, fittedSquare(QRectF(rect())));
}

} // namespace pelorin
