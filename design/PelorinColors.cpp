/*
 * Turns a role and a scheme into a colour by searching one constant table; a call that starts from
 * a widget looks up its scheme first. The chip fill alone is computed, from the separator's row
 * through withOpacity.
 */
#include "design/PelorinColors.h"

#include <QWidget>

namespace pelorin {
namespace {

struct ColorRow {
    PelorinColorRole role;
    QRgb dark;
    QRgb light;
};

// The one theme table of the desk's colours. The chip fill is derived below, not listed.
constexpr std::array<ColorRow, 11> table{{
    {PelorinColorRole::canvas, 0xFF0E1116, 0xFFF5F6F8},
    {PelorinColorRole::surface, 0xFF161A21, 0xFFFFFFFF},
    {PelorinColorRole::raised, 0xFF1E232C, 0xFFECEFF3},
    {PelorinColorRole::textPrimary, 0xFFE8ECF2, 0xFF15181D},
    {PelorinColorRole::textSecondary, 0xFF9AA3B1, 0xFF5B6472},
    {PelorinColorRole::accent, 0xFF3D8EF0, 0xFF1F6FD6},
    {PelorinColorRole::onAccent, 0xFFFFFFFF, 0xFFFFFFFF},
    {PelorinColorRole::attention, 0xFFF0B44C, 0xFFAD6A00},
    {PelorinColorRole::success, 0xFF45C27F, 0xFF1B8048},
    {PelorinColorRole::danger, 0xFFF2645F, 0xFFC9302A},
    {PelorinColorRole::separator, 0xFF2C323D, 0xFFD3D8DF},
}};

constexpr double chipFillOpacity = 0.35;

} // namespace

QColor PelorinColors::color(PelorinColorRole role, ColorScheme scheme)
{
    // Handled before the search because the table has no row for it; the inner call asks for
    // separator, which has one.
    if (role == PelorinColorRole::chipFill)
        return withOpacity(color(PelorinColorRole::separator, scheme), chipFillOpacity);
    for (const ColorRow& row : table) {
        if (row.role == role)
            return QColor::fromRgba(scheme == ColorScheme::light ? row.light : row.dark);
    }
    // A role without a row gives an invalid QColor, so a new role needs a row or a case above.
    return {};
}

QColor PelorinColors::of(const QWidget* widget, PelorinColorRole role)
{
    return color(role, colorSchemeOf(widget));
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplied, not replaced: a colour at 0.5 given 0.35 ends at 0.175.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace pelorin
