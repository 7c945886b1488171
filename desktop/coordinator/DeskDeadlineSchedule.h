#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// The endless, strictly ascending dates at which a view redraws text that changes when a moment
// passes: the start, half a second after each deadline, and a steady backstop in between.
class DeskDeadlineTicks {
public:
    using time_point = std::chrono::system_clock::time_point;

    // A backstop below one second, or not a number, counts as one second. Deadlines that are
    // absent, or not later than `from` once moved, are dropped.
    DeskDeadlineTicks(time_point from, const std::vector<std::optional<time_point>>& deadlines, double backstop);

    // Never ends; read it lazily.
    time_point next();

private:
    std::vector<time_point> pending_;  // ascending, consumed from the front
    std::size_t nextPending_ = 0;
    time_point nextBackstop_;
    time_point::duration backstop_;
    std::optional<time_point> previous_;
};

// A redraw schedule over some deadlines, for views whose text turns stale at known moments.
struct DeskDeadlineSchedule {
    std::vector<std::optional<DeskDeadlineTicks::time_point>> deadlines;
    double backstop = 15;

    DeskDeadlineTicks entries(DeskDeadlineTicks::time_point from) const { return {from, deadlines, backstop}; }
};

} // namespace pelorin
