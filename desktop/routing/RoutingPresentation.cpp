/*
 * Turns routing enums, lane ids, billing modes and numbers into the short texts that routing
 * screens show. The functions are pure and share no state, so they can be called in any order.
 * Enum values without a title of their own fall back to "Other", and an unfamiliar billing mode is
 * shown as it came, with its first letter raised.
 */
#include "desktop/routing/RoutingPresentation.h"

#include "desktop/automation/DriverControlPresentation.h"

#include <QLocale>

#include <cmath>

namespace pelorin::RoutingPresentation {

QString classTitle(JobClass klass)
{
    switch (klass) {
    case JobClass::hard:
        return QStringLiteral("Hard");
    case JobClass::implementation:
        return QStringLiteral("Implementation");
    case JobClass::mechanical:
        return QStringLiteral("Mechanical");
    case JobClass::review:
        return QStringLiteral("Review");
    case JobClass::longContext:
        return QStringLiteral("Long context");
    case JobClass::ios:
        return QStringLiteral("iOS");
    case JobClass::ui:
        return QStringLiteral("UI");
    case JobClass::research:
        return QStringLiteral("Research");
    case JobClass::unknown:
        // Leaves the switch for the shared fallback, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("Other");
}

QString riskTitle(Risk risk)
{
    switch (risk) {
    case Risk::low:
        return QStringLiteral("Low");
    case Risk::medium:
        return QStringLiteral("Medium");
    case Risk::high:
        return QStringLiteral("High");
    case Risk::unknown:
        break;
    }
    return QStringLiteral("Other");
}

QString laneTitle(const QString& id)
{
    // The automation pane names lanes the same way; one rule for both.
    return DriverControlPresentation::laneName(id);
}

QString billingTitle(const QString& billing)
{
    if (billing == u"subscription")
        return QStringLiteral("Subscription");
    if (billing == u"flat")
        return QStringLiteral("Flat rate");
    if (billing == u"metered")
        return QStringLiteral("Pay as you go");
    if (billing.isEmpty())
        return QStringLiteral("Not stated");
    // A character outside the basic plane takes two UTF-16 units, so both go to toUpper together;
    // "prepaid" has a one-unit start and becomes "Prepaid".
    const qsizetype first = billing.at(0).isHighSurrogate() && billing.size() > 1 ? 2 : 1;
    return billing.left(first).toUpper() + billing.mid(first);
}

QString number(double value)
{
    // The bound is tested before the cast because converting a double too large for qint64 is
    // undefined. 42.0 gives "42", while 1e15 fails the strict comparison and takes the general
    // format.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace pelorin::RoutingPresentation
