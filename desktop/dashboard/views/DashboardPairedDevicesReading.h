#pragma once

#include "client/devices/DeviceAccessAPI.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

// How many phones are paired with a computer, for the get-started card's last step: one read of
// the computer's device list, revoked devices not counted. Nothing of it is kept or shown.
class DashboardPairedDevicesReading {
public:
    struct Outcome {
        // The reader stopped being current meanwhile: keep what the screen had.
        bool current = true;
        // Absent when the list could not be read.
        std::optional<int> count;

        bool operator==(const Outcome&) const = default;
    };

    // The client for the computer, over the hub's data transport for it (which carries the hub's
    // refusal of the computer, if any, into every request).
    static DeviceAccessAPI client(const Host& host, QString token, GatewayDataTransport transport);

    static QCoro::Task<Outcome> read(DeviceAccessAPI api, std::function<bool()> isCurrent);

    static int liveCount(const PairedDevicesReceipt& receipt);
};

} // namespace pelorin
