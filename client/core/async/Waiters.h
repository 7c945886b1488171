#pragma once

#include <coroutine>
#include <utility>
#include <vector>

namespace pelorin::detail {

// Coroutines suspended until something they share changes. Each resumed waiter looks again at
// what it waits for, so one wake-up for all is enough.
class Waiters {
public:
    auto wait()
    {
        struct Awaiter {
            Waiters& waiters;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> waiting) { waiters.waiting_.push_back(waiting); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

    // A waiter that waits again while this runs is resumed by the next call, not this one.
    void resumeAll()
    {
        for (const auto waiting : std::exchange(waiting_, {}))
            waiting.resume();
    }

    void add(std::coroutine_handle<> waiting) { waiting_.push_back(waiting); }

private:
    std::vector<std::coroutine_handle<>> waiting_;
};

} // namespace pelorin::detail
