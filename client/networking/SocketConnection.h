#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/InFlight.h"
#include "client/networking/GatewaySocketTask.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorin {

// One connection attempt of a live socket: the WebSocket that the computer's transport made, the
// frames it has received and not yet handed on, and how it ended.
//
// Messages wait here, beside the socket's queue, until the receive loop has queued them. Their
// bytes count against the queue's byte limit together with what the queue already holds: a
// message that would pass it raises overflowed() at once instead of growing memory. Their number
// is bounded too: with `maximumWaitingFrames` waiting, the WebSocket stops reading until the
// receive loop takes one, so a flood of tiny messages waits in the connection, not here.
//
// Main thread only. Made through make(); the last owner going deletes it on a later turn of the
// main loop, so an owner may let go of it from inside one of its signals. The WebSocket is closed
// on a later turn too, never inside its own reading.
class SocketConnection : public QObject, public std::enable_shared_from_this<SocketConnection> {
    Q_OBJECT

public:
    struct Limits {
        // Largest message accepted, inclusive; a larger one ends the connection with close code 1009.
        qint64 maximumMessageBytes;
        // What frames waiting here and the bytes `queuedBytes` reports may hold together.
        qint64 byteLimit;
        std::function<qint64()> queuedBytes;
    };

    static constexpr qsizetype maximumWaitingFrames = 16;

    struct Frame {
        QByteArray bytes;
        BootClock::time_point receivedAt;
    };

    // How a connection ended; each has the reason text of the socket's transport gap.
    static const QString receiveFailed;
    static const QString messageTooLarge;
    static const QString upgradeRefused;

    // The clock must outlive the connection.
    static std::shared_ptr<SocketConnection> make(GatewaySocketTask task, ContinuousClock& clock, Limits limits);
    ~SocketConnection() override;

    // Opens the WebSocket; until it is open or has ended, the attempt counts as InFlight.
    void activate();
    bool isOpen() const { return open_; }
    bool hasEnded() const { return endReason_.has_value(); }
    qint64 waitingBytes() const { return waitingBytes_; }
    qsizetype waitingFrames() const { return static_cast<qsizetype>(frames_.size()); }

    // Waits for the oldest frame not yet handed on (it stays here until dropFront()), or for the
    // reason the connection ended once every frame before the end was handed on. A cancelled
    // token gives receiveFailed. One receiver at a time, holding the connection while it waits.
    class NextFrame;
    NextFrame nextFrame(CancellationToken token);
    void dropFront();

    // Sends a ping; `answered` runs once: true for its pong, false when the ping cannot be sent or
    // the connection ends first.
    void sendPing(std::function<void(bool answered)> answered);

    // Ends the attempt: an open WebSocket is closed with 1001 (going away) and given time to send
    // that, anything else is aborted. Frames not yet handed on are dropped.
    void cancel();

signals:
    // Frames waiting here would pass the byte limit; the connection takes no more frames.
    void overflowed();

private:
    explicit SocketConnection(GatewaySocketTask task, ContinuousClock& clock, Limits limits);

    void received(QByteArray bytes);
    void end(const QString& reason);
    void wakeReceiver();
    void answerPings(bool answered);
    void retire();

    GatewaySocketTask task_;
    ContinuousClock* clock_;
    Limits limits_;
    std::deque<Frame> frames_;
    qint64 waitingBytes_ = 0;
    bool open_ = false;
    bool overflowed_ = false;
    bool retired_ = false;
    std::optional<QString> endReason_;
    std::optional<InFlight> upgrading_;
    std::coroutine_handle<> receiver_;
    CancellationToken receiveToken_;
    CancellationRegistration onReceiveCancel_;
    std::map<QByteArray, std::function<void(bool)>> pings_;
    quint64 nextPing_ = 0;
};

// Plain pointer only: g++ 12 may copy an awaiter or destroy a temporary one twice. The caller
// holds the connection while it waits.
class SocketConnection::NextFrame {
public:
    explicit NextFrame(SocketConnection* connection) : connection_(connection) {}

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiting);
    Expected<Frame, QString> await_resume() const;

private:
    SocketConnection* connection_;
};

} // namespace pelorin
