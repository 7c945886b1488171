/*
 * Makes the short English texts of the Work place from plain values, keeping no state.
 */
#include "desktop/work/WorkDetailCopy.h"

#include <cmath>

namespace pelorin {

// Counts are cut, not rounded: 3599 seconds gives "59 min" and 172,799 gives "1 day". Negative
// ages, such as a time slightly in the future, read as "under a minute".
QString WorkDetailCopy::age(double seconds)
{
    // NaN needs its own test, because each comparison with it is false and it would fall through
    // to the day count.
    if (std::isnan(seconds) || seconds < 60)
        return QStringLiteral("under a minute");
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(qint64(seconds / 60));
    if (seconds < 86400)
        return QStringLiteral("%1 h").arg(qint64(seconds / 3600));
    // Beyond what a 64-bit day count holds (infinity included) the count is written in full.
    const double days = std::trunc(seconds / 86400);
    // The limit lies just under the largest `qint64`, about 9.22e18; converting a larger double
    // would be undefined.
    const QString count = days < 9.2e18 ? QString::number(qint64(days)) : QString::number(days, 'f', 0);
    return days == 1 ? QStringLiteral("1 day") : count + QStringLiteral(" days");
}

QString WorkDetailCopy::recentWorkElsewhere(const QString& project, const std::optional<QString>& selected)
{
    // Both values go into one `arg` call, so a "%2" inside the first name is not taken for a
    // placeholder. The sentence reads properly only if `project` holds the name of a place.
    if (selected)
        return QStringLiteral("Recent work is shown for the selected computer, %1. This project is on %2.")
            .arg(*selected, project);
    return QStringLiteral("Recent work is shown for the selected computer. This project is on %1.").arg(project);
}

QString WorkDetailCopy::motionLabel(DeskTaskMotion motion)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return QStringLiteral("Running");
    case DeskTaskMotion::queued:
        return QStringLiteral("Queued");
    case DeskTaskMotion::review:
        return QStringLiteral("Needs review");
    case DeskTaskMotion::done:
        return QStringLiteral("Reported done");
    case DeskTaskMotion::verified:
        return QStringLiteral("Verified");
    case DeskTaskMotion::cancelled:
        return QStringLiteral("Cancelled");
    case DeskTaskMotion::blocked:
        return QStringLiteral("Blocked");
    case DeskTaskMotion::needsChecking:
        return QStringLiteral("Needs checking");
    case DeskTaskMotion::lastKnown:
        return QStringLiteral("Last known");
    }
    // Reached only by a value outside the enum's named cases; the result is then a null string.
    return {};
}

} // namespace pelorin
