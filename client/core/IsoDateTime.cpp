/*
 * Converts date-times between their wire text and QDateTime values in UTC. Reading checks the
 * shape with a pattern, then the calendar and clock ranges, then applies the offset. The coder
 * turns a text that gives no value into a decode failure.
 */
#include "client/core/IsoDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace pelorin {

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto match = pattern.match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int millis = 0;
    // Only milliseconds are kept: .25 is padded to 250, and .1239 is cut to 123, not rounded.
    if (const QStringView fraction = match.capturedView(7); !fraction.isEmpty())
        millis = fraction.left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), millis);
    // The pattern only counts digits, so 2026-02-30 or an hour of 25 is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds ahead of UTC: -05:30 gives -(18000 + 1800) = -19800, and toUTC then moves 09:12
        // to 14:42.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

QString isoDateTimeText(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    return utc.toString(utc.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'")
                                          : QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

namespace codec {

QDateTime Coder<QDateTime>::decode(const QJsonValue& v) const
{
    if (!v.isString())
        fail(QStringLiteral("expected a date-time text"));
    const auto parsed = parseIsoDateTime(v.toString());
    if (!parsed)
        fail(QStringLiteral("\"%1\" is not an ISO 8601 date-time").arg(v.toString()));
    return *parsed;
}

QJsonValue Coder<QDateTime>::encode(const QDateTime& time) const
{
    // An invalid time has no date-time text, so it must fail before one is made.
    if (!time.isValid())
        fail(QStringLiteral("is not a valid date-time"));
    return isoDateTimeText(time);
}

} // namespace codec
} // namespace pelorin
