#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace pelorin {

// Test tooling: the turns of the main loop, each the time from the loop's waking (its poll
// returning) to its next wait (the next poll), in wall time and in the main thread's own CPU time.
// Watched through glib's poll function, so the watching adds no wake-up of its own; where the
// loop does not run on glib's main context nothing is seen. One per program, made and read on the
// main thread.
class DeskLoopTurns {
public:
    static constexpr std::int64_t bucketNanoseconds = 50'000;
    static constexpr std::size_t bucketCount = 2'000;  // up to 100 ms; longer turns count in the last

    // False where the loop does not poll through glib's default context.
    static bool watch();

    // The turns since the last take, as one line of text: "<count> <longest wall ns> <longest CPU
    // ns>" and then "<bucket>:<turns>" for each bucket of `bucketNanoseconds` that holds any; and
    // starts counting afresh.
    static QByteArray take();

    // Turns of at least this long are also kept one by one, with their start, so a reader can tell
    // a turn that came after a press from one just before it.
    static constexpr std::int64_t longNanoseconds = 4'000'000;
    struct Long {
        std::int64_t wokeAt = 0;  // CLOCK_MONOTONIC
        std::int64_t wall = 0;
    };
    // The long turns since the last take of them, in order.
    static std::vector<Long> takeLong();
};

} // namespace pelorin
