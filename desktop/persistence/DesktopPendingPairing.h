#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/Host.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// A pairing carried across the gap between saving its device token and confirming the claimed
// access, across launches too. It holds a token, so it lives only in the desk secret store.
//
// JSON: {"host": {"id", "name", "baseURL"}, "hostID", "code", "expiresAt", "token"}, all required;
// "expiresAt" is a number of seconds since 2001-01-01T00:00:00Z.
struct DesktopPendingPairing {
    Host host;
    QString hostID;
    QString code;
    QDateTime expiresAt;
    QString token;

    // The invitation this record came from, rebuilt through the link parser with fresh ids; none
    // when the record no longer forms a valid link. The clock is not consulted.
    std::optional<DevicePairingInvitation> invitation() const;

    static QByteArray encode(const DesktopPendingPairing& pairing);
    static Expected<DesktopPendingPairing, DecodeError> decode(QByteArrayView text);
    static QByteArray encodeArchive(const std::vector<DesktopPendingPairing>& archive);
    static Expected<std::vector<DesktopPendingPairing>, DecodeError> decodeArchive(QByteArrayView text);

    bool operator==(const DesktopPendingPairing&) const = default;
};

} // namespace pelorin
