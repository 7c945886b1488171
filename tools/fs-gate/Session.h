#pragma once

#include "tools/fs-gate/Limits.h"

namespace pelorin::fsgate {

// Sets the process up, pins the root, sends the hello and serves requests until the session
// ends; never returns. The exit status tells how it ended.
[[noreturn]] void run_session(const Options& options);

} // namespace pelorin::fsgate
