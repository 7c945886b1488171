#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/devices/DeviceAccessAPI.h"
#include "client/models/Host.h"
#include "client/networking/TransportError.h"
#include "desktop/connection/PhoneSetupGuide.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace pelorin {

// Asks one computer how a phone can reach it and turns every outcome into guidance. A plain
// value made per check; it sends at most one request and never repeats it.
class PhoneReachabilityAPI {
public:
    static constexpr qsizetype maximumReplyBytes = 65536;
    static constexpr std::chrono::seconds requestTimeout{60};

    PhoneReachabilityAPI(Host host, QString token, DeviceAccessTransport transport);

    // Every outcome is a guide but the caller's cancellation.
    QCoro::Task<Expected<PhoneSetupGuide, TaskCancelled>> guide(CancellationToken cancel = {}) const;

private:
    Host host_;
    QString token_;
    DeviceAccessTransport transport_;
};

} // namespace pelorin
