/*
 * Keeps one gateway connection running and turns its frames into events for a single reader.
 * Frames go from the connection through the receive loop into a bounded queue as raw bytes, and
 * the stream's transform decodes them when they are read. Opening an attempt starts the receive,
 * ping and upgrade-limit loops; a failure ends in a timed reconnect or a final stop. Each attempt
 * or stop raises the generation, so a loop or signal left from an earlier attempt finds itself
 * stale and does nothing. Connecting replaces the queue and the stream, so a reader must fetch the
 * stream afterwards.
 */
#include "client/networking/RavlinSocket.h"

#include "client/core/async/InFlight.h"
#include "client/core/async/OnWorker.h"
#include "client/models/UuidText.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/LargeDocuments.h"
#include "client/networking/MainLoopResume.h"
#include "client/networking/SocketConnection.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <coroutine>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

// What waits in the queue: the bytes of one received frame, decoded only when the reader takes
// it, or an event the socket made itself.
struct RavlinSocket::QueuedMessage {
    // A frame counts against the queue's byte limit with its size; the socket's own events are
    // pushed with a size of 0.
    std::variant<QByteArray, SocketEvent> value;
};

namespace {

SocketEvent stateEvent(SocketConnectionState state)
{
    return SocketEvent{SocketEvent::ConnectionState{state}};
}

SocketEvent gapEvent(const QString& reason)
{
    return SocketEvent{SocketEvent::TransportGap{reason}};
}

// One ping's outcome: the pong, its time-out or the end of the loop, whichever comes first. The
// waiting loop is resumed once, on a later turn of the main loop; everything here runs on the
// main thread (Qt delivers the pong there), so no lock is needed.
class PingWaiter {
public:
    // The first call decides. A pong that comes after the time-out, or a time-out after the pong,
    // finds a result and returns.
    void finish(bool answered)
    {
        if (result_)
            return;
        result_ = answered;
        inFlight_.reset();
        // The exchange empties the handle before resuming, so the coroutine cannot be resumed a
        // second time. The handle is null when the answer came before anyone awaited it.
        if (waiting_)
            resumeOnMainLoop(std::exchange(waiting_, {}));
    }

    auto operator co_await()
    {
        struct Awaiter {
            PingWaiter& waiter;
            // With a result already there, the loop goes on without suspending; otherwise finish()
            // would have no handle to resume and the loop would hang.
            bool await_ready() const noexcept { return waiter.result_.has_value(); }
            void await_suspend(std::coroutine_handle<> waiting) { waiter.waiting_ = waiting; }
            bool await_resume() const noexcept { return *waiter.result_; }
        };
        return Awaiter{*this};
    }

private:
    // Empty while the ping is undecided, then true for a pong and false for a time-out or
    // cancellation.
    std::optional<bool> result_;
    std::coroutine_handle<> waiting_;
    // A pong is an answer due from the gateway: a virtual clock waits for it before moving time.
    std::optional<InFlight> inFlight_{std::in_place};
};

// Shares ownership of the waiter, so the timer may outlast the loop that sent the ping. A
// cancelled sleep leaves the waiter alone, because someone else has settled it.
QCoro::Task<> pingTimer(std::shared_ptr<PingWaiter> waiter, QCoro::Task<Slept> sleep)
{
    const Slept slept = co_await std::move(sleep);
    if (slept == Slept::elapsed)
        waiter->finish(false);
}

// What one decoded frame gives the reader.
std::vector<SocketEvent> eventsOf(Expected<SocketEvent, DecodeError> decoded,
                                  const QPointer<DecisionsDeltaNotifier>& notifier)
{
    if (!decoded)
        return {gapEvent(QStringLiteral("invalid-event"))};
    // One frame gives two events here, and the order matters: the reader learns of the connected
    // state before it sees the hello.
    if (decoded->as<SocketEvent::Hello>())
        return {stateEvent(SocketConnectionState::connected()), std::move(*decoded)};
    // The notifier is an extra listener; the reader still gets the event below.
    if (decoded->as<SocketEvent::DecisionsDelta>() && notifier)
        emit notifier->vantraDecisionsDelta();
    return {std::move(*decoded)};
}

// The worker gets only the frame's bytes. The notifier is a QPointer because it may be destroyed
// while the decoding runs, and it is touched only after the wait.
QCoro::Task<std::vector<SocketEvent>> decodedOnWorker(QByteArray frame, QPointer<DecisionsDeltaNotifier> notifier,
                                                      CancellationToken reader)
{
    std::function<Expected<SocketEvent, DecodeError>()> work = [frame = std::move(frame)] {
        return decodeSocketEvent(frame);
    };
    auto decoding = onWorker(std::move(work), reader);
    auto decoded = co_await std::move(decoding);
    // No outcome from the worker at all gives no events; a frame that was decoded and found
    // invalid is an inner error and becomes a gap event.
    if (!decoded)
        co_return std::vector<SocketEvent>{};
    std::vector<SocketEvent> events = eventsOf(std::move(*decoded), notifier);
    co_return events;
}

} // namespace

