/*
 * Keeps the last input time as one relaxed atomic tick count and derives the rest moment from it.
 */
#include "base/OwnerRest.h"

namespace pelorin {

void OwnerRest::acted(Clock::time_point at)
{
    lastActed_.store(at.time_since_epoch().count(), std::memory_order_relaxed);
}

OwnerRest::Clock::time_point OwnerRest::restedAt() const
{
    const Clock::time_point last{Clock::duration(lastActed_.load(std::memory_order_relaxed))};
    // The never-acted minimum passes through unchanged; otherwise input at 100 s gives 105 s.
    return last == Clock::time_point::min() ? last : last + rest;
}

OwnerRest& OwnerRest::process()
{
    static OwnerRest rest;
    return rest;
}

} // namespace pelorin
