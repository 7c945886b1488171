#pragma once

#include <optional>

namespace pelorin {

// When a sample last confirmed that the stored picture is what the screen shows, in seconds of
// the monotonic clock.
struct CaptureFreshness {
    static constexpr double maxAgeSeconds = 5.0;

    std::optional<double> confirmedAt;

    void complete(double seconds) { confirmedAt = seconds; }
    // A complete sample confirms on its own; an idle one confirms again what was confirmed.
    void observe(int status, double seconds)
    {
        if (status == 0)
            return;
        if (status == 1) {
            if (confirmedAt)
                confirmedAt = seconds;
            return;
        }
        confirmedAt.reset();
    }
    bool isFresh(double seconds) const
    {
        if (!confirmedAt || seconds < *confirmedAt)
            return false;
        return seconds - *confirmedAt <= maxAgeSeconds;
    }
};

} // namespace pelorin
