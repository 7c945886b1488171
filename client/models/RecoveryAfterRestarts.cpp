/*
 * Supplies the fixed title and the failure sentence for the switch; except for a 403, that
 * sentence ends with the failure's own description.
 */
#include "client/models/RecoveryAfterRestarts.h"

namespace pelorin::RecoveryAfterRestarts {

QString confirmTitle()
{
    return QStringLiteral("Allow recovery after restarts?");
}

QString failure(const GatewayFailure& error)
{
    if (error.httpStatus == 403)
        return QStringLiteral("Only this computer's owner can change recovery after restarts.");
    return QStringLiteral("Recovery after restarts could not be changed. ") + error.description;
}

} // namespace pelorin::RecoveryAfterRestarts
