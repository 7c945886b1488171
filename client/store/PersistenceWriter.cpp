#include "client/store/PersistenceWriter.h"

#include "base/FaultPoints.h"
#include "client/core/async/InFlight.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <future>

namespace pelorin {

// Touched only by jobs on the worker.
struct PersistenceWriter::State {
    qint64 writtenRevision = -1;
    std::optional<TimePoint> writtenAt;
    bool crashed = false;
};

namespace {

using Outcome = PersistenceWriter::Outcome;
using Kind = Outcome::Kind;

} // namespace

Outcome PersistenceWriter::decide(State& state, const Job& job, qint64 revision, TimePoint at, bool forced,
                                  std::chrono::nanoseconds interval)
{
    if (state.crashed)
        return {Kind::crashed, std::nullopt};
    if (revision <= state.writtenRevision)
        return {Kind::stale, std::nullopt};
    if (!forced && state.writtenAt && at - *state.writtenAt < interval)
        return {Kind::throttled, std::nullopt};
    try {
        if (auto error = job())
            return {Kind::failed, std::move(error)};
    } catch (const SimulatedCrash&) {
        // Tests only: the writer ends here as the process would, and writes nothing after.
        state.crashed = true;
        return {Kind::crashed, std::nullopt};
    }
    state.writtenRevision = revision;
    state.writtenAt = at;
    return {Kind::written, std::nullopt};
}

namespace {

// Runs `work` on the pool and resumes the awaiting coroutine on the main loop with its result.
// While the work is out, it counts as InFlight, so a virtual clock waits for it before it moves.
template <class Work>
class OnWorker {
public:
    OnWorker(QThreadPool& pool, Work work) : pool_(&pool), work_(std::move(work)) {}
    // GCC moves an awaiter into the frame before it is awaited, when nothing refers to it yet.
    OnWorker(OnWorker&&) noexcept = default;
    OnWorker& operator=(OnWorker&&) = delete;

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        inFlight_ = std::make_unique<InFlight>();
        pool_->start([this, waiting] {
            result_.emplace(work_());
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                      Qt::QueuedConnection);
        });
    }

    Outcome await_resume()
    {
        inFlight_.reset();
        return std::move(*result_);
    }

private:
    QThreadPool* pool_;
    Work work_;
    std::optional<Outcome> result_;
    std::unique_ptr<InFlight> inFlight_;
};

} // namespace

PersistenceWriter::PersistenceWriter(std::chrono::nanoseconds minimumInterval)
    : minimumInterval_(minimumInterval), state_(std::make_shared<State>())
{
    // One thread: the jobs run one at a time, in the order they were started.
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("PersistenceWriter"));
}

PersistenceWriter::~PersistenceWriter()
{
    pool_.waitForDone();
}

QCoro::Task<Outcome> PersistenceWriter::write(Job job, qint64 revision, TimePoint at, bool forced)
{
    Q_ASSERT(QCoreApplication::instance());
    const auto work = [state = state_, job = std::move(job), revision, at, forced, interval = minimumInterval_] {
        return decide(*state, job, revision, at, forced, interval);
    };
    co_return co_await OnWorker<decltype(work)>(pool_, work);
}

Outcome PersistenceWriter::writeBlocking(Job job, qint64 revision, TimePoint at)
{
    std::promise<Outcome> done;
    std::future<Outcome> result = done.get_future();
    pool_.start([&] { done.set_value(decide(*state_, job, revision, at, true, minimumInterval_)); });
    return result.get();
}

} // namespace pelorin
