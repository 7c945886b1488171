#pragma once

// The emulator view's pictures of plain cells; only TerminalEmulatorView.cpp includes it.

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pelorin {

// Cells of one printable ASCII glyph on its background (underlined or struck out, or not) as the
// device itself drew them, so that a repaint copies a cell's pixels instead of blending its glyph
// again: Qt blends every glyph pixel by pixel, gamma-corrected, at many times the cost of a copy.
// Glyphless cells of each style are kept too, so that a row is composed from pictures alone.
// A picture is kept only when the device's pixels equal the view's own drawing of the same cell
// into an image, which shows the device drew the glyph as an image is drawn, with coverage
// inside the cell; a device that drew one otherwise is never copied from again.
class TerminalCellPictures {
public:
    static constexpr std::int32_t absent = -1;
    static constexpr std::int32_t pending = -2;
    // One style's pictures, by character: a picture's index, `absent` or `pending`.
    using Slots = std::array<std::int32_t, 128>;

    // Forgets every picture when the cells (in the device's pixels, `scale` to a view's pixel) or
    // the device's pixels are not the ones they were taken in, or when there are too many to keep.
    void prepare(QSize cell, int scale, QImage::Format format);
    void clear();
    bool refused() const { return refused_; }
    std::size_t count() const { return count_; }

    Slots& slotsOf(int face, bool underline, bool strike, QRgb foreground, QRgb background);
    // The style's cell without a glyph, the view's own drawing, kept in the slot of character 0.
    std::int32_t ground(Slots& style, bool underline, bool strike, QRgb foreground, QRgb background);
    const quint32* picture(std::int32_t slot) const
    {
        return pixels_.data() + std::size_t(slot) * std::size_t(cell_.width() * cell_.height());
    }

    // Takes the cell at `onDevice` from `device` into `slot` when it equals `own`; otherwise
    // refuses the device for good and forgets every picture (and so every slot). False then.
    bool keep(Slots::value_type& slot, const QImage& device, QRect onDevice, const QImage& own);

    // Draws `own` (at its own pixel ratio) as the style's cell without its glyph.
    static void drawGround(QImage& own, bool underline, bool strike, QRgb foreground, QRgb background);

private:
    quint32* add();

    QSize cell_;
    int scale_ = 1;
    QImage::Format format_ = QImage::Format_Invalid;
    bool refused_ = false;
    std::size_t count_ = 0;
    std::vector<quint32> pixels_;
    std::unordered_map<std::uint64_t, Slots> byStyle_;
};

} // namespace pelorin
