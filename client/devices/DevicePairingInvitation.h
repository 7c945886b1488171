#pragma once

#include "base/Expected.h"
#include "client/devices/DevicePairingError.h"
#include "client/models/Host.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <span>

namespace pelorin {

// A parsed pairing link: vantra://pair?name=…&url=…&code=…&hostId=…&expiresAt=…
// Made only by `fromLink`, which refuses rather than repairs. Every parse makes fresh ids for the
// invitation and its computer, so two parses of one link are not equal.
struct DevicePairingInvitation {
    QUuid id;
    Host host;        // fresh id, the decoded name, the link's origin without surrounding "/"
    QString hostId;   // lower-case UUID text
    QString code;
    QDateTime expiresAt;

    static constexpr qsizetype maximumNameLength = 80;

    // None when any rule of the link is broken. The clock is not consulted.
    static std::optional<DevicePairingInvitation> fromLink(const QString& link);

    // https anywhere, or plain http on this computer's loopback names only.
    static bool isSecureOrigin(const QString& origin);

    // "vt_device_" and the unpadded base64url form of 32 random bytes.
    static Expected<QString, DevicePairingError> makeDeviceToken();
    // The same, with the random source given (true when every byte was filled).
    static Expected<QString, DevicePairingError> makeDeviceToken(const std::function<bool(std::span<std::byte>)>& fill);

    // The origin as links and requests use it: white space, then every "/", trimmed at both ends.
    static QString trimmedOrigin(const QString& origin);

    bool operator==(const DevicePairingInvitation&) const = default;
};

} // namespace pelorin
