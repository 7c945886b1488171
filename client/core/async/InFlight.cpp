/*
 * Keeps one process-wide atomic count, raised as a marker is built and lowered as it is destroyed.
 */
#include "client/core/async/InFlight.h"

#include <atomic>

namespace pelorin {

namespace {
std::atomic<int> inFlight{0};
} // namespace

InFlight::InFlight() noexcept
{
    ++inFlight;
}

InFlight::~InFlight()
{
    --inFlight;
}

int InFlight::count() noexcept
{
    return inFlight.load();
}

} // namespace pelorin
