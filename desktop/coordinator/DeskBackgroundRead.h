#pragma once

#include "client/core/async/Cancellation.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// The one cancellable read a view keeps running in the background. A start while a read runs is
// dropped; a cancel lets the next start begin at once. Main thread only.
class DeskBackgroundRead {
public:
    // Called at once with the token that cancel() cancels. A callable that starts a member
    // coroutine of its owner, never a capturing coroutine lambda.
    using Read = std::function<QCoro::Task<>(CancellationToken)>;

    void start(Read read);
    void cancel();

    bool isRunning() const { return state_->running.has_value(); }
    // Changed by every start and every cancel.
    std::uint64_t token() const { return state_->token; }

private:
    struct State {
        std::optional<CancellationSource> running;
        std::uint64_t token = 0;
    };

    // Holds the state weakly: the view may be gone by the time its read ends.
    static QCoro::Task<> finish(std::weak_ptr<State> state, QCoro::Task<> read, std::uint64_t token);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace pelorin
