#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/InFlight.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace pelorin {

// The threads that take pure work (decoding a large document) off the main thread.
QThreadPool& workerThreads();

namespace detail {

// One piece of work out on a worker. The worker writes `result` and then posts finish() to the
// main loop; everything else is touched on the main thread only.
template <class R>
struct WorkerJob {
    std::function<R()> work;
    std::optional<R> result;
    std::coroutine_handle<> waiting;
    bool finished = false;
    // The work is an answer due to the main loop: a virtual clock waits for it.
    std::optional<InFlight> inFlight{std::in_place};

    void finish()
    {
        finished = true;
        inFlight.reset();
        wake();
    }
    void wake()
    {
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

// Plain pointer only: g++ 12 may copy an awaiter or destroy a temporary one twice.
template <class R>
struct WorkerAwaiter {
    WorkerJob<R>* job;
    bool await_ready() const noexcept { return job->finished; }
    void await_suspend(std::coroutine_handle<> waiting) { job->waiting = waiting; }
    void await_resume() const noexcept {}
};

void startOnWorker(std::function<void()> run);

} // namespace detail

// Runs `work` on a worker thread and gives its result on the main loop, or nothing once `cancel`
// is cancelled first (the work then runs to its end and its result is dropped). The work must be
// pure: it touches nothing the main thread touches, and owns what it reads.
template <class R>
QCoro::Task<std::optional<R>> onWorker(std::function<R()> work, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return std::nullopt;
    const auto job = std::make_shared<detail::WorkerJob<R>>();
    job->work = std::move(work);
    detail::startOnWorker([job] {
        job->result.emplace(job->work());
        job->work = nullptr;  // what it read goes here, not on the main thread
        QMetaObject::invokeMethod(QCoreApplication::instance(), [job] { job->finish(); }, Qt::QueuedConnection);
    });
    const std::weak_ptr<detail::WorkerJob<R>> weak = job;
    CancellationRegistration onCancel = cancel.onCancel([weak] {
        if (const auto alive = weak.lock())
            alive->wake();
    });
    co_await detail::WorkerAwaiter<R>{job.get()};
    onCancel = {};
    if (!job->finished)
        co_return std::nullopt;
    std::optional<R> result = std::move(job->result);
    co_return result;
}

} // namespace pelorin
