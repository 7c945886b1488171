#pragma once

#include <chrono>

namespace pelorin {

// Time since boot that keeps counting while the computer is suspended (CLOCK_BOOTTIME), unlike
// steady_clock, which stops. A standard chrono clock.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace pelorin
