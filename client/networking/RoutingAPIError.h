#pragma once

#include "client/networking/TransportError.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// Why a routing call gave nothing, as the routing client tells it. Two errors are equal when they
// are the same case with equal payloads.
struct RoutingAPIError {
    // 409: the policy changed on the computer; the revision it holds now, when it said so.
    struct Conflict {
        std::optional<double> revision;
        bool operator==(const Conflict&) const = default;
    };
    // 400 naming the refused field and why.
    struct InvalidField {
        QString field;
        QString message;
        bool operator==(const InvalidField&) const = default;
    };
    // Any other refusal; the computer's explanation only comes with a code.
    struct Refused {
        int status = 0;
        std::optional<QString> code;
        std::optional<QString> message;
        bool operator==(const Refused&) const = default;
    };
    // No request could be made for this computer: sample computer, no token, unusable address.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    // 404: the computer's service has no routing endpoints.
    struct NotSupported {
        bool operator==(const NotSupported&) const = default;
    };
    // The reply could not be read: not HTTP, over 1 MiB, or not the expected JSON.
    struct Malformed {
        bool operator==(const Malformed&) const = default;
    };

    std::variant<Conflict, InvalidField, Refused, Unavailable, NotSupported, Malformed> reason;

    static RoutingAPIError conflict(std::optional<double> revision) { return {Conflict{revision}}; }
    static RoutingAPIError invalidField(QString field, QString message)
    {
        return {InvalidField{std::move(field), std::move(message)}};
    }
    static RoutingAPIError refused(int status, std::optional<QString> code, std::optional<QString> message)
    {
        return {Refused{status, std::move(code), std::move(message)}};
    }
    static RoutingAPIError unavailable() { return {Unavailable{}}; }
    static RoutingAPIError notSupported() { return {NotSupported{}}; }
    static RoutingAPIError malformed() { return {Malformed{}}; }

    template <class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&reason);
    }

    bool operator==(const RoutingAPIError&) const = default;
};

// A routing call's failure: the client's own error, or the transport's handed on unchanged.
using RoutingFailure = std::variant<RoutingAPIError, TransportError>;

} // namespace pelorin
