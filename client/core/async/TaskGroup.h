#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Waiters.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace pelorin {

// Tasks started together and read back either in the order they were started (result) or in
// the order they finish (next). Hand token() to every task started here: cancel() and the
// group's end cancel the tasks still running. Keep the group a local of the coroutine that reads
// it. Each result is taken once; next() skips results already taken.
template <class T>
class TaskGroup {
    static_assert(!std::is_void_v<T>, "a task in a group returns what it found");

public:
    struct Finished {
        std::size_t index;
        T value;
    };

    explicit TaskGroup(const CancellationToken& parent = {}) : source_(parent) {}
    ~TaskGroup() { source_.cancel(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    CancellationToken token() const { return source_.token(); }

    // Returns the task's index, counted from 0 in start order.
    std::size_t start(QCoro::Task<T> task)
    {
        const std::size_t index = state_->entries.size();
        state_->entries.emplace_back();
        run(state_, index, std::move(task));
        return index;
    }

    std::size_t size() const noexcept { return state_->entries.size(); }

    QCoro::Task<T> result(std::size_t index) { return resultOf(state_, index); }

    // No value once every task's result has been taken.
    QCoro::Task<std::optional<Finished>> next() { return nextOf(state_); }

    void cancel() { source_.cancel(); }

private:
    struct Entry {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        bool taken = false;
    };
    struct State {
        std::vector<Entry> entries;
        std::deque<std::size_t> finished;
        detail::Waiters changed;
    };

    static T take(Entry& entry)
    {
        entry.taken = true;
        if (entry.error)
            std::rethrow_exception(entry.error);
        return std::move(*entry.value);
    }

    static QCoro::Task<> run(std::shared_ptr<State> state, std::size_t index, QCoro::Task<T> task)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        // Entries may have moved while this task ran: look its entry up afresh.
        Entry& entry = state->entries[index];
        entry.value = std::move(value);
        entry.error = error;
        entry.done = true;
        state->finished.push_back(index);
        state->changed.resumeAll();
    }

    static QCoro::Task<T> resultOf(std::shared_ptr<State> state, std::size_t index)
    {
        if (index >= state->entries.size())
            throw std::out_of_range("no task with this index in the group");
        while (!state->entries[index].done)
            co_await state->changed.wait();
        if (state->entries[index].taken)
            throw std::logic_error("this task's result was already taken");
        co_return take(state->entries[index]);
    }

    static QCoro::Task<std::optional<Finished>> nextOf(std::shared_ptr<State> state)
    {
        for (;;) {
            while (!state->finished.empty()) {
                const std::size_t index = state->finished.front();
                state->finished.pop_front();
                if (!state->entries[index].taken)
                    co_return Finished{index, take(state->entries[index])};
            }
            if (std::ranges::all_of(state->entries, &Entry::taken))
                co_return std::nullopt;
            co_await state->changed.wait();
        }
    }

    CancellationSource source_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pelorin
