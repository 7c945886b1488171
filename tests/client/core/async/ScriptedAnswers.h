#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::test {

// An answer the test gives later: the call that takes it waits until release().
template <class Answer>
class HeldAnswer {
public:
    // Whether a call took this answer and waits for it.
    bool waiting() const { return static_cast<bool>(waiter_) && !answer_; }
    bool released() const { return answer_.has_value(); }

    // Gives the answer; the waiting call goes on at once, before release() returns. A call that
    // takes an answer already released does not wait. Only the first answer counts.
    void release(Answer answer)
    {
        if (answer_)
            return;
        answer_.emplace(std::move(answer));
        if (const auto waiter = std::exchange(waiter_, {}))
            waiter.resume();
    }

    // What a fake awaits; it holds only a plain pointer (awaiters may be copied).
    struct Awaiter {
        HeldAnswer* held;
        bool await_ready() const noexcept { return held->answer_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->waiter_ = waiter; }
        Answer await_resume() const { return *held->answer_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<Answer> answer_;
    std::coroutine_handle<> waiter_;
};

// One operation of a scripted fake: what each call sent, then the queued answers in order (given
// at once or held until the test releases them), then the standing answer. A waiting call keeps
// its caller's frame alive, so a test that leaves calls held ends them with endWaiting().
template <class Answer, class Sent>
class ScriptedAnswers {
public:
    using Held = HeldAnswer<Answer>;

    // Each call's argument, in call order.
    std::vector<Sent> sent;
    // The answer once the queue is empty.
    std::function<Answer(const Sent&)> standing;

    int calls() const { return static_cast<int>(sent.size()); }
    std::size_t queued() const { return queue_.size(); }

    void answer(Answer answer)
    {
        auto given = std::make_shared<Held>();
        given->release(std::move(answer));
        queue_.push_back(std::move(given));
    }
    // The next call waits until the test releases the returned answer.
    std::shared_ptr<Held> hold()
    {
        queue_.push_back(std::make_shared<Held>());
        return queue_.back();
    }

    // Ends every call still waiting with what `ending` gives.
    void endWaiting(const std::function<Answer()>& ending)
    {
        const std::vector<std::weak_ptr<Held>> taken = std::exchange(taken_, {});
        for (const std::weak_ptr<Held>& each : taken) {
            if (const auto held = each.lock(); held && held->waiting())
                held->release(ending());
        }
    }

    QCoro::Task<Answer> take(Sent argument)
    {
        sent.push_back(argument);
        if (queue_.empty()) {
            Answer given = standing(argument);
            co_return given;
        }
        // The frame keeps the answer alive while it waits.
        const std::shared_ptr<Held> held = queue_.front();
        queue_.pop_front();
        taken_.push_back(held);
        Answer answer = co_await held->wait();
        co_return answer;
    }

private:
    std::deque<std::shared_ptr<Held>> queue_;
    std::vector<std::weak_ptr<Held>> taken_;
};

} // namespace pelorin::test
