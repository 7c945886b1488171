/*
 * Turns a pairing failure into the one sentence the owner reads. The kind chooses the sentence,
 * and a refused invitation goes on to the choice by gateway code, asking it for the sentence that
 * needs no code.
 */
#include "client/devices/DevicePairingError.h"

namespace pelorin {

QString DevicePairingError::description() const
{
    switch (kind) {
    case Kind::message:
        return text;
    case Kind::unreachable:
        return QStringLiteral(
            "The computer could not be reached. Check Tailscale and retry; this pairing request is safe to retry.");
    // This kind keeps no code, so it reads as used or expired; a sentence for a specific code has
    // to travel as the text of Kind::message.
    case Kind::invitationRefused:
        return refusalMessage(std::nullopt);
    }
    return text;
}

// An absent code equals none of the literals, so it ends at the last sentence, as an unknown code
// does.
QString DevicePairingError::refusalMessage(const std::optional<QString>& code)
{
    if (code == QLatin1String("device_limit_reached"))
        return QStringLiteral("This computer already has as many paired devices as it allows. Remove one on the "
                              "computer, then create a new invitation.");
    if (code == QLatin1String("device_record_limit_reached"))
        return QStringLiteral("This computer is holding as many device records as it can and will not add another. "
                              "Remove an old device on the computer, then create a new invitation.");
    if (code == QLatin1String("pairing_request_required"))
        return QStringLiteral("The computer did not add this device. It may already have as many paired devices as "
                              "it allows: check the computer, then create a new invitation.");
    return QStringLiteral("This code was already used or has expired. Create a new one on the computer.");
}

} // namespace pelorin
