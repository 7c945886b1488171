/*
 * Manages device pairing and access on a computer's gateway through JSON requests, and turns each
 * failure into an error value that carries either a cancellation or a sentence for the user. The
 * calls go through send, which checks the address and token, runs the injected transport and sorts
 * the status codes; request adds decoding on top of it. claim and createPhoneInvitation also
 * compare the reply with what was asked before they accept it. Coroutines that need the object
 * after a wait work on a copy of it, so a caller may drop the object while an exchange is running.
 */
#include "client/devices/DeviceAccessAPI.h"

#include "client/core/IsoDateTime.h"
#include "client/core/JsonNumber.h"
#include "client/models/HostEndpoint.h"
#include "client/models/UuidText.h"
#include "client/networking/GatewayConnectionIssue.h"
#include "client/networking/MacGatewayTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace pelorin {

namespace {

// Sentences are read as UTF-8 because some hold characters outside ASCII, such as the › in the
// settings path below.
QString text(const char* sentence) { return QString::fromUtf8(sentence); }

DevicePairingError message(const char* sentence) { return DevicePairingError::withMessage(text(sentence)); }

// For a successful status whose body does not decode; send has its own shorter text for a reply
// that the transport could not read.
const char* const unreadableReply = "The computer returned an unreadable response. Update Pelorin Desk on it and retry.";
const char* const unexpectedReceipt =
    "The computer returned an unexpected pairing receipt. Check the computer before trying again.";

// The order of the tests matters, as some statuses fit more than one. A 503 whose body
// isServiceAnswer does not recognise gets the advice to start the service; a 503 with a recognised
// body falls through to the advice to update or repair.
DevicePairingError statusError(int status, const QByteArray& body)
{
    if (status == 403)
        return message("Manage other devices from the computer's owner connection.");
    if (status == 401)
        return message("This phone no longer has access. Create a new invitation on the computer.");
    if (status >= 500 && status <= 599 && !GatewayConnectionIssue::isServiceAnswer(body))
        return DevicePairingError::withMessage(
            text("Your computer's service isn't running") + QString::fromUtf8(". ") +
            text("Open Pelorin Desk on that computer, go to Settings › Computers & connection and choose Start the "
                 "service again. After an update, Desk may first offer to stop the old version, or ask you to "
                 "restart the computer. On a computer set up from the companion package, run its start-gateway "
                 "command instead."));
    if (status == 404 || status == 503)
        return message("Update or repair Pelorin Desk on this computer to use device pairing.");
    // Here the status alone says too little, so the sentence is chosen by the code in the body.
    if (status == 409 || status == 410)
        return DevicePairingError::withMessage(DevicePairingError::refusalMessage(DeviceAccessAPI::answerCode(body)));
    if (status == 429)
        return message("Too many pairing attempts. Wait a minute before retrying.");
    if (status >= 300 && status <= 399)
        return message("The computer redirected this request. Use its final HTTPS address and create a new invitation.");
    // Takes what is left, for example a 400, or a 500 whose body is a recognised service answer.
    return message("The computer could not complete this request. Check the connection in Settings and try again.");
}

bool isUuidText(const QString& id) { return uuidFromText(id).has_value(); }

} // namespace

// The token may be missing: claim works without one, while an authenticated call ends in send
// before anything goes out.
DeviceAccessAPI::DeviceAccessAPI(Host host, std::optional<QString> token, DeviceAccessTransport transport)
    : host_(std::move(host)), token_(std::move(token)), transport_(std::move(transport))
{
}

DeviceAccessTransport DeviceAccessAPI::pairingSession(const Host& host, MonotonicClock& clock)
{
    MacGatewayTransport::Limits limits;
    limits.perRequest = std::chrono::seconds(15);
    limits.perResource = std::chrono::seconds(20);
    // The policy is built from the trimmed origin, the same form that send puts in front of each
    // path.
    auto made = MacGatewayTransport::make(
        MacGatewayTransport::Policy::remote(DevicePairingInvitation::trimmedOrigin(host.baseURL)), clock, limits);
    if (!made) {
        const TransportError failure = made.error();
        // A transport that could not be made is replaced by a function that answers each request
        // with the same error. The caller always gets something to call, and the failure surfaces
        // in send like any other transport error.
        return [failure](GatewayRequest) -> QCoro::Task<Expected<GatewayResponse, TransportError>> {
            co_return Unexpected{failure};
        };
    }
    // The returned function shares ownership of the transport. Since send holds a copy of the
    // whole object while it waits, the transport also lasts until the reply is in.
    std::shared_ptr<MacGatewayTransport> transport = std::move(*made);
    return [transport](GatewayRequest request) { return transport->data(std::move(request)); };
}

