/*
 * Converts pending pairings to and from JSON, singly or as an archive, and rebuilds an invitation
 * from one. Both JSON forms go through the same private record, so a pairing has one field table
 * wherever it is stored. The invitation is made by composing a pairing link and parsing it, which
 * puts it through the same parser as any other link.
 */
#include "desktop/persistence/DesktopPendingPairing.h"

#include "client/core/Codec.h"
#include "client/core/JsonNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

namespace pelorin {

namespace {

// The reference date of the record's time numbers.
QDateTime referenceDate() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

struct SecondsSince2001Coder {
    static constexpr bool acceptsNull = false;
    QDateTime decode(const QJsonValue& v) const
    {
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            codec::fail(QStringLiteral("expected a number of seconds"));
        return referenceDate().addMSecs(std::llround(v.toDouble() * 1000.0));
    }
    QJsonValue encode(const QDateTime& time) const
    {
        return static_cast<double>(referenceDate().msecsTo(time)) / 1000.0;
    }
};

// The stored shape of a pairing. All five fields are required, so a record lacking one fails to
// decode; the quoted keys are the stored format, and renaming one makes existing records
// unreadable.
struct Wire {
    Host host;
    QString hostID;
    QString code;
    QDateTime expiresAt;
    QString token;

    bool operator==(const Wire&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("host", &Wire::host), field::required("hostID", &Wire::hostID),
                          field::required("code", &Wire::code),
                          field::required("expiresAt", &Wire::expiresAt, SecondsSince2001Coder{}),
                          field::required("token", &Wire::token)};
    }
};

Wire toWire(const DesktopPendingPairing& p) { return {p.host, p.hostID, p.code, p.expiresAt, p.token}; }
DesktopPendingPairing fromWire(Wire w)
{
    return {std::move(w.host), std::move(w.hostID), std::move(w.code), std::move(w.expiresAt), std::move(w.token)};
}

QString percentEncoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

std::optional<DevicePairingInvitation> DesktopPendingPairing::invitation() const
{
    if (!expiresAt.isValid())
        return std::nullopt;
    const QString expiry = expiresAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"));
    // The values are percent-encoded so that an "&" or "=" in a name cannot split the query. One
    // arg() call with all five values replaces the markers in a single pass; chained calls could
    // take an encoded "%20" for a marker. The token is not part of the link.
    const QString link = QStringLiteral("vantra://pair?name=%1&url=%2&code=%3&hostId=%4&expiresAt=%5")
                             .arg(percentEncoded(host.name), percentEncoded(host.baseURL), percentEncoded(code),
                                  percentEncoded(hostID), percentEncoded(expiry));
    return DevicePairingInvitation::fromLink(link);
}

QByteArray DesktopPendingPairing::encode(const DesktopPendingPairing& pairing)
{
    const auto text = encodeJson(toWire(pairing));
    // Empty bytes mean failure, since an encoded record has at least its braces.
    return text ? *text : QByteArray();
}

Expected<DesktopPendingPairing, DecodeError> DesktopPendingPairing::decode(QByteArrayView text)
{
    auto wire = decodeJson<Wire>(text);
    if (!wire)
        return Unexpected{wire.error()};
    return fromWire(std::move(*wire));
}

QByteArray DesktopPendingPairing::encodeArchive(const std::vector<DesktopPendingPairing>& archive)
{
    QJsonArray array;
    for (const auto& pairing : archive) {
        // The namespace is spelled out because the member `encode` hides the free function here.
        const auto value = pelorin::encode(toWire(pairing));
        // One pairing that cannot be encoded gives up the whole archive with empty bytes, which
        // differs from an empty archive, written as "[]".
        if (!value)
            return {};
        array.append(*value);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Expected<std::vector<DesktopPendingPairing>, DecodeError> DesktopPendingPairing::decodeArchive(QByteArrayView text)
{
    const auto parsed = parseJson(text);
    if (!parsed)
        return Unexpected{parsed.error()};
    if (!parsed->isArray())
        return Unexpected{DecodeError{QString(), QStringLiteral("expected an array")}};
    std::vector<DesktopPendingPairing> archive;
    for (const QJsonValue& entry : parsed->toArray()) {
        auto wire = pelorin::decode<Wire>(entry);
        // A single bad entry fails the whole archive, so the caller never gets a shortened list as
        // if it were complete.
        if (!wire)
            return Unexpected{wire.error()};
        archive.push_back(fromWire(std::move(*wire)));
    }
    return archive;
}

} // namespace pelorin
