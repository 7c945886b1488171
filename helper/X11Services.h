#pragma once

#include "helper/HandsHelper.h"

#include <xcb/xcb.h>

namespace pelorin {

// The helper's services on the X display of `connection`: the desktop model, capture engine,
// activity tracker, input controller, clipboard and permission checks. The connection must
// outlive the services.
HandsServices x11Services(xcb_connection_t* connection);

} // namespace pelorin
