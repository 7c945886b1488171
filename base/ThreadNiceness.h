#pragma once

namespace pelorin {

// The scheduler's niceness of the calling thread alone: Linux keeps one for each thread, so the
// threads that work behind the main loop can give way to it on a busy computer. Raising it always
// succeeds; lowering it below the process's start may be refused, and is then left as it was.
int threadNiceness();
void setThreadNiceness(int niceness);

} // namespace pelorin
