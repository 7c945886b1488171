#pragma once

#include "helper/HandsHelper.h"

#include <xcb/xcb.h>

namespace pelorin {

// The services of a helper whose display facilities are not there: every operation that needs
// one fails as its facility being unavailable, and nothing pretends to work. The permission
// checks are real ones of the given connection, which must outlive the services.
HandsServices unavailableServices(xcb_connection_t* connection);

} // namespace pelorin
