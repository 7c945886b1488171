#pragma once

#include <chrono>

namespace pelorin {

// Each owner cancels its work as it goes, and the cancelled waits resume on later turns of the
// loop and end there. Once the owners are gone, turns the loop until a turn delivers and processes
// nothing, for at most `limit`, so those frames are freed before the application goes. Main
// thread only.
void endCancelledWork(std::chrono::milliseconds limit);

} // namespace pelorin
