#include "client/models/ElapsedTimeFormatter.h"

#include <cmath>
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

} // namespace

QString age(double seconds)
{
    if (std::isnan(seconds) || seconds < 90)
        return QString::number(wholeCount(seconds)) + QLatin1Char('s');
    if (seconds < 5400)
        return QString::number(wholeCount(seconds / 60)) + QLatin1Char('m');
    return QString::number(wholeCount(seconds / 3600)) + QLatin1Char('h');
}

} // namespace pelorin::ElapsedTimeFormatter
