#include "desktop/work/views/WorkPlaceBuilder.h"

#include "base/LargeBlocks.h"
#include "base/OwnerRest.h"
#include "base/ThreadNiceness.h"

#include <QMetaObject>

#include <algorithm>

#include <pthread.h>

namespace pelorin {

namespace {

// The desk keeps freed blocks in each thread's arena (keepLargeBlocksForReuse); a build frees tens
// of MiB, which the builder's arena would keep all day. Handing them back costs a walk of the heap,
// so at most this often.
constexpr std::chrono::seconds releaseEvery{10};
constexpr std::chrono::seconds restBeforeRelease{1};
// How much nicer than the loop the builder's threads are.
constexpr int behindTheLoop = 3;

} // namespace

WorkPlaceBuilder::WorkPlaceBuilder(QObject* receiver, Done done, std::function<void()> beforeEach)
    : receiver_(receiver), done_(std::move(done)), beforeEach_(std::move(beforeEach)), thread_([this] { run(); })
{
}

WorkPlaceBuilder::~WorkPlaceBuilder()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WorkPlaceBuilder::order(Order order)
{
    {
        const std::lock_guard lock(mutex_);
        if (order.ahead && waiting_)
            return;
        if (!inFlight_)
            inFlight_.emplace();
        if (order.model && waiting_ && !waiting_->model && !waiting_->ahead) {
            waiting_->view = std::move(order.view);
        } else {
            waiting_ = std::move(order);
        }
    }
    wake_.notify_all();
}

void WorkPlaceBuilder::letGo(std::any held)
{
    {
        const std::lock_guard lock(mutex_);
        dropped_.push_back(std::move(held));
    }
    wake_.notify_all();
}

bool WorkPlaceBuilder::busy() const
{
    const std::lock_guard lock(mutex_);
    return waiting_.has_value() || making_ || posted_ > 0;
}

quint64 WorkPlaceBuilder::made() const
{
    const std::lock_guard lock(mutex_);
    return made_;
}

void WorkPlaceBuilder::run()
{
    // Named for profiles and debuggers.
    pthread_setname_np(pthread_self(), "work-builder");
    // Behind the main loop: at fifty computers the builder and its helpers took the cores the
    // loop's turns needed as a switch showed the place, and the loop's turns stretched with them.
    setThreadNiceness(threadNiceness() + behindTheLoop);
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return stopping_ || waiting_ || !dropped_.empty(); };
    // Freed memory is handed back once the builder has rested a while, at most every
    // `releaseEvery`: not between the models a switch to Work makes back to back as the boards
    // arrive, and not long after the place was left. The walk holds each arena's lock and the main
    // loop waits on it, so not while the owner moves about either.
    std::optional<std::chrono::steady_clock::time_point> freedAt;
    std::chrono::steady_clock::time_point lastReleased;
    while (true) {
        if (!freedAt) {
            wake_.wait(lock, woken);
        } else if (!wake_.wait_until(lock,
                                     std::max({lastReleased + releaseEvery, *freedAt + restBeforeRelease,
                                               OwnerRest::process().restedAt()}),
                                     woken)) {
            // The owner acted while the builder waited.
            if (std::chrono::steady_clock::now() < OwnerRest::process().restedAt())
                continue;
            freedAt.reset();
            lastReleased = std::chrono::steady_clock::now();
            lock.unlock();
            releaseFreedBlocks();
            lock.lock();
            continue;
        }
        if (stopping_)
            return;
        // An order is made before what was let go is taken apart: a switch to Work waits on models
        // made back to back as the boards arrive, and taking a model and its lines apart took
        // about as long as making one. What was let go waits no longer than `mostLetGoWaiting`.
        if (waiting_ && dropped_.size() < mostLetGoWaiting) {
            Order next = std::move(*waiting_);
            waiting_.reset();
            making_ = true;
            lock.unlock();
            if (beforeEach_)
                beforeEach_();
            Made made = make(std::move(next));
            lock.lock();
            making_ = false;
            ++made_;
            if (stopping_)
                return;
            ++posted_;
            // Past the lock: the main loop may be waiting on it.
            lock.unlock();
            post(std::move(made));
            lock.lock();
            continue;
        }
        std::vector<std::any> dropped = std::move(dropped_);
        dropped_.clear();
        lock.unlock();
        dropped.clear();
        freedAt = std::chrono::steady_clock::now();
        lock.lock();
    }
}

void WorkPlaceBuilder::post(Made made)
{
    const std::weak_ptr<bool> alive = alive_;
    auto shown = std::make_shared<Made>(std::move(made));
    QMetaObject::invokeMethod(
        receiver_,
        [this, alive, shown] {
            if (alive.expired())
                return;
            {
                const std::lock_guard after(mutex_);
                --posted_;
            }
            done_(std::move(*shown));
            const std::lock_guard after(mutex_);
            if (!waiting_ && !making_ && posted_ == 0)
                inFlight_.reset();
        },
        Qt::QueuedConnection);
}

WorkPlaceBuilder::Made WorkPlaceBuilder::make(Order order)
{
    Made made;
    if (order.ahead) {
        WorkPlaceModel::Inputs inputs = std::move(order.inputs);
        inputs.portfolio = order.portfolio ? &*order.portfolio : nullptr;
        inputs.taskMemo = &taskMemo_;
        inputs.taskInputs = &taskInputs_;
        WorkPlaceModel::composeAhead(inputs);
        made.view = std::move(order.view);
        made.changes = order.changes;
        return made;
    }
    std::shared_ptr<const WorkPlaceModel> model = std::move(order.model);
    if (!model) {
        WorkPlaceModel::Inputs inputs = std::move(order.inputs);
        inputs.portfolio = order.portfolio ? &*order.portfolio : nullptr;
        inputs.taskMemo = inputs.portfolio ? &taskMemo_ : nullptr;
        inputs.taskInputs = &taskInputs_;
        inputs.sessionEntries = &sessionEntries_;
        model = std::make_shared<const WorkPlaceModel>(WorkPlaceModel::make(std::move(inputs)));
        made.madeAnew = true;
    }
    const ListView& view = order.view;
    // The list shown as it is reads the model's rows where they are.
    std::shared_ptr<const std::vector<WorkList::Group>> groups =
        WorkList::showsAll(view.filter, view.query)
            ? std::shared_ptr<const std::vector<WorkList::Group>>(model, &model->groups)
            : std::make_shared<const std::vector<WorkList::Group>>(
                  WorkList::filter(model->groups, view.filter, view.query));
    made.list = WorkListViewState::make(std::move(groups), view.query, view.filter, view.selection,
                                        view.unreadComputers);
    made.model = std::move(model);
    made.view = std::move(order.view);
    made.changes = order.changes;
    return made;
}

} // namespace pelorin
