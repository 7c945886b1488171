#pragma once

#include "client/core/async/Clock.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// Time for tests: a wall, a monotonic and a continuous clock on one virtual timeline that moves
// only when the test moves it. Moving it first lets the main loop go idle (no posted event, due
// timer or InFlight work left), then fires each sleeper that falls due in deadline order (equal
// deadlines in the order they began), letting the loop go idle again after each. So what a
// timing test sees does not depend on how fast the machine is, and nothing really sleeps.
//
// Main thread only. Sleepers left when the clock goes are resumed with Slept::cancelled, and a
// sleep begun after that ends at once the same way.
class VirtualClock {
public:
    using Wall = std::chrono::system_clock;

    // `settleLimit` is real time: how long to wait for InFlight work that never answers (a
    // silent peer) before moving time anyway.
    explicit VirtualClock(Wall::time_point wallStart = defaultWallStart(),
                          std::chrono::milliseconds settleLimit = std::chrono::seconds(2));
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    WallClock& wall() const;
    MonotonicClock& monotonic() const;
    ContinuousClock& continuous() const;

    // These four return false when they gave up waiting for the loop to go idle (settleLimit).
    // Runs the main loop until it is idle; time stands still.
    bool settle();
    // All three clocks move forward together.
    bool advance(std::chrono::nanoseconds span);
    // The computer sleeps: wall and continuous time move on, monotonic time does not.
    bool suspend(std::chrono::nanoseconds span);
    // The wall clock is set to another date; the other two do not move.
    bool setWall(Wall::time_point to);

    // Sleeps still waiting.
    std::size_t sleepers() const { return sleepers_.size(); }

    static Wall::time_point defaultWallStart();

private:
    enum class Kind { wall, monotonic, continuous };
    class Sleep;
    template <class C>
    class Face;

    static QCoro::Task<Slept> sleep(VirtualClock* clock, Kind kind, std::chrono::nanoseconds deadline,
                                    CancellationToken token);
    std::chrono::nanoseconds now(Kind kind) const;
    std::chrono::nanoseconds remaining(const Sleep& sleep) const;
    bool fireDue(std::chrono::nanoseconds upTo);
    void forget(const Sleep* sleep);

    std::chrono::nanoseconds wallStart_;
    std::chrono::milliseconds settleLimit_;
    std::chrono::nanoseconds elapsed_{0};
    std::chrono::nanoseconds suspended_{0};
    std::chrono::nanoseconds wallShift_{0};
    std::uint64_t nextOrder_ = 0;
    bool closing_ = false;
    std::vector<Sleep*> sleepers_;
    std::unique_ptr<WallClock> wall_;
    std::unique_ptr<MonotonicClock> monotonic_;
    std::unique_ptr<ContinuousClock> continuous_;
};

} // namespace pelorin
