/*
 * Builds an account's id from two length-prefixed texts; a precomposed "é" becomes "2:é", being
 * two bytes.
 */
#include "client/models/DashboardCapacityResponse.h"

namespace pelorin {

QString DashboardCapacityAccount::id() const
{
    const auto prefixed = [](const QString& text) {
        return QString::number(text.toUtf8().size()) + QLatin1Char(':') + text;
    };
    return prefixed(provider) + prefixed(accountId);
}

} // namespace pelorin
