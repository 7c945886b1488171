/*
 * Runs the client side of a WebSocket over a TLS socket: it connects, checks the peer's
 * certificate, sends the HTTP upgrade, reads the answer and then exchanges frames. The state moves
 * from unopened through connecting and open to closing and closed, and may skip steps on failure.
 * Arriving bytes go to the upgrade answer while connecting and to the frame reader afterwards. Two
 * signals mark the end: ended() tells why, and disconnected() follows once the connection is gone.
 * Slots may delete this object, hence the QPointer checks around signals.
 */
#include "client/networking/GatewayWebSocket.h"

#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

namespace pelorin {

namespace {

// How long a closing socket waits for the peer before it is aborted.
constexpr std::chrono::seconds closeGrace(5);

// What Qt may decrypt ahead of the reader, and what one read takes.
constexpr qint64 readBufferBytes = 1024 * 1024;
constexpr qint64 readChunkBytes = 256 * 1024;

// An answer to the upgrade whose head is longer is not one.
constexpr qsizetype maximumAnswerHeadBytes = 16 * 1024;

// A line break inside a name or value would end the header line early and turn the remainder into
// further headers.
bool isUnsafeInHeader(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// RFC 6455 wants an unpredictable mask for every client frame, so the bits come from the system
// generator. 0x12345678 gives the bytes 12, 34, 56, 78.
std::array<quint8, 4> freshMask()
{
    const quint32 bits = QRandomGenerator::system()->generate();
    return {static_cast<quint8>(bits >> 24), static_cast<quint8>(bits >> 16), static_cast<quint8>(bits >> 8),
            static_cast<quint8>(bits)};
}

// Four 32-bit draws fill the 16-byte nonce that the handshake requires; in Base64 it has 24
// characters.
QByteArray freshKey()
{
    QByteArray nonce(16, Qt::Uninitialized);
    for (qsizetype i = 0; i < nonce.size(); i += 4) {
        const quint32 bits = QRandomGenerator::system()->generate();
        for (int j = 0; j < 4; ++j)
            nonce[i + j] = static_cast<char>(bits >> (8 * j));
    }
    return nonce.toBase64();
}

std::optional<QByteArray> upgradeRequest(const QNetworkRequest& request, const QByteArray& key)
{
    const QUrl url = request.url();
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                     "\r\nSec-WebSocket-Version: 13\r\n";
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        if (name.isEmpty() || name.contains(':') || isUnsafeInHeader(name) || isUnsafeInHeader(value))
            return std::nullopt;
        out += name + ": " + value + "\r\n";
    }
    out += "\r\n";
    return out;
}

// Whether a 101 answer's head completes the upgrade this client asked for: no extension and no
// subprotocol was offered, so none may be chosen.
bool acceptsTheUpgrade(const QList<QByteArray>& headerLines, const QByteArray& key)
{
    // Names are lower-cased and repeated headers are joined with commas, so two Connection lines
    // read as one list.
    std::map<QByteArray, QByteArray> headers;
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        QByteArray& value = headers[line.left(colon).trimmed().toLower()];
        if (!value.isEmpty())
            value += ',';
        value += line.mid(colon + 1).trimmed();
    }
    const auto header = [&](const char* name) {
        const auto found = headers.find(name);
        return found == headers.end() ? std::optional<QByteArray>() : found->second;
    };
    // Connection is a list: "keep-alive, Upgrade" is accepted, since one matching token is enough.
    bool connectionUpgrade = false;
    for (const QByteArray& token : header("connection").value_or(QByteArray()).split(','))
        connectionUpgrade = connectionUpgrade || token.trimmed().toLower() == "upgrade";
    return header("upgrade").value_or(QByteArray()).toLower() == "websocket" && connectionUpgrade &&
           header("sec-websocket-accept") == WebSocketFrames::acceptFor(key) &&
           !header("sec-websocket-extensions") && !header("sec-websocket-protocol");
}

} // namespace

GatewayWebSocket::GatewayWebSocket(QSslConfiguration tls, QObject* parent) : QObject(parent), tls_(std::move(tls)) {}

GatewayWebSocket::~GatewayWebSocket()
{
    // The TLS socket goes with this object's children, after this object has stopped being one.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

// Works once per object; later calls return at the state test. Signals are connected and the TLS
// settings applied before connecting, so no event is missed.
void GatewayWebSocket::open(const QNetworkRequest& request, std::function<bool(const QByteArray&)> checkPeer)
{
    if (state_ != State::unopened)
        return;
    state_ = State::connecting;
    request_ = request;
    checkPeer_ = std::move(checkPeer);
    const QUrl url = request_.url();

    socket_ = new QSslSocket(this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->setSslConfiguration(tls_);
    socket_->setReadBufferSize(readBufferBytes);
    QObject::connect(socket_, &QSslSocket::encrypted, this, &GatewayWebSocket::encrypted);
    QObject::connect(socket_, &QIODevice::readyRead, this, &GatewayWebSocket::readAvailable);
    QObject::connect(socket_, &QAbstractSocket::disconnected, this, &GatewayWebSocket::transportGone);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            transportGone();
            return;
        }
        // A peer that ends the connection is followed by disconnected(); anything else ends it here.
        if (error != QAbstractSocket::RemoteHostClosedError) {
            finish(Ending{Ending::Kind::lost});
            socket_->abort();
            transportGone();
        }
    });
    socket_->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
}

