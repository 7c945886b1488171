#pragma once

#include "helper/Activity.h"

namespace pelorin {

// Counts the owner's physical input, shared by the dispatcher, the capture engine and the input
// controller. Only what they ask of it.
class ActivityTracker {
public:
    virtual ~ActivityTracker() = default;
    // Makes sure a healthy listener runs when the platform allows one; never fails.
    virtual void startIfPermitted() = 0;
    // Whether input may rely on the tracker.
    virtual bool isAvailable() const = 0;
    virtual Activity snapshot() = 0;
    // Whether the owner holds shift, control, alt or super down right now.
    virtual bool modifiersHeld() { return false; }
};

} // namespace pelorin
