#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// What a reader outside the gateway client may know of a failed gateway call. The client turns
// each of its own errors into one of these where it implements a `…Serving` interface, so that
// records and stores need not know the client.
struct GatewayFailure {
    // Set only when the computer answered, with a status outside 200 to 299.
    std::optional<qint64> httpStatus;
    // That answer's body as text; empty without an answer or when the body was not UTF-8.
    QString body;
    // The client's owner-facing sentence for the failure.
    QString description;

    bool operator==(const GatewayFailure&) const = default;
};

} // namespace pelorin
