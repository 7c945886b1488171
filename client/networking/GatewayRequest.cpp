/*
 * Composes gateway requests and looks after their header list, where names match without regard to
 * letter case.
 */
#include "client/networking/GatewayRequest.h"

namespace pelorin {

// None means the header is absent; a header present with an empty value returns an empty array.
std::optional<QByteArray> GatewayRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Removing before appending leaves exactly one entry for the name, in the new spelling and at the
// end of the list. Setting "accept" after "Accept" therefore doesn't send both.
void GatewayRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

GatewayRequest GatewayRequest::json(QString url, QByteArray method, const std::optional<QByteArray>& body,
                                    std::chrono::milliseconds limit, qint64 maximumBodyBytes,
                                    std::optional<std::chrono::milliseconds> wholeLimit)
{
    GatewayRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.timeout = limit;
    request.timeLimit = wholeLimit;
    request.maximumBodyBytes = maximumBodyBytes;
    request.setHeader("Accept", "application/json");
    // Every read reaches the gateway: nothing between may answer from a cache.
    request.setHeader("Cache-Control", "no-cache");
    // Tests whether a body was given, not whether it has bytes: an empty one is still set and
    // still labelled as JSON.
    if (body) {
        request.body = *body;
        request.setHeader("Content-Type", "application/json");
    }
    return request;
}

} // namespace pelorin
