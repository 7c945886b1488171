#pragma once

#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"
#include "desktop/connection/ComputeInventoryServing.h"

#include <QString>

#include <chrono>

namespace pelorin {

// The compute inventory client of one computer: its saved token and the transport the desk
// reaches it through. It keeps nothing between calls and never repeats a request.
//
// Only a 200 from exactly the address asked, within 1 MiB, is an inventory; any other answer is
// `unavailable`. Transport and decoding failures come back as they came.
class ComputeInventoryAPI final : public ComputeInventoryServing {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds requestTimeout{60};

    // The transport comes from the hub (MacGatewayTransportHub::dataTransport) for `host`.
    ComputeInventoryAPI(Host host, QString token, GatewayDataTransport transport);

    const Host& host() const { return host_; }

    Result<DeviceAccessReceipt> access(CancellationToken cancel = {}) override;
    Result<ComputeInventoryResponse> hosts(CancellationToken cancel = {}) override;

    // The inventory request, or `unavailable` when none may be sent: the sample computer, an empty
    // token or one that would break its header, or an address that is refused or does not parse.
    static Expected<GatewayRequest, ComputeInventoryError> request(const Host& host, const QString& token);

private:
    Host host_;
    QString token_;
    GatewayDataTransport transport_;
};

} // namespace pelorin
