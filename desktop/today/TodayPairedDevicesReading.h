#pragma once

#include "client/models/DeviceAccessRecords.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "desktop/devices/PairedDevicesServing.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

struct PairedDeviceRow;

// How many phones are paired with a computer, for the get-started card's last step: one load of a
// paired-devices store of its own, which is dropped afterwards, so only a list the owner's
// connection verified is counted, revoked devices not. Nothing of it is kept or shown.
class TodayPairedDevicesReading {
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
    static std::shared_ptr<PairedDevicesServing> client(const Host& host, QString token,
                                                        GatewayDataTransport transport);

    static QCoro::Task<Outcome> read(std::shared_ptr<PairedDevicesServing> api, std::function<bool()> isCurrent);

    static int liveCount(const std::vector<PairedDeviceRow>& rows);
};

} // namespace pelorin
