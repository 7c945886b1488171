/*
 * Runs sleeping coroutines on virtual time, which now() works out from elapsed_, suspended_ and
 * wallShift_ for the clock asked about. A sleep parks its coroutine as a raw pointer in sleepers_;
 * advance, suspend and setWall then move time and leave it to fireDue to resume what has come due.
 * Coroutines run inside these calls and may start or cancel sleeps, so the list is searched afresh
 * after each resume.
 */
#include "client/core/async/VirtualClock.h"

#include "client/core/async/InFlight.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <coroutine>

namespace pelorin {

using std::chrono::nanoseconds;

namespace {
// Monotonic and continuous time start here rather than at zero, so that a default-made time
// point never reads as "now".
constexpr nanoseconds origin = std::chrono::hours(1);
} // namespace

// The awaiter lives in the coroutine frame of VirtualClock::sleep, so resuming it can destroy it;
// its pointer must be out of sleepers_ by then.
class VirtualClock::Sleep {
public:
    Sleep(VirtualClock* clock, Kind kind, nanoseconds deadline, CancellationToken token)
        : kind(kind), deadline(deadline), clock_(clock), token_(std::move(token))
    {
    }
    // GCC moves an awaiter into the frame before it is awaited, when nothing refers to it yet.
    Sleep(Sleep&&) = default;

    bool await_ready()
    {
        // Cancellation is tested first, so a cancelled token gives cancelled even when the
        // deadline has already passed.
        if (clock_->closing_ || token_.isCancelled())
            result_ = Slept::cancelled;
        else if (clock_->now(kind) < deadline)
            return false;
        return true;
    }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        waiting_ = waiting;
        order = clock_->nextOrder_++;
        clock_->sleepers_.push_back(this);
        onCancel_ = token_.onCancel([this] {
            clock_->forget(this);
            finish(Slept::cancelled);
        });
    }

    Slept await_resume() const noexcept { return result_; }

    void finish(Slept result)
    {
        if (!waiting_)
            return;
        result_ = result;
        onCancel_ = {};
        // Emptying waiting_ first makes a second call do nothing. Nothing here may touch a member
        // after resume(), which can destroy this object.
        std::exchange(waiting_, {}).resume();
    }

    const Kind kind;
    const nanoseconds deadline;
    std::uint64_t order = 0;

private:
    VirtualClock* clock_;
    CancellationToken token_;
    Slept result_ = Slept::elapsed;
    std::coroutine_handle<> waiting_;
    CancellationRegistration onCancel_;
};

template <class C>
class VirtualClock::Face final : public Clock<C> {
public:
    using typename Clock<C>::time_point;

    Face(VirtualClock* clock, Kind kind) : clock_(clock), kind_(kind) {}

    time_point now() const override
    {
        return time_point(std::chrono::duration_cast<typename C::duration>(clock_->now(kind_)));
    }

    QCoro::Task<Slept> sleepUntil(time_point deadline, CancellationToken token) override
    {
        return VirtualClock::sleep(clock_, kind_, std::chrono::duration_cast<nanoseconds>(deadline.time_since_epoch()),
                                   std::move(token));
    }

private:
    VirtualClock* clock_;
    Kind kind_;
};

VirtualClock::VirtualClock(Wall::time_point wallStart, std::chrono::milliseconds settleLimit)
    : wallStart_(std::chrono::duration_cast<nanoseconds>(wallStart.time_since_epoch())),
      settleLimit_(settleLimit),
      wall_(std::make_unique<Face<Wall>>(this, Kind::wall)),
      monotonic_(std::make_unique<Face<std::chrono::steady_clock>>(this, Kind::monotonic)),
      continuous_(std::make_unique<Face<BootClock>>(this, Kind::continuous))
{
}

VirtualClock::~VirtualClock()
{
    // Set before the loop: a resumed coroutine may sleep again, and await_ready then ends that
    // sleep instead of adding it to the list being emptied.
    closing_ = true;
    while (!sleepers_.empty()) {
        Sleep* sleep = sleepers_.front();
        sleepers_.erase(sleepers_.begin());
        sleep->finish(Slept::cancelled);
    }
}

WallClock& VirtualClock::wall() const
{
    return *wall_;
}

MonotonicClock& VirtualClock::monotonic() const
{
    return *monotonic_;
}

ContinuousClock& VirtualClock::continuous() const
{
    return *continuous_;
}

