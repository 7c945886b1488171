#include "client/models/ElapsedTimeFormatter.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace pelorin::ElapsedTimeFormatter {

namespace {

qint64 wholeCount(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    // 2^63 is the first double past the range; anything below it converts exactly.
    if (truncated >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (truncated < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(truncated);
}

// The count in decimal digits and the unit, written straight into the text: boards format
// thousands of ages on every model build.
void appendCount(QString& text, qint64 count, char16_t unit)
{
    char16_t digits[24];
    qsizetype at = std::size(digits);
    digits[--at] = unit;
    quint64 magnitude = count < 0 ? 0 - quint64(count) : quint64(count);
    do {
        digits[--at] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (count < 0)
        digits[--at] = u'-';
    text.append(reinterpret_cast<const QChar*>(digits + at), qsizetype(std::size(digits)) - at);
}

} // namespace

void appendAge(QString& text, double seconds)
{
    if (std::isnan(seconds) || seconds < 90)
        appendCount(text, wholeCount(seconds), u's');
    else if (seconds < 5400)
        appendCount(text, wholeCount(seconds / 60), u'm');
    else
        appendCount(text, wholeCount(seconds / 3600), u'h');
}

QString age(double seconds)
{
    QString text;
    appendAge(text, seconds);
    return text;
}

} // namespace pelorin::ElapsedTimeFormatter
