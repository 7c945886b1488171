#pragma once

#include "helper/Activity.h"
#include "helper/Arguments.h"
#include "helper/HandsFailure.h"

namespace pelorin {

// Refuses remote input when the owner's own input happened since the caller's frame, happened
// within the caller's idle guard, or holds a modifier down now.
HandsResult<Done> validateTakeover(const Activity& activity, const Arguments& args, bool heldModifiers);

} // namespace pelorin
