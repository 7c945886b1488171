#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/core/async/Cancellation.h"
#include "client/models/ComputeHost.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/Host.h"
#include "client/networking/DashboardServing.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/TransportError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>
#include <variant>

namespace pelorin {

// Every way one registry call can fail: the client's own refusals as dashboard read errors
// (`unavailable`, or `invalidResponse` for an id that is no UUID), a transport failure as it
// came, or a 2xx body that is not the record.
using AddComputerFailure = std::variant<DashboardReadError, TransportError, DecodeError>;

template <class T>
using AddComputerResult = QCoro::Task<Expected<T, AddComputerFailure>>;

// The client of one paired computer's registry of remote build computers. A plain value made for
// one operation: it carries the owner's token itself, sends through the transport the hub made
// for the computer, keeps nothing between requests and never repeats one.
//
// Only a 2xx from exactly the address asked, within 1 MiB, is decoded; every other answer,
// whatever its status, is `unavailable`. Nothing is sent for the sample computer, an empty
// token or an unusable address.
class AddComputerAPI {
public:
    static constexpr qint64 maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds requestTimeout{60};

    AddComputerAPI(Host host, QString token, GatewayDataTransport transport);

    const Host& host() const { return host_; }

    // PUT compute/hosts/<id> with the caller's bytes untouched.
    AddComputerResult<ComputeHost> update(QString id, QByteArray body, CancellationToken cancel = {}) const;
    // POST compute/hosts/<id>/verify and compute/hosts/<id>/metrics.
    AddComputerResult<ComputeHost> verify(QString id, QUuid requestId, qint64 revision,
                                          CancellationToken cancel = {}) const;
    AddComputerResult<ComputeHost> measure(QString id, QUuid requestId, qint64 revision,
                                           CancellationToken cancel = {}) const;
    // POST compute/hosts with the caller's bytes.
    AddComputerResult<ComputeHost> create(QByteArray body, CancellationToken cancel = {}) const;
    // GET devices/self
    AddComputerResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const;
    // GET compute/hosts
    AddComputerResult<ComputeInventoryResponse> hosts(CancellationToken cancel = {}) const;

    // The request for `path` under "/v1/", or `unavailable` when none may be sent.
    static Expected<GatewayRequest, DashboardReadError> compose(const Host& host, const QString& token,
                                                                const QString& path, const QByteArray& method,
                                                                const std::optional<QByteArray>& body);

    // {"requestId": lower-case UUID text, "expectedRevision": revision}, compact.
    static QByteArray runBody(const QUuid& requestId, qint64 revision);

private:
    Host host_;
    QString token_;
    GatewayDataTransport transport_;
};

} // namespace pelorin
