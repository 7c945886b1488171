#pragma once

#include "helper/HandsHelper.h"

#include <xcb/xcb.h>

namespace pelorin {

// The services of a helper whose display facilities are not all there yet: the desktop model,
// activity tracker, input controller and clipboard are the real ones of the display; every
// operation that needs a missing facility fails as it being unavailable, and nothing pretends to
// work. The permission checks are real ones of the given
// connection, which must outlive the services.
HandsServices unavailableServices(xcb_connection_t* connection);

} // namespace pelorin
