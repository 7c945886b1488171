/*
 * Holds a socket with the request and the certificate check it needs, and opens it when the owner
 * resumes the task.
 */
#include "client/networking/GatewaySocketTask.h"

#include "client/networking/GatewayWebSocket.h"

namespace pelorin {

GatewaySocketTask::GatewaySocketTask(std::unique_ptr<GatewayWebSocket> socket, QNetworkRequest request,
                                     std::function<bool(const QByteArray&)> checkPeer)
    : socket_(std::move(socket)), request_(std::move(request)), checkPeer_(std::move(checkPeer))
{
}

// Defined here because destroying or replacing the unique_ptr needs the complete GatewayWebSocket
// type, which the header only declares.
GatewaySocketTask::~GatewaySocketTask() = default;
GatewaySocketTask::GatewaySocketTask(GatewaySocketTask&&) noexcept = default;
GatewaySocketTask& GatewaySocketTask::operator=(GatewaySocketTask&&) noexcept = default;

void GatewaySocketTask::resume()
{
    if (resumed_ || !socket_)
        return;
    resumed_ = true;
    socket_->open(request_, checkPeer_);
}

// Leaves the task without a socket: socket() is then null and resume() does nothing, so resume
// before releasing.
std::unique_ptr<GatewayWebSocket> GatewaySocketTask::release()
{
    return std::move(socket_);
}

} // namespace pelorin
