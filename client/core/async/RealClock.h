#pragma once

#include "client/core/async/Clock.h"

namespace pelorin {

// The clocks of the running system. Each sleep waits on a kernel timer of that same clock (one
// for each clock and thread, set to the earliest deadline), so a continuous sleep ends on time
// after the computer was suspended, and a wall sleep ends when the wall clock reaches its deadline
// even if the date was set meanwhile.
template <class C>
class RealClock final : public Clock<C> {
public:
    using typename Clock<C>::time_point;

    time_point now() const override { return C::now(); }
    QCoro::Task<Slept> sleepUntil(time_point deadline, CancellationToken token) override;
};

extern template class RealClock<std::chrono::system_clock>;
extern template class RealClock<std::chrono::steady_clock>;
extern template class RealClock<BootClock>;

using RealWallClock = RealClock<std::chrono::system_clock>;
using RealMonotonicClock = RealClock<std::chrono::steady_clock>;
using RealContinuousClock = RealClock<BootClock>;

} // namespace pelorin
