#pragma once

#include "desktop/accounts/CodexIdentityServing.h"
#include "desktop/accounts/CodexIdentityStore.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::identity_test {

// An answer the test gives later: the call that takes it waits until release().
template <class Answer>
class HeldAnswer {
public:
    // Whether a call took this answer and waits for it.
    bool waiting() const { return static_cast<bool>(waiter_) && !answer_; }
    bool released() const { return answer_.has_value(); }

    // Gives the answer; the waiting call goes on at once, before release() returns.
    void release(Answer answer)
    {
        if (answer_)
            return;
        answer_.emplace(std::move(answer));
        if (const auto waiter = std::exchange(waiter_, {}))
            waiter.resume();
    }

    // Holds only a plain pointer: awaiters may be copied.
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

// One operation's script: what each call sent, then the queued answers in order (given at once or
// held), then the standing answer. A call with neither fails as `unavailable` would.
template <class Answer, class Sent>
class Script {
public:
    using Held = HeldAnswer<Answer>;

    // Each call's argument, in call order.
    std::vector<Sent> sent;
    // The answer once the queue is empty.
    std::function<Answer(const Sent&)> standing;
    // What a waiting call gets when the test ends it.
    std::function<Answer()> abandoned;

    int calls() const { return static_cast<int>(sent.size()); }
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

    // Ends every call still waiting; a test that leaves calls held ends them so nothing leaks.
    void endWaiting()
    {
        const std::vector<std::weak_ptr<Held>> taken = std::exchange(taken_, {});
        for (const std::weak_ptr<Held>& each : taken) {
            if (const auto held = each.lock(); held && held->waiting())
                held->release(abandoned());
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

template <class T>
using Reply = Expected<T, CodexIdentityFailure>;

template <class T>
Reply<T> failure(CodexIdentityFailure failure)
{
    return Unexpected{failure};
}

// One computer's identity endpoints as a test scripts them. Every call is counted with what it
// sent; sends() counts the changes that left the desk, so a change sent twice is seen.
class FakeCodexIdentity : public CodexIdentityServing {
public:
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Change {
        QString accountID;
        std::optional<QString> expectedRevision;
        bool operator==(const Change&) const = default;
    };

    template <class T, class Sent>
    using IdentityScript = Script<Reply<T>, Sent>;

    IdentityScript<CodexIdentityStatus, QString> identities;
    IdentityScript<CodexIdentityEnrollment, Change> enrollments;
    IdentityScript<CodexIdentityStatus, Change> clears;
    IdentityScript<DeviceAccessReceipt, None> receipts;
    IdentityScript<RuntimeStatus, None> statuses;
    IdentityScript<DriverRuntimeOptions, None> options;

    FakeCodexIdentity()
    {
        unanswered(identities);
        unanswered(enrollments);
        unanswered(clears);
        unanswered(receipts);
        unanswered(statuses);
        unanswered(options);
    }

    int sends() const { return enrollments.calls() + clears.calls(); }
    int reads() const
    {
        return identities.calls() + receipts.calls() + statuses.calls() + options.calls();
    }

    // A waiting call ends as a lost exchange.
    void endWaiting()
    {
        identities.endWaiting();
        enrollments.endWaiting();
        clears.endWaiting();
        receipts.endWaiting();
        statuses.endWaiting();
        options.endWaiting();
    }

    CodexIdentityResult<CodexIdentityStatus> identity(QString accountID) override
    {
        auto* script = &identities;
        auto answer = co_await script->take(accountID);
        co_return answer;
    }
    CodexIdentityResult<CodexIdentityEnrollment> enroll(QString accountID,
                                                        std::optional<QString> expectedRevision) override
    {
        auto* script = &enrollments;
        const Change change{accountID, expectedRevision};
        auto answer = co_await script->take(change);
        co_return answer;
    }
    CodexIdentityResult<CodexIdentityStatus> clear(QString accountID, QString expectedRevision) override
    {
        auto* script = &clears;
        const Change change{accountID, expectedRevision};
        auto answer = co_await script->take(change);
        co_return answer;
    }
    CodexIdentityResult<DeviceAccessReceipt> deviceAccess() override
    {
        auto* script = &receipts;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    CodexIdentityResult<RuntimeStatus> runtimeStatus() override
    {
        auto* script = &statuses;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() override
    {
        auto* script = &options;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }

private:
    template <class T, class Sent>
    static void unanswered(IdentityScript<T, Sent>& script)
    {
        script.standing = [](const Sent&) { return failure<T>(CodexIdentityFailure::unavailable); };
        script.abandoned = [] { return failure<T>(CodexIdentityFailure::transport); };
    }
};

// The accounts screen's account refresh as a test scripts it: each call is recorded, then
// answered from the queue (at once or held) or with `standing`.
class FakeAccountRefresh {
public:
    struct Call {
        DriverAccountCapability account;
        RuntimeIdentity launcher;
    };

    Script<bool, Call> script;

    FakeAccountRefresh()
    {
        script.standing = [this](const Call&) { return standing; };
        script.abandoned = [] { return false; };
    }

    bool standing = true;

    // The function handed to bind(). It holds the fake weakly, so a store that outlives the test's
    // fake gets false.
    static CodexIdentityStore::RefreshAccount function(const std::shared_ptr<FakeAccountRefresh>& fake)
    {
        return [weak = std::weak_ptr<FakeAccountRefresh>(fake)](DriverAccountCapability account,
                                                                RuntimeIdentity launcher) {
            return refresh(weak.lock(), std::move(account), std::move(launcher));
        };
    }

private:
    static QCoro::Task<bool> refresh(std::shared_ptr<FakeAccountRefresh> fake, DriverAccountCapability account,
                                     RuntimeIdentity launcher)
    {
        if (!fake)
            co_return false;
        const Call call{std::move(account), std::move(launcher)};
        const bool refreshed = co_await fake->script.take(call);
        co_return refreshed;
    }
};

} // namespace pelorin::identity_test
