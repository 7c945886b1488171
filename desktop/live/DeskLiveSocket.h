#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/networking/GatewaySocketFactory.h"
#include "client/networking/RavlinSocket.h"
#include "client/networking/RavlinSocketProtocol.h"
#include "platform/secrets/SecretStore.h"

#include <QObject>

#include <memory>

namespace pelorin {

class DeskSocketRelay;

// One computer's live socket as the desk opens it: the computer's token is read from the secret
// store first, and only then is the socket made and opened. The gateway never retries an upgrade
// it refused with 401, so an upgrade sent before the keyring answered would leave the computer
// unfollowed for the whole launch. Events taken before then wait for the socket.
//
// Main thread only. The clocks must outlive it.
class DeskLiveSocket : public QObject, public RavlinSocketProtocol {
    Q_OBJECT

public:
    DeskLiveSocket(Host host, std::shared_ptr<SecretStore> secrets, GatewaySocketFactory makeTask,
                   MonotonicClock& monotonic, ContinuousClock& continuous, QObject* parent = nullptr);
    ~DeskLiveSocket() override;

    std::shared_ptr<EventStream<SocketEvent>> events() const override;
    void connect() override;
    void disconnect() override;

    // The socket itself, once the token has been read.
    const RavlinSocket* socket() const { return socket_.get(); }

private:
    QCoro::Task<> openWithToken(Host host, std::shared_ptr<SecretStore> secrets);
    void openSocket();

    Host host_;
    std::shared_ptr<SecretStore> secrets_;
    GatewaySocketFactory makeTask_;
    MonotonicClock& monotonic_;
    ContinuousClock& continuous_;

    bool wanted_ = false;
    bool readingToken_ = false;
    std::shared_ptr<DeskSocketRelay> relay_;
    std::unique_ptr<RavlinSocket> socket_;
    TaskScope<DeskLiveSocket> scope_{this};
};

} // namespace pelorin
