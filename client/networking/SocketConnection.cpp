/*
 * Queues the messages of one WebSocket for a single coroutine reader and turns the ways the socket
 * can finish into one recorded end reason. Socket signals fill the queue and wake the reader; the
 * reader awaits nextFrame(), handles the frame, then calls dropFront(), without which it would get
 * the same frame again. Queued frames are delivered before the end reason, except after cancel()
 * or an overflow, which empty the queue. Each ping callback is answered once, with true by its
 * pong or with false when the ping cannot be sent, the connection ends or it is retired.
 */
#include "client/networking/SocketConnection.h"

#include "client/networking/GatewayWebSocket.h"
#include "client/networking/MainLoopResume.h"

#include <QCoreApplication>

#include <utility>

namespace pelorin {

// These are the end reasons a reader gets from nextFrame(). This one also stands for a cancelled
// read and for cancel().
const QString SocketConnection::receiveFailed = QStringLiteral("receive-failed");
const QString SocketConnection::messageTooLarge = QStringLiteral("transport-message-too-large");
const QString SocketConnection::upgradeRefused = QStringLiteral("upgrade-refused");

namespace {

// A refusal of the token, or an answer that is no WebSocket upgrade at all, is final for this
// socket; anything else is worth another attempt.
QString reasonOf(const GatewayWebSocket::Ending& ending)
{
    using Kind = GatewayWebSocket::Ending::Kind;
    switch (ending.kind) {
    case Kind::refused:
        // A 401 or 403 gives upgradeRefused, while another status such as 503 gives receiveFailed.
        return ending.status == 401 || ending.status == 403 ? SocketConnection::upgradeRefused
                                                            : SocketConnection::receiveFailed;
    case Kind::badUpgrade:
        return SocketConnection::upgradeRefused;
    case Kind::closed:
        // The close code counts only for this kind; a close by the peer gives receiveFailed
        // whatever its code.
        return ending.closeCode == WebSocketClose::messageTooBig ? SocketConnection::messageTooLarge
                                                                 : SocketConnection::receiveFailed;
    case Kind::closedByPeer:
    case Kind::lost:
        break;
    }
    return SocketConnection::receiveFailed;
}

// Closes a retired WebSocket on a later turn of the main loop: it may be retired inside one of its
// own signals, in the middle of its reading.
void closeLater(GatewayWebSocket* socket)
{
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            // Connected before close(), which could otherwise finish before anyone listens. A
            // socket that is already closed may send no further signal, hence the direct check
            // below; a second deleteLater() does no harm.
            QObject::connect(socket, &GatewayWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(WebSocketClose::goingAway);
            if (socket->state() == GatewayWebSocket::State::closed)
                socket->deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<SocketConnection> SocketConnection::make(GatewaySocketTask task, ContinuousClock& clock, Limits limits)
{
    // Deleted on a later turn: an owner may drop it from inside one of its own signals.
    return std::shared_ptr<SocketConnection>(new SocketConnection(std::move(task), clock, std::move(limits)),
                                             [](SocketConnection* connection) {
                                                 // Retiring happens at once, so signals stop and
                                                 // pings are answered as the last owner lets go; only
                                                 // the deletion waits.
                                                 connection->retire();
                                                 connection->deleteLater();
                                             });
}

SocketConnection::SocketConnection(GatewaySocketTask task, ContinuousClock& clock, Limits limits)
    : task_(std::move(task)), clock_(&clock), limits_(std::move(limits))
{
    GatewayWebSocket* socket = task_.socket();
    if (!socket)
        return;
    socket->setMaximumMessageBytes(limits_.maximumMessageBytes);
    QObject::connect(socket, &GatewayWebSocket::connected, this, [this] {
        open_ = true;
        upgrading_.reset();
    });
    QObject::connect(socket, &GatewayWebSocket::messageReceived, this,
                     [this](const QByteArray& message) { received(message); });
    QObject::connect(socket, &GatewayWebSocket::pong, this, [this](const QByteArray& payload) {
        const auto found = pings_.find(payload);
        if (found == pings_.end())
            return;
        // The callback is taken out and its entry erased before it runs, because it may send
        // another ping or end the connection and so change pings_.
        auto answered = std::move(found->second);
        pings_.erase(found);
        answered(true);
    });
    QObject::connect(socket, &GatewayWebSocket::ended, this,
                     [this](const GatewayWebSocket::Ending& ending) { end(reasonOf(ending)); });
}

SocketConnection::~SocketConnection()
{
    retire();
}

void SocketConnection::activate()
{
    if (retired_ || hasEnded() || !task_.socket())
        return;
    // Set before resume(), so that an outcome signalled during that call would still clear it.
    upgrading_.emplace();
    task_.resume();
}

SocketConnection::NextFrame SocketConnection::nextFrame(CancellationToken token)
{
    // The token is kept in the connection, which has room for one read at a time.
    receiveToken_ = std::move(token);
    return NextFrame(this);
}

void SocketConnection::dropFront()
{
    if (frames_.empty())
        return;
    // The frame's bytes count against the limit until this point, even while the reader is
    // handling it.
    waitingBytes_ -= frames_.front().bytes.size();
    frames_.pop_front();
    GatewayWebSocket* socket = task_.socket();
    if (socket && socket->isReadingPaused() && static_cast<qsizetype>(frames_.size()) < maximumWaitingFrames)
        socket->setReadingPaused(false);
}

void SocketConnection::sendPing(std::function<void(bool)> answered)
{
    GatewayWebSocket* socket = task_.socket();
    // The running number makes each payload unique, which is how a pong finds its callback.
    const QByteArray payload = QByteArray::number(++nextPing_);
    if (!open_ || hasEnded() || !socket || !socket->ping(payload)) {
        answered(false);
        return;
    }
    pings_.emplace(payload, std::move(answered));
}

void SocketConnection::cancel()
{
    // Emptied first, so the reader gets the end and not leftover frames. end() must run as well as
    // retire(), because retire() wakes no reader; if the connection had already ended, the earlier
    // reason stays.
    frames_.clear();
    waitingBytes_ = 0;
    end(receiveFailed);
    retire();
}

void SocketConnection::received(QByteArray bytes)
{
    if (hasEnded() || overflowed_)
        return;
    const qint64 size = bytes.size();
    const qint64 ahead = limits_.queuedBytes ? limits_.queuedBytes() : 0;
    // Reaching the limit exactly is allowed: with a limit of 100, 60 waiting and 30 ahead, a
    // message of 10 fits and one of 11 overflows. From then on, further messages are ignored.
    if (waitingBytes_ + ahead + size > limits_.byteLimit) {
        overflowed_ = true;
        frames_.clear();
        waitingBytes_ = 0;
        emit overflowed();
        return;
    }
    frames_.push_back(Frame{std::move(bytes), clock_->now()});
    waitingBytes_ += size;
    // A full queue pauses reading from the socket; dropFront() resumes it once the count is below
    // the maximum.
    if (static_cast<qsizetype>(frames_.size()) >= maximumWaitingFrames) {
        if (GatewayWebSocket* socket = task_.socket())
            socket->setReadingPaused(true);
    }
    wakeReceiver();
}

void SocketConnection::end(const QString& reason)
{
    if (hasEnded())
        return;
    // The first reason wins. The state changes before the ping callbacks run, so one that calls
    // sendPing() again is answered false at once.
    endReason_ = reason;
    open_ = false;
    upgrading_.reset();
    answerPings(false);
    wakeReceiver();
}

void SocketConnection::wakeReceiver()
{
    // The handle is cleared as it is taken, so a frame and an end in close succession resume the
    // coroutine once; resuming it twice would be undefined behaviour.
    if (receiver_)
        resumeOnMainLoop(std::exchange(receiver_, {}));
}

void SocketConnection::answerPings(bool answered)
{
    // The map is emptied before the first callback runs, so callbacks may touch pings_ without
    // disturbing this loop.
    for (auto& [payload, callback] : std::exchange(pings_, {}))
        callback(answered);
}

void SocketConnection::retire()
{
    if (retired_)
        return;
    // Set first, since cancel(), the deleter and the destructor can each get here and a ping
    // callback could too.
    retired_ = true;
    upgrading_.reset();
    answerPings(false);
    std::unique_ptr<GatewayWebSocket> owned = task_.release();
    if (!owned)
        return;
    GatewayWebSocket* socket = owned.release();
    // From here on the socket may outlive this connection, so none of its signals may reach it.
    socket->disconnect(this);
    // Left to the application, so that one still closing when the program ends is not lost.
    socket->setParent(QCoreApplication::instance());
    closeLater(socket);
}

bool SocketConnection::NextFrame::await_ready() const
{
    return !connection_->frames_.empty() || connection_->hasEnded() || connection_->receiveToken_.isCancelled();
}

void SocketConnection::NextFrame::await_suspend(std::coroutine_handle<> waiting)
{
    Q_ASSERT_X(!connection_->receiver_, "SocketConnection::nextFrame", "one receiver at a time");
    // Stored before the cancel callback is registered, so that a cancellation finds a handle to
    // wake. The callback captures the connection, not this short-lived awaiter.
    connection_->receiver_ = waiting;
    SocketConnection* connection = connection_;
    connection_->onReceiveCancel_ = connection_->receiveToken_.onCancel([connection] { connection->wakeReceiver(); });
}

Expected<SocketConnection::Frame, QString> SocketConnection::NextFrame::await_resume() const
{
    // Dropping the registration keeps a late cancellation of this read from waking the next one.
    connection_->onReceiveCancel_ = {};
    // A waiting frame wins over both an end and a cancellation. It is copied and stays in the
    // queue until dropFront().
    if (!connection_->frames_.empty())
        return connection_->frames_.front();
    if (connection_->endReason_)
        return Unexpected{*connection_->endReason_};
    return Unexpected{receiveFailed};
}

} // namespace pelorin
