#pragma once

#include "client/models/NotificationPermission.h"

#include <QString>

#include <optional>

namespace pelorin {

// Whether the desk's question notices can reach the owner, sorted from one permission reading.
enum class QuestionAlertsStatus { unknown, allowed, allowedButHidden, turnedOff, notAskedYet };

namespace QuestionAlertsStatusText {
inline constexpr auto turnOnHint = "Shows the macOS question that lets Pelorin Desk send notifications.";
inline constexpr auto turnOn = "Turn on notifications";
} // namespace QuestionAlertsStatusText

QuestionAlertsStatus questionAlertsStatus(const NotificationPermission& permission);

// What the status block shows: nothing for `unknown`, otherwise a symbol with one sentence, and
// the button that helps. There is no settings button here: desktops share no address for their
// notification settings.
struct QuestionAlertsStatusState {
    bool shown = false;
    std::optional<QString> title;
    QString symbol;
    QString text;
    bool turnOn = false;

    static QuestionAlertsStatusState make(QuestionAlertsStatus status, const std::optional<QString>& title);

    bool operator==(const QuestionAlertsStatusState&) const = default;
};

} // namespace pelorin