std::optional<QString> DeviceAccessAPI::answerCode(const QByteArray& body)
{
    return jsonStringMember(body, QLatin1StringView("code"));
}

QCoro::Task<Expected<QByteArray, DeviceAccessAPI::CoreError>>
DeviceAccessAPI::send(QString path, QByteArray method, std::optional<std::map<QString, QString>> body,
                      Options options) const
{
    // A copy, so the exchange does not depend on the caller keeping this value alive.
    const DeviceAccessAPI self = *this;
    if (HostEndpoint::validationMessage(self.host_.baseURL))
        co_return Unexpected{CoreError{message("The computer address is invalid.")}};
    // The path must start with a slash and must not repeat the version: "/devices/self" becomes
    // "/v1/devices/self" after the origin.
    const QString address = DevicePairingInvitation::trimmedOrigin(self.host_.baseURL) + QString::fromUtf8("/v1") + path;
    if (!QUrl(address, QUrl::StrictMode).isValid())
        co_return Unexpected{CoreError{message("The computer address is invalid.")}};

    GatewayRequest request;
    request.url = address;
    request.method = method;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout);
    request.setHeader("Accept", "application/json");
    request.setHeader("Cache-Control", "no-cache");
    // A missing and an empty token are treated alike, and both end here, so no request leaves with
    // a blank Authorization header.
    if (options.authenticated) {
        if (!self.token_ || self.token_->isEmpty())
            co_return Unexpected{CoreError{message("Pair this phone before managing access.")}};
        request.setHeader("Authorization", "Bearer " + self.token_->toUtf8());
    }
    // No body and an empty map differ: without a body no Content-Type is set, while an empty map
    // is sent as {}.
    if (body) {
        QJsonObject object;
        for (const auto& [key, value] : *body)
            object.insert(key, value);
        request.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        request.setHeader("Content-Type", "application/json");
    }

    const auto reply = co_await self.transport_(std::move(request));
    if (!reply) {
        // Only TaskCancelled is passed on as a cancellation, so callers can tell a stopped task
        // from a failed one. A UrlError with the code cancelled counts as an unreachable computer,
        // like other network errors.
        if (std::holds_alternative<TaskCancelled>(reply.error()))
            co_return Unexpected{CoreError{TaskCancelled{}}};
        if (const auto* url = std::get_if<UrlError>(&reply.error()); url && url->code == UrlErrorCode::cancelled)
            co_return Unexpected{CoreError{DevicePairingError::unreachable()}};
        if (const auto* failure = std::get_if<MacGatewayTransportFailure>(&reply.error());
            failure && *failure == MacGatewayTransportFailure::invalidResponse)
            co_return Unexpected{CoreError{message("The computer returned an unreadable response.")}};
        co_return Unexpected{CoreError{DevicePairingError::unreachable()}};
    }
    const GatewayResponse& response = *reply;
    if (response.status < 100 || response.status > 599)
        co_return Unexpected{CoreError{message("The computer returned an unreadable response.")}};
    // Any 2xx counts as success and hands back the raw bytes; their meaning is left to the caller.
    // A body of exactly maximumReplyBytes still passes.
    if (response.status >= 200 && response.status <= 299) {
        if (response.body.size() > maximumReplyBytes)
            co_return Unexpected{CoreError{message("The computer returned an unexpectedly large response.")}};
        co_return response.body;
    }
    // Must come before statusError, which would turn the 404 into a sentence about updating and
    // hide from the caller that the route does not exist.
    if (options.routeMayBeMissing && response.status == 404)
        co_return Unexpected{CoreError{RouteMissing{}}};
    // A 410 is final whatever its body says, but a 409 only with the code invitation_already_used.
    // A 409 with another code goes on to statusError and gets the sentence for that code.
    if (options.refusalIsFinal &&
        (response.status == 410 ||
         (response.status == 409 && answerCode(response.body) == QLatin1String("invitation_already_used"))))
        co_return Unexpected{CoreError{DevicePairingError::invitationRefused()}};
    co_return Unexpected{CoreError{statusError(response.status, response.body)}};
}

