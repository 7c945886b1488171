/*
 * Converts navigation enums to text and back, and builds the menu sections and the name routes on
 * that text. The names are spelled once, in the rawValue() switches; reading back compares against
 * them, so the two directions cannot disagree. Route lookup tries its fixed names first and then
 * falls through to the pane names.
 */
#include "desktop/coordinator/DeskNavigation.h"

namespace pelorin {

QString rawValue(DeskPlace place)
{
    switch (place) {
    case DeskPlace::today:
        return QStringLiteral("Today");
    case DeskPlace::work:
        return QStringLiteral("Work");
    case DeskPlace::settings:
        return QStringLiteral("Settings");
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new place lacks a name.
    return {};
}

QString rawValue(DeskWorkPane pane)
{
    switch (pane) {
    case DeskWorkPane::portfolio:
        return QStringLiteral("Portfolio");
    case DeskWorkPane::sessions:
        return QStringLiteral("Sessions");
    case DeskWorkPane::terminal:
        return QStringLiteral("Terminal");
    }
    return {};
}

QString rawValue(DeskSettingsPane pane)
{
    switch (pane) {
    case DeskSettingsPane::connection:
        return QStringLiteral("Connection");
    case DeskSettingsPane::accounts:
        return QStringLiteral("Accounts");
    case DeskSettingsPane::routing:
        return QStringLiteral("Routing");
    case DeskSettingsPane::automation:
        // The text differs from the enumerator, so a route named "Driver" opens this pane while
        // "Automation" finds nothing.
        return QStringLiteral("Driver");
    case DeskSettingsPane::notifications:
        return QStringLiteral("Notifications");
    case DeskSettingsPane::about:
        return QStringLiteral("About");
    }
    return {};
}

// Sheet names are lower case, unlike the others, so "Questions" does not read back as a sheet; the
// route lookup matches that capitalised name itself.
QString rawValue(DeskSheet sheet)
{
    switch (sheet) {
    case DeskSheet::questions:
        return QStringLiteral("questions");
    case DeskSheet::assistant:
        return QStringLiteral("assistant");
    }
    return {};
}

namespace {
// A linear search in which E picks the rawValue() overload. A value left out of `cases` can be
// written as text but never read back.
template <class E, std::size_t N>
std::optional<E> fromRaw(const QString& raw, const std::array<E, N>& cases)
{
    for (const E value : cases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}
} // namespace

template <>
std::optional<DeskPlace> deskNavigationFromRaw<DeskPlace>(const QString& raw)
{
    return fromRaw(raw, allDeskPlaces);
}

template <>
std::optional<DeskWorkPane> deskNavigationFromRaw<DeskWorkPane>(const QString& raw)
{
    return fromRaw(raw, allDeskWorkPanes);
}

template <>
std::optional<DeskSettingsPane> deskNavigationFromRaw<DeskSettingsPane>(const QString& raw)
{
    return fromRaw(raw, allDeskSettingsPanes);
}

template <>
std::optional<DeskSheet> deskNavigationFromRaw<DeskSheet>(const QString& raw)
{
    // Sheets are listed here rather than in a shared array, so a new sheet must be added to this
    // list to be readable.
    return fromRaw(raw, std::array{DeskSheet::questions, DeskSheet::assistant});
}

const std::vector<DeskSection>& DeskSection::all()
{
    // A function-local static: built once, safely, on first use.
    static const std::vector<DeskSection> sections = [] {
        std::vector<DeskSection> list;
        for (const DeskPlace place : allDeskPlaces)
            list.push_back({rawValue(place), rawValue(place)});
        return list;
    }();
    return sections;
}

std::optional<int> DeskSection::digit() const
{
    const auto& sections = all();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Tag and title must both match. With the present places, Today gives 1, Work 2 and
        // Settings 3.
        if (sections[i] == *this)
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

std::optional<DeskLocation> DeskLegacyRoute::location(const QString& name, DeskPlace current)
{
    if (name == QLatin1StringView("Today") || name == QLatin1StringView("Overview"))
        return DeskLocation{DeskPlace::today};
    if (name == QLatin1StringView("Questions"))
        return DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions};
    // Keeps the place shown now, so the assistant opens over it instead of moving the window.
    if (name == QLatin1StringView("Conversation"))
        return DeskLocation{current, std::nullopt, std::nullopt, DeskSheet::assistant};
    if (name == QLatin1StringView("Work"))
        return DeskLocation{DeskPlace::work};
    if (name == QLatin1StringView("Settings"))
        return DeskLocation{DeskPlace::settings};
    // Place names were handled above, so a pane sharing one of them would never be reached here.
    // "Terminal" gives Work with that pane, while plain "Work" names no pane and leaves the choice
    // to whoever applies the location.
    if (const auto pane = deskNavigationFromRaw<DeskWorkPane>(name))
        return DeskLocation{DeskPlace::work, pane};
    if (const auto pane = deskNavigationFromRaw<DeskSettingsPane>(name))
        return DeskLocation{DeskPlace::settings, std::nullopt, pane};
    return std::nullopt;
}

} // namespace pelorin
