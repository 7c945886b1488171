/*
 * Coalesces bursts of actions: an enqueue stores the newest action and starts one sleeping
 * coroutine unless one is already waiting, and that coroutine, on waking, runs whatever is stored
 * by then.
 */
#include "desktop/conversation/views/ConversationLayoutDelivery.h"

#include "desktop/conversation/LeadConversationStore.h"

namespace pelorin {

ConversationLayoutDelivery::ConversationLayoutDelivery(MonotonicClock& clock, QObject* parent)
    : QObject(parent), clock_(&clock)
{
}

void ConversationLayoutDelivery::enqueue(Action action)
{
    pending_ = std::move(action);
    if (task_)
        return;
    CancellationSource source(scope_.token());
    task_ = source;
    scope_.spawn(&ConversationLayoutDelivery::deliver, ++ticket_, source.token());
}

void ConversationLayoutDelivery::enqueue(QPointer<LeadConversationStore> store, ConversationLayoutReport report)
{
    enqueue([store, report = std::move(report)] {
        if (store)
            store->observeLayout(report.layout, report.viewportHeight, report.epoch);
    });
}

void ConversationLayoutDelivery::cancel()
{
    if (task_)
        task_->cancel();
    task_.reset();
    pending_ = {};
    // A sleep that ends despite the cancel finds another ticket, so it leaves the action and task
    // of a later enqueue alone.
    ++ticket_;
}

QCoro::Task<> ConversationLayoutDelivery::deliver(std::uint64_t ticket, CancellationToken token)
{
    const QPointer self(this);
    MonotonicClock* const clock = clock_;
    const Slept slept = co_await clock->sleepFor(delay, token);
    if (!self || slept == Slept::cancelled || token.isCancelled() || ticket != ticket_)
        co_return;
    const Action action = std::move(pending_);
    pending_ = {};
    // Cleared before the action runs, so an enqueue made from inside it schedules a new delivery.
    task_.reset();
    if (action)
        action();
}

} // namespace pelorin
