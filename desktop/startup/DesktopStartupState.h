#pragma once

#include <optional>

namespace pelorin {

// Why the start-up stopped before the desk could open.
enum class DesktopStartupIssue {
    anotherCopy,
    storageConflict,
    storageChanged,
    storageUnavailable,
    invalidStorage,
    unverifiedApplication,
};

// Where the start-up stands. `issue` is present exactly while blocked.
struct DesktopStartupState {
    enum class Phase { idle, preparing, ready, blocked };

    Phase phase = Phase::idle;
    std::optional<DesktopStartupIssue> issue;

    static DesktopStartupState idle() { return {}; }
    static DesktopStartupState preparing() { return {Phase::preparing, std::nullopt}; }
    static DesktopStartupState ready() { return {Phase::ready, std::nullopt}; }
    static DesktopStartupState blocked(DesktopStartupIssue issue) { return {Phase::blocked, issue}; }

    bool isBlocked() const { return phase == Phase::blocked; }

    bool operator==(const DesktopStartupState&) const = default;
};

} // namespace pelorin
