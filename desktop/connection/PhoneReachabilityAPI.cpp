/*
 * Sends one authorised GET through the transport it was given and turns the outcome into a setup
 * guide. Inputs that cannot make a request end as manual-only before anything is sent. After that
 * the checks run from cheap to costly: cancellation, transport error, status, body size, then
 * decoding, and the first that fails decides the guide.
 */
#include "desktop/connection/PhoneReachabilityAPI.h"

#include "client/devices/DevicePairingInvitation.h"
#include "client/models/HostEndpoint.h"

#include <QUrl>

namespace pelorin {

PhoneReachabilityAPI::PhoneReachabilityAPI(Host host, QString token, DeviceAccessTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

QCoro::Task<Expected<PhoneSetupGuide, TaskCancelled>> PhoneReachabilityAPI::guide(CancellationToken cancel) const
{
    // A copy, so the exchange does not depend on the caller keeping this value alive.
    const PhoneReachabilityAPI self = *this;
    // The desk may not ask: the sample computer, no credential or an address it cannot use.
    if (self.host_.baseURL == Host::demo().baseURL || self.token_.isEmpty() ||
        HostEndpoint::validationMessage(self.host_.baseURL))
        co_return PhoneSetupGuide::manualOnly();
    const QString address =
        DevicePairingInvitation::trimmedOrigin(self.host_.baseURL) + QStringLiteral("/v1/setup/phone-reachability");
    if (!QUrl(address, QUrl::StrictMode).isValid())
        co_return PhoneSetupGuide::manualOnly();

    GatewayRequest request = GatewayRequest::json(
        address, "GET", std::nullopt, std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout),
        maximumReplyBytes);
    request.setHeader("Authorization", "Bearer " + self.token_.toUtf8());

    // The request is moved into the transport, so nothing may read it after this line.
    const auto reply = co_await self.transport_(std::move(request));
    // Checked before the reply is looked at, so an answer that arrives after the caller cancelled
    // is dropped even when it is a good one.
    if (cancel.isCancelled())
        co_return Unexpected{TaskCancelled{}};
    if (!reply) {
        if (std::holds_alternative<TaskCancelled>(reply.error()))
            co_return Unexpected{TaskCancelled{}};
        co_return PhoneSetupGuide::unavailable();
    }
    const GatewayResponse& response = *reply;
    // These three statuses give the guide without a detail text; another one, such as 500, gives
    // the unavailable guide, whose text offers Check again.
    if (response.status == 401 || response.status == 403 || response.status == 404)
        co_return PhoneSetupGuide::manualOnly();
    if (response.status != 200 || response.body.size() > maximumReplyBytes)
        co_return PhoneSetupGuide::unavailable();
    const auto decoded = decodeJson<PhoneReachability>(response.body);
    if (!decoded)
        co_return PhoneSetupGuide::unavailable();
    co_return PhoneSetupGuide::fromReachability(*decoded);
}

} // namespace pelorin
