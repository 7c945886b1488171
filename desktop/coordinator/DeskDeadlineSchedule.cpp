/*
 * Merges two ascending sources, the shifted deadlines and a steady backstop, into one strictly
 * rising series that is computed on demand.
 */
#include "desktop/coordinator/DeskDeadlineSchedule.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
// Redraw just after the moment, so the view reads the state that follows it.
constexpr auto settleAfterDeadline = std::chrono::milliseconds(500);
// Keeps an enormous (or infinite) backstop representable as a date step.
constexpr double longestBackstop = 365.0 * 24 * 3600;
} // namespace

DeskDeadlineTicks::DeskDeadlineTicks(time_point from, const std::vector<std::optional<time_point>>& deadlines,
                                     double backstop)
{
    // NaN is caught first because clamp would pass it through to the integer conversion.
    const double seconds = std::isnan(backstop) ? 1.0 : std::clamp(backstop, 1.0, longestBackstop);
    backstop_ = std::chrono::duration_cast<time_point::duration>(std::chrono::duration<double>(seconds));
    pending_.push_back(from);
    std::vector<time_point> moved;
    for (const auto& deadline : deadlines) {
        if (deadline && *deadline + settleAfterDeadline > from)
            moved.push_back(*deadline + settleAfterDeadline);
    }
    std::stable_sort(moved.begin(), moved.end());
    pending_.insert(pending_.end(), moved.begin(), moved.end());
    nextBackstop_ = from + backstop_;
}

DeskDeadlineTicks::time_point DeskDeadlineTicks::next()
{
    for (;;) {
        time_point candidate;
        // The earlier source wins. With a start at 0 s, a deadline at 10 s and a backstop of 15,
        // the ticks are 0, 10.5, 15, 30.
        if (nextPending_ < pending_.size() && pending_[nextPending_] <= nextBackstop_) {
            candidate = pending_[nextPending_++];
            // A deadline landing on the backstop stands for both, so the backstop moves on.
            if (candidate == nextBackstop_)
                nextBackstop_ = candidate + backstop_;
        } else {
            candidate = nextBackstop_;
            nextBackstop_ += backstop_;
        }
        // Two equal deadlines give equal candidates; the second is skipped to keep the series
        // strictly rising.
        if (previous_ && candidate <= *previous_)
            continue;
        previous_ = candidate;
        return candidate;
    }
}

} // namespace pelorin
