#include "client/core/async/OncePerTurn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>

namespace pelorin {

namespace {

struct Run {
    QPointer<QObject> context;
    std::shared_ptr<bool> pending;
    std::function<void()> run;
};

// The main thread's runs, one each turn. A child of the application, so an application made anew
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
        (lane == OncePerTurn::Lane::inOrder ? runs_ : behind_).push_back(std::move(run));
        post();
    }

private:
    void post()
    {
        if (std::exchange(posted_, true))
            return;
        // Posted while a turn's events are handled, it is handled only on the next turn.
        QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
    }

    void next()
    {
        posted_ = false;
        for (std::deque<Run>* lane : {&runs_, &behind_}) {
            while (!lane->empty()) {
                Run run = std::move(lane->front());
                lane->pop_front();
                if (!run.context)
                    continue;
                *run.pending = false;
                if (!runs_.empty() || !behind_.empty())
                    post();
                run.run();
                return;
            }
        }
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
