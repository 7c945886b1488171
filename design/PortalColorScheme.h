#pragma once

#include "design/SystemColorScheme.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

class QDBusVariant;

namespace pelorin {

// The colour-scheme preference of the desktop portal ("org.freedesktop.appearance",
// "color-scheme": 1 prefers dark, 2 prefers light, 0 has no preference). Read once without
// blocking when made, then followed through the portal's change signal. Where no portal answers
// the preference stays unknown, and the desk draws dark.
class PortalColorScheme : public SystemColorScheme {
    Q_OBJECT
public:
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    std::optional<ColorScheme> current() const override { return scheme_; }

    // The portal's number for the preference, read from the value as sent (which older portals
    // wrap in a second variant).
    static std::optional<ColorScheme> schemeFromPortalValue(const QVariant& value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(std::optional<ColorScheme> scheme);

    QDBusConnection bus_;
    std::optional<ColorScheme> scheme_;
};

} // namespace pelorin
