#pragma once

#include "base/Expected.h"
#include "client/core/async/Clock.h"
#include "client/devices/DevicePairingError.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/Host.h"
#include "client/models/RuntimeStatus.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewayResponse.h"
#include "client/networking/TransportError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace pelorin {

// Performs one HTTP exchange for the device access client. The desk passes the transport hub's
// data transport of the computer, so https, pinning and the refusal of redirects stay the hub's.
using DeviceAccessTransport =
    std::function<QCoro::Task<Expected<GatewayResponse, TransportError>>(GatewayRequest request)>;

// The device access client of one computer: claims invitations and reads and manages the devices
// paired with it. A plain value, made per use. Every call sends at most one request and never
// repeats it; every failure is one owner sentence of DevicePairingError, never the gateway's text.
class DeviceAccessAPI {
public:
    template <class T>
    using Result = QCoro::Task<Expected<T, DeviceAccessError>>;
    // Nothing to yield but success.
    struct Done {
        bool operator==(const Done&) const = default;
    };

    static constexpr qsizetype maximumReplyBytes = 1024 * 1024;
    static constexpr std::chrono::seconds requestTimeout{60};

    DeviceAccessAPI(Host host, std::optional<QString> token, DeviceAccessTransport transport);

    // A transport of its own for callers without a connection to the computer: https only, with
    // system trust, no cache or cookies, 15 s without traffic and 20 s for the whole exchange, and
    // no redirect followed. Main thread only; the clock must outlive it.
    static DeviceAccessTransport pairingSession(const Host& host, MonotonicClock& clock);

    const Host& host() const { return host_; }
    const std::optional<QString>& token() const { return token_; }

    Result<DeviceAccessReceipt> access() const;
    Result<PairedDevicesReceipt> devices() const;
    Result<DeviceCapabilitiesReceipt> capabilities() const;
    Result<RuntimeStatus> runtimeStatus() const;

    // `credentialIsNew`: the token was made for this attempt, so a refusal spends the invitation.
    Result<DevicePairingReceipt> claim(DevicePairingInvitation invitation, QString deviceToken, QString name,
                                       bool credentialIsNew) const;
    // Asks the computer for a phone invitation and checks it against `now()` once the reply is in:
    // it must expire more than 0 and at most 310 s later. The invitation's computer is this
    // client's, under the given name. Every refusal after the request left says so.
    Result<DevicePairingInvitation> createPhoneInvitation(QString name, QString expectedHostID,
                                                          std::function<QDateTime()> now) const;
    Result<DevicePairingInvitation> createPhoneInvitation(QString name, QString expectedHostID, QDateTime now) const;
    // None when the computer has no such route (a 404); any other reply that is no status fails.
    Result<std::optional<PairingInvitationStatus>> invitationStatus(DevicePairingInvitation invitation) const;
    Result<Done> revoke(QString id) const;
    Result<Done> grant(QString id, QString capability) const;
    Result<Done> ungrant(QString id, QString capability) const;

    // The text of a reply body's top-level "code" member.
    static std::optional<QString> answerCode(const QByteArray& body);

private:
    struct Options {
        bool authenticated = true;
        bool routeMayBeMissing = false;
        bool refusalIsFinal = false;
    };
    // A 404 to a request whose route may be missing; never leaves this client.
    struct RouteMissing {};
    using CoreError = std::variant<DevicePairingError, TaskCancelled, RouteMissing>;

    // The reply body of a successful exchange, or why there is none.
    QCoro::Task<Expected<QByteArray, CoreError>> send(QString path, QByteArray method,
                                                      std::optional<std::map<QString, QString>> body,
                                                      Options options) const;
    template <class T>
    Result<T> request(QString path, QByteArray method, std::optional<std::map<QString, QString>> body,
                      Options options) const;
    Result<Done> booleanReply(QString path, QByteArray method) const;

    Host host_;
    std::optional<QString> token_;
    DeviceAccessTransport transport_;
};

} // namespace pelorin
