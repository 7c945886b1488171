#include "client/core/async/ArrivalOrder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace pelorin {

ArrivalLine& ArrivalLine::replies()
{
    static ArrivalLine line;
    return line;
}

std::uint64_t ArrivalLine::take()
{
    open_.insert(++issued_);
    return issued_;
}

void ArrivalLine::leave(std::uint64_t number)
{
    open_.erase(number);
    suspended_.erase(number);
    if (!open_.empty())
        wake(*open_.begin());
}

void ArrivalLine::wake(std::uint64_t number)
{
    const auto found = suspended_.find(number);
    if (found == suspended_.end())
        return;
    const std::coroutine_handle<> waiting = found->second;
    suspended_.erase(found);
    // On a later turn: whoever left the line has finished before the next one looks.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// Plain pointers only: g++ 12 may copy an awaiter or destroy a temporary one twice.
struct ArrivalLine::TurnAwaiter {
    ArrivalLine* line;
    std::uint64_t number;

    bool await_ready() const { return line->isTurn(number); }
    void await_suspend(std::coroutine_handle<> waiting) { line->suspended_[number] = waiting; }
    void await_resume() const noexcept {}
};

QCoro::Task<bool> ArrivalLine::Place::turn(CancellationToken cancel) const
{
    ArrivalLine* const line = line_;
    const std::uint64_t number = number_;
    if (cancel.isCancelled())
        co_return false;
    const CancellationRegistration onCancel = cancel.onCancel([line, number] { line->wake(number); });
    co_await TurnAwaiter{line, number};
    co_return line->isTurn(number);
}

} // namespace pelorin
