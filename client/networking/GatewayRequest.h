#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace pelorin {

// One request for a gateway as the desk composed it, before any URL parser has touched it: the
// transport checks the URL text as written.
struct GatewayRequest {
    QString url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // How long the request may go without any traffic; none leaves the transport's own limit.
    std::optional<std::chrono::milliseconds> timeout;
    // The most the reply body may hold, whatever the status; a longer one fails with
    // dataLengthExceedsMaximum as soon as its count passes this. It can only lower the transport's
    // own cap.
    std::optional<qint64> maximumBodyBytes;
    // How long the whole exchange may take, however busy; it can only shorten the transport's own
    // limit.
    std::optional<std::chrono::milliseconds> timeLimit;

    // The first value of a header, its name compared without regard to letter case.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Replaces every value of the header.
    void setHeader(const QByteArray& name, const QByteArray& value);

    // A request that asks for JSON and never for a cached answer, with its JSON body when it has
    // one. `limit` is the silence allowed; `wholeLimit`, when given, bounds the whole exchange.
    static GatewayRequest json(QString url, QByteArray method, const std::optional<QByteArray>& body,
                               std::chrono::milliseconds limit, qint64 maximumBodyBytes,
                               std::optional<std::chrono::milliseconds> wholeLimit = std::nullopt);

    bool operator==(const GatewayRequest&) const = default;
};

} // namespace pelorin
