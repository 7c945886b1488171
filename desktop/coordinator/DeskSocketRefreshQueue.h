#pragma once

#include "client/core/async/BootClock.h"
#include "desktop/coordinator/DeskRefresh.h"

#include <QUuid>

#include <optional>
#include <set>

namespace pelorin {

// Refresh work asked for by live socket events, merged into one batch until it is drained.
// Times are on the continuous clock: the drain sleeps on it, and a wall-clock change must not
// hold a batch back or release it early.
struct DeskSocketRefreshQueue {
    using time_point = BootClock::time_point;

    struct Request {
        enum class Kind { runtime, questions, everything };
        Kind kind = Kind::everything;
        QUuid host;  // the computer's saved id; unused for `everything`

        static Request runtime(const QUuid& host) { return {Kind::runtime, host}; }
        static Request questions(const QUuid& host) { return {Kind::questions, host}; }
        static Request everything() { return {Kind::everything, {}}; }

        bool operator==(const Request&) const = default;
    };

    struct Work {
        bool everything = false;
        // Every computer named by a runtime or a questions request.
        std::set<QUuid> runtimeHosts;
        // The questions feed of `runtimeHosts` is read too.
        bool questions = false;

        bool operator==(const Work&) const = default;
    };

    Work work;
    std::optional<time_point> first;
    std::optional<time_point> last;

    // Merging is idempotent; only `last` moves, and flags are never cleared here.
    void add(const Request& request, time_point at);

    bool isEmpty() const { return !first.has_value(); }

    // When the batch should be drained: a quiet spell after the latest request, but never later
    // than the longest wait after the first. None for an empty queue.
    std::optional<time_point> dueAt(const DeskRefreshCadence& cadence) const;

    bool operator==(const DeskSocketRefreshQueue&) const = default;
};

} // namespace pelorin
