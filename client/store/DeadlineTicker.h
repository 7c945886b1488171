#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// Turns a list of future instants into change notices: `revision` goes up by one each time the
// earliest pending instant has passed. In between it sleeps, so nothing polls and no periodic
// timer runs. The wall clock tells the instants; the sleep runs on the continuous clock, which
// keeps counting while the computer is suspended. Main thread only.
class DeadlineTicker : public QObject {
    Q_OBJECT

public:
    using Instant = std::chrono::system_clock::time_point;

    // Both clocks must outlive the ticker.
    DeadlineTicker(WallClock& clock, ContinuousClock& sleeper, QObject* parent = nullptr);
    ~DeadlineTicker() override;

    qint64 revision() const { return revision_; }
    const std::vector<Instant>& deadlines() const { return deadlines_; }
    // Whether a wait toward an instant is pending.
    bool waiting() const { return wait_.has_value(); }

    // Replaces the whole list and waits anew: a wait for an instant no longer listed never
    // announces anything.
    void replaceDeadlines(std::vector<Instant> deadlines);

    // The earliest instant strictly later than `now`.
    static std::optional<Instant> next(const std::vector<Instant>& deadlines, Instant now);

signals:
    void revisionChanged(qint64 revision);

private:
    void arm();
    QCoro::Task<> wake(Instant next, Instant now, CancellationToken token);

    WallClock& clock_;
    ContinuousClock& sleeper_;
    qint64 revision_ = 0;
    std::vector<Instant> deadlines_;
    std::optional<CancellationSource> wait_;
    TaskScope<DeadlineTicker> scope_{this};
};

} // namespace pelorin
