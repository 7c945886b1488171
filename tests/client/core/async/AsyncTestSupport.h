#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <QThreadPool>

#include "client/core/async/OnWorker.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace pelorin::test {

// What a coroutine started from a plain test body came to.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;

    std::string errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "?";
        }
        return {};
    }
};

template <class T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value.emplace();
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts (or rather, lets run on) a coroutine and keeps its outcome for the test to read.
template <class T>
std::shared_ptr<Outcome<T>> started(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    collect(std::move(task), out);
    return out;
}

// Runs the real main loop until `done` or the limit; for the few tests of real outside parts. The
// default limit only guards against a hang: a busy machine may take long, and a wait that is met
// ends at once.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const QDeadlineTimer deadline(limit);
    QTimer tick;
    tick.start(5);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Keeps every worker thread busy until released (or gone), so that work sent to a worker waits
// for the test: a decode "still running" when the test acts, without a guess at how long it takes.
class HeldWorkers {
public:
    HeldWorkers()
    {
        QThreadPool& threads = workerThreads();
        const int count = threads.maxThreadCount();
        for (int i = 0; i < count; ++i) {
            threads.start([state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
                --state->holding;
                state->changed.notify_all();
            });
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->holding == count; });
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    void release()
    {
        std::unique_lock lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return state_->holding == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pelorin::test
