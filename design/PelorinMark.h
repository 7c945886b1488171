#pragma once

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <vector>

namespace pelorin {

// The compass-rose emblem, drawn in code on a 64-unit grid: a faint diagonal star under a
// cardinal star, both in the brand gradient, and three discs at the centre. Always square,
// fitted and centred in its space; decoration only, never read by assistive technologies.
class PelorinMark : public QWidget {
    Q_OBJECT
public:
    static constexpr double grid = 64;

    explicit PelorinMark(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    // A closed polygon of grid points stretched to the rectangle, each axis on its own.
    static QPainterPath polygonPath(const std::vector<QPointF>& points, const QRectF& rect);

    static const std::vector<QPointF>& diagonalStar();
    static const std::vector<QPointF>& cardinalStar();

    // The brand gradient, from (8, 6) to (58, 60) on the grid.
    static QGradientStops gradientStops();
    static QPointF gradientStart() { return {0.125, 0.09375}; }
    static QPointF gradientEnd() { return {0.90625, 0.9375}; }

    struct Disc {
        double diameter;  // a fraction of the mark's side
        QColor color;
    };
    // Outer, middle and inner, in drawing order.
    static std::vector<Disc> discs();

    static constexpr double diagonalStarOpacity = 0.4;

    // Draws the mark in the square; used by the widget and by anything that draws it elsewhere.
    static void paint(QPainter& painter, const QRectF& square);
    // The largest square centred in the rectangle.
    static QRectF fittedSquare(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelorin
