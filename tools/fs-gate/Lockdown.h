#pragma once

namespace pelorin::fsgate {

// Makes this process unable to start another one or run another program: no new privileges,
// and a system-call filter that refuses every call that creates a process or replaces the
// program. The process-count limit alone does not bind a privileged user. Gives false (with
// errno) when the kernel refuses either step.
bool lock_down_process();

} // namespace pelorin::fsgate
