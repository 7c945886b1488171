#include "client/networking/GatewayAddress.h"

#include "client/networking/RawUrl.h"

namespace pelorin {

std::optional<QString> gatewayAddress(const QString& baseURL, const QString& path)
{
    QStringView root = QStringView(baseURL).trimmed();
    while (root.startsWith(u'/'))
        root = root.sliced(1);
    while (root.endsWith(u'/'))
        root.chop(1);
    QString url = root.toString() + QStringLiteral("/v1/") + path;
    if (!RawUrl::parse(url))
        return std::nullopt;
    return url;
}

} // namespace pelorin
