#pragma once

#include "client/core/async/BootClock.h"
#include "client/core/async/Cancellation.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace pelorin {

// How a sleep ended.
enum class Slept { elapsed, cancelled };

// A clock and the sleeper on it, injected into whatever reads "now" or waits. The three kinds
// differ in what they count: wall time can be set by the owner or the network, monotonic time
// stops while the computer is suspended, continuous time counts through suspend.
template <class C>
class Clock {
public:
    using time_point = typename C::time_point;
    using duration = typename C::duration;

    virtual ~Clock() = default;

    virtual time_point now() const = 0;

    // Resumes on the main loop once now() has reached the deadline, or with Slept::cancelled
    // as soon as the token is cancelled. A deadline already passed resumes at once.
    virtual QCoro::Task<Slept> sleepUntil(time_point deadline, CancellationToken token) = 0;

    // A span counted on this clock: on the wall clock a date change lengthens or shortens it, so
    // spans and timeouts belong on the monotonic or continuous clock.
    QCoro::Task<Slept> sleepFor(duration span, CancellationToken token)
    {
        return sleepUntil(now() + span, std::move(token));
    }
};

using WallClock = Clock<std::chrono::system_clock>;
using MonotonicClock = Clock<std::chrono::steady_clock>;
using ContinuousClock = Clock<BootClock>;

} // namespace pelorin
