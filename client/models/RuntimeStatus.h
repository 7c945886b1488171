#pragma once

#include "client/core/Codec.h"

#include <QString>

namespace pelorin {

// The answer of runtime/status: whether the computer's runtime service is up and what it offers.
struct RuntimeStatus {
    struct Capabilities {
        bool durableOperations = false;  // operations and receipts survive a restart
        bool eventReplay = false;        // the numbered event log can be replayed

        bool operator==(const Capabilities&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("durableOperations", &Capabilities::durableOperations),
                              field::required("eventReplay", &Capabilities::eventReplay)};
        }
    };

    bool ready = false;
    qint64 protocolVersion = 0;
    QString hostId;
    Capabilities capabilities;

    bool operator==(const RuntimeStatus&) const = default;
    static auto fields()
    {
        using S = RuntimeStatus;
        return std::tuple{field::required("ready", &S::ready),
                          field::required("protocolVersion", &S::protocolVersion),
                          field::required("hostId", &S::hostId),
                          field::required("capabilities", &S::capabilities)};
    }
};

} // namespace pelorin
