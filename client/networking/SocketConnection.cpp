#include "client/networking/SocketConnection.h"

#include "client/networking/MainLoopResume.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <utility>

namespace pelorin {

const QString SocketConnection::receiveFailed = QStringLiteral("receive-failed");
const QString SocketConnection::messageTooLarge = QStringLiteral("transport-message-too-large");
const QString SocketConnection::upgradeRefused = QStringLiteral("upgrade-refused");

namespace {

// How long a closed WebSocket may take to send its close frame before it is aborted.
constexpr std::chrono::seconds closeGrace(5);

// Qt 6.4 names a refused upgrade only in the error text ("… Unhandled http status code: 401 …").
// A refusal of the token is final for this socket; anything else is worth another attempt.
bool refusesTheToken(const QString& errorText)
{
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})\\b"));
    const auto match = status.match(errorText);
    if (!match.hasMatch())
        return false;
    const int code = match.captured(1).toInt();
    return code == 401 || code == 403;
}

// Closes a retired WebSocket on a later turn of the main loop. A connection may be retired inside
// one of the WebSocket's own signals (a frame that overflowed the queue), in the middle of its
// parsing and of the TLS read feeding it; the close, which flushes that TLS socket, waits until
// both have returned.
void closeLater(QWebSocket* socket)
{
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(closeGrace, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        },
        Qt::QueuedConnection);
}

} // namespace

std::shared_ptr<SocketConnection> SocketConnection::make(GatewaySocketTask task, ContinuousClock& clock, Limits limits)
{
    // Deleted on a later turn: an owner may drop it from inside one of its own signals.
    return std::shared_ptr<SocketConnection>(new SocketConnection(std::move(task), clock, std::move(limits)),
                                             [](SocketConnection* connection) {
                                                 connection->retire();
                                                 connection->deleteLater();
                                             });
}

SocketConnection::SocketConnection(GatewaySocketTask task, ContinuousClock& clock, Limits limits)
    : task_(std::move(task)), clock_(&clock), limits_(std::move(limits))
{
    QWebSocket* socket = task_.socket();
    if (!socket)
        return;
    const auto limit = static_cast<quint64>(limits_.maximumMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(limit);
    socket->setMaxAllowedIncomingMessageSize(limit);
    watchProtocolErrors(socket);
    QObject::connect(socket, &QWebSocket::connected, this, [this] {
        open_ = true;
        upgrading_.reset();
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this](const QString& message) { received(message.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& message) { received(message); });
    QObject::connect(socket, &QWebSocket::pong, this, [this](quint64, const QByteArray& payload) {
        const auto found = pings_.find(payload);
        if (found == pings_.end())
            return;
        auto answered = std::move(found->second);
        pings_.erase(found);
        answered(true);
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) {
                         if (!open_ && refusesTheToken(socket->errorString()))
                             end(upgradeRefused);
                         else
                             end(receiveFailed);
                     });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        // Qt closes with 1009 itself when a frame or message passes the limit set above.
        end(socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData ? messageTooLarge : receiveFailed);
    });
}

SocketConnection::~SocketConnection()
{
    retire();
}

// Qt 6.4 answers a protocol error in the incoming frames (a frame or message past the limits above
// among them) by closing the WebSocket from inside its own reading, and that close flushes the TLS
// socket, which decrypts what has arrived since and hands it straight back to the WebSocket before
// the close counts as sent. The rest of a refused frame is then read as frames, each one another
// error and another close one level deeper, until the stack runs out. The frame parser, a private
// child of the WebSocket, signals the error just before that close; reading stops there. It is
// connected before open() connects the WebSocket's own close to it, so it runs first.
void SocketConnection::watchProtocolErrors(QWebSocket* socket)
{
    const int slot = staticMetaObject.indexOfSlot("stopReading()");
    for (QObject* child : socket->children()) {
        const QMetaObject* meta = child->metaObject();
        if (qstrcmp(meta->className(), "QWebSocketDataProcessor") != 0)
            continue;
        const int signal = meta->indexOfSignal("errorEncountered(QWebSocketProtocol::CloseCode,QString)");
        if (signal >= 0)
            QObject::connect(child, meta->method(signal), this, staticMetaObject.method(slot), Qt::DirectConnection);
    }
}

// The WebSocket reads from the TCP (or TLS) socket it made as its direct child; without that
// connection it parses nothing more, and a close's flush cannot reach the parser.
void SocketConnection::stopReading()
{
    QWebSocket* socket = task_.socket();
    if (!socket)
        return;
    for (QAbstractSocket* transport : socket->findChildren<QAbstractSocket*>(Qt::FindDirectChildrenOnly))
        QObject::disconnect(transport, QMetaMethod::fromSignal(&QIODevice::readyRead), socket, QMetaMethod());
}

void SocketConnection::activate()
{
    if (retired_ || hasEnded() || !task_.socket())
        return;
    upgrading_.emplace();
    task_.resume();
}

SocketConnection::NextFrame SocketConnection::nextFrame(CancellationToken token)
{
    receiveToken_ = std::move(token);
    return NextFrame(this);
}

void SocketConnection::dropFront()
{
    if (frames_.empty())
        return;
    waitingBytes_ -= frames_.front().bytes.size();
    frames_.pop_front();
}

void SocketConnection::sendPing(std::function<void(bool)> answered)
{
    QWebSocket* socket = task_.socket();
    if (!open_ || hasEnded() || !socket) {
        answered(false);
        return;
    }
    const QByteArray payload = QByteArray::number(++nextPing_);
    pings_.emplace(payload, std::move(answered));
    socket->ping(payload);
}

void SocketConnection::cancel()
{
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
    if (waitingBytes_ + ahead + size > limits_.byteLimit) {
        overflowed_ = true;
        frames_.clear();
        waitingBytes_ = 0;
        emit overflowed();
        return;
    }
    frames_.push_back(Frame{std::move(bytes), clock_->now()});
    waitingBytes_ += size;
    wakeReceiver();
}

void SocketConnection::end(const QString& reason)
{
    if (hasEnded())
        return;
    endReason_ = reason;
    open_ = false;
    upgrading_.reset();
    answerPings(false);
    wakeReceiver();
}

void SocketConnection::wakeReceiver()
{
    if (receiver_)
        resumeOnMainLoop(std::exchange(receiver_, {}));
}

void SocketConnection::answerPings(bool answered)
{
    for (auto& [payload, callback] : std::exchange(pings_, {}))
        callback(answered);
}

void SocketConnection::retire()
{
    if (retired_)
        return;
    retired_ = true;
    upgrading_.reset();
    answerPings(false);
    // Nothing received from here on is wanted, and the close below must not parse any of it.
    stopReading();
    std::unique_ptr<QWebSocket> owned = task_.release();
    if (!owned)
        return;
    QWebSocket* socket = owned.release();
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
    connection_->receiver_ = waiting;
    SocketConnection* connection = connection_;
    connection_->onReceiveCancel_ = connection_->receiveToken_.onCancel([connection] { connection->wakeReceiver(); });
}

Expected<SocketConnection::Frame, QString> SocketConnection::NextFrame::await_resume() const
{
    connection_->onReceiveCancel_ = {};
    if (!connection_->frames_.empty())
        return connection_->frames_.front();
    if (connection_->endReason_)
        return Unexpected{*connection_->endReason_};
    return Unexpected{receiveFailed};
}

} // namespace pelorin
