/*
 * Joins the host id and the launcher's identity into an offer's text id.
 */
#include "desktop/conversation/MainOffer.h"

#include "client/models/UuidText.h"

namespace pelorin {

QString MainOffer::id() const
{
    return upperUuidText(hostID) + QLatin1Char('|') + launcher.provider + QLatin1Char('|') + launcher.nativeId;
}

} // namespace pelorin
