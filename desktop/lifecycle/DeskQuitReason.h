#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pelorin {

// Why the desk quit, with the name the quit line gives it.
enum class DeskQuitReason { userQuit, quitEvent, logout, restart, shutdown, systemQuit, unknown };

QString logName(DeskQuitReason reason);

// Four ASCII characters in one number, the first in the most significant byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// What was seen at one of the two quit moments. A quit event is a request from outside the app:
// on this system a termination signal, whose sender the kernel names.
struct DeskQuitObservation {
    bool quitRequested = false;
    bool fromQuitEvent = false;
    // Why the session asked: "logo", "rlgo", "rest", "rrst", "shut" or "rsdn"; others are ignored.
    std::optional<std::uint32_t> reasonCode;
    std::optional<std::int32_t> senderPID;
    std::optional<QString> senderName;
    bool poweringOff = false;

    bool operator==(const DeskQuitObservation&) const = default;

    // First match: no request; a known reason code; a power-off under way; a quit event; the owner.
    static DeskQuitReason classify(const DeskQuitObservation& observation);
};

// The parts of the quit line.
struct DeskQuitLogLine {
    // Printable ASCII without space, quote and backslash stays; anything else separates pieces,
    // which are joined by single spaces. None when nothing is left, else the first 64 characters.
    static std::optional<QString> printableName(const QString& name);
    // sender="…" and sender_pid=…, each when known; none when neither is.
    static std::optional<QStringList> senderFields(const DeskQuitObservation& observation);
    // Whole seconds within 0 … 365 days; not finite gives 0.
    static std::int64_t uptimeSeconds(double seconds);
};

} // namespace pelorin
