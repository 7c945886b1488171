#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/OnWorker.h"
#include "client/core/async/OncePerTurn.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace pelorin {

// A line that hands results back in the order their work arrived, whatever order the work finishes
// in: a place is taken as the work arrives, and a result goes out only once every earlier place
// has been left. Main thread only.
class ArrivalLine {
public:
    // The line every gateway reply is decoded through.
    static ArrivalLine& replies();

    class Place {
    public:
        explicit Place(ArrivalLine& line) : line_(&line), number_(line.take()) {}
        ~Place() { line_->leave(number_); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        bool isTurn() const { return line_->isTurn(number_); }
        // True once every earlier place has been left; false when `cancel` came first.
        QCoro::Task<bool> turn(CancellationToken cancel) const;

    private:
        ArrivalLine* line_;
        std::uint64_t number_;
    };

    // Places taken and not yet left.
    std::size_t waiting() const { return open_.size(); }

private:
    struct TurnAwaiter;

    std::uint64_t take();
    void leave(std::uint64_t number);
    bool isTurn(std::uint64_t number) const { return !open_.empty() && *open_.begin() == number; }
    void wake(std::uint64_t number);

    std::uint64_t issued_ = 0;
    std::set<std::uint64_t> open_;
    std::map<std::uint64_t, std::coroutine_handle<>> suspended_;
};

// Runs `work` (on a worker thread when `offMainThread`, else on a later turn) and gives its
// result once every piece of work that arrived earlier on `line` has given its own; nothing once
// `cancel` comes first. The place in line is taken when this is called.
template <class R>
QCoro::Task<std::optional<R>> inArrivalOrder(ArrivalLine* line, std::function<R()> work, bool offMainThread,
                                             CancellationToken cancel)
{
    const ArrivalLine::Place place(*line);
    std::optional<R> result;
    if (offMainThread) {
        auto working = onWorker(std::move(work), cancel);
        result = co_await std::move(working);
        if (!result)
            co_return std::nullopt;
    } else {
        // Replies that arrive together are decoded a turn's share at a time, so keys and clicks
        // wait for no more than that.
        co_await OwnTurn{};
        if (cancel.isCancelled())
            co_return std::nullopt;
        result.emplace(work());
    }
    if (!place.isTurn()) {
        auto turning = place.turn(cancel);
        const bool turned = co_await std::move(turning);
        if (!turned)
            co_return std::nullopt;
    }
    co_return result;
}

} // namespace pelorin
