/*
 * Paints one line of text centred on a rounded capsule whose size follows from the text alone. The
 * constructor fixes the text, tone, font and size policy; sizeHint measures the text and
 * paintEvent draws it with the same paddings, so the two must change together. textColor picks a
 * role for the tone, and both the drawing and fillColor go through it.
 */
#include "design/PelorinChip.h"

#include "design/PelorinTypography.h"

#include <QPainter>
#include <QPainterPath>

namespace pelorin {
namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 3;
constexpr double toneFillOpacity = 0.15;

} // namespace

PelorinChip::PelorinChip(const QString& text, Tone tone, QWidget* parent) : QWidget(parent), text_(text), tone_(tone)
{
    setFont(PelorinTypography::font(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The chip draws its own text, so it says it to assistive technologies itself.
    setAccessibleName(text);
}

PelorinColorRole PelorinChip::textColor(Tone tone)
{
    switch (tone) {
    case Tone::neutral:
        return PelorinColorRole::textSecondary;
    case Tone::success:
        return PelorinColorRole::success;
    case Tone::attention:
        return PelorinColorRole::attention;
    case Tone::danger:
        return PelorinColorRole::danger;
    }
    // Reached only by a value outside the enumerators, which then reads as neutral.
    return PelorinColorRole::textSecondary;
}

QColor PelorinChip::fillColor(Tone tone, ColorScheme scheme)
{
    if (tone == Tone::neutral)
        return PelorinColors::chipFill(scheme);
    return withOpacity(PelorinColors::color(textColor(tone), scheme), toneFillOpacity);
}

QSize PelorinChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Padding counts on both sides: a text 40 wide and 14 high asks for 56 by 20.
    return {metrics.horizontalAdvance(text_) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void PelorinChip::paintEvent(QPaintEvent*)
{
    const ColorScheme s = colorSchemeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    // Half the height rounds the ends fully: a capsule 20 high gets a radius of 10.
    const double radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fillColor(tone_, s));
    painter.setPen(PelorinColors::color(textColor(tone_), s));
    painter.setFont(font());
    painter.drawText(rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
                     Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace pelorin
