#pragma once

#include "client/networking/DeskRoutingServing.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::routing_test {

// An answer the test gives later: the call that takes it waits until release().
template <class T>
class HeldRoutingAnswer {
public:
    using Answer = Expected<T, RoutingFailure>;

    // Whether a call took this answer and waits for it.
    bool waiting() const { return static_cast<bool>(waiter_) && !answer_; }
    bool released() const { return answer_.has_value(); }

    // Gives the answer; the waiting call goes on at once, before release() returns. A call that
    // takes an answer already released does not wait.
    void release(Answer answer)
    {
        if (answer_)
            return;
        answer_.emplace(std::move(answer));
        if (const auto waiter = std::exchange(waiter_, {}))
            waiter.resume();
    }

    // What the fake awaits; it holds only a plain pointer (awaiters may be copied).
    struct Awaiter {
        HeldRoutingAnswer* held;
        bool await_ready() const noexcept { return held->answer_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->waiter_ = waiter; }
        Answer await_resume() const { return *held->answer_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<Answer> answer_;
    std::coroutine_handle<> waiter_;
};

// One operation's script: what each call sent, and the answers to give in order. A call with no
// answer left fails as a computer that could not be reached.
template <class T, class Sent>
class RoutingScript {
public:
    using Answer = Expected<T, RoutingFailure>;
    using Held = HeldRoutingAnswer<T>;

    // Ends every call still waiting as cancelled.
    void cancelWaiting()
    {
        const std::vector<std::weak_ptr<Held>> taken = std::exchange(taken_, {});
        for (const std::weak_ptr<Held>& each : taken) {
            if (const auto held = each.lock(); held && held->waiting())
                held->release(Unexpected<RoutingFailure>{TransportError{TaskCancelled{}}});
        }
    }

    // Each call's argument, in call order.
    std::vector<Sent> sent;

    int calls() const { return static_cast<int>(sent.size()); }
    void answer(Answer answer)
    {
        auto given = std::make_shared<Held>();
        given->release(std::move(answer));
        queue_.push_back(std::move(given));
    }
    void fail(RoutingFailure failure) { answer(Answer(Unexpected{std::move(failure)})); }
    // The next call waits until the test releases the returned answer.
    std::shared_ptr<Held> hold()
    {
        queue_.push_back(std::make_shared<Held>());
        return queue_.back();
    }
    std::size_t queued() const { return queue_.size(); }

    QCoro::Task<Answer> take(Sent argument)
    {
        sent.push_back(std::move(argument));
        if (queue_.empty()) {
            Answer none = Unexpected<RoutingFailure>{RoutingAPIError::unavailable()};
            co_return none;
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

// A computer's routing as a test scripts it: each call records what it sent and takes the next
// answer of its operation's queue, given at once or held until the test releases it, so that calls
// can overlap in any order. A waiting call keeps its caller's frame (and this fake) alive, so a test
// or picture that leaves calls held ends them with cancelWaiting().
class FakeRoutingServing : public DeskRoutingServing {
public:
    struct None {
        bool operator==(const None&) const = default;
    };

    RoutingScript<RoutingOverview, None> overviews;
    RoutingScript<RoutingOverview, RoutingSaveRequest> saves;
    RoutingScript<RoutingOverview, None> resets;
    RoutingScript<RoutingPreview, RoutingPreviewRequest> previews;
    RoutingScript<std::vector<RoutingDecisionRow>, int> decisionReads;  // sent: the limit asked for

    void cancelWaiting()
    {
        overviews.cancelWaiting();
        saves.cancelWaiting();
        resets.cancelWaiting();
        previews.cancelWaiting();
        decisionReads.cancelWaiting();
    }

    RoutingResult<RoutingOverview> overview() override
    {
        RoutingScript<RoutingOverview, None>* script = &overviews;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    RoutingResult<RoutingOverview> save(RoutingSaveRequest request) override
    {
        RoutingScript<RoutingOverview, RoutingSaveRequest>* script = &saves;
        auto answer = co_await script->take(std::move(request));
        co_return answer;
    }
    RoutingResult<RoutingOverview> reset() override
    {
        RoutingScript<RoutingOverview, None>* script = &resets;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) override
    {
        RoutingScript<RoutingPreview, RoutingPreviewRequest>* script = &previews;
        auto answer = co_await script->take(std::move(request));
        co_return answer;
    }
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) override
    {
        RoutingScript<std::vector<RoutingDecisionRow>, int>* script = &decisionReads;
        auto answer = co_await script->take(limit);
        co_return answer;
    }
};

} // namespace pelorin::routing_test
