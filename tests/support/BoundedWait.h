#pragma once

// The one wait the live suites share, so that every wait that ends on its bound fails alike: what
// it waited for and how long, how the loop of the program under test turned meanwhile, and how
// busy the computer was. A reader tells a slow computer (long turns, a high load, little memory)
// from a desk that turned briskly and still never showed what was awaited.

#include "tests/support/ComputerLoad.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace pelorin::test {

// CLOCK_MONOTONIC in nanoseconds, the clock the desk stamps its own reports with.
inline std::int64_t monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// "2.41 s" or "84 ms".
inline std::string spanText(std::int64_t nanoseconds)
{
    char text[32];
    if (nanoseconds >= 1'000'000'000)
        std::snprintf(text, sizeof text, "%.2f s", double(nanoseconds) / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f ms", double(nanoseconds) / 1e6);
    return text;
}

// What a wait reads of the loop of the program it waits on.
class LoopWatch {
public:
    virtual ~LoopWatch() = default;
    // How the loop turned from `from` to `to` (CLOCK_MONOTONIC ns), as words for a failure:
    // "the desk's loop meanwhile: ...".
    virtual std::string turned(std::int64_t from, std::int64_t to) const = 0;
};

// Until a condition holds or the bound passes, looking again after each pause. Besides the loop
// of the program under test it notes its own pauses: a test process that asked for a tenth of a
// second and woke seconds later was itself kept from the processor.
class BoundedWait {
public:
    using Clock = std::chrono::steady_clock;

    explicit BoundedWait(std::chrono::milliseconds bound, const LoopWatch* loop = nullptr)
        : bound_(bound), loop_(loop), began_(Clock::now()), beganAt_(monotonicNanoseconds())
    {
    }

    bool expired() const { return Clock::now() - began_ >= bound_; }

    // Pauses for `pause`, or to the bound if that comes first.
    void pause(std::chrono::milliseconds pause = std::chrono::milliseconds(100))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound_ - (Clock::now() - began_));
        const auto asked = std::clamp(left, std::chrono::milliseconds(0), pause);
        const auto before = Clock::now();
        std::this_thread::sleep_for(asked);
        longestPauseOver_ = std::max(longestPauseOver_, Clock::now() - before - asked);
    }

    // Looks at `met` until it holds or the bound passes; `pause` between looks (a sleep, unless
    // the test's own loop must turn meanwhile).
    bool until(const std::function<bool()>& met, const std::function<void()>& pause = {})
    {
        while (!expired()) {
            if (met())
                return true;
            if (pause) {
                const auto before = Clock::now();
                pause();
                noteStep(Clock::now() - before);
            } else {
                this->pause();
            }
        }
        return met();
    }

    // A pass of a loop of the caller's that pauses itself, asking for `asked` and taking `took`.
    void noteStep(Clock::duration took, Clock::duration asked = Clock::duration::zero())
    {
        longestPauseOver_ = std::max(longestPauseOver_, took - asked);
    }

    // "<what>: not within 90.00 s; " and the conditions.
    std::string failure(std::string_view what) const
    {
        return std::string(what) + ": not within " + spanText(waitedNanoseconds()) + "; " + conditions();
    }

    // The failure, also written to the log at once as "[ wait ran out ] ...", for the callers that
    // go on without it.
    std::string ranOut(std::string_view what) const
    {
        const std::string out = failure(what);
        std::cout << "[ wait ran out ] " << out << std::endl;
        return out;
    }

    // How things stood over the wait: "the desk's loop meanwhile: ...; this test's own pauses
    // overran by at most 12 ms; the computer's load ... MiB of memory available".
    std::string conditions() const
    {
        std::string out = loop_ ? loop_->turned(beganAt_, monotonicNanoseconds())
                                : std::string("no loop of a program under test watched");
        out += "; this test's own pauses overran by at most " +
               spanText(std::chrono::duration_cast<std::chrono::nanoseconds>(longestPauseOver_).count());
        out += "; the computer's " + computerLoad();
        return out;
    }

    std::int64_t waitedNanoseconds() const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began_).count();
    }

    std::chrono::milliseconds bound() const { return bound_; }

private:
    std::chrono::milliseconds bound_;
    const LoopWatch* loop_;
    Clock::time_point began_;
    std::int64_t beganAt_;
    Clock::duration longestPauseOver_{};
};

} // namespace pelorin::test
