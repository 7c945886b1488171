#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>

#include <functional>
#include <memory>


namespace pelorin {

class GatewayWebSocket;

// A live socket that a gateway transport made for one "wss" URL of its origin, with the
// transport's trust, not yet opened. The caller connects to the socket's signals, then resumes it.
class GatewaySocketTask {
public:
    // `checkPeer` sees the peer's leaf certificate (DER) once the TLS handshake is done and before
    // the upgrade request leaves; false aborts the socket.
    GatewaySocketTask(std::unique_ptr<GatewayWebSocket> socket, QNetworkRequest request,
                      std::function<bool(const QByteArray&)> checkPeer);
    ~GatewaySocketTask();
    GatewaySocketTask(GatewaySocketTask&&) noexcept;
    GatewaySocketTask& operator=(GatewaySocketTask&&) noexcept;

    GatewayWebSocket* socket() const { return socket_.get(); }
    const QNetworkRequest& request() const { return request_; }

    // Opens the socket. A second call does nothing.
    void resume();

    // Hands the socket over, for an owner that keeps it beyond the task.
    std::unique_ptr<GatewayWebSocket> release();

private:
    std::unique_ptr<GatewayWebSocket> socket_;
    QNetworkRequest request_;
    std::function<bool(const QByteArray&)> checkPeer_;
    bool resumed_ = false;
};

} // namespace pelorin
