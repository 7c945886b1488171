#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// What "Start Pelorin Desk’s service when you log in" shows: a pure function of the desk's login
// item and whether the setting is only shown (the sample), never changed.
struct LoginServiceSettingState {
    bool on = false;
    bool switchEnabled = true;
    // The approval block, while the session holds the item until the owner allows it.
    std::optional<QString> approval;
    bool approvalButtonsEnabled = true;
    std::optional<QString> problem;

    bool operator==(const LoginServiceSettingState&) const = default;

    static LoginServiceSettingState of(bool enabled, bool needsApproval, const std::optional<QString>& problem,
                                       bool fixture);

    static QString switchTitle();
    static QString explanation();
    static QString approvalText();
    static QString openSettingsTitle();
};

} // namespace pelorin
