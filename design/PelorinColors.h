#pragma once

#include "design/ColorScheme.h"

#include <QColor>

#include <array>

class QWidget;

namespace pelorin {

// The twelve colours of the design system, by the role each plays. Screens use these roles,
// never literal colours.
enum class PelorinColorRole {
    canvas,         // background of every screen
    surface,        // a card at the surface level
    raised,         // a raised card; the secondary button; a disabled primary button
    textPrimary,    // titles, values, notice text; the default text of a screen
    textSecondary,  // subtitles, labels, secondary lines; disabled button text
    accent,         // tint of every screen; an enabled primary button
    onAccent,       // text on the accent
    attention,      // warnings
    success,
    danger,         // errors
    separator,      // 1-pixel borders of cards and of the secondary button
    chipFill,       // background of a neutral chip: the separator at 35 % opacity
};

inline constexpr std::array allColorRoles{
    PelorinColorRole::canvas,      PelorinColorRole::surface,       PelorinColorRole::raised,
    PelorinColorRole::textPrimary, PelorinColorRole::textSecondary, PelorinColorRole::accent,
    PelorinColorRole::onAccent,    PelorinColorRole::attention,     PelorinColorRole::success,
    PelorinColorRole::danger,      PelorinColorRole::separator,     PelorinColorRole::chipFill,
};

// The palette, one table with a dark and a light value for each role.
class PelorinColors {
public:
    PelorinColors() = delete;

    static QColor color(PelorinColorRole role, ColorScheme scheme);
    // The colour of a role in the scheme the widget is drawn in.
    static QColor of(const QWidget* widget, PelorinColorRole role);

    static QColor canvas(ColorScheme s) { return color(PelorinColorRole::canvas, s); }
    static QColor surface(ColorScheme s) { return color(PelorinColorRole::surface, s); }
    static QColor raised(ColorScheme s) { return color(PelorinColorRole::raised, s); }
    static QColor textPrimary(ColorScheme s) { return color(PelorinColorRole::textPrimary, s); }
    static QColor textSecondary(ColorScheme s) { return color(PelorinColorRole::textSecondary, s); }
    static QColor accent(ColorScheme s) { return color(PelorinColorRole::accent, s); }
    static QColor onAccent(ColorScheme s) { return color(PelorinColorRole::onAccent, s); }
    static QColor attention(ColorScheme s) { return color(PelorinColorRole::attention, s); }
    static QColor success(ColorScheme s) { return color(PelorinColorRole::success, s); }
    static QColor danger(ColorScheme s) { return color(PelorinColorRole::danger, s); }
    static QColor separator(ColorScheme s) { return color(PelorinColorRole::separator, s); }
    static QColor chipFill(ColorScheme s) { return color(PelorinColorRole::chipFill, s); }
};

// `color` at the given opacity (0 to 1), on top of whatever opacity it already has.
QColor withOpacity(QColor color, double opacity);

} // namespace pelorin
