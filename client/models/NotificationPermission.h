#pragma once

#include <QtGlobal>

namespace pelorin {

// One reading of this computer's notification settings, each as the platform's own number.
struct NotificationPermission {
    // 0 not determined, 1 denied, 2 authorized, 3 provisional, 4 ephemeral
    qint64 authorizationStatus = 0;
    // 0 not supported, 1 disabled, 2 enabled
    qint64 alertSetting = 0;
    // 0 none, 1 banner, 2 alert
    qint64 alertStyle = 0;

    static constexpr qint64 notDetermined = 0;
    static constexpr qint64 denied = 1;
    static constexpr qint64 authorized = 2;
    static constexpr qint64 provisional = 3;
    static constexpr qint64 ephemeral = 4;

    static constexpr qint64 alertSettingNotSupported = 0;
    static constexpr qint64 alertSettingEnabled = 2;
    static constexpr qint64 alertStyleNone = 0;

    // Whether a notice would reach the owner once posted. Authorization is left to callers,
    // who look at it first.
    constexpr bool delivers() const
    {
        switch (alertSetting) {
        case alertSettingEnabled:
            return alertStyle != alertStyleNone;
        case alertSettingNotSupported:
            // A platform that reports no alert setting shows what it is given.
            return true;
        default:
            return false;
        }
    }

    bool operator==(const NotificationPermission&) const = default;
};

} // namespace pelorin
