#include "client/models/CapacityReport.h"

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

QString CapacityStaleness::age(double since, const QDateTime& now)
{
    const double elapsed = double(now.toMSecsSinceEpoch()) / 1000.0 - since / 1000.0;
    // Also a report from the future, or a time that is not a number.
    if (!(elapsed >= 60))
        return u"less than a minute ago"_s;
    if (elapsed < 3600)
        return QString::number(qint64(elapsed / 60)) + u" min ago"_s;
    // Printed from the double, so an absurd timestamp still gives digits rather than overflow.
    return QString::number(std::floor(elapsed / 3600), 'f', 0) + u" h ago"_s;
}

QString CapacityStaleness::reason(const QString& code)
{
    if (code == u"deadline_exceeded")
        return u"The computer was too busy to answer in time."_s;
    if (code == u"lane_inventory_unavailable")
        return u"Couldn't read which workers are running."_s;
    if (code == u"native_capacity_unverified")
        return u"Couldn't confirm how many workers are running."_s;
    if (code == u"account_snapshot_invalid")
        return u"Couldn't read account usage."_s;
    return u"Couldn't refresh just now."_s;
}

std::optional<QString> CapacityStaleness::note(const CapacityReport& report, const QDateTime& now)
{
    if (!report.staleReason)
        return std::nullopt;
    return u"Last checked "_s + age(report.generatedAt, now) + u". "_s + reason(*report.staleReason);
}

} // namespace pelorin
