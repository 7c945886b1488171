/*
 * Checks that a terminal row put together from stored pictures of cells has the same pixels as one
 * whose glyphs are all drawn afresh. PaintFixture renders one view into images of several formats
 * and scales, and takes its reference from a format for which the view copies nothing. Since equal
 * pixels would also come from a view that had given up copying, TerminalEmulatorViewProbe reads
 * the picture store to show that it is still in use. The last test works on the store directly and
 * checks when it refuses a device and when it starts again.
 */
#include "desktop/terminal/emulator/TerminalEmulatorScreen.h"
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace pelorin {

// Stands outside the anonymous namespace because a class inside one cannot be named from another
// file. The reference it returns is into the view's own screen_, so it must not outlive the view.
class TerminalEmulatorViewProbe {
public:
    static const TerminalCellPictures& pictures(const TerminalEmulatorView& view) { return view.screen_->pictures; }
};

namespace {

// On an image of 32-bit pixels the view composes rows from pictures of cells it drew before; on
// any other image it draws every glyph. Both must give the same pixels.
struct PaintFixture {
    PaintFixture()
        : view(TerminalRendererConfiguration::paneFont(), TerminalRendererConfiguration::terminalOptions())
    {
        // Room for 100 by 16 cells with 5 and 7 pixels over, so the view's size is not a whole
        // number of cells.
        view.resize(100 * view.cellSize().width() + 5, 16 * view.cellSize().height() + 7);
        view.show();
        QCoreApplication::processEvents();
    }

    // The view drawn into an image of `format` at `scale` image pixels to a view's pixel that was
    // `ground` before, as 32-bit pixels.
    QImage drawn(QImage::Format format, const QRegion& region = {}, QColor ground = Qt::green, int scale = 1)
    {
        // A viewport of 800 by 300 at scale 2 needs an image of 1600 by 600. The pixel ratio set
        // next makes the painter enlarge to match; without it the view would fill just a quarter
        // of the image.
        QImage image(view.viewport()->size() * scale, format);
        image.setDevicePixelRatio(scale);
        // Whatever the view leaves unpainted keeps this colour, so a gap shows up in the
        // comparison.
        image.fill(ground);
        view.viewport()->render(&image, QPoint(), region);
        // Brought to one format, since images are compared whole and the callers draw in different
        // ones.
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // Every glyph blended by the painter: the view copies nothing on a non-premultiplied image.
    QImage reference(int scale = 1) { return drawn(QImage::Format_ARGB32, {}, Qt::green, scale); }

    TerminalEmulatorView view;
};

// Nine lines, fewer than the fixture's sixteen rows, so none scrolls away. The last one repeats
// the same ten letters in green, in bold green and plain, which would show a picture kept for one
// style being used for another.
const QByteArray mixedScreen = "plain !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ AWXx%_gjpqy\r\n"
                               "\x1b[1mbold \x1b[3mbold italic AWXx%_\x1b[0m \x1b[3mitalic AWX%x_gj\x1b[0m after\r\n"
                               "\x1b[4munderlined gjpq\x1b[0m \x1b[9mstruck\x1b[0m \x1b[7mreversed\x1b[0m \x1b[1;4;7mall\x1b[0m\r\n"
                               "\x1b[38;5;208mindexed\x1b[48;5;22m on 22\x1b[0m \x1b[38;2;10;200;250mtrue\x1b[48;2;60;0;60m on\x1b[0m\r\n"
                               "wide \xe4\xb8\xad\xe6\x96\x87 accents \xc3\xa9\xc3\xbc box \xe2\x94\x80\xe2\x94\x82 arrow \xe2\x86\x92\r\n"
                               "\x1b[41m red \x1b[42m green \x1b[44m blue \x1b[47m white \x1b[0m\r\n"
                               "\x1b[3;31mitalic red\x1b[0;32m green\x1b[1;3;34m bold italic W\x1b[0mW\r\n"
                               "the same row again: abcdefghij abcdefghij abcdefghij\r\n"
                               "\x1b[32mabcdefghij \x1b[1mabcdefghij\x1b[0m abcdefghij";

TEST(TerminalEmulatorPaint, RowsFromPicturesMatchEveryGlyphDrawnAfterEachChange)
{
    PaintFixture f;
    // The steps build on each other and must keep their order: each change meets pictures taken
    // before it, and scrolling back needs the lines that the step before pushed off the screen.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"text in every style", [&] { f.view.feed(mixedScreen); }},
        {"the caret in another cell", [&] { f.view.feed("\x1b[5;7H"); }},
        {"a selection across rows", [&] { f.view.selectAll(); }},
        {"the selection gone", [&] { f.view.clearSelection(); }},
        {"new colours",
         [&] {
             TerminalEmulatorColors colors;
             colors.background = QColor(250, 250, 240);
             colors.foreground = QColor(30, 30, 30);
             f.view.setColors(colors);
         }},
        {"lines scrolled into the scroll-back",
         [&] {
             for (int line = 0; line < 30; ++line)
                 f.view.feed("\r\n\x1b[3" + QByteArray::number(line % 8) + "mline " + QByteArray::number(line)
                             + " \x1b[1mAWX\x1b[3m_%x\x1b[0m");
         }},
        {"the view scrolled back",
         [&] { f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->value() - 10); }},
        {"a larger font",
         [&] {
             // Another font size changes the cell's size, so pictures taken at the old one no
             // longer fit.
             QFont font = f.view.terminalFont();
             font.setPointSizeF(font.pointSizeF() + 3);
             f.view.setTerminalFont(font);
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        for (const auto& [format, scale] : {std::pair(QImage::Format_RGB32, 1), std::pair(QImage::Format_ARGB32_Premultiplied, 1),
                                            std::pair(QImage::Format_RGB32, 2), std::pair(QImage::Format_RGB32, 3)}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " at " << scale << "x");
            // Made again for each scale, because both the image's size and the glyphs' shapes
            // depend on it.
            const QImage reference = f.reference(scale);
            // Drawn twice on purpose: the first pass meets cells with no picture yet, the second
            // finds the pictures the first one left.
            EXPECT_EQ(f.drawn(format, {}, Qt::green, scale), reference) << "while the pictures are taken";
            EXPECT_EQ(f.drawn(format, {}, Qt::green, scale), reference) << "from the pictures";
            // The pictures stay in use: no cell the device showed differed from the view's own.
            EXPECT_FALSE(TerminalEmulatorViewProbe::pictures(f.view).refused());
            // Guards against a pass that proves nothing because hardly a cell was kept.
            EXPECT_GT(TerminalEmulatorViewProbe::pictures(f.view).count(), 10u);
        }
    }
}

TEST(TerminalEmulatorPaint, APartialRepaintTakesNoPictureOfACellItDidNotDrawWhole)
{
    PaintFixture f;
    f.view.feed(mixedScreen);
    // With cells of 8 by 16 pixels the region below runs from x 27 to 187 and from y 8 to 88,
    // which cuts through cells on all four sides.
    const QSize cell = f.view.cellSize();
    // Through the middle of cells on every side, where a cell is drawn only in part.
    const QRegion region(QRect(3 * cell.width() + 3, cell.height() / 2, 20 * cell.width(), 5 * cell.height()));

    // Magenta differs from the green used elsewhere: had a half-drawn cell been kept, its magenta
    // part would turn up in the full repaints below.
    EXPECT_EQ(f.drawn(QImage::Format_RGB32, region, Qt::magenta), f.drawn(QImage::Format_ARGB32, region, Qt::magenta));
    EXPECT_FALSE(TerminalEmulatorViewProbe::pictures(f.view).refused());
    const QImage reference = f.reference();
    EXPECT_EQ(f.drawn(QImage::Format_RGB32), reference);
    EXPECT_EQ(f.drawn(QImage::Format_RGB32), reference);
    EXPECT_FALSE(TerminalEmulatorViewProbe::pictures(f.view).refused());
}

// A device that blended a glyph otherwise (say, with coloured fringes) is never copied from again;
// one with other pixels starts afresh.
TEST(TerminalCellPictures, ADeviceThatDrewACellOtherwiseIsNotCopiedFromAgain)
{
    // The device is four cells wide and two high; the cell at pixel (4, 6) is the second one in
    // the second row.
    const QSize cell(4, 6);
    TerminalCellPictures pictures;
    pictures.prepare(cell, 1, QImage::Format_RGB32);
    QImage device(16, 12, QImage::Format_RGB32);
    device.fill(qRgb(1, 2, 3));
    QImage own(cell, QImage::Format_RGB32);
    TerminalCellPictures::drawGround(own, true, false, qRgb(200, 0, 0), qRgb(1, 2, 3));
    // These four pixels repeat on the device the line that drawGround put into `own` for its first
    // flag. Row 10 of the device is row 4 of the cell, as the cell begins at row 6.
    device.setPixel(5, 10, qRgb(200, 0, 0));
    device.setPixel(6, 10, qRgb(200, 0, 0));
    device.setPixel(7, 10, qRgb(200, 0, 0));
    device.setPixel(4, 10, qRgb(200, 0, 0));

    // A reference, because keep() writes the picture's number into the slot; the first picture
    // gets 0.
    auto& style = pictures.slotsOf(0, true, false, qRgb(200, 0, 0), qRgb(1, 2, 3));
    ASSERT_TRUE(pictures.keep(style['a'], device, QRect(QPoint(4, 6), cell), own));
    EXPECT_EQ(style['a'], 0);
    EXPECT_EQ(std::memcmp(pictures.picture(style['a']), own.constBits(), std::size_t(own.sizeInBytes())), 0);

    // One wrong pixel inside the cell at (0, 0) is enough for a refusal.
    device.setPixel(1, 1, qRgb(9, 9, 9));
    auto& other = pictures.slotsOf(1, false, false, qRgb(200, 0, 0), qRgb(1, 2, 3));
    TerminalCellPictures::drawGround(own, false, false, qRgb(200, 0, 0), qRgb(1, 2, 3));
    EXPECT_FALSE(pictures.keep(other['b'], device, QRect(QPoint(0, 0), cell), own));
    EXPECT_TRUE(pictures.refused());
    // The refusal also drops the picture that had been kept without trouble.
    EXPECT_EQ(pictures.count(), 0u);

    // Preparing again for the same size, scale and format must not lift the refusal; only the
    // other format below does.
    pictures.prepare(cell, 1, QImage::Format_RGB32);
    EXPECT_TRUE(pictures.refused());
    pictures.prepare(cell, 1, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(pictures.refused());
}

} // namespace
} // namespace pelorin
