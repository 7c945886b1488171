#pragma once

#include "client/networking/TransportError.h"
#include "desktop/accounts/MacAccountSetupServing.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin::account_setup_test {

// An answer the test gives later: the call that takes it waits until release().
template <class T>
class HeldSetupAnswer {
public:
    using Answer = Expected<T, MacAccountSetupFailure>;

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
        HeldSetupAnswer* held;
        bool await_ready() const noexcept { return held->answer_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { held->waiter_ = waiter; }
        Answer await_resume() const { return *held->answer_; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<Answer> answer_;
    std::coroutine_handle<> waiter_;
};

// One operation's script: what each call sent, and the answers to give in order. When the queue is
// empty a call takes the standing answer if one is set, else fails as `unavailable`.
template <class T, class Sent>
class SetupScript {
public:
    using Answer = Expected<T, MacAccountSetupFailure>;
    using Held = HeldSetupAnswer<T>;

    // Each call's argument, in call order.
    std::vector<Sent> sent;

    int calls() const { return static_cast<int>(sent.size()); }
    void answer(Answer answer)
    {
        auto given = std::make_shared<Held>();
        given->release(std::move(answer));
        queue_.push_back(std::move(given));
    }
    void fail(MacAccountSetupFailure failure) { answer(Answer(Unexpected{std::move(failure)})); }
    void fail(MacAccountSetupError error) { fail(MacAccountSetupFailure{std::move(error)}); }
    // The answer of every call once the queue is empty.
    void always(Answer answer) { standing_.emplace(std::move(answer)); }
    // The next call waits until the test releases the returned answer.
    std::shared_ptr<Held> hold()
    {
        queue_.push_back(std::make_shared<Held>());
        return queue_.back();
    }
    std::size_t queued() const { return queue_.size(); }

    // Ends every call still waiting as cancelled.
    void cancelWaiting()
    {
        const std::vector<std::weak_ptr<Held>> taken = std::exchange(taken_, {});
        for (const std::weak_ptr<Held>& each : taken) {
            if (const auto held = each.lock(); held && held->waiting())
                held->release(Answer(Unexpected<MacAccountSetupFailure>{TransportError{TaskCancelled{}}}));
        }
    }

    QCoro::Task<Answer> take(Sent argument)
    {
        sent.push_back(std::move(argument));
        if (queue_.empty()) {
            Answer none = standing_ ? *standing_
                                    : Answer(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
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
    std::optional<Answer> standing_;
};

// A computer's account setup as a test scripts it: each call records what it sent and takes the
// next answer of its operation's queue, given at once or held until released. `posts` counts every
// POST per operation id (begin, cancel, reconcile, fence, disconnect). A waiting call keeps its
// caller's frame alive, so a test that leaves calls held ends them with cancelWaiting().
class FakeMacAccountSetup : public MacAccountSetupServing {
public:
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Named {
        QString operationId;
        MacAccountSetupOperationIdentity identity;
        bool operator==(const Named&) const = default;
    };
    struct Fence {
        QString operationId;
        QString hostId;
        bool operator==(const Fence&) const = default;
    };
    struct Disconnect {
        QString accountId;
        MacAccountSetupDisconnectRequest request;
        bool operator==(const Disconnect&) const = default;
    };

    SetupScript<AccountSetupOverview, None> overviews;
    SetupScript<AccountSetupReceiptResponse, QString> receipts;  // sent: the operation id
    SetupScript<AccountSetupBeginResponse, MacAccountSetupBeginRequest> begins;
    SetupScript<AccountSetupReceiptResponse, Named> cancels;
    SetupScript<AccountSetupReceiptResponse, Named> reconciles;
    SetupScript<MacAccountSetupFenceResult, Fence> fences;
    SetupScript<AccountSetupAccountResponse, QString> checks;  // sent: the account id
    SetupScript<AccountSetupReceiptResponse, Disconnect> disconnects;

    // POSTs that named this operation id.
    int posts(const QString& operationId) const
    {
        const auto found = posts_.find(operationId);
        return found == posts_.end() ? 0 : found->second;
    }
    // Every call of every kind.
    int calls() const
    {
        return overviews.calls() + receipts.calls() + begins.calls() + cancels.calls() + reconciles.calls() +
               fences.calls() + checks.calls() + disconnects.calls();
    }
    int allPosts() const
    {
        return begins.calls() + cancels.calls() + reconciles.calls() + fences.calls() + disconnects.calls();
    }

    void cancelWaiting()
    {
        overviews.cancelWaiting();
        receipts.cancelWaiting();
        begins.cancelWaiting();
        cancels.cancelWaiting();
        reconciles.cancelWaiting();
        fences.cancelWaiting();
        checks.cancelWaiting();
        disconnects.cancelWaiting();
    }

    MacAccountSetupResult<AccountSetupOverview> overview() override
    {
        auto* script = &overviews;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> receipt(QString operationId) override
    {
        auto* script = &receipts;
        auto answer = co_await script->take(operationId);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupBeginResponse> begin(MacAccountSetupBeginRequest request) override
    {
        ++posts_[request.operationId];
        auto* script = &begins;
        auto answer = co_await script->take(request);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> cancel(QString operationId,
                                                              MacAccountSetupOperationIdentity identity) override
    {
        ++posts_[operationId];
        auto* script = &cancels;
        const Named named{operationId, identity};
        auto answer = co_await script->take(named);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> reconcile(QString operationId,
                                                                 MacAccountSetupOperationIdentity identity) override
    {
        ++posts_[operationId];
        auto* script = &reconciles;
        const Named named{operationId, identity};
        auto answer = co_await script->take(named);
        co_return answer;
    }
    MacAccountSetupResult<MacAccountSetupFenceResult> fence(QString operationId, QString hostId) override
    {
        ++posts_[operationId];
        auto* script = &fences;
        const Fence sent{operationId, hostId};
        auto answer = co_await script->take(sent);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupAccountResponse> check(QString accountId) override
    {
        auto* script = &checks;
        auto answer = co_await script->take(accountId);
        co_return answer;
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> disconnect(QString accountId,
                                                                  MacAccountSetupDisconnectRequest request) override
    {
        ++posts_[request.operationId];
        auto* script = &disconnects;
        const Disconnect sent{accountId, request};
        auto answer = co_await script->take(sent);
        co_return answer;
    }

private:
    std::map<QString, int> posts_;
};

// ---- Records as the tests build them ----

inline const QString sampleHost = QStringLiteral("host-a");

// An operation id as the desk makes them (lower-case UUID), numbered.
inline QString sampleId(int n)
{
    return QStringLiteral("%1-aaaa-4bbb-8ccc-0123456789ab").arg(n, 8, 10, QLatin1Char('0'));
}

// A receipt of `sampleHost` for an "add" by the browser, under way unless `state` says otherwise.
inline AccountSetupReceipt sampleReceipt(const QString& operationId, const QString& state = QStringLiteral("running"))
{
    AccountSetupReceipt receipt;
    receipt.operationId = operationId;
    receipt.attemptId = QStringLiteral("attempt-") + operationId;
    receipt.hostId = sampleHost;
    receipt.provider = QStringLiteral("openai");
    receipt.intent = QStringLiteral("add");
    receipt.accountId = QStringLiteral("acct-1");
    receipt.label = QStringLiteral("Work");
    receipt.method = QStringLiteral("chatgpt-browser");
    receipt.requestDigest = QStringLiteral("digest");
    receipt.state = state;
    receipt.reason = QStringLiteral("Reason of ") + operationId;
    return receipt;
}

// The note that `sampleReceipt` answers.
inline MacAccountSetupPendingOperation sampleNote(const QString& operationId, double startedAt = 800000000)
{
    return MacAccountSetupPendingOperation{operationId,
                                           sampleHost,
                                           QStringLiteral("acct-1"),
                                           QStringLiteral("add"),
                                           QStringLiteral("chatgpt-browser"),
                                           startedAt};
}

inline AccountSetupReceiptResponse receiptAnswer(const AccountSetupReceipt& receipt)
{
    return AccountSetupReceiptResponse{receipt.hostId, receipt};
}

inline ManagedProviderAccount sampleAccount(const QString& accountId, const QString& hostId = sampleHost)
{
    ManagedProviderAccount account;
    account.accountId = accountId;
    account.provider = QStringLiteral("openai");
    account.label = QStringLiteral("Account ") + accountId;
    account.hostId = hostId;
    account.revision = QStringLiteral("rev-1");
    account.state = QStringLiteral("ready");
    account.managed = true;
    account.funding = QStringLiteral("chatgpt-subscription");
    return account;
}

// A valid overview of `sampleHost` with the given accounts and attempts.
inline AccountSetupOverview sampleOverview(const std::vector<QString>& accountIds = {QStringLiteral("acct-1")},
                                           std::vector<AccountSetupReceipt> attempts = {})
{
    AccountSetupOverview overview;
    overview.protocolVersion = 1;
    overview.hostId = sampleHost;
    for (const QString& id : accountIds)
        overview.accounts.push_back(sampleAccount(id));
    overview.attempts = std::move(attempts);
    return overview;
}

} // namespace pelorin::account_setup_test
