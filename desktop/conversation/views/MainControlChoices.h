#pragma once

#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// One entry of a menu picker: what it reads and the value it stands for ("" is "nothing chosen").
struct MainControlPickerEntry {
    QString text;
    QString value;

    bool operator==(const MainControlPickerEntry&) const = default;
};

// A menu picker of the control bar, as drawn: its entries, the value shown as selected (which may
// match no entry) and its accessibility texts.
struct MainControlPicker {
    QString label;           // the cell's visible label
    QString accessibleName;  // none: the picker keeps its label
    QString hint;
    QString identifier;
    QString help;  // tooltip
    std::vector<MainControlPickerEntry> entries;
    QString selection;
    bool enabled = true;

    bool operator==(const MainControlPicker&) const = default;
};

// Which picker fills the grid's effort cell.
enum class MainEffortCell { none, running, velka, main };

// What the choice grid and the running-effort picker read of the store.
struct MainControlChoicesFacts {
    std::vector<MainOffer> offers;
    std::optional<MainOffer> selectedOffer;
    std::optional<MainChoice> mainChoice;
    std::optional<QUuid> hostSelection;
    std::vector<QString> advertisedEfforts;
    std::optional<LeadConversationStore::RunningMainEffort> runningEffort;
    bool changingEffort = false;
};

// The grid of pickers shown before a start: assistant, account, and model and effort when offered.
struct MainControlChoicesState {
    MainControlPicker assistant;
    MainControlPicker account;
    std::optional<MainControlPicker> model;
    MainEffortCell effortCell = MainEffortCell::none;
    std::optional<MainControlPicker> effort;

    static MainControlChoicesState make(const MainControlChoicesFacts& facts);

    bool operator==(const MainControlChoicesState&) const = default;
};

namespace MainControlChoices {

// An offer's value in the assistant picker: its computer's id and its session provider.
QString assistantValue(const MainOffer& offer);
// The offer a picked assistant value stands for; none for the placeholder or an offer that left.
std::optional<MainOffer> pickedOffer(const std::vector<MainOffer>& offers, const QString& value);
// The models the model picker lists for the selected offer and the choice.
std::vector<MainModel> advertisedModels(const std::optional<MainOffer>& offer, const std::optional<MainChoice>& choice);
// The effort picker of a running conversation; none while the store reports no running effort.
std::optional<MainControlPicker> runningEffortPicker(
    const std::optional<LeadConversationStore::RunningMainEffort>& running, bool changingEffort);
// The effort to send for a pick in the running picker as drawn; none for "Default" or the effort
// it already runs at.
std::optional<QString> runningEffortChange(const MainControlPicker& drawn, const QString& value);

} // namespace MainControlChoices
} // namespace pelorin
