/*
 * Builds request addresses from the owner's saved base URL and decides whether a reply came from
 * the address that was asked. Both functions work on text through RawUrl, so paths and queries are
 * compared as written.
 */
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

bool sameAnswerAddress(const QString& asked, const QString& answered)
{
    if (asked == answered)
        return true;
    const auto a = RawUrl::parse(asked);
    const auto b = RawUrl::parse(answered);
    if (!a || !b || !a->scheme || !b->scheme || !a->host || !b->host)
        return false;
    // A port that is present but has no numeric value becomes -1, so it never matches an absent
    // port, which counts as 443.
    const auto port = [](const RawUrl& url) { return url.port ? url.portNumber().value_or(-1) : 443; };
    return a->scheme->compare(*b->scheme, Qt::CaseInsensitive) == 0 &&
           a->host->compare(*b->host, Qt::CaseInsensitive) == 0 && port(*a) == port(*b) && a->user == b->user &&
           a->password == b->password && a->path == b->path && a->query == b->query && a->fragment == b->fragment;
}

} // namespace pelorin
