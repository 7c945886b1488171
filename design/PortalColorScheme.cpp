/*
 * Follows the desktop's light or dark preference over D-Bus. The constructor subscribes to the
 * change signal and sends one asynchronous read; both answers pass through schemeFromPortalValue()
 * to apply(), which stores the result and announces real changes. An empty value stands for
 * unknown as well as for no preference.
 */
#include "design/PortalColorScheme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace pelorin {
namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString settingKey = QStringLiteral("color-scheme");

// A portal that hangs must not keep the desk waiting; it stays dark meanwhile anyway.
constexpr int readTimeoutMs = 3000;

// Peels off up to three wrappers and returns the value in the fourth round; a deeper nesting gives
// an invalid variant. A uint in two variants takes two rounds to open and is returned in the
// third.
QVariant unwrapped(QVariant value)
{
    // Variants nest a few deep at most; a bound keeps a hostile reply from looping.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            // Extracting a variant from an argument of another type would not work, so such a
            // reply counts as having no value.
            if (argument.currentType() != QDBusArgument::VariantType)
                return {};
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
            continue;
        }
        return value;
    }
    return {};
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent)
    : SystemColorScheme(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected())
        return;
    // The slot's signature is matched by type name, which is known only once the type is registered.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the read is sent, so a change made in between is not missed.
    bus_.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    read << group << settingKey;
    // The watcher is a child of this object, so it goes with it if the reply is still outstanding.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read, readTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // An error or a timeout ends here too, and leaves whatever a change signal has set
        // meanwhile.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        apply(schemeFromPortalValue(reply.arguments().constFirst()));
    });
}

std::optional<ColorScheme> PortalColorScheme::schemeFromPortalValue(const QVariant& value)
{
    const QVariant inner = unwrapped(value);
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    // toUInt() alone would also accept the string "1" or a boolean, so the type is checked as
    // well.
    if (!ok || (inner.metaType() != QMetaType::fromType<uint>() && inner.metaType() != QMetaType::fromType<int>()))
        return std::nullopt;
    switch (number) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        // 0 and unknown numbers give no preference, which through apply() also clears an earlier
        // one.
        return std::nullopt;
    }
}

void PortalColorScheme::onSettingChanged(const QString& changedGroup, const QString& key, const QDBusVariant& value)
{
    // The signal reports other settings too, and the same key may occur in another group, so both
    // must match.
    if (changedGroup != group || key != settingKey)
        return;
    apply(schemeFromPortalValue(value.variant()));
}

void PortalColorScheme::apply(std::optional<ColorScheme> scheme)
{
    if (scheme == scheme_)
        return;
    // Stored before the signal, so that a listener calling current() gets the new value. Two empty
    // values compare equal and return above.
    scheme_ = scheme;
    emit changed();
}

} // namespace pelorin
