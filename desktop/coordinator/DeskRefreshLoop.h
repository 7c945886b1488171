#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/SharedTask.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/Waiters.h"
#include "desktop/coordinator/DeskRefresh.h"
#include "desktop/coordinator/DeskWindows.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelorin {

// What the refresh loop asks of the desk it reads for, and what it tells it.
class DeskRefreshLoopSite {
public:
    // What a read of the computers brought that is to be published.
    enum class Read { nothing, questions, everything };

    virtual ~DeskRefreshLoopSite() = default;
    // With no window attached: whether a notice can still reach the owner, so the loop runs on.
    virtual QCoro::Task<bool> noticesReachOwner() = 0;
    // The routes due now while a window is visible and no full read is pending.
    virtual DeskRefreshPlan duePlan() = 0;
    // Reads the paired computers for the plan.
    virtual QCoro::Task<Read> readComputers(DeskRefreshPlan plan, CancellationToken token) = 0;
    // A read's results were published; `everything` after a full read.
    virtual void readPublished(bool everything) = 0;
    // The read that ran ended, so work held back for it may start.
    virtual void readReleased() = 0;
    // `refreshing()` changed.
    virtual void refreshingChanged() = 0;
};

// The refresh loop: while a window is attached (or, with none, while notices can reach the
// owner) it reads every paired computer, as often as the cadence asks, more often while a window
// is visible. One read runs at a time; a caller whose plan the running read covers shares it, and
// a read of an older generation covers nothing. It keeps when results were last published and for
// how long they count as fresh.
class DeskRefreshLoop final : public QObject {
public:
    static constexpr double visibleFreshness = 30;

    // The site, the clocks and the windows must outlive the loop. Does no input or output itself.
    DeskRefreshLoop(DeskRefreshLoopSite& site, WallClock& wall, ContinuousClock& continuous,
                    const DeskWindows& windows, DeskRefreshCadence cadence);
    ~DeskRefreshLoop() override;

    bool running() const { return loop_.has_value(); }
    // Starts the loop unless it runs.
    void start();
    // Ends the loop and forgets when it last read.
    void stop();
    // The loop's wait ends now; it looks again at what is due.
    void wake();
    // The next pass reads at once, whatever the cadence says.
    void readAtOnce() { lastPeriodic_.reset(); }
    // The next periodic pass reads everything.
    void wantFullRead() { fullReadPending_ = true; }

    // Reads with the plan, shared with a running read of the same generation that covers it.
    QCoro::Task<> refreshReading(DeskRefreshPlan plan, CancellationToken token);
    // A read runs now.
    bool reading() const { return active_.has_value(); }
    // The running read publishes nothing; its caller releases it.
    void cancelRead();
    const QUuid& generation() const { return generation_; }
    // A running read no longer covers a later caller.
    void newGeneration() { generation_ = QUuid::createUuid(); }

    bool refreshing() const { return refreshing_; }
    const std::optional<WallClock::time_point>& lastUpdated() const { return lastUpdated_; }
    // Nothing read counts as published until the next read.
    void forgetPublished() { lastUpdated_.reset(); }
    double connectionFreshness() const { return connectionFreshness_; }
    // Hidden windows read at the idle interval, so what was read stays fresh that much longer.
    void raiseFreshnessForHiddenWindows();
    // A full read has been published.
    bool hasSnapshot() const { return hasSnapshot_; }

private:
    struct ActiveRead {
        QUuid id;
        QUuid generation;
        CancellationSource cancel;
        SharedTask<> task;
    };
    struct Nap {
        std::uint64_t id = 0;
        CancellationSource cancel;
    };

    QCoro::Task<> run(CancellationToken token);
    QCoro::Task<bool> endsLoopWithoutWindows(CancellationToken token);
    QCoro::Task<> refreshPeriodic(CancellationToken token);
    // The read starts only once it is registered as the running one, so whatever it announces on
    // its way in already finds it running and waits for it.
    QCoro::Task<> startWhenRegistered(std::shared_ptr<detail::Waiters> gate, DeskRefreshPlan plan,
                                      CancellationToken token);
    QCoro::Task<> performRefresh(DeskRefreshPlan plan, CancellationToken token);
    void release(const QUuid& id);
    void setRefreshing(bool value);
    void publish();

    DeskRefreshLoopSite& site_;
    WallClock& wall_;
    ContinuousClock& continuous_;
    const DeskWindows& windows_;
    DeskRefreshCadence cadence_;

    std::optional<CancellationSource> loop_;
    std::optional<Nap> nap_;
    std::uint64_t nextNap_ = 0;
    std::optional<ContinuousClock::time_point> lastPeriodic_;
    bool lastPeriodicWasLight_ = false;
    bool fullReadPending_ = false;
    std::optional<ActiveRead> active_;
    DeskRefreshPlan activePlan_ = DeskRefreshPlan::everything();
    QUuid generation_ = QUuid::createUuid();
    bool refreshing_ = false;
    std::optional<WallClock::time_point> lastUpdated_;
    // Counts publications, so a light read can tell that another read published while it ran
    // without comparing dates, which the owner may set back.
    std::uint64_t publications_ = 0;
    double connectionFreshness_ = visibleFreshness;
    bool hasSnapshot_ = false;

    // Last, so it goes first: its token cancels every sleep and read of the loop.
    TaskScope<DeskRefreshLoop> scope_{this};
};

} // namespace pelorin
