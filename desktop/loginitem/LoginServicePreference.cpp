/*
 * Stores the login-start wish and the notes about the last automatic attempt, all in the shared
 * preferences store. The reason is kept together with its boot, so a sentence from an earlier boot
 * is never returned for the current one.
 */
#include "desktop/loginitem/LoginServicePreference.h"

#include "platform/preferences/PreferencesStore.h"

#include <QJsonObject>

namespace pelorin {

bool LoginServicePreference::startAtLogin() const
{
    return defaults_->flag(QString::fromLatin1(startAtLoginKey));
}

void LoginServicePreference::setStartAtLogin(bool on)
{
    defaults_->setValue(QString::fromLatin1(startAtLoginKey), on);
}

bool LoginServicePreference::recordAttempt(const QString& boot)
{
    // A refused write ends it; reading back then catches a value that was accepted but does not
    // come out the same.
    if (!defaults_->setValue(QString::fromLatin1(lastAttemptBootKey), boot))
        return false;
    return lastAttemptBoot() == boot;
}

std::optional<QString> LoginServicePreference::lastAttemptBoot() const
{
    return defaults_->string(QString::fromLatin1(lastAttemptBootKey));
}

void LoginServicePreference::recordAttemptReason(const std::optional<QString>& reason, const QString& boot)
{
    const QString key = QString::fromLatin1(lastAttemptReasonKey);
    if (!reason) {
        defaults_->remove(key);
        return;
    }
    defaults_->setValue(key, QJsonObject{{QStringLiteral("boot"), boot}, {QStringLiteral("reason"), *reason}});
}

std::optional<QString> LoginServicePreference::attemptReason(const QString& boot) const
{
    const QJsonValue value = defaults_->value(QString::fromLatin1(lastAttemptReasonKey));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // One member that is not a string disqualifies the whole record, not just that member.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    // toString gives an empty string for a missing key, so without the contains check a record
    // lacking "boot" would match an empty boot.
    if (object.value(QLatin1StringView("boot")).toString() != boot || !object.contains(QLatin1StringView("boot")))
        return std::nullopt;
    const QJsonValue text = object.value(QLatin1StringView("reason"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace pelorin
