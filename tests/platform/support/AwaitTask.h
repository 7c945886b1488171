#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace pelorin::test {

namespace detail {

template <class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* out, QEventLoop* loop)
{
    out->emplace(co_await task);
    loop->quit();
}

inline QCoro::Task<> settle(QCoro::Task<> task, std::optional<bool>* out, QEventLoop* loop)
{
    co_await task;
    out->emplace(true);
    loop->quit();
}

// A task that never finishes would hang the whole run; end it with a clear failure instead.
template <class Out>
void runUntilSettled(QEventLoop& loop, const std::optional<Out>& out)
{
    if (out)
        return;
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    loop.exec();
    if (!out) {
        ADD_FAILURE() << "the awaited task did not finish within 60 s";
        std::abort();
    }
}

} // namespace detail

// Runs the event loop until the task has finished and gives its result. For tests only: the
// program itself never waits in a nested loop.
template <class T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    QEventLoop loop;
    detail::settle(std::move(task), &out, &loop);
    detail::runUntilSettled(loop, out);
    return std::move(*out);
}

inline void awaitTask(QCoro::Task<> task)
{
    std::optional<bool> out;
    QEventLoop loop;
    detail::settle(std::move(task), &out, &loop);
    detail::runUntilSettled(loop, out);
}

} // namespace pelorin::test
