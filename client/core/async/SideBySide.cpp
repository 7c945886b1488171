#include "client/core/async/SideBySide.h"

#include "base/ThreadNiceness.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pelorin {

namespace {

QThreadPool& helpers()
{
    // Their own threads: a decode waiting on the workers never holds up a caller waiting here.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("Side by side"));
        threads->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 3));
        return threads;
    }();
    return *pool;
}

} // namespace

void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work)
{
    if (count == 0)
        return;
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    const auto shared = std::make_shared<Shared>();
    const auto take = [shared, count, &work] {
        for (std::size_t at = shared->next.fetch_add(1); at < count; at = shared->next.fetch_add(1))
            work(at);
    };
    QThreadPool& pool = helpers();
    // The helpers work at their caller's priority: behind the main loop for Work's builder.
    const int niceness = threadNiceness();
    const std::size_t asked = std::min<std::size_t>(count - 1, std::size_t(pool.maxThreadCount()));
    for (std::size_t helper = 0; helper < asked; ++helper) {
        {
            const std::lock_guard lock(shared->mutex);
            ++shared->running;
        }
        const bool started = pool.tryStart([shared, take, niceness] {
            if (threadNiceness() != niceness)
                setThreadNiceness(niceness);
            take();
            const std::lock_guard lock(shared->mutex);
            --shared->running;
            shared->done.notify_one();
        });
        if (!started) {
            const std::lock_guard lock(shared->mutex);
            --shared->running;
            break;
        }
    }
    take();
    // `work` is the caller's: every helper that took part is done with it before this returns.
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->running == 0; });
}

} // namespace pelorin
