/*
 * Joins five parts with bars into one string, so a difference in one part gives the window another
 * key.
 */
#include "desktop/sessions/SessionBrowserView.h"

#include "client/models/UuidText.h"

namespace pelorin {

QString SessionBrowserView::detailKey(const ManagedSessionRoute& route, qint64 revision)
{
    return QStringList{upperUuidText(route.host.id), route.host.baseURL, route.host.name, route.target.id(),
                       QString::number(revision)}
        .join(u'|');
}

} // namespace pelorin
