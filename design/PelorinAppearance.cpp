/*
 * Turns the owner's choice of look into its stored text, its picker title and the scheme a window
 * is drawn in. Stored text enters through resolvedAppearance, and the result goes with the
 * system's answer to effectiveColorScheme. The functions keep no state.
 */
#include "design/PelorinAppearance.h"

namespace pelorin {

QString appearanceRawValue(PelorinAppearance appearance)
{
    switch (appearance) {
    case PelorinAppearance::dark:
        return QStringLiteral("dark");
    case PelorinAppearance::light:
        return QStringLiteral("light");
    case PelorinAppearance::system:
        return QStringLiteral("system");
    }
    // Reached only by a value outside the enum's cases; without a default label, compilers can
    // warn when a new case is left out above.
    return QStringLiteral("dark");
}

std::optional<PelorinAppearance> appearanceFromRaw(const QString& raw)
{
    // Compares with the text appearanceRawValue writes, so reading and writing cannot drift apart.
    for (const PelorinAppearance appearance : allAppearances) {
        if (raw == appearanceRawValue(appearance))
            return appearance;
    }
    return std::nullopt;
}

QString appearanceTitle(PelorinAppearance appearance)
{
    switch (appearance) {
    case PelorinAppearance::dark:
        return QStringLiteral("Dark");
    case PelorinAppearance::light:
        return QStringLiteral("Light");
    case PelorinAppearance::system:
        return QStringLiteral("System");
    }
    return QStringLiteral("Dark");
}

PelorinAppearance resolvedAppearance(const std::optional<QString>& stored)
{
    if (!stored)
        return PelorinAppearance::dark;
    return appearanceFromRaw(*stored).value_or(PelorinAppearance::dark);
}

std::optional<ColorScheme> preferredColorScheme(PelorinAppearance appearance)
{
    switch (appearance) {
    case PelorinAppearance::dark:
        return ColorScheme::dark;
    case PelorinAppearance::light:
        return ColorScheme::light;
    case PelorinAppearance::system:
        return std::nullopt;
    }
    return ColorScheme::dark;
}

ColorScheme effectiveColorScheme(PelorinAppearance appearance, std::optional<ColorScheme> system)
{
    // The system counts only when the choice gives no scheme: light on a dark system stays light.
    return preferredColorScheme(appearance).value_or(system.value_or(ColorScheme::dark));
}

} // namespace pelorin
