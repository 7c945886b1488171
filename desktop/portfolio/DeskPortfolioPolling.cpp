/*
 * Drives a DeskPortfolioStore with two keyed coroutines: one refreshes in a loop and sleeps
 * between rounds, the other asks the store once to recover a saved command. show gives each its
 * own part of the key, so a change in one part leaves the other task alone, and hide stops both.
 * The store is held through a QPointer, and the loop checks both it and this object again after
 * waiting, since either may be gone by then.
 */
#include "desktop/portfolio/DeskPortfolioPolling.h"

#include "desktop/portfolio/DeskPortfolioStore.h"

#include <utility>

namespace pelorin {

std::chrono::seconds DeskPortfolioPolling::interval(bool boardsAreFresh)
{
    return boardsAreFresh ? freshInterval : staleInterval;
}

DeskPortfolioPolling::DeskPortfolioPolling(DeskPortfolioStore& store, ContinuousClock& clock,
                                           std::function<std::vector<Host>()> pairedHosts, QObject* parent)
    : QObject(parent), store_(&store), clock_(clock), pairedHosts_(std::move(pairedHosts)),
      polling_([this](PollKey key, CancellationToken token) { return poll(std::move(key), std::move(token)); }),
      recovery_([this](std::vector<Host> hosts, CancellationToken token) {
          return recover(std::move(hosts), std::move(token));
      })
{
}

DeskPortfolioPolling::~DeskPortfolioPolling()
{
    hide();
}

void DeskPortfolioPolling::show(DeskPortfolioPollingKey key)
{
    recovery_.show(std::move(key.hosts));
    polling_.show(PollKey{std::move(key.text), key.polls});
}

void DeskPortfolioPolling::hide()
{
    polling_.hide();
    recovery_.hide();
}

// A recovery under way is not cancelled: the store's command runs to its end whatever the place does.
QCoro::Task<> DeskPortfolioPolling::recover(std::vector<Host> hosts, CancellationToken)
{
    if (!store_)
        co_return;
    const QPointer<DeskPortfolioStore> store = store_;
    co_await store->recoverPending(std::move(hosts));
}

QCoro::Task<> DeskPortfolioPolling::poll(PollKey key, CancellationToken token)
{
    const QPointer self(this);
    if (!key.polls)
        co_return;
    // The copy lives in the coroutine's frame, so a refresh under way does not depend on the
    // member of an object that may be destroyed meanwhile.
    const std::function<std::vector<Host>()> live = pairedHosts_;
    for (;;) {
        if (token.isCancelled() || !self || !store_)
            co_return;
        const QPointer<DeskPortfolioStore> store = store_;
        // The computers are asked for anew each round, so a rename that leaves the key equal still
        // reaches the next refresh.
        std::vector<Host> hosts = live();
        const std::optional<QDateTime> at;
        co_await store->refresh(std::move(hosts), at, live, token);
        if (!self || !store)
            co_return;
        const auto pause = interval(store->boardsAreFresh());
        const Slept slept = co_await clock_.sleepFor(pause, token);
        if (!self || slept == Slept::cancelled)
            co_return;
    }
}

} // namespace pelorin
