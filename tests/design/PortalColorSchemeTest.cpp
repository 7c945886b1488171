/*
 * Tests how the desktop's colour preference is read over D-Bus, without touching the user's
 * session. A private bus daemon carries two connections: one serves a fake settings object, the
 * other belongs to the PortalColorScheme under test. The first answer and later changes arrive
 * through the event loop, so the tests wait on a signal spy before they look at the current
 * scheme. The last test skips the bus and feeds values straight to the conversion.
 */
#include "design/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <memory>

namespace pelorin {
namespace {

// The desktop portal's settings, as a portal on the test's own bus serves them.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;
    bool nested = true;  // older portals wrap the value in a second variant

public slots:
    // Exported as a D-Bus method because it is a public slot. The returned QDBusVariant is already
    // one variant on the wire, so nested adds the second.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QString());
        // Keeps the value an unsigned integer; the conversion is tested to refuse other types,
        // such as text and booleans.
        const QVariant value = QVariant::fromValue(colorScheme);
        return nested ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }
};

// A session bus of the test's own, ended with the test.
class PrivateBus {
public:
    // Leaves the address empty if the daemon does not start or prints nothing within five seconds,
    // which the tests check before connecting.
    PrivateBus()
    {
        // Without forking, the daemon stays this process's child and can be ended by it; it prints
        // its address to standard output.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Both bus tests use "portal" and
        // "desk", and a name left behind would give the second test a connection to the first
        // one's dead bus.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

    // Records the name so that the destructor can close the connection. Names must differ within
    // one bus, or Qt hands back the existing connection.
    QDBusConnection connect(const QString& name)
    {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

void sendSettingChanged(QDBusConnection& bus, const QString& group, const QString& key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    // The value travels in a single variant here, whatever nested says about answers to Read.
    signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus.send(signal);
}

TEST(PortalColorSchemeTest, ReadsThePortalsPreferenceAndFollowsItsChanges)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect(QStringLiteral("portal"));
    ASSERT_TRUE(service.isConnected());
    FakePortalSettings settings;
    settings.colorScheme = 2;
    // The object is registered before the service name, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerObject(portalPath, &settings, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    PortalColorScheme scheme(bus.connect(QStringLiteral("desk")));
    // The spy is in place before the event loop runs, so the first answer cannot slip past it. The
    // fake answers from this same thread, which handles the call only while waiting.
    QSignalSpy changed(&scheme, &SystemColorScheme::changed);
    EXPECT_EQ(scheme.current(), std::nullopt) << "nothing is known before the portal answers";
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(scheme.current(), ColorScheme::light);

    sendSettingChanged(service, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(changed.wait(5000));
    // The fake still serves 2, so dark can only have come from the value in the signal.
    EXPECT_EQ(scheme.current(), ColorScheme::dark);

    // Another setting changes nothing; the next change of the preference shows it was ignored.
    sendSettingChanged(service, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 2);
    // The right key in the wrong group: both must match.
    sendSettingChanged(service, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 2);
    sendSettingChanged(service, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(scheme.current(), std::nullopt);
    // Light, dark and no preference make three. Signals from one sender arrive in order, so the
    // two ignored ones were handled before the last and would have been counted.
    EXPECT_EQ(changed.count(), 3);
}

TEST(PortalColorSchemeTest, AnUnwrappedValueFromANewerPortalReadsTheSame)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect(QStringLiteral("portal"));
    FakePortalSettings settings;
    settings.colorScheme = 1;
    // Read now answers with one variant instead of two.
    settings.nested = false;
    ASSERT_TRUE(service.registerObject(portalPath, &settings, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    PortalColorScheme scheme(bus.connect(QStringLiteral("desk")));
    QSignalSpy changed(&scheme, &SystemColorScheme::changed);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(scheme.current(), ColorScheme::dark);
}

TEST(PortalColorSchemeTest, WithoutABusThePreferenceIsUnknown)
{
    // The tests' session bus address leads nowhere.
    PortalColorScheme scheme;
    EXPECT_EQ(scheme.current(), std::nullopt);
}

TEST(PortalColorSchemeTest, OnlyTheDocumentedNumbersMeanAScheme)
{
    // Adds one layer of variant; calls are nested to build deeper values.
    const auto wrap = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    struct Row {
        const char* name;
        QVariant value;
        std::optional<ColorScheme> scheme;
    };
    // Two layers are opened and five are not. The text "1" and true are refused although QVariant
    // could convert both to 1, so the type counts as well as the number.
    const Row rows[] = {
        {"1", QVariant::fromValue(1u), ColorScheme::dark},
        {"2", QVariant::fromValue(2u), ColorScheme::light},
        {"0", QVariant::fromValue(0u), std::nullopt},
        {"7", QVariant::fromValue(7u), std::nullopt},
        {"wrapped 2", wrap(QVariant::fromValue(2u)), ColorScheme::light},
        {"wrapped twice 1", wrap(wrap(QVariant::fromValue(1u))), ColorScheme::dark},
        {"nested too deep", wrap(wrap(wrap(wrap(wrap(QVariant::fromValue(1u)))))), std::nullopt},
        {"text", QVariant(QStringLiteral("1")), std::nullopt},
        {"boolean", QVariant(true), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PortalColorScheme::schemeFromPortalValue(row.value), row.scheme) << row.name;
}

} // namespace
} // namespace pelorin

#include "PortalColorSchemeTest.moc"
