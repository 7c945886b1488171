/*
 * Keeps the desk's data fresh: a loop sleeps until a read is due, picks a plan of routes and runs
 * it, until it is cancelled or neither a window nor deliverable alerts remain. Plans go through
 * refreshReading, which has one slot, activeRefresh_: a caller starts a read, or waits for the
 * running one and checks whether that covered its own plan. performRefresh works in stages and,
 * after each, checks that the coordinator lives, the token stands and the connection revision is
 * unchanged. Publishing comes late, so a read cut short leaves lastUpdated_ as it was.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::seconds;

namespace {

// Tells whether a caller that waited for one read can go without its own. A read of health and
// agents covers a wish for health, but not one for health and runtime.
bool covers(const DeskRefreshPlan& covering, const DeskRefreshPlan& wanted)
{
    // A questions-only read skips the automation and conversation steps, so it cannot stand in for
    // a full one even when its routes match.
    if (covering.questionsOnly && !wanted.questionsOnly)
        return false;
    return std::ranges::all_of(wanted.routes, [&](DeskRefreshRoute route) { return covering.holds(route); });
}

// Stands in for the runtime step when the plan leaves that route out, so that performRefresh can
// await the same three steps either way.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QCoro::Task<> DesktopCoordinator::runLoop(CancellationToken token)
{
    // The coordinator can be destroyed while a co_await is suspended, so self is tested after each
    // one before any member is touched.
    const QPointer self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        const bool ends = co_await endsLoopWithoutWindows(token);
        if (!self || token.isCancelled() || ends)
            co_return;

        const auto now = continuous_.now();
        const bool visible = anyWindowVisible();
        std::optional<ContinuousClock::time_point> due;
        // No due time means read now: on the first pass, and when a window has become visible
        // after a light read. Otherwise the interval counts from the end of the last read: ended
        // at 100 s with an interval of 20 s, a wake-up at 105 s sleeps on until 120 s.
        if (!(visible && lastPeriodicWasLight_) && lastPeriodicRefresh_) {
            due = *lastPeriodicRefresh_ +
                  seconds<ContinuousClock::duration>(visible ? cadence_.visibleInterval : cadence_.idleInterval);
        }
        if (due && *due > now) {
            // Every wake-up, early or on time, re-evaluates everything from the top.
            const std::uint64_t napId = ++nextTaskId_;
            // The sleep has its own source under the loop's token, so cancelling the stored nap
            // wakes the loop without ending it.
            CancellationSource cancel(token);
            nap_ = Nap{napId, cancel};
            const Slept slept = co_await continuous_.sleepUntil(*due, cancel.token());
            static_cast<void>(slept);
            if (!self)
                co_return;
            // Only the nap stored by this pass is cleared; another one put in its place during the
            // sleep stays.
            if (nap_ && nap_->id == napId)
                nap_.reset();
            continue;
        }

        // Both flags are taken before the read, because windows can come and go while it is
        // awaited. Windows that are all hidden get the light read; no window at all goes to
        // refreshPeriodic, which then reads everything for the alerts.
        const bool windowless = windows_.empty();
        const bool light = !windows_.empty() && !anyWindowVisible();
        if (light)
            co_await refreshReading(DeskRefreshPlan::idle(), token);
        else
            co_await refreshPeriodic(token);
        if (!self || token.isCancelled())
            co_return;
        // A window that arrived during a windowless read wants its own read at once.
        if (windowless && !windows_.empty())
            lastPeriodicRefresh_.reset();
        else
            lastPeriodicRefresh_ = continuous_.now();
        lastPeriodicWasLight_ = light;
    }
}

// Returns true when the loop must stop, which includes a coordinator that went or a token
// cancelled during the permission query. Without windows, only alerts that may be delivered keep
// the loop alive.
QCoro::Task<bool> DesktopCoordinator::endsLoopWithoutWindows(CancellationToken token)
{
    if (!windows_.empty())
        co_return false;
    bool deliverable = false;
    if (alerts_ && alertsPermission_) {
        const QPointer self(this);
        // The local copy keeps the reader in use across the suspension, whatever happens to the
        // member meanwhile.
        const auto reader = alertsPermission_;
        const NotificationPermission permission = co_await reader->currentPermission();
        if (!self || token.isCancelled())
            co_return true;
        deliverable = permission.authorizationStatus == NotificationPermission::authorized ||
                      permission.authorizationStatus == NotificationPermission::provisional;
    }
    // Windows are looked at again, since one may have opened while the permission was awaited.
    if (deliverable || !windows_.empty())
        co_return false;
    loop_.reset();
    nap_.reset();
    // With no last read on record, the next loop reads at once instead of waiting out an old
    // interval.
    lastPeriodicRefresh_.reset();
    co_return true;
}

QCoro::Task<> DesktopCoordinator::refreshPeriodic(CancellationToken token)
{
    const DeskRefreshPlan plan = !anyWindowVisible() || fullReadPending_
                                     ? DeskRefreshPlan::everything()
                                     : cadence_.plan(routeReads_, wall_.now(), socketsPaceReads(),
                                                     !driverScreens_.empty());
    // Cleared before the read is awaited, so a full read asked for during it is kept for the next
    // pass.
    fullReadPending_ = false;
    co_await refreshReading(plan, token);
}

QCoro::Task<> DesktopCoordinator::refresh(CancellationToken token)
{
    co_await refreshReading(DeskRefreshPlan::everything(), token);
}

// Called by the caller that started the read and by those that waited for it. The first call frees
// the slot and lets held-back socket work start; later ones find another id or none, and so cannot
// release a newer read.
void DesktopCoordinator::releaseRead(const QUuid& id)
{
    if (!activeRefresh_ || activeRefresh_->id != id)
        return;
    activeRefresh_.reset();
    startSocketRefreshIfNeeded();
}

QCoro::Task<> DesktopCoordinator::refreshReading(DeskRefreshPlan plan, CancellationToken token)
{
    if (token.isCancelled())
        co_return;
    const QPointer self(this);
    for (;;) {
        if (activeRefresh_) {
            // Waiting for another caller's read does not cancel it when this caller goes.
            const QUuid id = activeRefresh_->id;
            const QUuid generation = activeRefresh_->generation;
            const DeskRefreshPlan covering = activePlan_;
            const SharedTask<> running = activeRefresh_->task;
            co_await running;
            if (!self || token.isCancelled())
                co_return;
            releaseRead(id);
            // A read begun under an older generation does not count, even if its plan covers this
            // one; the loop then goes round to wait again or start its own.
            if (generation == refreshGeneration_ && covers(covering, plan))
                co_return;
            continue;
        }

        const QUuid id = QUuid::createUuid();
        // The read hangs on the coordinator's scope, and the starting caller's token is linked to
        // it below, so either one ends it.
        CancellationSource cancel(scope_.token());
        activeRefresh_ = ActiveRead{id, refreshGeneration_, cancel, {}};
        activePlan_ = plan;
        // A coroutine runs as soon as it is called. The gate holds it until its task is stored in
        // activeRefresh_; otherwise a refresh asked for from a changed() handler would find the
        // slot taken but no task to wait for.
        auto gate = std::make_shared<detail::Waiters>();
        const SharedTask<> running(startWhenRegistered(gate, plan, cancel.token()));
        activeRefresh_->task = running;
        gate->resumeAll();
        const CancellationRegistration handler = token.onCancel([cancel]() mutable { cancel.cancel(); });
        co_await running;
        if (!self)
            co_return;
        releaseRead(id);
        co_return;
    }
}

QCoro::Task<> DesktopCoordinator::startWhenRegistered(std::shared_ptr<detail::Waiters> gate, DeskRefreshPlan plan,
                                                      CancellationToken token)
{
    const QPointer self(this);
    co_await gate->wait();
    if (!self)
        co_return;
    co_await performRefresh(plan, token);
}

void DesktopCoordinator::setRefreshing(bool value)
{
    if (refreshing_ == value)
        return;
    refreshing_ = value;
    emit changed();
}

// Hidden windows are read at the idle interval, so their data may age by that much more: an
// interval of 60 and a freshness of 30 would allow 90.
double DesktopCoordinator::freshnessAfterRead() const
{
    if (windows_.empty() || anyWindowVisible())
        return visibleFreshness;
    return cadence_.idleInterval + visibleFreshness;
}

void DesktopCoordinator::publish()
{
    lastUpdated_ = wall_.now();
    // The count lets performIdleRefresh see that another read published while it was waiting.
    ++publications_;
    connectionFreshness_ = freshnessAfterRead();
}

QCoro::Task<> DesktopCoordinator::performRefresh(DeskRefreshPlan plan, CancellationToken token)
{
    if (refreshing_ || token.isCancelled())
        co_return;
    const QPointer self(this);
    setRefreshing(true);
    // Every way out of the read lowers the flag again, unless the coordinator is gone.
    struct LowerRefreshing {
        QPointer<DesktopCoordinator> coordinator;
        ~LowerRefreshing()
        {
            if (coordinator)
                coordinator->setRefreshing(false);
        }
    };
    const LowerRefreshing lower{self};

    const std::vector<Host> hosts = pairedHosts();
    // The revision belongs to this list of hosts. If it moves during a wait, the results describe
    // old connections and the read stops there.
    const qint64 revision = hosts_->connectionRevision();
    if (hosts.empty())
        co_return;
    synchronizeSockets(hosts);
    routeReads_.note(plan, wall_.now());
    if (plan.questionsOnly) {
        co_await performIdleRefresh(hosts, plan, revision, token);
        co_return;
    }

    // Taken before the runtime step starts, so the count given to readAutomation does not include
    // that step's reads.
    const std::uint64_t statusReadCount = runtime_->statusReadCount();
    // Started together so their network waits overlap; awaited in a fixed order.
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> runtimeStep = plan.holds(DeskRefreshRoute::runtime) ? runtime_->refresh(hosts, token) : nothing();
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await runtimeStep;
    co_await questionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    waitingAlerts_->noteRead(hosts);
    std::vector<std::pair<Host, QString>> reported;
    for (const Host& host : hosts) {
        if (auto gatewayID = runtime_->statusHostID(host))
            reported.emplace_back(host, std::move(*gatewayID));
    }
    handoffHosts_->remember(reported, pairedHosts());
    QCoro::Task<> automationStep =
        readAutomation(hosts, plan.holds(DeskRefreshRoute::driver), statusReadCount, token);
    QCoro::Task<> sessionsStep = mergeSessionsAhead(hosts, token);
    co_await automationStep;
    co_await sessionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    conversation_->synchronize();
    co_await conversation_->refreshLatest(false, token);
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    publish();
    hasHandoffSnapshot_ = true;
    emit changed();
    if (pendingHandoff_) {
        // A copy, so the route stays valid even if pendingHandoff_ is changed during the call.
        const DesktopHandoffRoute waiting = *pendingHandoff_;
        receiveHandoff(waiting);
    }
}

// The light form of performRefresh: inventory routes of the plan and the questions, with no
// runtime, automation or conversation step.
QCoro::Task<> DesktopCoordinator::performIdleRefresh(std::vector<Host> hosts, DeskRefreshPlan plan,
                                                     qint64 connectionRevision, CancellationToken token)
{
    const QPointer self(this);
    const std::uint64_t publishedBefore = publications_;
    QCoro::Task<> inventoryStep = readInventory(hosts, plan, token);
    QCoro::Task<> questionsStep = inbox_->refresh(hosts, token);
    co_await inventoryStep;
    co_await questionsStep;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != connectionRevision)
        co_return;
    waitingAlerts_->noteRead(hosts);
    // A read that ended meanwhile has published newer results already.
    if (publications_ != publishedBefore)
        co_return;
    publish();
    emit changed();
}

// The computers read for the first time are merged one a turn while the automation is read, so
// that the conversation's first list of every computer's sessions takes them instead of merging
// fifty at once.
QCoro::Task<> DesktopCoordinator::mergeSessionsAhead(std::vector<Host> hosts, CancellationToken token)
{
    const QPointer self(this);
    for (const Host& host : hosts) {
        if (!self || token.isCancelled())
            co_return;
        // Only a computer for which something was merged costs a turn; the others are passed over
        // in the same one.
        if (inventory_->mergeAhead(host.id))
            co_await OwnTurn{};
    }
}

QCoro::Task<> DesktopCoordinator::readInventory(std::vector<Host> hosts, DeskRefreshPlan plan,
                                                CancellationToken token)
{
    const QPointer self(this);
    // A sessions read brings health with it.
    if (plan.holds(DeskRefreshRoute::health) && !plan.holds(DeskRefreshRoute::inventory)) {
        co_await inventory_->refreshHealth(hosts, token);
        if (!self)
            co_return;
    }
    // A plan of health and agents without inventory makes two calls: the health read above, then
    // this one for agents alone.
    const DeskInventoryFeed::Feeds feeds{plan.holds(DeskRefreshRoute::inventory),
                                         plan.holds(DeskRefreshRoute::agents)};
    if (feeds.any())
        co_await inventory_->refresh(hosts, feeds, token);
}

} // namespace pelorin
