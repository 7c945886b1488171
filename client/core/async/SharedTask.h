#pragma once

#include "client/core/async/Waiters.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelorin {

// One piece of work that many callers await: every waiter resumes when it ends, and the result
// (or the exception) is kept for whoever awaits later. Each waiter gets its own copy of the
// result. Copies of a SharedTask share the work; the work runs on even if nobody awaits it.
template <class T = void>
class SharedTask {
public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T> task) : state_(std::make_shared<State>())
    {
        drive(state_, std::move(task));
    }

    bool isValid() const noexcept { return state_ != nullptr; }
    bool isDone() const noexcept { return state_ && state_->done; }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return !state || state->done; }
            void await_suspend(std::coroutine_handle<> waiting) { state->waiters.add(waiting); }
            T await_resume() const
            {
                if (!state)
                    throw std::logic_error("awaited an empty SharedTask");
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return *state->value;
            }
        };
        return Awaiter{state_};
    }

private:
    struct Nothing {};
    struct State {
        bool done = false;
        std::optional<std::conditional_t<std::is_void_v<T>, Nothing, T>> value;
        std::exception_ptr error;
        detail::Waiters waiters;
    };

    // Holds the state by value: the last SharedTask may be dropped while the work runs.
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        state->waiters.resumeAll();
    }

    std::shared_ptr<State> state_;
};

} // namespace pelorin
