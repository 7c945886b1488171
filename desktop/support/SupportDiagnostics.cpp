/*
 * Gathers the release facts and joins them with the connection state into lines of plain text.
 * Release::current feeds the build's values and the system description to Release::from, which
 * replaces unusable values with "unknown" instead of failing. The support mail uses Release::lines
 * alone, while text() adds the service and connection counts below those lines.
 */
#include "desktop/support/SupportDiagnostics.h"

#include "desktop/support/SupportLinks.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace pelorin {

namespace {

// A missing key yields an invalid QVariant, so it fails the type check and reads as "unknown", as
// do an empty string and a value of another type.
QString infoText(const QVariantMap& info, const char* key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return QStringLiteral("unknown");
    return value.toString();
}

// Upper-case digits are refused, so a 40-digit SHA containing one "A" makes shortCommit return
// "unknown".
bool isLowerHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

// A value the build did not define leaves its key out of the map; from() then supplies the
// fallback. The first three macros must expand to string literals, because QStringLiteral needs
// one.
QVariantMap SupportDiagnostics::Release::buildInfo()
{
    QVariantMap info;
#ifdef PELORIN_VERSION
    info.insert(QString::fromLatin1(versionKey), QStringLiteral(PELORIN_VERSION));
#endif
#ifdef PELORIN_BUILD_NUMBER
    info.insert(QString::fromLatin1(buildKey), QStringLiteral(PELORIN_BUILD_NUMBER));
#endif
#ifdef PELORIN_SOURCE_SHA
    info.insert(QString::fromLatin1(sourceShaKey), QStringLiteral(PELORIN_SOURCE_SHA));
#endif
#ifdef PELORIN_SOURCE_DIRTY
    info.insert(QString::fromLatin1(sourceDirtyKey), bool(PELORIN_SOURCE_DIRTY));
#endif
    return info;
}

SupportDiagnostics::Release SupportDiagnostics::Release::current()
{
    return from(buildInfo(), currentSystem());
}

// The braces fill version, build, system and commit by position, so the order here must follow the
// order of the fields.
SupportDiagnostics::Release SupportDiagnostics::Release::from(const QVariantMap& info, const QString& system)
{
    return Release{infoText(info, versionKey), infoText(info, buildKey), system,
                   shortCommit(info.value(QString::fromLatin1(sourceShaKey)),
                               info.value(QString::fromLatin1(sourceDirtyKey)))};
}

QString SupportDiagnostics::Release::systemVersion(int major, int minor, int patch)
{
    QString version = QStringLiteral("%1.%2").arg(major).arg(minor);
    // 6, 8, 12 gives "6.8.12", while 6, 1, 0 gives "6.1".
    if (patch != 0)
        version += QStringLiteral(".%1").arg(patch);
    return version;
}

QString SupportDiagnostics::Release::currentSystem()
{
    // The kernel's "6.1.0-18-amd64" gives 6.1; the distribution's name says the rest.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    // The third group is optional: for "6.8-rc1" it captures nothing, toInt() gives 0, and the
    // result is "6.8".
    const auto match = numbers.match(QSysInfo::kernelVersion());
    QString system = match.hasMatch() ? systemVersion(match.captured(1).toInt(), match.captured(2).toInt(),
                                                      match.captured(3).toInt())
                                      : QStringLiteral("unknown");
    const QString distribution = QSysInfo::prettyProductName();
    if (!distribution.isEmpty())
        system += QStringLiteral(" (%1)").arg(distribution);
    return system;
}

QString SupportDiagnostics::Release::shortCommit(const QVariant& sha, const QVariant& dirty)
{
    if (sha.typeId() != QMetaType::QString)
        return QStringLiteral("unknown");
    const QString text = sha.toString();
    // The length is checked as well as the digits, so an already shortened SHA also reads as
    // "unknown".
    if (text.size() != 40 || !std::ranges::all_of(text, isLowerHex))
        return QStringLiteral("unknown");
    QString commit = text.left(7);
    // The type must be Boolean: a string "true" adds no suffix.
    if (dirty.typeId() == QMetaType::Bool && dirty.toBool())
        commit += QStringLiteral("-dirty");
    return commit;
}

QStringList SupportDiagnostics::Release::lines() const
{
    return {QStringLiteral("Pelorin Desk %1 (build %2, commit %3)").arg(version, build, commit),
            QStringLiteral("Linux %1").arg(system)};
}

QString SupportDiagnostics::text() const
{
    QStringList lines = release.lines();
    // Without a connection there are no counts to show, so the text ends after this line.
    if (!connection) {
        lines.append(QStringLiteral("Desk hasn’t finished starting."));
        return lines.join(u'\n');
    }
    // There is no default case, so a compiler that checks enum switches can point here when
    // LocalService gains a value.
    switch (connection->localService) {
    case LocalService::notSetUp:
        lines.append(QStringLiteral("This computer’s service: not set up"));
        break;
    case LocalService::connected:
        lines.append(QStringLiteral("This computer’s service: connected"));
        break;
    case LocalService::notConnected:
        lines.append(QStringLiteral("This computer’s service: not connected"));
        break;
    }
    lines.append(QStringLiteral("Computers connected: %1 of %2").arg(connection->connected).arg(connection->total));
    return lines.join(u'\n');
}

// This sentence promises what the diagnostics contain, so it must change together with text() and
// lines().
QString SupportDiagnostics::copiedMessage()
{
    static const QString message =
        QStringLiteral("Paste them into your email to support at ") + SupportLinks::supportAddress() +
        QStringLiteral(". They list Pelorin Desk’s version, build and revision, your Linux version and whether "
                       "your computers are connected, never a computer’s name, address or access token.");
    return message;
}

} // namespace pelorin
