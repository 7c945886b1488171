#include "helper/LocalInputGuard.h"

namespace pelorin {

HandsResult<Done> validateTakeover(const Activity& activity, const Arguments& args, bool heldModifiers)
{
    const auto sequence = args.integer("expectedLocalActivitySequence");
    if (!sequence)
        return Unexpected{sequence.error()};
    const auto generation = args.string("expectedTrackerGeneration", std::nullopt, 100);
    if (!generation)
        return Unexpected{generation.error()};
    const auto idleGuard = args.number("idleGuardSeconds", std::nullopt, {0, 3600});
    if (!idleGuard)
        return Unexpected{idleGuard.error()};

    if (activity.trackerGeneration != *generation || activity.localActivitySequence != *sequence)
        return failed("local_activity", "Local input took control; capture a fresh frame and reclaim control");
    if (activity.idleSeconds < *idleGuard)
        return failed("local_activity", "Local input is active; wait for the configured idle guard");
    if (heldModifiers)
        return failed("local_activity", "Release physically held modifiers before remote control");
    return Done{};
}

} // namespace pelorin
