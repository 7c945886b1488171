#include "desktop/accounts/MacAccountSetupDescribe.h"

#include <QDateTime>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Notes count seconds from 2001-01-01T00:00:00Z.
constexpr qint64 describeReferenceEpochSeconds = 978307200;

// The locale's long date without the weekday and with the month's short name: "Dec 17, 2026".
QString describeAbbreviatedDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

// The locale's short time, hours and minutes only: some locales' short form carries seconds.
QString describeShortTime(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(u":ss"_s).remove(u".ss"_s);
    return locale.toString(time, format);
}

QString describeVerb(const QString& intent)
{
    if (intent == u"disconnect"_s)
        return u"Disconnect"_s;
    if (intent == u"reconnect"_s)
        return u"Reconnect"_s;
    return u"Add an account"_s;
}

} // namespace

QString macAccountSetupDescribe(const MacAccountSetupPendingOperation& operation, const QLocale& locale,
                                const QTimeZone& zone)
{
    QString text = describeVerb(operation.intent);
    if (operation.accountId)
        text += u" · "_s + *operation.accountId;
    // Notes enter the store only with a finite time; the guard keeps a stray one from overflowing.
    const double milliseconds = (operation.startedAt + double(describeReferenceEpochSeconds)) * 1000.0;
    const double bound = 8.64e15;
    const QDateTime started = std::isfinite(milliseconds) && std::abs(milliseconds) <= bound
                                  ? QDateTime::fromMSecsSinceEpoch(qint64(std::llround(milliseconds)), zone)
                                  : QDateTime();
    text += u" · started "_s;
    if (started.isValid())
        text += describeAbbreviatedDate(started.date(), locale) + u", "_s +
                describeShortTime(started.time(), locale);
    return text;
}

} // namespace pelorin
