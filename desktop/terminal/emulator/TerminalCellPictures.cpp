/*
 * Stores drawn terminal cells as equal-sized pictures in one pixel buffer, where a picture's index
 * times the cell's area gives its start. prepare comes first, since it sets the cell size used by
 * all later index arithmetic and is where the size limits are applied. slotsOf then finds a
 * style's table of indices, ground fills its slot 0, and keep fills a glyph's slot once the
 * device's pixels have matched the view's own drawing.
 */
#include "desktop/terminal/emulator/TerminalCellPictures.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

// Some thousands of distinct cells at one pixel to a pixel; a program that cycles through more
// colours only starts over.
constexpr std::size_t pictureBytesLimit = 4 * 1024 * 1024;
constexpr std::size_t styleLimit = 1024;

} // namespace

void TerminalCellPictures::prepare(QSize cell, int scale, QImage::Format format)
{
    // Old indices would point at the wrong pixels once the cell size changes, so everything goes.
    // A new geometry or format also lifts an earlier refusal, which clear alone does not.
    if (cell != cell_ || scale != scale_ || format != format_) {
        clear();
        refused_ = false;
        cell_ = cell;
        scale_ = scale;
        format_ = format;
    } else if (pixels_.size() * sizeof(quint32) >= pictureBytesLimit || byStyle_.size() >= styleLimit) {
        // Checked only here, so the buffer may pass the limit between two calls, but indices
        // handed out since the last prepare are not dropped for size halfway through.
        clear();
    }
}

void TerminalCellPictures::clear()
{
    count_ = 0;
    pixels_.clear();
    byStyle_.clear();
}

TerminalCellPictures::Slots& TerminalCellPictures::slotsOf(int face, bool underline, bool strike, QRgb foreground,
                                                           QRgb background)
{
    // Bits 0-1 hold the face, 2 underline, 3 strike, 4-27 the foreground and 28-51 the background.
    // Alpha is masked off, so colours differing only in alpha share a style.
    const std::uint64_t key = std::uint64_t(face & 3) | (underline ? 4u : 0u) | (strike ? 8u : 0u)
                              | (std::uint64_t(foreground & 0xffffff) << 4) | (std::uint64_t(background & 0xffffff) << 28);
    const auto [entry, added] = byStyle_.try_emplace(key);
    // A new array holds zeros, and 0 is a valid picture index, so it must be filled with absent
    // before use.
    if (added)
        entry->second.fill(absent);
    return entry->second;
}

namespace {

// Where the painter draws a cell's lines: one view's pixel high, two above its bottom and across
// its middle.
void fillGround(quint32* pixels, std::size_t stride, QSize cell, int scale, bool underline, bool strike,
                QRgb foreground, QRgb background)
{
    // A cell 36 device pixels high at scale 2 is 18 view pixels high: the underline falls on view
    // row 16, device rows 32 and 33, and the strike on view row 9, device rows 18 and 19.
    const int height = cell.height() / scale;
    for (int row = 0; row < cell.height(); ++row) {
        quint32* line = pixels + std::size_t(row) * stride;
        const bool drawn = (underline && row / scale == height - 2) || (strike && row / scale == height / 2);
        std::fill(line, line + cell.width(), drawn ? foreground : background);
    }
}

} // namespace

void TerminalCellPictures::drawGround(QImage& own, bool underline, bool strike, QRgb foreground, QRgb background)
{
    fillGround(reinterpret_cast<quint32*>(own.bits()), std::size_t(own.bytesPerLine()) / sizeof(quint32), own.size(),
               std::max(1, int(own.devicePixelRatio())), underline, strike, foreground, background);
}

quint32* TerminalCellPictures::add()
{
    const std::size_t size = std::size_t(cell_.width()) * std::size_t(cell_.height());
    // Growing the vector may move it, so pointers obtained earlier from picture() or add() are
    // invalid after this.
    pixels_.resize(pixels_.size() + size);
    return pixels_.data() + count_++ * size;
}

std::int32_t TerminalCellPictures::ground(Slots& style, bool underline, bool strike, QRgb foreground, QRgb background)
{
    if (style[0] < 0) {
        fillGround(add(), std::size_t(cell_.width()), cell_, scale_, underline, strike, foreground, background);
        style[0] = std::int32_t(count_ - 1);
    }
    return style[0];
}

bool TerminalCellPictures::keep(Slots::value_type& slot, const QImage& device, QRect onDevice, const QImage& own)
{
    const int width = cell_.width();
    const int height = cell_.height();
    const std::size_t rowBytes = std::size_t(width) * sizeof(quint32);
    for (int row = 0; row < height; ++row) {
        const uchar* shown = device.constScanLine(onDevice.top() + row) + std::size_t(onDevice.left()) * sizeof(quint32);
        if (std::memcmp(shown, own.constScanLine(row), rowBytes) != 0) {
            // clear also destroys the table that slot belongs to, so neither this method nor its
            // caller may touch slot, or any other Slots reference, after false.
            refused_ = true;
            clear();
            return false;
        }
    }
    quint32* into = add();
    for (int row = 0; row < height; ++row)
        std::memcpy(into + std::size_t(row) * std::size_t(width), own.constScanLine(row), rowBytes);
    slot = std::int32_t(count_ - 1);
    return true;
}

} // namespace pelorin
