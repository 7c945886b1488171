#pragma once

#include "client/core/async/Cancellation.h"
#include "desktop/accounts/MacAccountsServing.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace pelorin::accounts_feed_test {

template <class T>
using FeedReply = Expected<T, MacAccountsFailure>;

// T occurs only in the return type, so it cannot be deduced and callers must name it.
template <class T>
FeedReply<T> feedFailure(MacAccountsFailure failure)
{
    return Unexpected{std::move(failure)};
}

// An answer the test gives later; the call that took it waits until then, or until its task is
// cancelled, when it ends as a cancelled transfer would.
template <class T>
using HeldFeedReply = test::HeldAnswer<FeedReply<T>>;

// One feed: the queued answers in order (given at once or held), then the standing answer.
template <class T>
struct FeedScript {
    FeedReply<T> standing = feedFailure<T>(MacAccountsError::unavailable);
    std::deque<std::shared_ptr<HeldFeedReply<T>>> queue;
    int calls = 0;

    // Releases the reply before queueing it, so an immediate answer and a held one take the same
    // path in takeFeedReply.
    void answer(FeedReply<T> reply)
    {
        auto given = std::make_shared<HeldFeedReply<T>>();
        given->release(std::move(reply));
        queue.push_back(std::move(given));
    }
    // The queue and the test share the returned answer, so the test can still release it after a
    // call has taken it off the queue.
    std::shared_ptr<HeldFeedReply<T>> hold()
    {
        queue.push_back(std::make_shared<HeldFeedReply<T>>());
        return queue.back();
    }
};

template <class T>
QCoro::Task<FeedReply<T>> takeFeedReply(std::shared_ptr<FeedScript<T>> script,
                                        std::shared_ptr<std::vector<QString>> log, QString name,
                                        CancellationToken cancel)
{
    // Counted and logged before an answer is chosen, so calls that later wait, fail or are
    // cancelled are included.
    script->calls += 1;
    log->push_back(name);
    if (script->queue.empty()) {
        FeedReply<T> given = script->standing;
        co_return given;
    }
    // Taken off the queue before the wait: with answers A and B queued, a second call arriving
    // while the first waits on A gets B.
    const std::shared_ptr<HeldFeedReply<T>> held = script->queue.front();
    script->queue.pop_front();
    // The registration stays in this frame across the wait, and its callback holds the answer by
    // its own shared pointer.
    const CancellationRegistration registration = cancel.onCancel(
        [held] { held->release(feedFailure<T>(MacAccountsFailure{TransportError{TaskCancelled{}}})); });
    FeedReply<T> answer = co_await held->wait();
    co_return answer;
}

// A computer's six accounts feeds as a test scripts them; `log` names every call in order.
class FakeMacAccounts final : public MacAccountsServing {
public:
    std::shared_ptr<FeedScript<DeviceAccessReceipt>> receipts = std::make_shared<FeedScript<DeviceAccessReceipt>>();
    std::shared_ptr<FeedScript<RuntimeStatus>> statuses = std::make_shared<FeedScript<RuntimeStatus>>();
    std::shared_ptr<FeedScript<ProviderCatalogResponse>> catalogues =
        std::make_shared<FeedScript<ProviderCatalogResponse>>();
    std::shared_ptr<FeedScript<CodexAccountsResponse>> codex = std::make_shared<FeedScript<CodexAccountsResponse>>();
    std::shared_ptr<FeedScript<ManagedLaunchOptions>> managed = std::make_shared<FeedScript<ManagedLaunchOptions>>();
    std::shared_ptr<FeedScript<FuelSnapshot>> usage = std::make_shared<FeedScript<FuelSnapshot>>();
    std::shared_ptr<std::vector<QString>> log = std::make_shared<std::vector<QString>>();

    MacAccountsResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(receipts, log, QStringLiteral("devices/self"), std::move(cancel));
    }
    MacAccountsResult<RuntimeStatus> runtimeStatus(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(statuses, log, QStringLiteral("runtime/status"), std::move(cancel));
    }
    MacAccountsResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(catalogues, log, QStringLiteral("providers"), std::move(cancel));
    }
    MacAccountsResult<CodexAccountsResponse> codexAccounts(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(codex, log, QStringLiteral("codex/accounts"), std::move(cancel));
    }
    MacAccountsResult<ManagedLaunchOptions> managedOptions(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(managed, log, QStringLiteral("runtime/managed/options"), std::move(cancel));
    }
    MacAccountsResult<FuelSnapshot> fuel(CancellationToken cancel = {}) const override
    {
        return takeFeedReply(usage, log, QStringLiteral("usage/snapshot"), std::move(cancel));
    }

    int reads() const
    {
        // takeFeedReply raises one counter and adds one log entry per call, so this sum equals the
        // log's length unless a test edits either.
        return receipts->calls + statuses->calls + catalogues->calls + codex->calls + managed->calls + usage->calls;
    }
};

} // namespace pelorin::accounts_feed_test