// The template is defined here and not in the header, so a call from another source file has no
// definition to instantiate. The object is used only to start send; nothing after the wait reads a
// member, which is why no copy is taken.
template <class T>
DeviceAccessAPI::Result<T> DeviceAccessAPI::request(QString path, QByteArray method,
                                                    std::optional<std::map<QString, QString>> body,
                                                    Options options) const
{
    const auto reply = co_await send(std::move(path), std::move(method), std::move(body), options);
    if (!reply) {
        const CoreError& error = reply.error();
        if (const auto* cancelled = std::get_if<TaskCancelled>(&error))
            co_return Unexpected{DeviceAccessError{*cancelled}};
        if (const auto* pairing = std::get_if<DevicePairingError>(&error))
            co_return Unexpected{DeviceAccessError{*pairing}};
        // Reached for RouteMissing, which send returns only when routeMayBeMissing is set. The
        // callers of request leave that option alone; invitationStatus, which sets it, calls send
        // directly.
        co_return Unexpected{DeviceAccessError{message("Update or repair Pelorin Desk on this computer to use device pairing.")}};
    }
    // A successful status is not enough: the body must also decode as T, otherwise the caller gets
    // an error and no partly filled value.
    auto decoded = decodeJson<T>(*reply);
    if (!decoded)
        co_return Unexpected{DeviceAccessError{message(unreadableReply)}};
    co_return std::move(*decoded);
}

DeviceAccessAPI::Result<DeviceAccessReceipt> DeviceAccessAPI::access() const
{
    // A plain function that hands on the task of request, so the caller awaits that task directly.
    return request<DeviceAccessReceipt>(QString::fromUtf8("/devices/self"), "GET", std::nullopt, {});
}

DeviceAccessAPI::Result<PairedDevicesReceipt> DeviceAccessAPI::devices() const
{
    return request<PairedDevicesReceipt>(QString::fromUtf8("/devices"), "GET", std::nullopt, {});
}

DeviceAccessAPI::Result<DeviceCapabilitiesReceipt> DeviceAccessAPI::capabilities() const
{
    return request<DeviceCapabilitiesReceipt>(QString::fromUtf8("/devices/capabilities"), "GET", std::nullopt, {});
}

DeviceAccessAPI::Result<RuntimeStatus> DeviceAccessAPI::runtimeStatus() const
{
    return request<RuntimeStatus>(QString::fromUtf8("/runtime/status"), "GET", std::nullopt, {});
}

DeviceAccessAPI::Result<DevicePairingReceipt> DeviceAccessAPI::claim(DevicePairingInvitation invitation,
                                                                     QString deviceToken, QString name,
                                                                     bool credentialIsNew) const
{
    const DeviceAccessAPI self = *this;
    // The code and the new device token are sent only if the stored address matches the
    // invitation's and counts as a secure origin. The check comes before the body is built, so a
    // mismatch sends nothing.
    if (DevicePairingInvitation::trimmedOrigin(self.host_.baseURL) != invitation.host.baseURL ||
        !DevicePairingInvitation::isSecureOrigin(self.host_.baseURL))
        co_return Unexpected{DeviceAccessError{message("The computer address changed. Scan its invitation again.")}};

    std::map<QString, QString> body;
    body[QString::fromUtf8("code")] = invitation.code;
    // Host ids are compared and sent in lower case, so the same id written in capitals still
    // matches.
    body[QString::fromUtf8("hostId")] = invitation.hostId.toLower();
    body[QString::fromUtf8("deviceToken")] = deviceToken;
    body[QString::fromUtf8("name")] = name;
    Options options;
    // The phone has no accepted token yet; the one it wants to use travels in the body as
    // deviceToken.
    options.authenticated = false;
    // With a new credential, a 410 or an already used invitation comes back as invitationRefused.
    // With an older one, the same reply becomes the ordinary sentence from statusError.
    options.refusalIsFinal = credentialIsNew;
    const QString path = QString::fromUtf8("/devices/claim");
    const QByteArray method = "POST";
    std::optional<std::map<QString, QString>> claimBody = std::move(body);
    auto receipt = co_await self.request<DevicePairingReceipt>(path, method, std::move(claimBody), options);
    if (!receipt)
        co_return receipt;
    const DevicePairingReceipt& checked = *receipt;
    // The computer has already answered with success here, so a mismatch does not mean that
    // nothing was paired; the message therefore asks to check the computer first. The name must
    // come back exactly as sent, and a device already marked as revoked is not accepted.
    if (checked.hostId.toLower() != invitation.hostId.toLower() || !isUuidText(checked.device.id) ||
        checked.device.revokedAt || checked.device.name != name || !parseIsoDateTime(checked.device.createdAt))
        co_return Unexpected{DeviceAccessError{message(unexpectedReceipt)}};
    co_return receipt;
}

