#pragma once

#include <cstddef>
#include <functional>

namespace pelorin {

// Runs `work(0)` … `work(count - 1)` on the calling thread and on up to three more at once, and
// returns once every one has run. For pure work over independent parts (each of fifty computers'
// rows made for the first time) that a caller off the main thread waits for. Threads that are busy
// are not waited for: the caller then takes what they would have. `work` must not throw.
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace pelorin
