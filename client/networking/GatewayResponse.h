#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace pelorin {

// What a gateway answered, whatever the status: the caller decides what a status means.
struct GatewayResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The URL the answer came from; a transport that refuses redirects answers from the request's own.
    QString url;

    std::optional<QByteArray> header(QByteArrayView name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }

    bool operator==(const GatewayResponse&) const = default;
};

} // namespace pelorin
