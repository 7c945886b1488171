#include "client/networking/GatewaySocketTask.h"

#include <QSslSocket>
#include <QWebSocket>

namespace pelorin {

GatewaySocketTask::GatewaySocketTask(std::unique_ptr<QWebSocket> socket, QNetworkRequest request,
                                     std::function<bool(const QByteArray&)> checkPeer)
    : socket_(std::move(socket)), request_(std::move(request)), checkPeer_(std::move(checkPeer))
{
}

GatewaySocketTask::~GatewaySocketTask() = default;
GatewaySocketTask::GatewaySocketTask(GatewaySocketTask&&) noexcept = default;
GatewaySocketTask& GatewaySocketTask::operator=(GatewaySocketTask&&) noexcept = default;

void GatewaySocketTask::resume()
{
    if (resumed_ || !socket_)
        return;
    resumed_ = true;
    socket_->open(request_);
    if (!checkPeer_)
        return;
    // The socket writes its upgrade request as soon as TCP connects; TLS holds it back until the
    // handshake is done and announces that first, so a refused leaf never sees the token.
    const QPointer<QWebSocket> socket = socket_.get();
    for (QSslSocket* tls : socket_->findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly)) {
        QObject::connect(tls, &QSslSocket::encrypted, tls, [tls, socket, check = checkPeer_] {
            if (check(tls->peerCertificate().toDer()))
                return;
            tls->abort();
            if (socket)
                socket->abort();
        }, Qt::DirectConnection);
    }
}

std::unique_ptr<QWebSocket> GatewaySocketTask::release()
{
    return std::move(socket_);
}

} // namespace pelorin
