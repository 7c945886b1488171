#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/models/SocketEvent.h"
#include "client/networking/BoundedSocketEvents.h"
#include "client/networking/DecisionsDeltaNotifier.h"
#include "client/networking/GatewaySocketFactory.h"
#include "client/networking/RavlinSocketProtocol.h"
#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace pelorin {

class SocketConnection;

// Follows the live event stream of one computer's gateway over a WebSocket at "/v1/ws". Every
// frame reaches the single reader of events(), decoded only when the reader takes it (a long one
// on a worker thread, the reader waiting for it before it takes the next), beside the
// socket's own events: connecting, connected (when the gateway says hello), a countdown before
// each reconnect, disconnected, and transport gaps with their reason. A running connection is
// tested with pings; after any failure it reconnects with a doubling wait (1, 2, 4 … 30 s), until
// it is told to disconnect or a connection cannot even be attempted. Nothing is sent to the
// gateway but the upgrade, pings and the close.
//
// Frames pass through a bounded queue (16 messages, 32 MiB): a reader that falls behind holds up
// the frames, and when the oldest has waited `queueWaitTimeout` the socket gives the connection up
// ("queue-stalled") rather than dropping a frame or growing memory.
//
// Main thread only. The clocks must outlive the socket.
class RavlinSocket : public QObject, public RavlinSocketProtocol {
    Q_OBJECT

public:
    static constexpr qint64 maximumFrameBytes = 16 * 1024 * 1024;
    static constexpr qint64 queueCount = 16;
    static constexpr qint64 queueBytes = 32 * 1024 * 1024;

    struct Timing {
        std::chrono::milliseconds pingInterval = std::chrono::seconds(25);  // after the previous pong
        std::chrono::milliseconds pingTimeout = std::chrono::seconds(10);
        std::chrono::milliseconds queueWaitTimeout = std::chrono::seconds(5);
        std::chrono::milliseconds reconnectTick = std::chrono::seconds(1);
        std::chrono::milliseconds backoffResetAfter = std::chrono::seconds(60);
        // Only the upgrade: an open socket has no time limit but its pings.
        std::chrono::milliseconds upgradeTimeout = std::chrono::seconds(60);
    };

    // `makeTask` comes from the transport hub, so the socket reaches the computer only with the
    // hub's trust for it. The bearer `token` is fixed for the socket's life (readToken). The
    // notifier may be null: nobody then hears of decision changes.
    RavlinSocket(Host host, QString token, GatewaySocketFactory makeTask, MonotonicClock& monotonic,
                 ContinuousClock& continuous, QPointer<DecisionsDeltaNotifier> notifier, Timing timing,
                 QObject* parent = nullptr);
    RavlinSocket(Host host, QString token, GatewaySocketFactory makeTask, MonotonicClock& monotonic,
                 ContinuousClock& continuous, QPointer<DecisionsDeltaNotifier> notifier,
                 QObject* parent = nullptr);
    ~RavlinSocket() override;

    // The computer's token from the secret store (its id as upper-case UUID text), or the empty
    // text when there is none.
    static QCoro::Task<QString> readToken(std::shared_ptr<SecretStore> secrets, Host host);

    // The socket address of a base address: "wss" for "https" (anything else gives "ws"), the
    // same host and port, the path "/v1/ws"; none when the address does not parse.
    static std::optional<QString> socketURL(const QString& baseURL);

    const Host& host() const { return host_; }
    bool isActive() const { return isActive_; }

    std::shared_ptr<EventStream<SocketEvent>> events() const override { return events_; }

    // The events one received frame gives its reader: the connected state before a hello, a
    // transport gap for a message that does not decode. A frame of offMainThreadDecodeBytes or
    // more is decoded on a worker thread.
    static StreamOutputs<SocketEvent> frameEvents(QByteArray frame, QPointer<DecisionsDeltaNotifier> notifier,
                                                  CancellationToken reader);
    void connect() override;
    void disconnect() override;

private:
    struct QueuedMessage;
    using Channel = BoundedSocketEvents<QueuedMessage>;

    void open();
    void scheduleReconnect(const QString& reason);
    void failConnection(const QString& reason);
    void stopForCancelledReader();
    void stop();
    void dropConnection();
    void startPinging(std::shared_ptr<SocketConnection> connection, std::uint64_t generation);
    bool isCurrent(std::uint64_t generation, const SocketConnection* connection) const;
    std::shared_ptr<EventStream<SocketEvent>> makeEvents(const std::shared_ptr<Channel>& channel);

    QCoro::Task<> receiveLoop(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                              std::shared_ptr<Channel> channel, CancellationToken cancel);
    QCoro::Task<> pingLoop(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                           CancellationToken cancel);
    QCoro::Task<> limitUpgrade(std::uint64_t generation, std::shared_ptr<SocketConnection> connection,
                               CancellationToken cancel);
    QCoro::Task<> reconnectAfter(std::shared_ptr<Channel> channel, QString reason, qint64 wait,
                                 std::uint64_t generation, CancellationToken cancel);

    Host host_;
    QString token_;
    GatewaySocketFactory makeTask_;
    MonotonicClock& monotonic_;
    ContinuousClock& continuous_;
    QPointer<DecisionsDeltaNotifier> notifier_;
    Timing timing_;

    std::shared_ptr<SocketConnection> task_;
    std::shared_ptr<Channel> channel_;
    std::optional<CancellationSource> receiving_;
    std::optional<CancellationSource> reconnecting_;
    std::optional<CancellationSource> pinging_;
    std::uint64_t generation_ = 0;
    double retryDelay_ = 1.0;
    std::optional<std::chrono::steady_clock::time_point> openedAt_;
    bool isActive_ = false;
    std::shared_ptr<EventStream<SocketEvent>> events_;
    TaskScope<RavlinSocket> scope_{this};
};

} // namespace pelorin
