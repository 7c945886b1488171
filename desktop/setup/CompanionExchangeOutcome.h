#pragma once

#include "base/Expected.h"
#include "client/core/async/InFlight.h"
#include "companion/protocol/CompanionFailure.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pelorin {

// The one outcome of a companion exchange. Whichever of reply, failure, time-out or cancellation
// settles it first fixes it, and every later one is dropped. It is settled on the main thread;
// post() brings an outcome there from any other. The waiting caller resumes on a later turn of the
// main loop, never inside the code that settled it.
class CompanionExchangeOutcome {
public:
    using Exchanged = Expected<std::string, CompanionFailure>;

    // While marked, a virtual clock in tests waits for the answer before it moves time.
    void markInFlight() { inFlight_.emplace(); }

    void settle(Exchanged outcome)
    {
        if (outcome_)
            return;
        outcome_ = std::move(outcome);
        inFlight_.reset();
        if (const auto waiting = std::exchange(waiting_, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                      Qt::QueuedConnection);
    }

    static void post(std::shared_ptr<CompanionExchangeOutcome> self, Exchanged outcome)
    {
        // A call that outlives the application has nobody left to tell.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [self = std::move(self), outcome = std::move(outcome)]() mutable { self->settle(std::move(outcome)); },
            Qt::QueuedConnection);
    }

    bool settled() const { return outcome_.has_value(); }
    Exchanged take() { return std::move(*outcome_); }

    // Plain pointer only: g++ 12 may copy an awaiter or destroy a temporary one twice.
    struct Settled {
        CompanionExchangeOutcome* outcome;
        bool await_ready() const noexcept { return outcome->settled(); }
        void await_suspend(std::coroutine_handle<> waiting) { outcome->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };

private:
    std::optional<Exchanged> outcome_;
    std::coroutine_handle<> waiting_;
    std::optional<InFlight> inFlight_;
};

} // namespace pelorin
