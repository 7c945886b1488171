/*
 * Holds the process-wide state behind the fault points. A mutex guards the armed point, its
 * countdown, the crash and the list of points reached, while a separate atomic flag lets reach
 * return early when nobody watches. reset leaves that flag as it is, so Scope switches it off
 * through record.
 */
#include "base/FaultPoints.h"

#include <atomic>
#include <mutex>

namespace pelorin {

namespace {

struct State {
    std::mutex mutex;
    std::string armedPoint;
    // Reaches of armedPoint still to come before the crash; 0 means that nothing is armed.
    int remaining = 0;
    std::string crashedAt;
    std::vector<std::string> reached;
};

State& state()
{
    static State instance;
    return instance;
}

// Points are reached on every write of the program; without a test watching they cost one load.
std::atomic<bool> watching{false};

} // namespace

void FaultPoints::reach(std::string_view point)
{
    if constexpr (!compiledIn)
        return;
    if (!watching.load(std::memory_order_acquire))
        return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.reached.emplace_back(point);
    if (!s.crashedAt.empty())
        throw SimulatedCrash{std::string(point)};
    // Only a matching name counts down: armed with occurrence 2, the first reach leaves 1 and the
    // second gets to 0 and throws.
    if (s.remaining > 0 && s.armedPoint == point && --s.remaining == 0) {
        s.crashedAt = std::string(point);
        throw SimulatedCrash{std::string(point)};
    }
}

void FaultPoints::arm(std::string point, int occurrence)
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.armedPoint = std::move(point);
    // Anything below 1 becomes 1, since 0 would leave the point unarmed.
    s.remaining = occurrence > 0 ? occurrence : 1;
    watching.store(true, std::memory_order_release);
}

void FaultPoints::reset()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.armedPoint.clear();
    s.remaining = 0;
    s.crashedAt.clear();
    s.reached.clear();
}

void FaultPoints::record(bool on)
{
    watching.store(on, std::memory_order_release);
}

std::vector<std::string> FaultPoints::reached()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.reached;
}

std::string FaultPoints::crashedAt()
{
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.crashedAt;
}

} // namespace pelorin
