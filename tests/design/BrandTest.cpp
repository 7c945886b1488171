/*
 * Measures the star polygons as numbers and samples the painted mark as pixels. The stars are laid
 * out on a 64 by 64 grid whose centre is (32, 32), and polygonPath stretches that grid over a
 * target rectangle. The pixel tests start from a transparent image, so alpha found afterwards
 * comes from the drawing.
 */
#include "design/PelorinMark.h"

#include <QImage>
#include <QPainter>

#include <gmock/gmock.h>

#include <cmath>

namespace pelorin {
namespace {

TEST(PelorinMarkTest, TheCardinalStarsTipsSitTwoUnitsInsideEachEdge)
{
    struct Row {
        double side;
        double margin;
    };
    // The margin scales with the square: 2 grid units are 2 pixels at side 64 and 1 pixel at side
    // 32, where the bounds run from 1 to 31.
    for (const Row& row : {Row{64, 2}, Row{32, 1}}) {
        const QPainterPath path = PelorinMark::polygonPath(PelorinMark::cardinalStar(), QRectF(0, 0, row.side, row.side));
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), row.margin, 1e-9);
        EXPECT_NEAR(bounds.top(), row.margin, 1e-9);
        EXPECT_NEAR(bounds.right(), row.side - row.margin, 1e-9);
        EXPECT_NEAR(bounds.bottom(), row.side - row.margin, 1e-9);
    }
}

TEST(PelorinMarkTest, TheStarsTipsAndWaistsLieAtTheirDistancesFromTheCentre)
{
    const auto distance = [](const QPointF& p) { return std::hypot(p.x() - 32, p.y() - 32); };
    const auto& cardinal = PelorinMark::cardinalStar();
    const auto& diagonal = PelorinMark::diagonalStar();
    ASSERT_EQ(cardinal.size(), 8u);
    ASSERT_EQ(diagonal.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Points alternate between tip and waist, starting with a tip at index 0. A list that
        // starts at a waist would fail here even though it draws the same shape.
        EXPECT_NEAR(distance(cardinal[i]), i % 2 == 0 ? 30.0 : 8.0, 0.05) << i;
        EXPECT_NEAR(distance(diagonal[i]), i % 2 == 0 ? 20.0 : 4.0, 0.05) << i;
    }
}

TEST(PelorinMarkTest, PolygonsStretchWithANonSquareRectangleAxisByAxis)
{
    // Across, 128 / 64 doubles the grid, so 2 units become 4 pixels; down, 64 / 64 leaves them at
    // 2. The rectangle's origin is added after scaling.
    const QPainterPath path = PelorinMark::polygonPath(PelorinMark::cardinalStar(), QRectF(10, 20, 128, 64));
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.left(), 10 + 4, 1e-9);
    EXPECT_NEAR(bounds.right(), 10 + 128 - 4, 1e-9);
    EXPECT_NEAR(bounds.top(), 20 + 2, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 20 + 64 - 2, 1e-9);
}

TEST(PelorinMarkTest, AnEmptyOrSinglePointPolygonDrawsNothing)
{
    // Neither list encloses an area, so the fill must leave all pixels at zero alpha.
    for (const std::vector<QPointF>& points : {std::vector<QPointF>{}, std::vector<QPointF>{{32, 32}}}) {
        const QPainterPath path = PelorinMark::polygonPath(points, QRectF(0, 0, 64, 64));
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillPath(path, Qt::black);
        painter.end();
        bool any = false;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                any = any || qAlpha(image.pixel(x, y)) != 0;
        EXPECT_FALSE(any) << points.size();
    }
}

TEST(PelorinMarkTest, KeepsASquareCentredInWhateverItIsGiven)
{
    // The side is the shorter edge and the spare length is split evenly: (100 - 40) / 2 = 30.
    EXPECT_EQ(PelorinMark::fittedSquare(QRectF(0, 0, 100, 40)), QRectF(30, 0, 40, 40));
    EXPECT_EQ(PelorinMark::fittedSquare(QRectF(0, 0, 40, 100)), QRectF(0, 30, 40, 40));
}

TEST(PelorinMarkTest, TheDiagonalStarShowsFaintlyAroundTheCardinalStarAndTheDiscsSitOnTop)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PelorinMark::paint(painter, QRectF(0, 0, 256, 256));
    painter.end();
    // Takes grid coordinates; the image is 4 pixels to the unit, so (42, 22) reads pixel (168,
    // 88).
    const auto at = [&image](double gx, double gy) { return image.pixel(qRound(gx * 4), qRound(gy * 4)); };

    // On the diagonal star only (a diagonal arm, clear of the cardinal star): 40 % opaque.
    EXPECT_NEAR(qAlpha(at(42, 22)), 102, 3);
    // On the cardinal star: fully opaque.
    EXPECT_EQ(qAlpha(at(32, 10)), 255);
    // Outside both stars: nothing.
    EXPECT_EQ(qAlpha(at(4, 4)), 0);
    // The discs at the centre, from the inside out.
    const QColor inner(234, 253, 255);
    const QColor middle(92, 198, 239);
    const QColor outer(10, 31, 68);
    const QRgb centre = at(32, 32);
    EXPECT_NEAR(qRed(centre), inner.red(), 2);
    EXPECT_NEAR(qBlue(centre), inner.blue(), 2);
    // Columns 137 and 144 of the image, one in the middle disc and one in the outer.
    const QRgb ring = at(32 + 2.2, 32);
    EXPECT_NEAR(qRed(ring), middle.red(), 2);
    EXPECT_NEAR(qGreen(ring), middle.green(), 2);
    const QRgb rim = at(32 + 4.1, 32);
    EXPECT_NEAR(qRed(rim), outer.red(), 2);
    EXPECT_NEAR(qGreen(rim), outer.green(), 2);
}

} // namespace
} // namespace pelorin
