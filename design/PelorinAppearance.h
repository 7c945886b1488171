#pragma once

#include "design/ColorScheme.h"

#include <QString>

#include <array>
#include <optional>

namespace pelorin {

// The owner's choice of look: always dark, always light, or as the system says.
enum class PelorinAppearance { dark, light, system };

// In the picker's order.
inline constexpr std::array allAppearances{PelorinAppearance::dark, PelorinAppearance::light,
                                           PelorinAppearance::system};

// The text stored for it, and the identity of each case.
QString appearanceRawValue(PelorinAppearance appearance);
// Exactly the three raw values, case-sensitive; any other text gives no value.
std::optional<PelorinAppearance> appearanceFromRaw(const QString& raw);
// What the picker shows.
QString appearanceTitle(PelorinAppearance appearance);

// How a stored text is read: anything but "light" or "system" reads as dark, so a damaged or
// foreign value never leaves a window without a look.
PelorinAppearance resolvedAppearance(const std::optional<QString>& stored);

// The scheme the owner asked for; none for `system`, where the window follows the system.
std::optional<ColorScheme> preferredColorScheme(PelorinAppearance appearance);

// The scheme a window is drawn in: the preferred one, or for `system` what the system says,
// dark when the system says nothing.
ColorScheme effectiveColorScheme(PelorinAppearance appearance, std::optional<ColorScheme> system);

} // namespace pelorin
