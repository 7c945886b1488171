#pragma once

namespace pelorin {

// Marks outside work whose answer will come back to the main loop: a request on the wire, a
// frame being read. While any is marked, the main loop is not idle, so a virtual clock in tests
// waits for the answer before it moves time.
class InFlight {
public:
    InFlight() noexcept;
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    static int count() noexcept;
};

} // namespace pelorin
