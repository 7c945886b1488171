/*
 * Gives an emulator view its fixed options, its font and its colours; the three functions share no
 * state, so the colours are read afresh at each applyAppearance() call.
 */
#include "desktop/terminal/views/TerminalRendererConfiguration.h"

#include "design/PelorinColors.h"

#include <QFontDatabase>

namespace pelorin {

TerminalEmulatorOptions TerminalRendererConfiguration::terminalOptions()
{
    TerminalEmulatorOptions options;
    options.terminalType = QStringLiteral("xterm-256color");
    options.scrollbackLines = 10'000;
    options.narrowRegionalIndicators = true;
    return options;
}

QFont TerminalRendererConfiguration::paneFont()
{
    const QString family = QStringLiteral("JetBrains Mono");
    // QFont accepts an unknown family name and silently substitutes another face, perhaps a
    // proportional one, so the family is looked up first.
    if (QFontDatabase::hasFamily(family)) {
        QFont font(family);
        font.setPointSizeF(13);
        font.setWeight(QFont::Normal);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(13);
    font.setWeight(QFont::Normal);
    return font;
}

void TerminalRendererConfiguration::applyAppearance(TerminalEmulatorView& view)
{
    // Resolves a role for this view and converts it to the RGB spec, whatever spec the design
    // colour comes in.
    const auto srgb = [&view](PelorinColorRole role) {
        return PelorinColors::of(&view, role).toRgb();
    };
    TerminalEmulatorColors colors;
    colors.background = srgb(PelorinColorRole::canvas);
    colors.foreground = srgb(PelorinColorRole::textPrimary);
    colors.caret = srgb(PelorinColorRole::accent);
    colors.caretText = srgb(PelorinColorRole::onAccent);
    colors.selectionBackground = srgb(PelorinColorRole::accent);
    colors.selectedText = srgb(PelorinColorRole::onAccent);
    view.setColors(colors);
}

} // namespace pelorin
