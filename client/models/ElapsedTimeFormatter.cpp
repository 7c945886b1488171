#include "client/models/ElapsedTimeFormatter.h"

#include <algorithm>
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
qsizetype writeCount(char16_t* out, qint64 count, char16_t unit)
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
    const qsizetype length = qsizetype(std::size(digits)) - at;
    std::copy(digits + at, digits + at + length, out);
    return length;
}

} // namespace

qsizetype writeAge(char16_t* out, double seconds)
{
    if (std::isnan(seconds) || seconds < 90)
        return writeCount(out, wholeCount(seconds), u's');
    if (seconds < 5400)
        return writeCount(out, wholeCount(seconds / 60), u'm');
    return writeCount(out, wholeCount(seconds / 3600), u'h');
}

void appendAge(QString& text, double seconds)
{
    char16_t age[maxAgeLength];
    text.append(reinterpret_cast<const QChar*>(age), writeAge(age, seconds));
}

QString age(double seconds)
{
    QString text;
    appendAge(text, seconds);
    return text;
}

} // namespace pelorin::ElapsedTimeFormatter