VirtualClock::Wall::time_point VirtualClock::defaultWallStart()
{
    return std::chrono::sys_days(std::chrono::year(2025) / std::chrono::January / 6) + std::chrono::hours(9);
}

bool VirtualClock::settle()
{
    auto* loop = QCoreApplication::eventDispatcher();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Outside exec() nothing else delivers deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool busy = loop->processEvents(QEventLoop::AllEvents);
        if (!busy && InFlight::count() == 0)
            return true;
        const qint64 left = settleLimit_.count() - waited.elapsed();
        if (left <= 0) {
            qWarning("VirtualClock: the main loop did not go idle within %lld ms; moving time anyway",
                     static_cast<long long>(settleLimit_.count()));
            return false;
        }
        if (!busy) {
            // Only InFlight work is left: sleep in the real loop until it answers or time is up.
            QTimer wake;
            // WaitForMoreEvents blocks until something happens; the timer makes sure that is no
            // later than the time limit.
            wake.setSingleShot(true);
            wake.start(static_cast<int>(left));
            loop->processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
}

bool VirtualClock::advance(nanoseconds span)
{
    return fireDue(elapsed_ + std::max(span, nanoseconds(0)));
}

bool VirtualClock::suspend(nanoseconds span)
{
    // Work already queued runs at the old time first. fireDue stands left of && so that it runs
    // even when this settle gave up.
    const bool settled = settle();
    suspended_ += std::max(span, nanoseconds(0));
    return fireDue(elapsed_) && settled;
}

bool VirtualClock::setWall(Wall::time_point to)
{
    const bool settled = settle();
    // With the wall at 09:00, setting 11:00 adds two hours, so a wall sleep until 10:00 is overdue
    // and fires at once; setting 08:00 instead takes off one hour and leaves that sleep two hours
    // to wait.
    wallShift_ += std::chrono::duration_cast<nanoseconds>(to.time_since_epoch()) - now(Kind::wall);
    return fireDue(elapsed_) && settled;
}

QCoro::Task<Slept> VirtualClock::sleep(VirtualClock* clock, Kind kind, nanoseconds deadline, CancellationToken token)
{
    co_return co_await Sleep(clock, kind, deadline, std::move(token));
}

nanoseconds VirtualClock::now(Kind kind) const
{
    // From the default start, advancing 10 minutes and suspending for 5 gives monotonic 1:10,
    // continuous 1:15 and wall 09:15.
    switch (kind) {
    case Kind::monotonic:
        return origin + elapsed_;
    case Kind::continuous:
        return origin + elapsed_ + suspended_;
    case Kind::wall:
        break;
    }
    return wallStart_ + elapsed_ + suspended_ + wallShift_;
}

nanoseconds VirtualClock::remaining(const Sleep& sleep) const
{
    return sleep.deadline - now(sleep.kind);
}

// Fires, one at a time and in deadline order, every sleeper that falls due before elapsed time
// reaches `upTo`, and leaves time at `upTo`.
bool VirtualClock::fireDue(nanoseconds upTo)
{
    bool settled = settle();
    for (;;) {
        // Deadlines of different clocks cannot be compared with each other, so the time left on
        // each is.
        const auto next = std::min_element(sleepers_.begin(), sleepers_.end(), [this](const Sleep* a, const Sleep* b) {
            const auto left = remaining(*a);
            const auto right = remaining(*b);
            return left != right ? left < right : a->order < b->order;
        });
        if (next == sleepers_.end())
            break;
        // An overdue sleeper has negative time left and fires without moving time back. On the way
        // to 10 minutes with sleeps of 4 and 12, time stops at 4 for the first; the other then has
        // 8 left, 4 + 8 exceeds 10, and the loop ends.
        const auto wait = std::max(remaining(**next), nanoseconds(0));
        if (elapsed_ + wait > upTo)
            break;
        elapsed_ += wait;
        Sleep* due = *next;
        sleepers_.erase(next);
        due->finish(Slept::elapsed);
        settled = settle() && settled;
    }
    // A resumed coroutine may itself have moved time beyond upTo, so time is not set back to it.
    elapsed_ = std::max(elapsed_, upTo);
    return settled;
}

void VirtualClock::forget(const Sleep* sleep)
{
    std::erase(sleepers_, sleep);
}

} // namespace pelorin
