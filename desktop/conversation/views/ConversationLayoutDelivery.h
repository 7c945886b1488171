#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "desktop/conversation/ConversationViewport.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin {

class LeadConversationStore;

// One measurement of the transcript as it was drawn: the merged layout, the visible height and
// the store's epoch at that time.
struct ConversationLayoutReport {
    ConversationMeasuredLayout layout;
    double viewportHeight = 0;
    std::optional<QUuid> epoch;

    bool operator==(const ConversationLayoutReport&) const = default;
};

// Hands the transcript's measurements to the store at most once per burst: the first enqueue
// schedules a delivery 34 ms later, later ones only replace the action it will run. Main thread.
class ConversationLayoutDelivery final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds delay{34};
    using Action = std::function<void()>;

    explicit ConversationLayoutDelivery(MonotonicClock& clock, QObject* parent = nullptr);

    // Replaces (and drops) any action still pending.
    void enqueue(Action action);
    // The store's observeLayout with this report, if the store is still there when it runs.
    void enqueue(QPointer<LeadConversationStore> store, ConversationLayoutReport report);
    // Nothing pending runs; the next enqueue schedules afresh.
    void cancel();

    bool isScheduled() const { return task_.has_value(); }
    bool hasPending() const { return bool(pending_); }

private:
    QCoro::Task<> deliver(std::uint64_t ticket, CancellationToken token);

    MonotonicClock* clock_;
    Action pending_;
    std::optional<CancellationSource> task_;
    std::uint64_t ticket_ = 0;  // tells a cancelled delivery from the one scheduled after it
    TaskScope<ConversationLayoutDelivery> scope_{this};
};

} // namespace pelorin
