#include "desktop/live/DeskLiveRuntime.h"

#include "client/core/async/SharedTask.h"
#include "client/core/async/TaskScope.h"
#include "client/networking/MainLoopResume.h"

#include <coroutine>
#include <utility>

namespace pelorin {

namespace {

// Lets one waiter go when the pass ends or its caller gives up, whichever comes first.
struct PassGate {
    bool open = false;
    std::coroutine_handle<> waiting;

    void release()
    {
        open = true;
        if (waiting)
            resumeOnMainLoop(std::exchange(waiting, {}));
    }
};

struct PassGateAwaiter {
    PassGate* gate;
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> waiting) { gate->waiting = waiting; }
    void await_resume() const noexcept {}
};

QCoro::Task<> releaseWhenDone(SharedTask<> pass, std::shared_ptr<PassGate> gate)
{
    co_await pass;
    gate->release();
}

// The store's passes run to their end on their own; a cancelled caller stops waiting at once, so
// a read the coordinator gave up does not hold back the next one.
QCoro::Task<> untilDoneOrCancelled(QCoro::Task<> started, CancellationToken token)
{
    const auto gate = std::make_shared<PassGate>();
    const SharedTask<> pass(std::move(started));
    spawn(&releaseWhenDone, pass, gate);
    const CancellationRegistration registration = token.onCancel([gate] { gate->release(); });
    PassGateAwaiter awaiter{gate.get()};
    co_await awaiter;
}

} // namespace

DeskLiveRuntime::DeskLiveRuntime(std::shared_ptr<RuntimeStore> store, QObject* parent)
    : DeskRuntimeFeed(parent), store_(std::move(store))
{
    Q_ASSERT(store_);
    QObject::connect(store_.get(), &RuntimeRefreshing::changed, this, &DeskStore::changed);
}

QCoro::Task<> DeskLiveRuntime::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return untilDoneOrCancelled(store_->refresh(std::move(hosts)), std::move(token));
}

QCoro::Task<> DeskLiveRuntime::refreshHost(Host host, CancellationToken token)
{
    return untilDoneOrCancelled(store_->refresh(std::move(host), token), token);
}

std::optional<QString> DeskLiveRuntime::statusHostID(const Host& host) const
{
    const auto& statuses = store_->statuses();
    const auto status = statuses.find(host.id);
    if (status == statuses.end())
        return std::nullopt;
    return status->second.hostId;
}

std::uint64_t DeskLiveRuntime::statusReadCount() const
{
    return static_cast<std::uint64_t>(store_->statusReadCount());
}

std::optional<QString> DeskLiveRuntime::persistenceError() const
{
    return store_->persistenceError();
}

void DeskLiveRuntime::flushPersistenceBeforeTermination()
{
    store_->flushPersistenceBeforeTermination();
}

} // namespace pelorin
