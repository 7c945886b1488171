#pragma once

#include <atomic>
#include <chrono>

namespace pelorin {

// When the owner last pressed a key, clicked or scrolled. Work that makes the main loop wait (a
// release of freed memory walks each allocator arena under its lock, and the loop allocating in it
// meanwhile waits: up to 17 ms at fifty computers) waits itself until the owner rests, so that no
// frame the owner is watching after a key stalls for it.
class OwnerRest {
public:
    using Clock = std::chrono::steady_clock;

    // Moving about the desk the owner presses a key every few seconds, and what a key sets going
    // (a place's reads, its models, its list) settles within them; reading, the owner presses none.
    static constexpr std::chrono::seconds rest{5};

    // From any thread.
    void acted(Clock::time_point at = Clock::now());
    // The earliest moment the owner will have rested, given no more input: in the past once they
    // have, and long past when they never acted.
    Clock::time_point restedAt() const;

    // The one the desk's windows tell.
    static OwnerRest& process();

private:
    std::atomic<Clock::rep> lastActed_{Clock::time_point::min().time_since_epoch().count()};
};

} // namespace pelorin
