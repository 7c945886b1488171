#pragma once

// A file's status stands for its content while its device, inode, size and change time stay:
// every write, truncation, rename over its name, mode, owner or ACL change moves the change time
// on, and no user can set it back. Change times come from a clock of coarse ticks, though: a file
// changed in the tick a read began in may change again within that tick and keep its change
// time. So only a status whose change time lies before the read began may stand for what was read.

#include <ctime>
#include <optional>

namespace pelorin {

// The coarse clock change times are taken from; nothing when it cannot be read.
inline std::optional<struct timespec> changeClockNow()
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return std::nullopt;
    return now;
}

// Whether a status with this change time may stand for a read that began at `start`.
template <class Stamp>
bool changedBefore(const Stamp& stamp, const struct timespec& start)
{
    return stamp.changedSeconds < start.tv_sec
        || (stamp.changedSeconds == start.tv_sec && stamp.changedNanos < start.tv_nsec);
}

} // namespace pelorin
