#pragma once

#include "client/networking/TransportError.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// The device access client's failure, with the one sentence the owner sees. Callers test for
// `unreachable` (the request is safe to retry) and `invitationRefused` (the invitation is spent).
struct DevicePairingError {
    enum class Kind { message, unreachable, invitationRefused };

    Kind kind = Kind::message;
    QString text;  // only for `message`

    static DevicePairingError withMessage(QString text) { return {Kind::message, std::move(text)}; }
    static DevicePairingError unreachable() { return {Kind::unreachable, {}}; }
    static DevicePairingError invitationRefused() { return {Kind::invitationRefused, {}}; }

    QString description() const;

    // The sentence for a refusal code in a 409 or 410 reply.
    static QString refusalMessage(const std::optional<QString>& code);

    bool operator==(const DevicePairingError&) const = default;
};

// What a device access operation can end in besides its result: the client's error, or the
// cancellation of the calling task, which is neither and must never read as "unreachable".
using DeviceAccessError = std::variant<DevicePairingError, TaskCancelled>;

} // namespace pelorin
