/*
 * Puts its own poll function in place of the one glib's default context uses, and measures the
 * time from each poll's return to the start of the next. watch() installs it; from then on the
 * poll function adds to one record, which take() and takeLong() empty in separate parts. Nothing
 * locks that record, so it belongs to the main thread.
 */
#include "desktop/testing/DeskLoopTurns.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <glib.h>
#include <time.h>

#include <algorithm>
#include <array>

namespace pelorin {

namespace {

std::int64_t nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Tally {
    std::int64_t count = 0;
    std::int64_t longestWall = 0;
    std::int64_t longestCpu = 0;
    std::array<std::int64_t, DeskLoopTurns::bucketCount> buckets{};
};

struct Watch {
    GMainContext* context = nullptr;
    GPollFunc poll = nullptr;
    bool awake = false;  // between a poll's return and the next poll
    std::int64_t wokeWall = 0;
    std::int64_t wokeCpu = 0;
    Tally tally;
    std::vector<DeskLoopTurns::Long> longTurns;
};

Watch watched;

gint watchedPoll(GPollFD* fds, guint count, gint timeout)
{
    // The first poll after watch() has no waking to measure from, so the turn that called watch()
    // is not counted.
    if (watched.awake) {
        const std::int64_t wall = nanoseconds(CLOCK_MONOTONIC) - watched.wokeWall;
        const std::int64_t cpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID) - watched.wokeCpu;
        Tally& tally = watched.tally;
        ++tally.count;
        tally.longestWall = std::max(tally.longestWall, wall);
        tally.longestCpu = std::max(tally.longestCpu, cpu);
        // A turn of 120,000 ns falls in bucket 2. One of 100 ms or more would give 2,000 or
        // higher, past the end of the array, so it is held to 1,999.
        ++tally.buckets[std::min<std::size_t>(std::size_t(wall / DeskLoopTurns::bucketNanoseconds),
                                              DeskLoopTurns::bucketCount - 1)];
        if (wall >= DeskLoopTurns::longNanoseconds)
            watched.longTurns.push_back({watched.wokeWall, wall});
    }
    // The wait happens between the two measurements, so idle time belongs to no turn.
    const gint ready = watched.poll(fds, count, timeout);
    watched.awake = true;
    watched.wokeWall = nanoseconds(CLOCK_MONOTONIC);
    watched.wokeCpu = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    return ready;
}

} // namespace

bool DeskLoopTurns::watch()
{
    // A second call must stop here: it would fetch watchedPoll as the poll to forward to, which
    // would then call itself without end.
    if (watched.context)
        return true;
    // The main thread's loop polls glib's default context when Qt runs on glib.
    auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib") ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    watched.context = g_main_context_default();
    watched.poll = g_main_context_get_poll_func(watched.context);
    g_main_context_set_poll_func(watched.context, &watchedPoll);
    return true;
}

QByteArray DeskLoopTurns::take()
{
    // The waking times live outside Tally, so a turn in progress survives the reset and counts in
    // the next line.
    const Tally tally = std::exchange(watched.tally, Tally{});
    QByteArray line = QByteArray::number(tally.count) + ' ' + QByteArray::number(tally.longestWall) + ' ' +
                      QByteArray::number(tally.longestCpu);
    for (std::size_t i = 0; i < tally.buckets.size(); ++i) {
        if (tally.buckets[i])
            line += ' ' + QByteArray::number(qulonglong(i)) + ':' + QByteArray::number(tally.buckets[i]);
    }
    return line;
}

std::vector<DeskLoopTurns::Long> DeskLoopTurns::takeLong()
{
    return std::exchange(watched.longTurns, {});
}

} // namespace pelorin
