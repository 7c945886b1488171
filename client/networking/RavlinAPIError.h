#pragma once

#include "client/core/CodecError.h"
#include "client/models/GatewayFailure.h"
#include "client/networking/TransportError.h"

#include <QString>

#include <variant>

namespace pelorin {

// The one error of a gateway client call. Its owner-facing sentence is the connection issue's
// message (GatewayConnectionIssue), so one failure reads the same wherever it is shown.
struct RavlinAPIError {
    // The computer answered with a status outside 200 to 299. The body is its UTF-8 text, empty
    // when it was not UTF-8, and cut to the first 64 KiB (`bodyTruncated`) when longer.
    struct Http {
        qint64 status = 0;
        QString body;
        bool bodyTruncated = false;
        bool operator==(const Http&) const = default;
    };
    // No answer: no URL could be formed, the transport refused or failed, or the answer was not HTTP.
    struct Transport {
        TransportError error;
        bool operator==(const Transport&) const = default;
    };
    // A 2xx answer that is not the expected record, or an envelope without the member asked for.
    struct Decode {
        DecodeError error;
        bool operator==(const Decode&) const = default;
    };
    // A request body that could not be written as JSON; nothing was sent.
    struct Encode {
        EncodeError error;
        bool operator==(const Encode&) const = default;
    };
    // The sample computer refuses this call; nothing was sent.
    struct DemoReadOnly {
        bool operator==(const DemoReadOnly&) const = default;
    };

    std::variant<Http, Transport, Decode, Encode, DemoReadOnly> reason;

    static RavlinAPIError http(qint64 status, QString body, bool bodyTruncated = false);
    static RavlinAPIError transport(TransportError error);
    static RavlinAPIError decode(DecodeError error);
    static RavlinAPIError encode(EncodeError error);
    static RavlinAPIError demoReadOnly();

    // The owner's sentence.
    QString errorDescription() const;
    // What a `…Serving` interface tells its store.
    GatewayFailure toGatewayFailure() const;

    bool operator==(const RavlinAPIError&) const = default;
};

} // namespace pelorin
