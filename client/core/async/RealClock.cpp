#include "client/core/async/RealClock.h"

#include "base/UniqueFd.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace pelorin {

namespace {

using std::chrono::nanoseconds;

template <class C>
constexpr clockid_t kernelClock = CLOCK_MONOTONIC;
template <>
constexpr clockid_t kernelClock<std::chrono::system_clock> = CLOCK_REALTIME;
template <>
constexpr clockid_t kernelClock<BootClock> = CLOCK_BOOTTIME;

nanoseconds kernelNow(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

class KernelSleep;

// The sleeps of one thread on one kernel clock, under one timerfd set to the earliest of them: a
// loop that watched a descriptor for each sleep (a desk with many computers holds a hundred)
// would look at every one of them at each of its turns. Made by the first sleep, gone with the last.
class KernelTimers {
public:
    using Entry = std::multimap<nanoseconds, KernelSleep*>::iterator;

    static KernelTimers& of(clockid_t clock)
    {
        KernelTimers*& timers = slot(clock);
        if (!timers)
            timers = new KernelTimers(clock);
        return *timers;
    }

    Entry add(nanoseconds deadline, KernelSleep* sleep)
    {
        const Entry entry = sleeps_.emplace(deadline, sleep);
        // Set anew only for a new earliest deadline; one that goes earlier is caught when it fires.
        if (!armed_ || deadline < *armed_)
            arm(deadline);
        return entry;
    }

    void remove(Entry entry)
    {
        sleeps_.erase(entry);
        endIfIdle();
    }

private:
    explicit KernelTimers(clockid_t clock) : clock_(clock), timer_(::timerfd_create(clock, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (!timer_)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
        notifier_ = std::make_unique<QSocketNotifier>(timer_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { fire(); });
    }

    static KernelTimers*& slot(clockid_t clock)
    {
        // One for each clock a sleep may use; what a thread still holds when it ends is left.
        thread_local KernelTimers* monotonic = nullptr;
        thread_local KernelTimers* realtime = nullptr;
        thread_local KernelTimers* boottime = nullptr;
        return clock == CLOCK_REALTIME ? realtime : clock == CLOCK_BOOTTIME ? boottime : monotonic;
    }

    void arm(nanoseconds deadline)
    {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(deadline);
        itimerspec at{};
        at.it_value.tv_sec = seconds.count();
        at.it_value.tv_nsec = (deadline - seconds).count();
        // An absolute deadline already passed fires at once; zero would disarm the timer instead.
        if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0)
            at.it_value.tv_nsec = 1;
        if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_settime");
        armed_ = deadline;
    }

    void fire();

    void endIfIdle()
    {
        if (!sleeps_.empty() || firing_)
            return;
        slot(clock_) = nullptr;
        delete this;
    }

    clockid_t clock_;
    UniqueFd timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::multimap<nanoseconds, KernelSleep*> sleeps_;
    std::optional<nanoseconds> armed_;
    bool firing_ = false;
};

// Waits until the clock itself reaches an absolute deadline, watched from the main loop.
class KernelSleep {
public:
    KernelSleep(clockid_t clock, nanoseconds deadline, CancellationToken token)
        : clock_(clock), deadline_(deadline), token_(std::move(token))
    {
    }
    // GCC moves an awaiter into the frame before it is awaited, when nothing refers to it yet.
    KernelSleep(KernelSleep&&) = default;
    KernelSleep(const KernelSleep&) = delete;
    KernelSleep& operator=(const KernelSleep&) = delete;
    KernelSleep& operator=(KernelSleep&&) = delete;
    // A sleeper ended while it waits (its task dropped) leaves the others to their deadlines.
    ~KernelSleep()
    {
        if (entry_)
            KernelTimers::of(clock_).remove(*std::exchange(entry_, std::nullopt));
    }

    bool await_ready()
    {
        if (token_.isCancelled())
            result_ = Slept::cancelled;
        else if (kernelNow(clock_) < deadline_)
            return false;
        return true;
    }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        waiting_ = waiting;
        entry_ = KernelTimers::of(clock_).add(deadline_, this);
        onCancel_ = token_.onCancel([this] { finish(Slept::cancelled); });
    }

    Slept await_resume() const noexcept { return result_; }

    // Its deadline came: the timers have let go of it already.
    void elapsed()
    {
        entry_.reset();
        finish(Slept::elapsed);
    }

private:
    void finish(Slept result)
    {
        if (!waiting_)
            return;
        result_ = result;
        if (entry_)
            KernelTimers::of(clock_).remove(*std::exchange(entry_, std::nullopt));
        onCancel_ = {};
        // The coroutine may end this awaiter before resume() returns.
        std::exchange(waiting_, {}).resume();
    }

    clockid_t clock_;
    nanoseconds deadline_;
    CancellationToken token_;
    Slept result_ = Slept::elapsed;
    std::coroutine_handle<> waiting_;
    std::optional<KernelTimers::Entry> entry_;
    CancellationRegistration onCancel_;
};

void KernelTimers::fire()
{
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto drained = ::read(timer_.get(), &expirations, sizeof expirations);
    armed_.reset();
    firing_ = true;
    // Those due now, earliest first. A resumed sleeper may start or end other sleeps; one it
    // starts lies after this moment, so it waits for the next time the timer fires.
    const nanoseconds now = kernelNow(clock_);
    while (!sleeps_.empty() && sleeps_.begin()->first <= now) {
        KernelSleep* due = sleeps_.begin()->second;
        sleeps_.erase(sleeps_.begin());
        due->elapsed();
    }
    firing_ = false;
    if (sleeps_.empty())
        endIfIdle();
    else
        arm(sleeps_.begin()->first);
}

// A free coroutine, so a clock going away while someone sleeps on it does not matter.
QCoro::Task<Slept> sleepOnKernelClock(clockid_t clock, nanoseconds deadline, CancellationToken token)
{
    co_return co_await KernelSleep(clock, deadline, std::move(token));
}

} // namespace

template <class C>
QCoro::Task<Slept> RealClock<C>::sleepUntil(time_point deadline, CancellationToken token)
{
    return sleepOnKernelClock(kernelClock<C>, std::chrono::duration_cast<nanoseconds>(deadline.time_since_epoch()),
                              std::move(token));
}

template class RealClock<std::chrono::system_clock>;
template class RealClock<std::chrono::steady_clock>;
template class RealClock<BootClock>;

} // namespace pelorin
