/*
 * Works in two steps: a permission reading is sorted into a status, and the status is turned into
 * the symbol, text and button flag of a display block. Both steps are pure functions without
 * shared state, so equal inputs give equal results, which can be compared with the state's
 * equality operator.
 */
#include "desktop/questions/QuestionAlertsStatus.h"

namespace pelorin {

QuestionAlertsStatus questionAlertsStatus(const NotificationPermission& permission)
{
    switch (permission.authorizationStatus) {
    case NotificationPermission::authorized:
    case NotificationPermission::provisional:
        // Permission alone is not enough: a granted or provisional one whose notices are not
        // delivered becomes allowedButHidden, which gets its own explanation.
        return permission.delivers() ? QuestionAlertsStatus::allowed : QuestionAlertsStatus::allowedButHidden;
    case NotificationPermission::notDetermined:
        return QuestionAlertsStatus::notAskedYet;
    case NotificationPermission::denied:
        return QuestionAlertsStatus::turnedOff;
    default:
        // Ephemeral, or a value added later.
        return QuestionAlertsStatus::unknown;
    }
}

QuestionAlertsStatusState QuestionAlertsStatusState::make(QuestionAlertsStatus status,
                                                          const std::optional<QString>& title)
{
    QuestionAlertsStatusState state;
    // The default state is returned whole, so the given title is dropped too and the block stays
    // hidden.
    if (status == QuestionAlertsStatus::unknown)
        return state;
    state.shown = true;
    state.title = title;
    switch (status) {
    case QuestionAlertsStatus::allowed:
        state.symbol = QStringLiteral("bell.badge");
        state.text = QStringLiteral(
            "Pelorin Desk can notify you when Zorevu is waiting for an answer and Desk isn't the app in front. "
            "Notifications can be late or missed, so check Questions.");
        break;
    case QuestionAlertsStatus::allowedButHidden:
        state.symbol = QStringLiteral("bell.slash");
        state.text = QStringLiteral(
            "Notifications are allowed for Pelorin Desk, but their alert style is set to None, so a new question "
            "won't pop up on your screen. Choose Banners or Alerts in System Settings if you want to see it arrive.");
        break;
    case QuestionAlertsStatus::turnedOff:
        state.symbol = QStringLiteral("bell.slash");
        state.text = QStringLiteral(
            "Notifications are turned off for Pelorin Desk, so questions won't alert you. Turn them on in your "
            "desktop's settings if you want to hear when Zorevu is waiting for an answer.");
        break;
    case QuestionAlertsStatus::notAskedYet:
        state.symbol = QStringLiteral("bell");
        state.text = QStringLiteral(
            "Pelorin Desk hasn't asked to send notifications yet. Turn them on now, or Desk asks once, the first "
            "time Zorevu is waiting for an answer and Desk isn't the app in front.");
        // This is the only status that offers the button, since here the permission question is
        // still open; after a refusal the text points to the settings instead.
        state.turnOn = true;
        break;
    // Already handled by the early return; listed so that the switch names every status.
    case QuestionAlertsStatus::unknown:
        break;
    }
    return state;
}

} // namespace pelorin
