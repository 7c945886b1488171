#include "client/core/async/OncePerTurn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <array>
#include <chrono>
#include <deque>

namespace pelorin {

namespace {

struct Run {
    QPointer<QObject> context;
    std::shared_ptr<bool> pending;
    std::function<void()> run;
    std::chrono::steady_clock::time_point asked{};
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
        if (lane == OncePerTurn::Lane::inOrder) {
            runs_.push_back(std::move(run));
        } else {
            run.asked = std::chrono::steady_clock::now();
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
        const bool behindFirst =
            !behind_.empty() && std::chrono::steady_clock::now() - behind_.front().asked >= longestWait;
        for (std::deque<Run>* lane : behindFirst ? std::array{&behind_, &runs_} : std::array{&runs_, &behind_}) {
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
