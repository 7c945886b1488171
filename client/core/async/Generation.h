#pragma once

#include <cstdint>

namespace pelorin {

// Tells a load that is still wanted from one that was overtaken. Each load takes a ticket before
// its first await and publishes only while its ticket is current; starting a newer load (or
// invalidating) makes every earlier ticket stale.
class Generation {
public:
    struct Ticket {
        std::uint64_t value = 0;
        bool operator==(const Ticket&) const = default;
    };

    Ticket next() noexcept { return Ticket{++current_}; }
    void invalidate() noexcept { ++current_; }
    Ticket current() const noexcept { return Ticket{current_}; }
    bool isCurrent(Ticket ticket) const noexcept { return ticket.value == current_; }

private:
    std::uint64_t current_ = 0;
};

} // namespace pelorin
