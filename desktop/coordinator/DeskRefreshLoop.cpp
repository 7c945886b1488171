/*
 * Runs the periodic reads from one coroutine and passes every read, periodic or requested, through
 * the single slot `active_`. `run` naps until a pass is due, then calls `refreshReading`, which
 * registers the read, has `performRefresh` ask the site for it and publish the result, and then
 * releases the slot. The loop can be destroyed while a coroutine is suspended, so code that still
 * needs it after an await checks a QPointer first.
 */
#include "desktop/coordinator/DeskRefreshLoop.h"

#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::seconds;

namespace {

bool covers(const DeskRefreshPlan& covering, const DeskRefreshPlan& wanted)
{
    // A light read never stands in for a full one, even when it names the same routes. The reverse
    // works: a full read that holds health covers the idle plan.
    if (covering.questionsOnly && !wanted.questionsOnly)
        return false;
    return std::ranges::all_of(wanted.routes, [&](DeskRefreshRoute route) { return covering.holds(route); });
}

} // namespace

DeskRefreshLoop::DeskRefreshLoop(DeskRefreshLoopSite& site, WallClock& wall, ContinuousClock& continuous,
                                 const DeskWindows& windows, DeskRefreshCadence cadence)
    : site_(site)
    , wall_(wall)
    , continuous_(continuous)
    , windows_(windows)
    , cadence_(cadence)
{
}

DeskRefreshLoop::~DeskRefreshLoop() = default;

void DeskRefreshLoop::start()
{
    if (loop_)
        return;
    CancellationSource cancel(scope_.token());
    loop_ = cancel;
    scope_.spawn(&DeskRefreshLoop::run, cancel.token());
}

void DeskRefreshLoop::stop()
{
    // Cancelling also ends a read this loop began, through the handler set in `refreshReading`; a
    // read begun by another caller goes on. With `lastPeriodic_` cleared, a later `start` reads
    // without a nap.
    if (loop_)
        loop_->cancel();
    loop_.reset();
    nap_.reset();
    lastPeriodic_.reset();
}

void DeskRefreshLoop::wake()
{
    // Only the nap is cut short. `lastPeriodic_` stays, so the loop naps again if the next pass is
    // still not due.
    if (nap_)
        nap_->cancel.cancel();
}

void DeskRefreshLoop::cancelRead()
{
    if (active_)
        active_->cancel.cancel();
}

void DeskRefreshLoop::raiseFreshnessForHiddenWindows()
{
    // Taking the maximum means this call can only lengthen freshness: with an idle interval of 90
    // seconds it becomes 120.
    connectionFreshness_ = std::max(connectionFreshness_, cadence_.idleInterval + visibleFreshness);
}

QCoro::Task<> DeskRefreshLoop::run(CancellationToken token)
{
    const QPointer self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        const bool ends = co_await endsLoopWithoutWindows(token);
        if (!self || token.isCancelled() || ends)
            co_return;

        const auto now = continuous_.now();
        const bool visible = windows_.anyVisible();
        std::optional<ContinuousClock::time_point> due;
        // An empty `due` means read now: on the first pass, after `readAtOnce`, or when a window
        // has become visible since a light pass.
        if (!(visible && lastPeriodicWasLight_) && lastPeriodic_) {
            due = *lastPeriodic_ +
                  seconds<ContinuousClock::duration>(visible ? cadence_.visibleInterval : cadence_.idleInterval);
        }
        if (due && *due > now) {
            // Every wake-up, early or on time, re-evaluates everything from the top.
            const std::uint64_t napId = ++nextNap_;
            CancellationSource cancel(token);
            nap_ = Nap{napId, cancel};
            const Slept slept = co_await continuous_.sleepUntil(*due, cancel.token());
            static_cast<void>(slept);
            if (!self)
                co_return;
            // A stop and restart during the sleep may have stored a newer run's nap here; the id
            // keeps this run from clearing it.
            if (nap_ && nap_->id == napId)
                nap_.reset();
            continue;
        }

        // Taken before the read, because windows can come and go while it runs.
        const bool windowless = windows_.empty();
        const bool light = !windows_.empty() && !windows_.anyVisible();
        if (light)
            co_await refreshReading(DeskRefreshPlan::idle(), token);
        else
            co_await refreshPeriodic(token);
        if (!self || token.isCancelled())
            co_return;
        // A window that arrived during a windowless read wants its own read at once.
        if (windowless && !windows_.empty())
            lastPeriodic_.reset();
        else
            lastPeriodic_ = continuous_.now();
        lastPeriodicWasLight_ = light;
    }
}

