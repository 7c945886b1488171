/*
 * Runs every check on the computer, the token and the address before it builds the request, so a
 * refusal returns before the token is put in a header.
 */
#include "client/networking/BearerRequest.h"

#include "client/models/HostEndpoint.h"
#include "client/networking/GatewayAddress.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// The first check that fails names the refusal: the sample computer with an empty token gives
// `sampleComputer`, not `unusableToken`.
Expected<GatewayRequest, BearerRequestRefusal> bearerRequest(const Host& host, const QString& token,
                                                             const QString& path, const QByteArray& method,
                                                             const std::optional<QByteArray>& body,
                                                             std::chrono::milliseconds timeLimit,
                                                             qint64 maximumReplyBytes)
{
    if (host.baseURL == Host::demo().baseURL)
        return Unexpected{BearerRequestRefusal::sampleComputer};
    if (!RavlinAPI::usableToken(token))
        return Unexpected{BearerRequestRefusal::unusableToken};
    // A message here means the address is bad; its text is dropped and only the refusal is
    // returned.
    if (HostEndpoint::validationMessage(host.baseURL))
        return Unexpected{BearerRequestRefusal::unusableAddress};
    const std::optional<QString> url = gatewayAddress(host.baseURL, path);
    if (!url)
        return Unexpected{BearerRequestRefusal::unusableAddress};

    GatewayRequest request = GatewayRequest::json(*url, method, body, timeLimit, maximumReplyBytes, timeLimit);
    // Must stay behind the usableToken() check, as the token goes into the header unescaped.
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

} // namespace pelorin
