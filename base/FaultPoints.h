#pragma once

// Named points at the durable steps of crash-safe writes (a file created, written, flushed,
// renamed; a folder flushed). A crash-safety test arms one point; when the code reaches it, it
// throws SimulatedCrash, which stands for the process dying right there. Together with a file
// system that keeps only what was flushed (InMemoryFileSystem), the test then rebuilds its store
// "after the crash" and checks what survived.
//
// The points exist only in builds configured with PELORIN_FAULT_POINTS; elsewhere faultPoint()
// compiles to nothing and arming has no effect.

#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Deliberately not a std::exception, so that no ordinary error handler swallows the "crash".
struct SimulatedCrash {
    std::string point;
};

class FaultPoints {
public:
#ifdef PELORIN_FAULT_POINTS
    static constexpr bool compiledIn = true;
#else
    static constexpr bool compiledIn = false;
#endif

    // Throws SimulatedCrash at the armed occurrence of `point`. Once one has been thrown, every
    // later point throws too: a dead process takes no further step, whoever caught the first.
    static void reach(std::string_view point);

    // The `occurrence`-th reach of `point` from now on crashes (1 = the next one).
    static void arm(std::string point, int occurrence = 1);
    // Forgets arming, crash and the record of points reached.
    static void reset();
    // While on, reached points are recorded even when none is armed; arming turns it on.
    static void record(bool on);
    // Every point reached since the last reset, in order, the crashing one included.
    static std::vector<std::string> reached();
    // The point that crashed, or empty.
    static std::string crashedAt();

    // Resets and records while it lives, so a test never leaks an armed point into the next.
    class Scope {
    public:
        Scope()
        {
            reset();
            record(true);
        }
        ~Scope()
        {
            record(false);
            reset();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

inline void faultPoint([[maybe_unused]] std::string_view point)
{
    if constexpr (FaultPoints::compiledIn)
        FaultPoints::reach(point);
}

// The same point for coroutines, which a SimulatedCrash must never leave (an exception does not
// cross a coroutine frame here; it would end the whole test program). False once the simulated
// process has died at or before this point: the caller then stops where it stands, touching
// nothing more, as the dead process would. Always true where the points are not compiled in.
inline bool faultPointPassed([[maybe_unused]] std::string_view point)
{
    if constexpr (FaultPoints::compiledIn) {
        try {
            FaultPoints::reach(point);
        } catch (const SimulatedCrash&) {
            return false;
        }
    }
    return true;
}

// Runs a synchronous step with fault points inside (an outbox write) from a coroutine: false when
// the simulated process died in it, and the caller then touches nothing more.
template <class Step>
bool stepSurvived(Step&& step)
{
    if constexpr (FaultPoints::compiledIn) {
        try {
            step();
        } catch (const SimulatedCrash&) {
            return false;
        }
    } else {
        step();
    }
    return true;
}

} // namespace pelorin