void GatewayWebSocket::encrypted()
{
    // The upgrade carries the bearer token: a refused leaf never sees it.
    if (checkPeer_ && !checkPeer_(socket_->peerCertificate().toDer())) {
        finish(Ending{Ending::Kind::lost});
        abort();
        return;
    }
    // The key is kept because the server's answer has to be derived from this very value.
    key_ = freshKey();
    const auto request = upgradeRequest(request_, key_);
    if (!request) {
        finish(Ending{Ending::Kind::lost});
        abort();
        return;
    }
    socket_->write(*request);
}

// Pausing stops frames from being handed on, even ones already read. Resuming goes through the
// event loop, so the caller isn't re-entered by a message signal from inside this call.
void GatewayWebSocket::setReadingPaused(bool paused)
{
    if (paused_ == paused)
        return;
    paused_ = paused;
    // What arrived meanwhile raised no signal that is still due.
    if (!paused_)
        QMetaObject::invokeMethod(this, &GatewayWebSocket::readAvailable, Qt::QueuedConnection);
}

void GatewayWebSocket::readAvailable()
{
    const QPointer self(this);
    // Frames already read and not yet handed on come first.
    if (frames_ && !discarding_ && (state_ == State::open || state_ == State::closing)) {
        handOn();
        if (!self)
            return;
    }
    // Discarding goes on even while paused: bytes left unread would fill the buffer and could hide
    // the peer's end of the connection.
    while (socket_ && state_ != State::closed && (!paused_ || discarding_) && socket_->bytesAvailable() > 0) {
        // Asking for more than is there would allocate the whole chunk each time.
        const QByteArray bytes = socket_->read(std::min(socket_->bytesAvailable(), readChunkBytes));
        if (bytes.isEmpty())
            break;
        if (discarding_)
            continue;
        if (state_ == State::connecting)
            readUpgradeAnswer(bytes);
        else
            readFrames(bytes);
        if (!self)
            return;
    }
}

// Collects bytes until the blank line that ends the head, since an answer may arrive in several
// reads. The size limit is tested both before the end is found and after, because one large read
// can bring an oversized head complete.
void GatewayWebSocket::readUpgradeAnswer(const QByteArray& bytes)
{
    answer_ += bytes;
    const qsizetype headEnd = answer_.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (answer_.size() > maximumAnswerHeadBytes)
            failUpgrade(Ending{Ending::Kind::badUpgrade});
        return;
    }
    if (headEnd > maximumAnswerHeadBytes) {
        failUpgrade(Ending{Ending::Kind::badUpgrade});
        return;
    }
    QList<QByteArray> lines = answer_.left(headEnd).split('\n');
    // The server may send frames right behind its answer; they are kept and read as frames once
    // the upgrade is accepted.
    const QByteArray rest = answer_.mid(headEnd + 4);
    answer_.clear();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> statusLine = lines.takeFirst().split(' ');
    bool numeric = false;
    // Only a three-character code is converted, so a malformed status line leaves numeric false
    // and counts as a bad upgrade.
    const int status = statusLine.size() >= 2 && statusLine[1].size() == 3 ? statusLine[1].toInt(&numeric) : 0;
    if (!statusLine[0].startsWith("HTTP/1.") || !numeric) {
        failUpgrade(Ending{Ending::Kind::badUpgrade});
        return;
    }
    if (status != 101) {
        failUpgrade(Ending{Ending::Kind::refused, status});
        return;
    }
    if (!acceptsTheUpgrade(lines, key_)) {
        failUpgrade(Ending{Ending::Kind::badUpgrade});
        return;
    }
    // State and frame reader are set before connected() is emitted, so a slot can already ping or
    // close.
    state_ = State::open;
    frames_.emplace(maximumMessageBytes_);
    const QPointer self(this);
    emit connected();
    if (self && state_ != State::closed && !rest.isEmpty())
        readFrames(rest);
}

void GatewayWebSocket::readFrames(const QByteArray& bytes)
{
    frames_->feed(bytes);
    handOn();
}