StreamOutputs<SocketEvent> RavlinSocket::frameEvents(QByteArray frame, QPointer<DecisionsDeltaNotifier> notifier,
                                                     CancellationToken reader)
{
    // A frame of exactly the threshold size already goes to the worker.
    if (frame.size() >= offMainThreadDecodeBytes)
        return decodedOnWorker(std::move(frame), std::move(notifier), std::move(reader));
    return eventsOf(decodeSocketEvent(frame), notifier);
}

RavlinSocket::RavlinSocket(Host host, QString token, GatewaySocketFactory makeTask, MonotonicClock& monotonic,
                           ContinuousClock& continuous, QPointer<DecisionsDeltaNotifier> notifier, Timing timing,
                           QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      token_(std::move(token)),
      makeTask_(std::move(makeTask)),
      monotonic_(monotonic),
      continuous_(continuous),
      notifier_(std::move(notifier)),
      timing_(timing),
      channel_(Channel::make(queueCount, queueBytes, continuous))
{
    // Gives events() a stream even before the first connect().
    events_ = makeEvents(channel_);
}

RavlinSocket::RavlinSocket(Host host, QString token, GatewaySocketFactory makeTask, MonotonicClock& monotonic,
                           ContinuousClock& continuous, QPointer<DecisionsDeltaNotifier> notifier, QObject* parent)
    : RavlinSocket(std::move(host), std::move(token), std::move(makeTask), monotonic, continuous, std::move(notifier),
                   Timing{}, parent)
{
}

RavlinSocket::~RavlinSocket()
{
    // The scope cancels every loop; the reader still holding the stream sees its end.
    dropConnection();
    // The queue is ended on a later turn of the event loop, not inside this destructor; the
    // lambda's shared pointer keeps the queue alive until then. Without an application object
    // there is no such turn, so it is ended at once.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [channel = channel_] { channel->cancel(); }, Qt::QueuedConnection);
    else
        channel_->cancel();
}

QCoro::Task<QString> RavlinSocket::readToken(std::shared_ptr<SecretStore> secrets, Host host)
{
    const auto token = co_await secrets->get(upperUuidText(host.id));
    co_return token.value_or(QString());
}

std::optional<QString> RavlinSocket::socketURL(const QString& baseURL)
{
    qsizetype from = 0;
    qsizetype to = baseURL.size();
    while (from < to && baseURL[from] == u'/')
        ++from;
    while (to > from && baseURL[to - 1] == u'/')
        --to;
    QUrl url(baseURL.mid(from, to - from), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/ws"));
    // Text without a scheme, such as "box", parses as a relative path and leaves the host empty,
    // so it is turned down here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

void RavlinSocket::connect()
{
    // A second call while active changes nothing, so the running connection and its reader are
    // kept.
    if (isActive_)
        return;
    // Ends the stream of the previous run. A reader that keeps the old stream gets nothing from
    // the new queue.
    channel_->cancel();
    channel_ = Channel::make(queueCount, queueBytes, continuous_);
    events_ = makeEvents(channel_);
    isActive_ = true;
    retryDelay_ = 1.0;
    ++generation_;
    // A fresh queue always has room for these.
    if (host_.baseURL == Host::demo().baseURL) {
        // The sample computer opens no connection: it shows as connected at once and stays active
        // until it is stopped.
        channel_->tryPush(QueuedMessage{stateEvent(SocketConnectionState::connected())}, 0);
        channel_->tryPush(QueuedMessage{SocketEvent{SocketEvent::Hello{}}}, 0);
        return;
    }
    channel_->tryPush(QueuedMessage{stateEvent(SocketConnectionState::connecting())}, 0);
    open();
}

void RavlinSocket::disconnect()
{
    stop();
    // Finishing comes after stop(), so the disconnected state is the last event and no loop can
    // add to it.
    channel_->finish({QueuedMessage{stateEvent(SocketConnectionState::disconnected())}});
}

void RavlinSocket::open()
{
    if (!isActive_)
        return;
    const auto url = socketURL(host_.baseURL);
    if (!url) {
        failConnection(QStringLiteral("invalid-socket-url"));
        return;
    }
    GatewayRequest request;
    request.url = *url;
    request.setHeader("Authorization", "Bearer " + token_.toUtf8());
    auto made = makeTask_(request);
    if (!made) {
        failConnection(QStringLiteral("connection-policy-rejected"));
        return;
    }
    // The signal handler and the three loops below carry this number and compare it before they
    // act.
    const std::uint64_t generation = ++generation_;
    // A weak pointer, so the connection's callback does not keep a replaced queue alive; once the
    // queue is gone it reports 0 bytes.
    const std::weak_ptr<Channel> channel = channel_;
    task_ = SocketConnection::make(std::move(made).value(), continuous_,
                                   SocketConnection::Limits{maximumFrameBytes, queueBytes, [channel] {
                                                                const auto alive = channel.lock();
                                                                return alive ? alive->retainedBytes() : qint64(0);
                                                            }});
    // Taken when the attempt starts, not when the upgrade succeeds; the backoff reset measures
    // from here.
    openedAt_ = monotonic_.now();
    // Used for comparing addresses only and never dereferenced, so it may outlive the connection.
    const SocketConnection* attempt = task_.get();
    QObject::connect(task_.get(), &SocketConnection::overflowed, this, [this, generation, attempt] {
        if (isCurrent(generation, attempt))
            scheduleReconnect(QStringLiteral("queue-stalled"));
    });
    // Activated after the overflow handler is attached, so no overflow goes unheard.
    task_->activate();
    receiving_.emplace(scope_.token());
    scope_.spawn(&RavlinSocket::receiveLoop, generation, task_, channel_, receiving_->token());
    startPinging(task_, generation);
}

// The upgrade limit and the ping loop share one cancellation source, so dropping the connection
// ends both.
void RavlinSocket::startPinging(std::shared_ptr<SocketConnection> connection, std::uint64_t generation)
{
    pinging_.emplace(scope_.token());
    scope_.spawn(&RavlinSocket::limitUpgrade, generation, connection, pinging_->token());
    scope_.spawn(&RavlinSocket::pingLoop, generation, std::move(connection), pinging_->token());
}

bool RavlinSocket::isCurrent(std::uint64_t generation, const SocketConnection* connection) const
{
    return isActive_ && generation_ == generation && task_.get() == connection;
}

QCoro::Task<> RavlinSocket::receiveLoop(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                                        std::shared_ptr<Channel> channel, CancellationToken cancel)
{
    // The socket may be destroyed during any wait below. What the loop needs is copied first, and
    // self is checked before a member is touched.
    const QPointer self(this);
    ContinuousClock* const clock = &continuous_;
    const auto waitForRoom = timing_.queueWaitTimeout;
    while (!cancel.isCancelled()) {
        auto next = co_await connection->nextFrame(cancel);
        if (!self || cancel.isCancelled())
            co_return;
        if (!next) {
            if (!isCurrent(generation, connection.get()))
                co_return;
            // A refused upgrade is final, while other receive errors lead to a new attempt.
            if (next.error() == SocketConnection::upgradeRefused)
                failConnection(next.error());
            else
                scheduleReconnect(next.error());
            co_return;
        }
        if (!isCurrent(generation, connection.get()))
            co_return;
        const qint64 bytes = next->bytes.size();
        if (bytes > maximumFrameBytes) {
            scheduleReconnect(SocketConnection::messageTooLarge);
            co_return;
        }
        // The frame has waited beside the queue since it arrived; its wait counts from then.
        const auto left = next->receivedAt + waitForRoom - clock->now();
        // g++ 12 mishandles a braced temporary inside a co_await expression: build the push first.
        QueuedMessage frame{std::move(next->bytes)};
        auto pushing = channel->push(std::move(frame), bytes, left, cancel);
        const PushResult pushed = co_await std::move(pushing);
        if (!self)
            co_return;
        switch (pushed) {
        case PushResult::accepted:
            // The frame leaves the connection's buffer only once the queue has accepted it.
            connection->dropFront();
            if (!isCurrent(generation, connection.get()))
                co_return;
            continue;
        case PushResult::timedOut:
            if (isCurrent(generation, connection.get()))
                scheduleReconnect(QStringLiteral("queue-stalled"));
            co_return;
        // Here the push was ended from the queue's side or by cancellation, so the loop leaves
        // without asking for a reconnect.
        case PushResult::cancelled:
        case PushResult::superseded:
        case PushResult::ended:
        case PushResult::tooLarge:
            co_return;
        }
    }
}

// Sends one ping at a time: the next interval starts after the previous pong, so pings do not pile
// up on a slow link.
QCoro::Task<> RavlinSocket::pingLoop(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                                     CancellationToken cancel)
{
    const QPointer self(this);
    MonotonicClock* const clock = &monotonic_;
    const Timing timing = timing_;
    for (;;) {
        const Slept slept = co_await clock->sleepFor(timing.pingInterval, cancel);
        if (!self || slept == Slept::cancelled)
            co_return;
        if (!isCurrent(generation, connection.get()))
            co_return;
        const auto waiter = std::make_shared<PingWaiter>();
        // A child of the loop's token: it ends with the loop, and can also be cancelled alone once
        // the pong is in.
        CancellationSource timer(cancel);
        spawn(&pingTimer, waiter, clock->sleepFor(timing.pingTimeout, timer.token()));
        // Without this, cancelling the loop would leave it waiting for a pong. The false it gives
        // is not taken for a failed ping, since cancellation is checked first below.
        const CancellationRegistration onCancel = cancel.onCancel([waiter] { waiter->finish(false); });
        connection->sendPing([waiter](bool answered) { waiter->finish(answered); });
        const bool answered = co_await *waiter;
        timer.cancel();
        if (!self || cancel.isCancelled())
            co_return;
        if (!answered) {
            if (isCurrent(generation, connection.get()))
                scheduleReconnect(QStringLiteral("ping-failed"));
            co_return;
        }
    }
}

// Runs once per attempt and acts only if the connection has neither opened nor ended when the time
// is up.
QCoro::Task<> RavlinSocket::limitUpgrade(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                                         CancellationToken cancel)
{
    const QPointer self(this);
    const Slept slept = co_await monotonic_.sleepFor(timing_.upgradeTimeout, cancel);
    if (!self || slept == Slept::cancelled || connection->isOpen() || connection->hasEnded())
        co_return;
    if (isCurrent(generation, connection.get()))
        scheduleReconnect(SocketConnection::receiveFailed);
}

void RavlinSocket::scheduleReconnect(const QString& reason)
{
    // Several loops can report the same failure; the first starts the reconnect and the rest stop
    // here.
    if (!isActive_ || reconnecting_)
        return;
    // Waits run 1, 2, 4, 8, 16, 30, 30 seconds. An attempt that began at least backoffResetAfter
    // ago starts the series again at 1.
    if (openedAt_ && monotonic_.now() - *openedAt_ >= timing_.backoffResetAfter)
        retryDelay_ = 1.0;
    openedAt_.reset();
    // Raised before the connection is dropped, so whatever the closing connection still reports is
    // already stale.
    const std::uint64_t generation = ++generation_;
    channel_->supersedeProducers();
    dropConnection();
    const auto wait = static_cast<qint64>(retryDelay_);
    retryDelay_ = std::min(2 * retryDelay_, 30.0);
    reconnecting_.emplace(scope_.token());
    scope_.spawn(&RavlinSocket::reconnectAfter, channel_, reason, wait, generation, reconnecting_->token());
}

// Reports the gap first, then counts down: a wait of 4 pushes 4, 3, 2, 1 with one tick after each.
// The pushes have no deadline, so a slow reader delays the next attempt rather than missing an
// event.
QCoro::Task<> RavlinSocket::reconnectAfter(std::shared_ptr<Channel> channel, QString reason, qint64 wait,
                                           std::uint64_t generation, CancellationToken cancel)
{
    const QPointer self(this);
    MonotonicClock* const clock = &monotonic_;
    const auto tick = timing_.reconnectTick;
    // g++ 12 mishandles a braced temporary inside a co_await expression: each push is built first.
    auto pushingGap = channel->push(QueuedMessage{gapEvent(reason)}, 0, std::nullopt, cancel);
    const PushResult gap = co_await std::move(pushingGap);
    if (gap != PushResult::accepted)
        co_return;
    for (qint64 left = wait; left >= 1; --left) {
        auto pushingCount =
            channel->push(QueuedMessage{stateEvent(SocketConnectionState::retrying(left))}, 0, std::nullopt, cancel);
        const PushResult counted = co_await std::move(pushingCount);
        if (counted != PushResult::accepted)
            co_return;
        const Slept slept = co_await clock->sleepFor(tick, cancel);
        if (slept == Slept::cancelled)
            co_return;
    }
    if (cancel.isCancelled() || !self || !isActive_ || generation_ != generation)
        co_return;
    // Must be cleared before opening, or the next failure would look like a reconnect under way
    // and be ignored.
    reconnecting_.reset();
    open();
}

// Ends the run for good: the reader gets the reason, then the disconnected state, and only a new
// connect() starts again.
void RavlinSocket::failConnection(const QString& reason)
{
    stop();
    channel_->finish({QueuedMessage{gapEvent(reason)},
                      QueuedMessage{stateEvent(SocketConnectionState::disconnected())}});
}

// Adds no closing event, because the reader that would take it has cancelled.
void RavlinSocket::stopForCancelledReader()
{
    if (isActive_)
        stop();
}

void RavlinSocket::stop()
{
    isActive_ = false;
    ++generation_;
    // The reconnect countdown is cancelled only here; dropConnection() leaves it alone.
    for (auto* source : {&reconnecting_, &receiving_, &pinging_}) {
        if (*source)
            (*source)->cancel();
        source->reset();
    }
    dropConnection();
    openedAt_.reset();
}

// The loops are cancelled before the connection, so a receive loop woken by the close sees its
// cancellation and does not report an error. Safe to repeat, as each part is skipped when empty.
void RavlinSocket::dropConnection()
{
    if (receiving_) {
        receiving_->cancel();
        receiving_.reset();
    }
    if (pinging_) {
        pinging_->cancel();
        pinging_.reset();
    }
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

std::shared_ptr<EventStream<SocketEvent>> RavlinSocket::makeEvents(const std::shared_ptr<Channel>& channel)
{
    const QPointer<DecisionsDeltaNotifier> notifier = notifier_;
    // Captures the notifier and not the socket, so a stream still held by its reader can go on
    // decoding after the socket is gone.
    auto transform = [notifier](QueuedMessage message, CancellationToken reader) -> StreamOutputs<SocketEvent> {
        if (auto* event = std::get_if<SocketEvent>(&message.value))
            return std::vector<SocketEvent>{std::move(*event)};
        return frameEvents(std::move(std::get<QByteArray>(message.value)), notifier, std::move(reader));
    };
    const QPointer self(this);
    const Channel* const queue = channel.get();
    auto onReaderCancel = [self, queue] {
        // The address is only compared: a reader that cancels the stream of an earlier run must
        // not stop the present one.
        if (self && self->channel_.get() == queue)
            self->stopForCancelledReader();
    };
    return channel->template deferredStream<SocketEvent>(std::move(transform), std::move(onReaderCancel));
}

} // namespace pelorin
