#include "client/core/async/RealClock.h"

#include "base/UniqueFd.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <time.h>

#include <cerrno>
#include <coroutine>
#include <memory>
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

// Waits for a timerfd set to an absolute deadline on the clock itself, watched from the main loop.
class KernelSleep {
public:
    KernelSleep(clockid_t clock, nanoseconds deadline, CancellationToken token)
        : clock_(clock), deadline_(deadline), token_(std::move(token))
    {
    }
    // GCC moves an awaiter into the frame before it is awaited, when nothing refers to it yet.
    KernelSleep(KernelSleep&&) = default;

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
        timer_.reset(::timerfd_create(clock_, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!timer_)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
        const auto seconds = std::chrono::floor<std::chrono::seconds>(deadline_);
        itimerspec at{};
        at.it_value.tv_sec = seconds.count();
        at.it_value.tv_nsec = (deadline_ - seconds).count();
        if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_settime");

        waiting_ = waiting;
        notifier_ = std::make_unique<QSocketNotifier>(timer_.get(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { finish(Slept::elapsed); });
        onCancel_ = token_.onCancel([this] { finish(Slept::cancelled); });
    }

    Slept await_resume() const noexcept { return result_; }

private:
    void finish(Slept result)
    {
        if (!waiting_)
            return;
        result_ = result;
        notifier_->setEnabled(false);
        onCancel_ = {};
        // The coroutine may end this awaiter (and the notifier) before resume() returns.
        std::exchange(waiting_, {}).resume();
    }

    clockid_t clock_;
    nanoseconds deadline_;
    CancellationToken token_;
    Slept result_ = Slept::elapsed;
    std::coroutine_handle<> waiting_;
    UniqueFd timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    CancellationRegistration onCancel_;
};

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
