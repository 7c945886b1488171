#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/networking/EventStream.h"
#include "client/networking/MainLoopResume.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

// What a stream's transform gives for one element: its outputs, or work that gives them later (a
// decode on a worker thread), which the reader awaits before it takes the next element, so the
// outputs keep the elements' order. A reader cancelled meanwhile gets no outputs of it.
template <class Output>
using StreamOutputs = std::variant<std::vector<Output>, QCoro::Task<std::vector<Output>>>;

// How one push into a BoundedSocketEvents ended. Every outcome but `accepted` drops the value.
enum class PushResult {
    accepted,    // queued, or handed straight to the waiting reader
    timedOut,    // the deadline came first (also at once for a timeout of zero or less)
    cancelled,   // the pushing task's token was cancelled
    superseded,  // supersedeProducers() ran while the push waited
    ended,       // the queue was finished or cancelled
    tooLarge,    // the byte count is negative or larger than the whole queue may hold
};

// The hand-over point between one live socket and its reader. It holds at most `maxCount`
// entries and `maxBytes` bytes of stated payload, so a slow reader bounds memory instead of
// growing it; a producer that finds no room waits for it, up to a deadline on the continuous
// clock (which keeps counting while the computer sleeps).
//
// Main thread only. Waiters are resumed on a later turn of the main loop, after the state has
// changed, so a woken waiter always looks again. At most one producer waits at a time (the
// socket awaits each push before it makes the next) and one reader reads. Whoever waits holds the
// queue, so it lives as long as anyone waits; destroying it resumes nobody.
template <class Element>
class BoundedSocketEvents : public std::enable_shared_from_this<BoundedSocketEvents<Element>> {
    struct PassKey {};

public:
    BoundedSocketEvents(PassKey, qint64 maxCount, qint64 maxBytes, ContinuousClock& clock)
        : maxCount_(maxCount), maxBytes_(maxBytes), clock_(&clock)
    {
    }
    BoundedSocketEvents(const BoundedSocketEvents&) = delete;
    BoundedSocketEvents& operator=(const BoundedSocketEvents&) = delete;

    // The clock must outlive the queue.
    static std::shared_ptr<BoundedSocketEvents> make(qint64 maxCount, qint64 maxBytes, ContinuousClock& clock)
    {
        return std::make_shared<BoundedSocketEvents>(PassKey{}, maxCount, maxBytes, clock);
    }

    qint64 maxCount() const { return maxCount_; }
    qint64 maxBytes() const { return maxBytes_; }
    qint64 count() const { return static_cast<qint64>(entries_.size()); }
    qint64 retainedBytes() const { return retainedBytes_; }
    bool isEnded() const { return ended_; }
    bool hasWaitingProducer() const { return producer_.has_value(); }
    bool hasWaitingReader() const { return consumer_.has_value(); }

    // Queues without waiting; false when refused (ended, bad size, or no room).
    bool tryPush(Element value, qint64 bytes)
    {
        if (bytes < 0 || ended_ || bytes > maxBytes_ || isFullFor(bytes))
            return false;
        if (consumer_ && entries_.empty()) {
            deliver(std::move(value));
            return true;
        }
        entries_.push_back(Entry{std::move(value), bytes});
        retainedBytes_ += bytes;
        return true;
    }

    // Queues, waiting for room until `timeout` has passed on the continuous clock (no timeout:
    // as long as it takes). The deadline is fixed when the push starts; a push whose deadline has
    // already come reports timedOut even when there is room.
    QCoro::Task<PushResult> push(Element value, qint64 bytes, std::optional<std::chrono::nanoseconds> timeout,
                                 CancellationToken token = {})
    {
        return pushOn(this->shared_from_this(), std::move(value), bytes, timeout, std::move(token));
    }

    // Ends the queue, keeping what is queued, with at most two terminal elements behind it; the
    // reader drains everything, then gets the end. Ignored once ended.
    void finish(std::vector<Element> terminals = {})
    {
        Q_ASSERT_X(terminals.size() <= 2 && static_cast<qint64>(terminals.size()) <= maxCount_,
                   "BoundedSocketEvents::finish", "at most two terminals, and no more than maxCount");
        if (ended_)
            return;
        ended_ = true;
        wakeProducers();
        if (!consumer_) {
            for (auto& terminal : terminals)
                entries_.push_back(Entry{std::move(terminal), 0});
            return;
        }
        if (entries_.empty()) {
            if (terminals.empty()) {
                deliverEnd();
                return;
            }
            auto first = std::move(terminals.front());
            for (std::size_t i = 1; i < terminals.size(); ++i)
                entries_.push_back(Entry{std::move(terminals[i]), 0});
            deliver(std::move(first));
            return;
        }
        for (auto& terminal : terminals)
            entries_.push_back(Entry{std::move(terminal), 0});
        deliver(takeOldest());
    }