DeviceAccessAPI::Result<DevicePairingInvitation>
DeviceAccessAPI::createPhoneInvitation(QString name, QString expectedHostID, QDateTime now) const
{
    // The given instant stands for the time of the reply too, so the time spent waiting does not
    // count against the expiry.
    return createPhoneInvitation(std::move(name), std::move(expectedHostID), [now] { return now; });
}

DeviceAccessAPI::Result<DevicePairingInvitation>
DeviceAccessAPI::createPhoneInvitation(QString name, QString expectedHostID, std::function<QDateTime()> now) const
{
    const DeviceAccessAPI self = *this;
    const QString path = QString::fromUtf8("/devices/invitations");
    const QByteArray method = "POST";
    const std::optional<std::map<QString, QString>> noBody;
    const Options options;
    // Calls send and not request, because a body that does not decode needs its own sentence here:
    // the invitation may exist on the computer even though its reply is unusable.
    const auto reply = co_await self.send(path, method, noBody, options);
    if (!reply) {
        if (const auto* cancelled = std::get_if<TaskCancelled>(&reply.error()))
            co_return Unexpected{DeviceAccessError{*cancelled}};
        if (const auto* pairing = std::get_if<DevicePairingError>(&reply.error()))
            co_return Unexpected{DeviceAccessError{*pairing}};
        co_return Unexpected{
            DeviceAccessError{message("Update or repair Pelorin Desk on this computer to use device pairing.")}};
    }
    const DevicePairingError unexpected =
        message("The computer returned an unexpected invitation. Creation remains unconfirmed.");
    // Exactly the three text members: anything else may be some other document.
    const auto members = decodeJson<std::map<QString, QString>>(*reply);
    if (!members)
        co_return Unexpected{DeviceAccessError{unexpected}};
    // The size test together with the three lookups rules out extra members: a fourth text member
    // is refused even if the three expected ones are there. It also makes the at() calls below
    // certain to find their keys.
    const bool exactMembers = members->size() == 3 && members->contains(QString::fromUtf8("code")) &&
                              members->contains(QString::fromUtf8("hostId")) &&
                              members->contains(QString::fromUtf8("expiresAt"));
    if (!exactMembers || members->at(QString::fromUtf8("hostId")).toLower() != expectedHostID.toLower())
        co_return Unexpected{DeviceAccessError{unexpected}};

    // Encoding keeps a value from breaking the link apart: the name "A&B" becomes "A%26B" and does
    // not start a new parameter.
    const auto encoded = [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    const QString origin = DevicePairingInvitation::trimmedOrigin(self.host_.baseURL);
    // All five values go into one arg call, which does not search inserted text for markers. With
    // chained calls, an encoded space, %20, could itself be read as a marker.
    const QString link = QString::fromUtf8("vantra://pair?name=%1&url=%2&code=%3&hostId=%4&expiresAt=%5")
                             .arg(encoded(name), encoded(origin), encoded(members->at(QString::fromUtf8("code"))),
                                  encoded(members->at(QString::fromUtf8("hostId"))),
                                  encoded(members->at(QString::fromUtf8("expiresAt"))));
    // Reading the link back puts the reply through the parser for invitation links, so a value
    // that it does not accept fails here and not later on the phone.
    auto invitation = DevicePairingInvitation::fromLink(link);
    if (!invitation)
        co_return Unexpected{DeviceAccessError{
            message("The computer returned an invalid invitation. Creation remains unconfirmed.")}};
    // Read after the reply: an invitation that came back already spent is no invitation.
    const qint64 lead = now().msecsTo(invitation->expiresAt);
    // The lead is in milliseconds and must be above 0 and at most 310,000. An expiry 300 seconds
    // ahead gives 300,000 and passes; 400 seconds gives 400,000 and is refused, as is an expiry
    // equal to now.
    if (lead <= 0 || lead > 310 * 1000)
        co_return Unexpected{DeviceAccessError{
            message("The invitation expiry could not be verified. Creation remains unconfirmed.")}};
    // The link carries no id for the host entry, so the id of the host this object was made with
    // is put in.
    invitation->host.id = self.host_.id;
    co_return std::move(*invitation);
}

DeviceAccessAPI::Result<std::optional<PairingInvitationStatus>>
DeviceAccessAPI::invitationStatus(DevicePairingInvitation invitation) const
{
    const DeviceAccessAPI self = *this;
    std::map<QString, QString> body;
    body[QString::fromUtf8("code")] = invitation.code;
    Options options;
    // Lets a computer without this route answer with an empty optional, which callers must keep
    // apart from an error: the status is unknown, but nothing failed.
    options.routeMayBeMissing = true;
    const QString path = QString::fromUtf8("/devices/invitations/status");
    const QByteArray method = "POST";
    std::optional<std::map<QString, QString>> statusBody = std::move(body);
    const auto reply = co_await self.send(path, method, std::move(statusBody), options);
    if (!reply) {
        if (std::holds_alternative<RouteMissing>(reply.error()))
            co_return std::optional<PairingInvitationStatus>{};
        if (const auto* cancelled = std::get_if<TaskCancelled>(&reply.error()))
            co_return Unexpected{DeviceAccessError{*cancelled}};
        // With the other two kinds handled above, the pairing error is what remains. A new kind in
        // CoreError needs its own branch before this line, or std::get throws.
        co_return Unexpected{DeviceAccessError{std::get<DevicePairingError>(reply.error())}};
    }
    auto decoded = decodeJson<PairingInvitationStatus>(*reply);
    if (!decoded)
        co_return Unexpected{DeviceAccessError{message(unreadableReply)}};
    co_return std::optional<PairingInvitationStatus>{std::move(*decoded)};
}

DeviceAccessAPI::Result<DeviceAccessAPI::Done> DeviceAccessAPI::booleanReply(QString path, QByteArray method) const
{
    const std::optional<std::map<QString, QString>> noBody;
    const Options options;
    // Success takes a 2xx status and a body that decodes as an object of booleans, such as {"ok":
    // true}. Nothing from that object is passed on, hence the bare Done.
    const auto reply = co_await request<std::map<QString, bool>>(std::move(path), std::move(method), noBody, options);
    if (!reply)
        co_return Unexpected{reply.error()};
    co_return Done{};
}

DeviceAccessAPI::Result<DeviceAccessAPI::Done> DeviceAccessAPI::revoke(QString id) const
{
    // The id becomes part of the path as it stands, so it has to read as a UUID first. The error
    // is passed to the lambda as a parameter and not captured, because the coroutine frame keeps
    // parameters while the lambda object is gone after this statement.
    if (!isUuidText(id))
        return [](DevicePairingError error) -> Result<Done> { co_return Unexpected{DeviceAccessError{error}}; }(
                   message("This device record is invalid."));
    return booleanReply(QString::fromUtf8("/devices/") + id, "DELETE");
}

DeviceAccessAPI::Result<DeviceAccessAPI::Done> DeviceAccessAPI::grant(QString id, QString capability) const
{
    // One capability is accepted, and its name is also written out in the path below. Adding
    // another means changing the test and the path here and in ungrant.
    if (!isUuidText(id) || capability != QLatin1String("lead.start"))
        return [](DevicePairingError error) -> Result<Done> { co_return Unexpected{DeviceAccessError{error}}; }(
                   message("This device capability is invalid."));
    return booleanReply(QString::fromUtf8("/devices/") + id + QString::fromUtf8("/capabilities/lead.start"), "PUT");
}

DeviceAccessAPI::Result<DeviceAccessAPI::Done> DeviceAccessAPI::ungrant(QString id, QString capability) const
{
    if (!isUuidText(id) || capability != QLatin1String("lead.start"))
        return [](DevicePairingError error) -> Result<Done> { co_return Unexpected{DeviceAccessError{error}}; }(
                   message("This device capability is invalid."));
    // The same path as in grant; only the method differs, PUT to give the capability and DELETE to
    // take it away.
    return booleanReply(QString::fromUtf8("/devices/") + id + QString::fromUtf8("/capabilities/lead.start"), "DELETE");
}

} // namespace pelorin