QCoro::Task<bool> DeskRefreshLoop::endsLoopWithoutWindows(CancellationToken token)
{
    if (!windows_.empty())
        co_return false;
    const QPointer self(this);
    const bool deliverable = co_await site_.noticesReachOwner();
    // The fields are left alone on cancellation: `stop` has already cleared them, and by now they
    // may belong to a newer run.
    if (!self || token.isCancelled())
        co_return true;
    if (deliverable || !windows_.empty())
        co_return false;
    // The loop ends by itself here, so `loop_` must be emptied or a later `start` would take it
    // for running and do nothing.
    loop_.reset();
    nap_.reset();
    lastPeriodic_.reset();
    co_return true;
}

QCoro::Task<> DeskRefreshLoop::refreshPeriodic(CancellationToken token)
{
    const DeskRefreshPlan plan =
        !windows_.anyVisible() || fullReadPending_ ? DeskRefreshPlan::everything() : site_.duePlan();
    // Lowered before the read starts, so a `wantFullRead` that arrives during it still counts for
    // the next pass.
    fullReadPending_ = false;
    co_await refreshReading(plan, token);
}

void DeskRefreshLoop::release(const QUuid& id)
{
    // The caller that began the read and those that waited for it all come here. The first clears
    // the slot and tells the site once; the id keeps a late one from dropping a newer read.
    if (!active_ || active_->id != id)
        return;
    active_.reset();
    site_.readReleased();
}

QCoro::Task<> DeskRefreshLoop::refreshReading(DeskRefreshPlan plan, CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    const QPointer self(this);
    for (;;) {
        if (active_) {
            // Waiting for another caller's read does not cancel it when this caller goes.
            const QUuid id = active_->id;
            // Copied before the await, since the slot may be empty or hold another read
            // afterwards. The generation is compared after the wait, so a `newGeneration` made
            // meanwhile also sends this caller round again for a read of its own.
            const QUuid generation = active_->generation;
            const DeskRefreshPlan covering = activePlan_;
            const SharedTask<> running = active_->task;
            co_await running;
            if (!self || token.isCancelled())
                co_return;
            release(id);
            if (generation == generation_ && covers(covering, plan))
                co_return;
            continue;
        }

        const QUuid id = QUuid::createUuid();
        CancellationSource cancel(scope_.token());
        active_ = ActiveRead{id, generation_, cancel, {}};
        activePlan_ = plan;
        auto gate = std::make_shared<detail::Waiters>();
        const SharedTask<> running(startWhenRegistered(gate, plan, cancel.token()));
        active_->task = running;
        gate->resumeAll();
        // The read's source hangs on the scope, not on the caller, so the caller's cancellation
        // reaches it only through this handler.
        const CancellationRegistration handler = token.onCancel([cancel]() mutable { cancel.cancel(); });
        co_await running;
        if (!self)
            co_return;
        release(id);
        co_return;
    }
}

QCoro::Task<> DeskRefreshLoop::startWhenRegistered(std::shared_ptr<detail::Waiters> gate, DeskRefreshPlan plan,
                                                   CancellationToken token)
{
    const QPointer self(this);
    co_await gate->wait();
    if (!self)
        co_return;
    co_await performRefresh(plan, token);
}

void DeskRefreshLoop::setRefreshing(bool value)
{
    if (refreshing_ == value)
        return;
    refreshing_ = value;
    site_.refreshingChanged();
}

void DeskRefreshLoop::publish()
{
    lastUpdated_ = wall_.now();
    ++publications_;
    // Only attached windows that are all hidden get the longer span; with no window at all the
    // visible one applies.
    connectionFreshness_ = windows_.empty() || windows_.anyVisible() ? visibleFreshness
                                                                     : cadence_.idleInterval + visibleFreshness;
}

QCoro::Task<> DeskRefreshLoop::performRefresh(DeskRefreshPlan plan, CancellationToken token)
{
    if (refreshing_ || token.isCancelled())
        co_return;
    const QPointer self(this);
    setRefreshing(true);
    // Every way out of the read lowers the flag again, unless the loop is gone.
    struct LowerRefreshing {
        QPointer<DeskRefreshLoop> loop;
        ~LowerRefreshing()
        {
            if (loop)
                loop->setRefreshing(false);
        }
    };
    // Destroyed when this coroutine ends, so `refreshing()` is still true during `readPublished`
    // and already false when `release` tells the site.
    const LowerRefreshing lower{self};

    const std::uint64_t publishedBefore = publications_;
    const DeskRefreshLoopSite::Read read = co_await site_.readComputers(plan, token);
    // A read that brought nothing leaves the last update, its freshness and the publication count
    // as they were.
    if (!self || read == DeskRefreshLoopSite::Read::nothing)
        co_return;
    // A full read that ended meanwhile has published newer results than a light one.
    if (read == DeskRefreshLoopSite::Read::questions && publications_ != publishedBefore)
        co_return;
    publish();
    const bool everything = read == DeskRefreshLoopSite::Read::everything;
    if (everything)
        hasSnapshot_ = true;
    // Comes last, so the site already finds the new date, freshness and snapshot flag when it is
    // told.
    site_.readPublished(everything);
}

} // namespace pelorin
