#include "desktop/work/WorkPolling.h"

#include <QStringList>

namespace pelorin {

QString WorkPolling::key(const std::vector<Host>& hosts, bool terminalInFront, bool windowVisible)
{
    QStringList parts;
    parts.reserve(qsizetype(hosts.size()) + 1);
    parts.append(windowVisible && !terminalInFront ? QStringLiteral("polling") : QStringLiteral("paused"));
    // Names are left out: a rename alone must not restart the loop.
    for (const Host& host : hosts)
        parts.append(host.id.toString(QUuid::WithoutBraces).toUpper() + u'@' + host.baseURL);
    return parts.join(u'|');
}

} // namespace pelorin