// Hands on complete frames until none is left, reading is paused or the connection ends. While
// closing, messages, pings and pongs are dropped, but the peer's close is still acted on.
void GatewayWebSocket::handOn()
{
    const QPointer self(this);
    while (!paused_) {
        auto received = frames_->next();
        if (!received)
            return;
        using Kind = WebSocketFrames::Received::Kind;
        switch (received->kind) {
        case Kind::message:
            if (state_ == State::open)
                emit messageReceived(received->payload);
            break;
        case Kind::ping:
            if (state_ == State::open)
                sendFrame(WebSocketFrames::Opcode::pong, received->payload);
            break;
        case Kind::pong:
            if (state_ == State::open)
                emit pong(received->payload);
            break;
        case Kind::close:
            if (state_ == State::open) {
                // The close is answered and the state changed before ended() is emitted, so a slot
                // that calls close() in response does nothing more.
                sendClose(received->code);
                state_ = State::closing;
                finish(Ending{Ending::Kind::closedByPeer, 0, received->code});
            }
            // Both closes have been sent: nothing more is due either way.
            if (self && socket_ && state_ == State::closing) {
                startGrace();
                socket_->disconnectFromHost();
            }
            return;
        case Kind::failure:
            if (state_ == State::open) {
                sendClose(received->code);
                state_ = State::closing;
                finish(Ending{Ending::Kind::closed, 0, received->code});
            }
            // Nothing after the fault is read as frames; the peer ends the connection on our close.
            discarding_ = true;
            if (self && state_ == State::closing)
                startGrace();
            return;
        }
        if (!self || state_ == State::closed)
            return;
    }
}

// False means nothing was sent, either because the socket isn't open or because the payload
// exceeds what a control frame may hold.
bool GatewayWebSocket::ping(const QByteArray& payload)
{
    if (state_ != State::open || payload.size() > WebSocketFrames::maximumControlPayload)
        return false;
    sendFrame(WebSocketFrames::Opcode::ping, payload);
    return true;
}

// Before the upgrade there is no frame to send, so the socket is aborted. When open, ended() comes
// at once with this code, while disconnected() waits for the peer or for the grace period.
void GatewayWebSocket::close(quint16 code)
{
    switch (state_) {
    case State::unopened:
    case State::connecting:
        abort();
        return;
    case State::open:
        sendClose(code);
        state_ = State::closing;
        startGrace();
        // The peer's close may wait behind what was held back.
        setReadingPaused(false);
        finish(Ending{Ending::Kind::closed, 0, code});
        return;
    case State::closing:
    case State::closed:
        return;
    }
}

// Records the ending as lost unless one was recorded earlier. Without a socket nothing would
// report the disconnection, so transportGone() is called directly; if the socket's abort already
// did so, the second call has no effect.
void GatewayWebSocket::abort()
{
    if (state_ == State::closed)
        return;
    finish(Ending{Ending::Kind::lost});
    state_ = State::closed;
    if (socket_)
        socket_->abort();
    transportGone();
}

void GatewayWebSocket::sendFrame(WebSocketFrames::Opcode opcode, QByteArrayView payload)
{
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->write(WebSocketFrames::encode(opcode, payload, freshMask()));
}

// The noStatus code means that a close carried no code, and RFC 6455 bars it from the wire, so an
// empty payload is sent for it.
void GatewayWebSocket::sendClose(quint16 code)
{
    sendFrame(WebSocketFrames::Opcode::close,
              code == WebSocketClose::noStatus ? QByteArray() : WebSocketFrames::closePayload(code));
}

// The first ending wins. After close(1000), a later lost from abort() changes nothing and emits
// nothing.
void GatewayWebSocket::finish(Ending ending)
{
    if (ending_)
        return;
    ending_ = ending;
    emit ended(*ending_);
}

// The specific ending has to be recorded before abort(), which would otherwise report the failure
// as lost.
void GatewayWebSocket::failUpgrade(Ending ending)
{
    finish(ending);
    abort();
}

// Reached from the socket's signals and from abort(), so the flag lets disconnected() out once. An
// ending is recorded first, which keeps ended() ahead of disconnected().
void GatewayWebSocket::transportGone()
{
    if (disconnectedSent_)
        return;
    finish(Ending{Ending::Kind::lost});
    state_ = State::closed;
    if (grace_)
        grace_->stop();
    disconnectedSent_ = true;
    emit disconnected();
}

void GatewayWebSocket::startGrace()
{
    if (!grace_) {
        grace_ = new QTimer(this);
        grace_->setSingleShot(true);
        QObject::connect(grace_, &QTimer::timeout, this, &GatewayWebSocket::abort);
    }
    // A running timer isn't restarted: if the peer's close arrives 3 seconds after ours, 2 seconds
    // remain before the abort.
    if (!grace_->isActive())
        grace_->start(closeGrace);
}

} // namespace pelorin