    // Ends the queue and drops what is queued: the reader gets the end at once.
    void cancel()
    {
        if (ended_ && entries_.empty() && !consumer_)
            return;
        entries_.clear();
        retainedBytes_ = 0;
        ended_ = true;
        wakeProducers();
        if (consumer_)
            deliverEnd();
    }

    // A push waiting at this moment gives up with `superseded`; later pushes are not affected.
    void supersedeProducers()
    {
        ++producerEpoch_;
        wakeProducers();
    }

    // The reader's side: each element taken is turned into outputs by `transform` (on the main
    // thread, as the reader takes it), handed out in order. When the reader's token is cancelled
    // while it reads, the queue is cancelled and then `onReaderCancel` runs, on a later turn of
    // the main loop.
    template <class Output>
    std::shared_ptr<EventStream<Output>> stream(std::function<std::vector<Output>(Element)> transform,
                                                std::function<void()> onReaderCancel)
    {
        return deferredStream<Output>(
            [transform = std::move(transform)](Element element, const CancellationToken&) -> StreamOutputs<Output> {
                return transform(std::move(element));
            },
            std::move(onReaderCancel));
    }

    // The same with a transform that may give its outputs later (see StreamOutputs); it is handed
    // the reader's token.
    template <class Output>
    std::shared_ptr<EventStream<Output>> deferredStream(std::function<StreamOutputs<Output>(Element, CancellationToken)> transform,
                                                        std::function<void()> onReaderCancel)
    {
        return std::make_shared<Cursor<Output>>(this->shared_from_this(), std::move(transform),
                                                std::move(onReaderCancel));
    }

private:
    struct Entry {
        Element value;
        qint64 bytes;
    };
    struct ProducerWait {
        std::uint64_t id;
        std::coroutine_handle<> waiting;
    };
    struct ReaderWait {
        std::coroutine_handle<> waiting;
        std::optional<Element>* slot;
    };

