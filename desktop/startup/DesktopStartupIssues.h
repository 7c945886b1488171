#pragma once

#include "desktop/startup/DesktopStartupState.h"

#include <exception>

namespace pelorin {

// The issue a failed start-up run shows for whatever it threw: an issue stands for itself, a
// migration error for its kind, anything else (the identity check among them) for unavailable storage.
DesktopStartupIssue startupIssueFor(std::exception_ptr error);

} // namespace pelorin
