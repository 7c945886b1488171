/*
 * Turns what was seen at a quit into one reason and into the text pieces of the quit line.
 * classify() picks the reason from a DeskQuitObservation by a fixed order of precedence, and
 * logName() gives the word that is printed for it. senderFields() passes the process name through
 * printableName(), so no quote, backslash or line break from outside reaches the line. The
 * functions keep no state, so they may be called in any order.
 */
#include "desktop/lifecycle/DeskQuitReason.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pelorin {

QString logName(DeskQuitReason reason)
{
    // Without a default label, a compiler that checks enum switches can point out a new reason
    // that has no name here; it would be logged as "unknown".
    switch (reason) {
    case DeskQuitReason::userQuit:
        return QStringLiteral("user-quit");
    case DeskQuitReason::quitEvent:
        return QStringLiteral("quit-event");
    case DeskQuitReason::logout:
        return QStringLiteral("logout");
    case DeskQuitReason::restart:
        return QStringLiteral("restart");
    case DeskQuitReason::shutdown:
        return QStringLiteral("shutdown");
    case DeskQuitReason::systemQuit:
        return QStringLiteral("system-quit");
    case DeskQuitReason::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

DeskQuitReason DeskQuitObservation::classify(const DeskQuitObservation& observation)
{
    if (!observation.quitRequested)
        return observation.poweringOff ? DeskQuitReason::systemQuit : DeskQuitReason::unknown;
    static constexpr std::array<std::pair<std::uint32_t, DeskQuitReason>, 6> codes{{
        {fourCharCode("logo"), DeskQuitReason::logout},
        {fourCharCode("rlgo"), DeskQuitReason::logout},
        {fourCharCode("rest"), DeskQuitReason::restart},
        {fourCharCode("rrst"), DeskQuitReason::restart},
        {fourCharCode("shut"), DeskQuitReason::shutdown},
        {fourCharCode("rsdn"), DeskQuitReason::shutdown},
    }};
    // A known code wins over a power-off: "logo" while powering off gives logout, not systemQuit.
    // An unknown code falls through to the checks below.
    if (observation.reasonCode) {
        for (const auto& [code, reason] : codes) {
            if (code == *observation.reasonCode)
                return reason;
        }
    }
    if (observation.poweringOff)
        return DeskQuitReason::systemQuit;
    if (observation.fromQuitEvent)
        return DeskQuitReason::quitEvent;
    return DeskQuitReason::userQuit;
}

std::optional<QString> DeskQuitLogLine::printableName(const QString& name)
{
    QStringList pieces;
    QString piece;
    for (const char32_t scalar : name.toUcs4()) {
        if (scalar >= 33 && scalar <= 126 && scalar != 34 && scalar != 92) {
            piece.append(QChar(char16_t(scalar)));
        } else if (!piece.isEmpty()) {
            // The exchange empties the piece, so a run of separators makes one break: a"\b gives
            // "a" and "b", joined as "a b".
            pieces.append(std::exchange(piece, QString()));
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(QLatin1Char(' ')).left(64);
}

std::optional<QStringList> DeskQuitLogLine::senderFields(const DeskQuitObservation& observation)
{
    QStringList fields;
    if (observation.senderName) {
        if (const auto name = printableName(*observation.senderName))
            fields.append(QStringLiteral("sender=\"%1\"").arg(*name));
    }
    if (observation.senderPID && *observation.senderPID >= 1)
        fields.append(QStringLiteral("sender_pid=%1").arg(*observation.senderPID));
    if (fields.isEmpty())
        return std::nullopt;
    return fields;
}

std::int64_t DeskQuitLogLine::uptimeSeconds(double seconds)
{
    // Converting NaN or an out-of-range double to an integer is undefined, so both are dealt with
    // before the cast. 12.9 gives 12, and -3.0 gives 0.
    if (!std::isfinite(seconds))
        return 0;
    return std::int64_t(std::clamp(seconds, 0.0, 31'536'000.0));
}

} // namespace pelorin
