#pragma once

#include "client/networking/WebSocketFrames.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <functional>
#include <optional>

class QSslSocket;
class QTimer;

namespace pelorin {

// The client side of one WebSocket over a TLS connection of its own, made with a transport's TLS
// configuration and no proxy. Qt's own WebSocket checks UTF-8 frame by frame and refuses a valid
// text whose character spans two fragments; here a message is checked as a whole.
//
// The upgrade request leaves only once the TLS handshake is done and `checkPeer` has accepted
// the peer's leaf. Pings from the peer are answered, its close is echoed; a frame that breaks the
// protocol (1002), text that is not UTF-8 (1007) or a message over the limit (1009) ends the
// connection with that close code, and nothing after it is read as frames.
//
// Main thread only. It may be deleted on a later turn of the main loop, never inside its signals.
class GatewayWebSocket : public QObject {
    Q_OBJECT

public:
    enum class State { unopened, connecting, open, closing, closed };

    struct Ending {
        enum class Kind {
            // The answer to the upgrade had another status than 101 (`status`).
            refused,
            // A 101 without the upgrade's headers or with the wrong accept.
            badUpgrade,
            // The peer's close frame (`closeCode`).
            closedByPeer,
            // The client closed with `closeCode`: the peer broke the protocol, sent a message too
            // large or text that is not UTF-8, or the client's owner closed it.
            closed,
            // The connection failed or ended without a close frame.
            lost,
        };
        Kind kind;
        int status = 0;
        quint16 closeCode = 0;
    };

    static constexpr qint64 defaultMaximumMessageBytes = 16 * 1024 * 1024;

    explicit GatewayWebSocket(QSslConfiguration tls, QObject* parent = nullptr);
    ~GatewayWebSocket() override;

    // Inclusive; set before open().
    void setMaximumMessageBytes(qint64 bytes) { maximumMessageBytes_ = bytes; }

    // Connects to the host and port of the request's "wss" URL and sends the upgrade with the
    // request's headers. A second call does nothing.
    void open(const QNetworkRequest& request, std::function<bool(const QByteArray&)> checkPeer);

    State state() const { return state_; }
    const std::optional<Ending>& ending() const { return ending_; }

    // False unless open.
    bool ping(const QByteArray& payload);

    // While paused nothing more is read: what the peer sends waits in the connection, which holds
    // it back in turn. Closing reads again.
    void setReadingPaused(bool paused);
    bool isReadingPaused() const { return paused_; }

    // An open socket sends a close frame with `code` and waits for the peer's close, at most a few
    // seconds; one not open yet is aborted. A socket already closing goes on as it was.
    void close(quint16 code);
    void abort();

signals:
    // The upgrade was accepted.
    void connected();
    void messageReceived(const QByteArray& message);
    void pong(const QByteArray& payload);
    // Once: no message comes any more.
    void ended(const GatewayWebSocket::Ending& ending);
    // Once, last: the connection is gone.
    void disconnected();

private:
    void encrypted();
    void readAvailable();
    void readUpgradeAnswer(const QByteArray& bytes);
    void readFrames(const QByteArray& bytes);
    void handOn();
    void sendFrame(WebSocketFrames::Opcode opcode, QByteArrayView payload);
    void sendClose(quint16 code);
    void finish(Ending ending);
    void failUpgrade(Ending ending);
    void transportGone();
    void startGrace();

    QSslConfiguration tls_;
    qint64 maximumMessageBytes_ = defaultMaximumMessageBytes;
    QNetworkRequest request_;
    std::function<bool(const QByteArray&)> checkPeer_;
    QSslSocket* socket_ = nullptr;
    QTimer* grace_ = nullptr;
    State state_ = State::unopened;
    std::optional<Ending> ending_;
    QByteArray key_;
    QByteArray answer_;
    std::optional<WebSocketFrames> frames_;
    // Once the client has failed the connection, what still comes is read and dropped, so that
    // the peer sees the close frame before the connection ends.
    bool discarding_ = false;
    bool paused_ = false;
    bool disconnectedSent_ = false;
};

} // namespace pelorin