    // Suspends the one producer until it is woken; it then looks at the queue again. Trivial
    // members only, as for ReaderAwaiter.
    struct ProducerAwaiter {
        BoundedSocketEvents* queue;
        std::uint64_t id;
        bool cancelledAlready;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            queue->producer_ = ProducerWait{id, waiting};
            if (cancelledAlready)
                queue->wakeProducer(id);
        }
        void await_resume() const noexcept {}
    };

    // Suspends the reader until an element or the end arrives in `slot`. A second reader gets the
    // end at once and the first keeps waiting. Plain pointers only: g++ 12 may copy an awaiter or
    // destroy a temporary one twice.
    struct ReaderAwaiter {
        BoundedSocketEvents* queue;
        std::optional<Element>* slot;

        bool await_ready() const noexcept { return queue->consumer_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) { queue->consumer_ = ReaderWait{waiting, slot}; }
        void await_resume() const noexcept {}
    };

    template <class Output>
    class Cursor final : public EventStream<Output>, public std::enable_shared_from_this<Cursor<Output>> {
    public:
        using Transform = std::function<StreamOutputs<Output>(Element, CancellationToken)>;

        Cursor(std::shared_ptr<BoundedSocketEvents> source, Transform transform, std::function<void()> onReaderCancel)
            : source_(std::move(source)), transform_(std::move(transform)), onReaderCancel_(std::move(onReaderCancel))
        {
        }

        QCoro::Task<std::optional<Output>> next(CancellationToken reader) override
        {
            return step(this->shared_from_this(), std::move(reader));
        }

    private:
        static QCoro::Task<std::optional<Output>> step(std::shared_ptr<Cursor> self, CancellationToken reader)
        {
            if (!self->pending_.empty()) {
                auto output = std::move(self->pending_.front());
                self->pending_.pop_front();
                co_return output;
            }
            self->watch(reader);
            for (;;) {
                auto element = co_await BoundedSocketEvents::nextOn(self->source_, reader);
                if (!element)
                    co_return std::nullopt;
                auto transformed = self->transform_(std::move(*element), reader);
                std::vector<Output> outputs;
                if (auto* later = std::get_if<QCoro::Task<std::vector<Output>>>(&transformed)) {
                    outputs = co_await std::move(*later);
                    if (reader.isCancelled())
                        co_return std::nullopt;
                } else {
                    outputs = std::move(std::get<std::vector<Output>>(transformed));
                }
                if (outputs.empty())
                    continue;
                self->pending_.assign(std::make_move_iterator(outputs.begin() + 1),
                                      std::make_move_iterator(outputs.end()));
                co_return std::move(outputs.front());
            }
        }

        // The hook stays armed after the step ends, so a reader cancelled while it handles a
        // value still stops the producer.
        void watch(const CancellationToken& reader)
        {
            const std::weak_ptr<BoundedSocketEvents> queue = source_;
            hook_ = reader.onCancel([queue, onReaderCancel = onReaderCancel_] {
                if (const auto alive = queue.lock())
                    alive->cancel();
                if (onReaderCancel)
                    onReaderCancel();
            });
        }

        std::shared_ptr<BoundedSocketEvents> source_;
        Transform transform_;
        std::function<void()> onReaderCancel_;
        std::deque<Output> pending_;
        CancellationRegistration hook_;
    };

    bool isFullFor(qint64 bytes) const
    {
        return count() >= maxCount_ || maxBytes_ - bytes < retainedBytes_;
    }

    Element takeOldest()
    {
        Entry entry = std::move(entries_.front());
        entries_.pop_front();
        retainedBytes_ -= entry.bytes;
        return std::move(entry.value);
    }

    void deliver(Element value)
    {
        const ReaderWait reader = *std::exchange(consumer_, std::nullopt);
        reader.slot->emplace(std::move(value));
        resumeOnMainLoop(reader.waiting);
    }

    void deliverEnd()
    {
        const ReaderWait reader = *std::exchange(consumer_, std::nullopt);
        reader.slot->reset();
        resumeOnMainLoop(reader.waiting);
    }

    void wakeProducers()
    {
        if (producer_)
            resumeOnMainLoop(std::exchange(producer_, std::nullopt)->waiting);
    }

    void wakeProducer(std::uint64_t id)
    {
        if (producer_ && producer_->id == id)
            wakeProducers();
    }

    static QCoro::Task<> producerTimer(std::weak_ptr<BoundedSocketEvents> queue, std::uint64_t id,
                                       QCoro::Task<Slept> sleep)
    {
        const Slept slept = co_await std::move(sleep);
        if (slept != Slept::elapsed)
            co_return;
        if (const auto alive = queue.lock())
            alive->wakeProducer(id);
    }

    static QCoro::Task<PushResult> pushOn(std::shared_ptr<BoundedSocketEvents> self, Element value, qint64 bytes,
                                          std::optional<std::chrono::nanoseconds> timeout, CancellationToken token)
    {
        if (bytes < 0 || bytes > self->maxBytes_)
            co_return PushResult::tooLarge;
        const qint64 epoch = self->producerEpoch_;
        std::optional<BootClock::time_point> deadline;
        if (timeout)
            deadline = self->clock_->now() + std::chrono::duration_cast<BootClock::duration>(*timeout);
        const std::weak_ptr<BoundedSocketEvents> weak = self;
        while (!self->ended_ && !token.isCancelled() && self->producerEpoch_ == epoch && self->isFullFor(bytes)) {
            if (deadline && self->clock_->now() >= *deadline)
                co_return PushResult::timedOut;
            if (self->producer_) {
                Q_ASSERT_X(false, "BoundedSocketEvents::push", "a second producer waits");
                co_return PushResult::superseded;
            }
            const std::uint64_t id = ++self->nextWaitID_;
            CancellationSource timer;
            if (deadline)
                spawn(&BoundedSocketEvents::producerTimer, weak, id,
                      self->clock_->sleepUntil(*deadline, timer.token()));
            CancellationRegistration onCancel = token.onCancel([weak, id] {
                if (const auto alive = weak.lock())
                    alive->wakeProducer(id);
            });
            co_await ProducerAwaiter{self.get(), id, token.isCancelled()};
            onCancel = {};
            timer.cancel();
        }
        if (token.isCancelled())
            co_return PushResult::cancelled;
        if (self->producerEpoch_ != epoch)
            co_return PushResult::superseded;
        if (self->ended_)
            co_return PushResult::ended;
        if (deadline && self->clock_->now() >= *deadline)
            co_return PushResult::timedOut;
        co_return self->tryPush(std::move(value), bytes) ? PushResult::accepted : PushResult::ended;
    }

    // One element, or none once the queue has ended (or the reader is cancelled, or another
    // reader already waits).
    static QCoro::Task<std::optional<Element>> nextOn(std::shared_ptr<BoundedSocketEvents> self,
                                                      CancellationToken reader)
    {
        if (!self->entries_.empty()) {
            auto value = self->takeOldest();
            self->wakeProducers();
            co_return value;
        }
        if (self->ended_ || reader.isCancelled())
            co_return std::nullopt;
        std::optional<Element> delivered;
        co_await ReaderAwaiter{self.get(), &delivered};
        co_return delivered;
    }

    const qint64 maxCount_;
    const qint64 maxBytes_;
    ContinuousClock* clock_;
    std::deque<Entry> entries_;
    qint64 retainedBytes_ = 0;
    bool ended_ = false;
    std::optional<ReaderWait> consumer_;
    std::optional<ProducerWait> producer_;
    qint64 producerEpoch_ = 0;
    std::uint64_t nextWaitID_ = 0;
};

} // namespace pelorin
