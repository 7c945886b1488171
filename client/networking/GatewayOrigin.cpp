/*
 * Parses a gateway origin from its text and checks request URLs against it. Parsing refuses what
 * it can't reproduce exactly, so later checks can compare the host as plain text without
 * normalising it.
 */
#include "client/networking/GatewayOrigin.h"

#include <QUrl>

namespace pelorin {

std::optional<GatewayOrigin> GatewayOrigin::parse(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Admits visible ASCII alone; spaces, control characters and international letters are refused
    // before any URL parser sees them.
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return std::nullopt;
    }
    const auto url = RawUrl::parse(text);
    if (!url || url->scheme != QStringLiteral("https"))
        return std::nullopt;
    if (!url->host || url->host->isEmpty() || *url->host != url->host->toLower() || url->host->contains(u'%'))
        return std::nullopt;
    if (url->user || url->password || !url->path.isEmpty() || url->query || url->fragment)
        return std::nullopt;
    const auto port = url->portNumber();
    if (port && (*port < 1 || *port > 65535))
        return std::nullopt;
    if (!QUrl(text.toString(), QUrl::StrictMode).isValid())
        return std::nullopt;
    QString spelled = QStringLiteral("https://") + *url->host;
    if (port)
        spelled += u':' + QString::number(*port);
    if (spelled != text)
        return std::nullopt;
    return GatewayOrigin{*url->host, port};
}

// Turns "[::1]" into "::1" and returns a name or an IPv4 address unchanged.
QString GatewayOrigin::bareHost() const
{
    if (host.startsWith(u'[') && host.endsWith(u']') && host.size() >= 2)
        return host.sliced(1, host.size() - 2);
    return host;
}

bool GatewayOrigin::accepts(const RawUrl& url, Scheme scheme) const
{
    const QString expected = scheme == Scheme::https ? QStringLiteral("https") : QStringLiteral("wss");
    if (url.scheme != expected)
        return false;
    if (!url.host || *url.host != host)
        return false;
    if (url.user || url.password || url.fragment)
        return false;
    const auto urlPort = url.portNumber();
    if (urlPort && (*urlPort < 1 || *urlPort > 65535))
        return false;
    // Compares effective ports, so an origin without a port accepts a URL that names 443, and the
    // reverse.
    if (urlPort.value_or(443) != port())
        return false;
    return !url.host->contains(u'%');
}

} // namespace pelorin
