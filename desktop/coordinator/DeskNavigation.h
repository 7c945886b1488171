#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace pelorin {

// The place shown in the desk window.
enum class DeskPlace { today, work, settings };
// The pane of the Work place.
enum class DeskWorkPane { portfolio, sessions, terminal };
// The pane of the Settings place. The automation pane's raw value is "Driver".
enum class DeskSettingsPane { connection, accounts, routing, automation, notifications, about };
// A sheet over the desk window.
enum class DeskSheet { questions, assistant };

inline constexpr std::array allDeskPlaces{DeskPlace::today, DeskPlace::work, DeskPlace::settings};
inline constexpr std::array allDeskWorkPanes{DeskWorkPane::portfolio, DeskWorkPane::sessions, DeskWorkPane::terminal};
inline constexpr std::array allDeskSettingsPanes{DeskSettingsPane::connection, DeskSettingsPane::accounts,
                                                 DeskSettingsPane::routing,    DeskSettingsPane::automation,
                                                 DeskSettingsPane::notifications, DeskSettingsPane::about};

// Raw values are the names by which callers move the window; reading one back is an exact,
// case-sensitive comparison, and any other text gives none.
QString rawValue(DeskPlace place);
QString rawValue(DeskWorkPane pane);
QString rawValue(DeskSettingsPane pane);
QString rawValue(DeskSheet sheet);

template <class E>
std::optional<E> deskNavigationFromRaw(const QString& raw);
template <>
std::optional<DeskPlace> deskNavigationFromRaw<DeskPlace>(const QString& raw);
template <>
std::optional<DeskWorkPane> deskNavigationFromRaw<DeskWorkPane>(const QString& raw);
template <>
std::optional<DeskSettingsPane> deskNavigationFromRaw<DeskSettingsPane>(const QString& raw);
template <>
std::optional<DeskSheet> deskNavigationFromRaw<DeskSheet>(const QString& raw);

// A navigation target. An absent pane keeps the pane shown now; an absent sheet closes any
// open sheet.
struct DeskLocation {
    DeskPlace place = DeskPlace::today;
    std::optional<DeskWorkPane> workPane = std::nullopt;
    std::optional<DeskSettingsPane> settingsPane = std::nullopt;
    std::optional<DeskSheet> sheet = std::nullopt;

    bool operator==(const DeskLocation&) const = default;
};

// One entry of the "Go" menu. Only `tag` navigates.
struct DeskSection {
    QString tag;
    QString title;

    // One section per place, in place order; built once.
    static const std::vector<DeskSection>& all();

    // 1-based position in all(); none for a section that is not listed.
    std::optional<int> digit() const;

    bool operator==(const DeskSection&) const = default;
};

// Turns a place or pane name, including retired names and names that open sheets, into a
// location. `current` is the place shown now, which "Conversation" keeps.
struct DeskLegacyRoute {
    static std::optional<DeskLocation> location(const QString& name, DeskPlace current);
};

} // namespace pelorin
