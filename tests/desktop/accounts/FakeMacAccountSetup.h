#pragma once

#include "client/networking/TransportError.h"
#include "desktop/accounts/MacAccountSetupServing.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QCoro/QCoroTask>

#include <map>
#include <utility>
#include <vector>

namespace pelorin::account_setup_test {

template <class T>
using HeldSetupAnswer = test::HeldAnswer<Expected<T, MacAccountSetupFailure>>;

// One operation's script: what each call sent, and the answers to give in order. When the queue is
// empty a call takes the standing answer if one is set, else fails as `unavailable`.
template <class T, class Sent>
class SetupScript : public test::ScriptedAnswers<Expected<T, MacAccountSetupFailure>, Sent> {
public:
    using Answer = Expected<T, MacAccountSetupFailure>;

    SetupScript()
    {
        this->standing = [](const Sent&) {
            return Answer(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
        };
    }

    void fail(MacAccountSetupFailure failure) { this->answer(Answer(Unexpected{std::move(failure)})); }
    void fail(MacAccountSetupError error) { fail(MacAccountSetupFailure{std::move(error)}); }
    // The answer of every call once the queue is empty.
    void always(Answer answer)
    {
        this->standing = [given = std::move(answer)](const Sent&) { return given; };
    }
    // Ends every call still waiting as cancelled.
    void cancelWaiting()
    {
        this->endWaiting(
            [] { return Answer(Unexpected<MacAccountSetupFailure>{TransportError{TaskCancelled{}}}); });
    }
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
