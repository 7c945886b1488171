#include "client/core/async/OncePerTurn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <array>
#include <chrono>
#include <deque>

namespace pelorin {

namespace {

OncePerTurn::Clock& turnClock()
{
    static OncePerTurn::Clock clock;
    return clock;
}

std::chrono::steady_clock::time_point now()
{
    const OncePerTurn::Clock& clock = turnClock();
    return clock ? clock() : std::chrono::steady_clock::now();
}

struct Run {
    QPointer<QObject> context;
    std::shared_ptr<bool> pending;
    std::function<void()> run;
    std::chrono::steady_clock::time_point asked{};
};

// The main thread's runs, a turn's share at a time. A child of the application, so an application made anew
// (as some tests do) starts with an empty one.
class TurnQueue : public QObject {
public:
    explicit TurnQueue(QObject* application) : QObject(application) {}

    static TurnQueue& of(QCoreApplication* application)
    {
        static QPointer<TurnQueue> queue;
        if (!queue || queue->parent() != application)
            queue = new TurnQueue(application);
        return *queue;
    }

    void add(Run run, OncePerTurn::Lane lane)
    {
        if (lane == OncePerTurn::Lane::inOrder) {
            runs_.push_back(std::move(run));
        } else {
            run.asked = now();
            behind_.push_back(std::move(run));
        }
        post();
    }

private:
    // The longest a run that can wait is kept waiting: on a desk too busy to ever run out of
    // other runs, it still comes.
    static constexpr std::chrono::milliseconds longestWait{250};
    static constexpr QEvent::Type turnEvent = QEvent::User;

    void post()
    {
        if (std::exchange(posted_, true))
            return;
        // Posted while a turn's events are handled, it is handled only on the next turn, and
        // behind the events posted before it: the replies' next steps (the next read sent, the
        // next frame taken) go before the views and merges they lead to. Qt hands out a round's
        // events together, so no event posted after it can keep it waiting.
        QCoreApplication::postEvent(this, new QEvent(turnEvent), Qt::LowEventPriority);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != turnEvent)
            return QObject::event(event);
        next();
        return true;
    }

    void next()
    {
        posted_ = false;
        const auto started = now();
        // Posted before anything runs, as each run's own posts come behind it.
        if (runs_.size() + behind_.size() > 1)
            post();
        const bool behindFirst = !behind_.empty() && started - behind_.front().asked >= longestWait;
        if (behindFirst || runs_.empty()) {
            runOne(behind_);
            return;
        }
        // Only the runs asked before this turn: one asked during it goes on a later turn.
        for (std::size_t due = runs_.size(); due > 0 && !runs_.empty(); --due) {
            if (runOne(runs_) && now() - started >= OncePerTurn::turnShare)
                break;
        }
        if (!runs_.empty() || !behind_.empty())
            post();
    }

    // The lane's first run whose context is still there: whether one ran.
    bool runOne(std::deque<Run>& lane)
    {
        while (!lane.empty()) {
            Run run = std::move(lane.front());
            lane.pop_front();
            if (!run.context)
                continue;
            *run.pending = false;
            run.run();
            return true;
        }
        return false;
    }

    std::deque<Run> runs_;
    std::deque<Run> behind_;
    bool posted_ = false;
};

bool onMainThread(const QObject* context)
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread() &&
           context->thread() == application->thread();
}

} // namespace

void OncePerTurn::setClock(Clock clock)
{
    turnClock() = std::move(clock);
}

void OncePerTurn::request()
{
    if (*pending_)
        return;
    *pending_ = true;
    QCoreApplication* application = QCoreApplication::instance();
    if (onMainThread(context_)) {
        TurnQueue::of(application).add(Run{context_, pending_, run_}, lane_);
        return;
    }
    // The call keeps what it needs, so it may outlive this object (not its context).
    QMetaObject::invokeMethod(
        context_,
        [pending = pending_, run = run_] {
            *pending = false;
            run();
        },
        Qt::QueuedConnection);
}

bool OwnTurn::await_ready() const
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || !onMainThread(application);
}

void OwnTurn::await_suspend(std::coroutine_handle<> waiting) const
{
    QCoreApplication* application = QCoreApplication::instance();
    TurnQueue::of(application).add(Run{application, std::make_shared<bool>(true), [waiting] { waiting.resume(); }},
                                   OncePerTurn::Lane::inOrder);
}

} // namespace pelorin
