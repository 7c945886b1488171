#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace pelorin {

// Awaits the next emission of a signal, or the next whose arguments `wanted` takes, its arguments
// as a tuple:
//
//     const auto [identifier, shown] = co_await NextEmission(client, &Notifications::answered, isMine);
//
// The waiter resumes on a later turn of the main loop, never inside the emit. Unlike QCoro's
// signal awaiter, whose queued slot keeps a pointer to the awaiter, an emission queued after the
// one taken, or one arriving once the awaiting coroutine is gone, touches nothing; and with
// `wanted`, no emission between two others is lost to a waiter that would await again.
template <typename Sender, typename... Args>
class NextEmission {
public:
    using Result = std::tuple<std::decay_t<Args>...>;
    using Wanted = std::function<bool(const std::decay_t<Args>&...)>;

    // Watches from here on: an emission before the await is kept for it.
    NextEmission(Sender* sender, void (Sender::*signal)(Args...), Wanted wanted = {})
        : state_(std::make_shared<State>())
    {
        state_->wanted = std::move(wanted);
        const std::weak_ptr<State> weak = state_;
        state_->connection = QObject::connect(
            sender, signal, sender,
            [weak](const std::decay_t<Args>&... args) {
                const std::shared_ptr<State> state = weak.lock();
                if (!state || state->result || (state->wanted && !state->wanted(args...)))
                    return;
                QObject::disconnect(state->connection);
                state->result.emplace(args...);
                if (state->waiting)
                    state->waiting.resume();
            },
            Qt::QueuedConnection);
    }
    // GCC moves an awaiter into the frame before it is awaited; only the shared state is kept. It
    // copies an awaited variable instead, so one held in a variable is awaited as std::move(it).
    NextEmission(NextEmission&&) noexcept = default;
    NextEmission& operator=(NextEmission&&) = delete;

    ~NextEmission()
    {
        if (state_)
            QObject::disconnect(state_->connection);
    }

    bool await_ready() const noexcept { return state_->result.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) { state_->waiting = waiting; }
    Result await_resume() { return std::move(*state_->result); }

private:
    struct State {
        Wanted wanted;
        std::optional<Result> result;
        std::coroutine_handle<> waiting;
        QMetaObject::Connection connection;
    };

    std::shared_ptr<State> state_;
};

} // namespace pelorin
