/*
 * Passes links from one launch to another over a local socket. handOver() blocks while it
 * connects, writes one message and waits for the answer. On the other side accept() checks the
 * peer, and readFrom() may run several times for one socket until the message is whole, then
 * answers, hangs up and emits linksReceived(). Both sides use the same socket name and limits, so
 * a message built by handOver() fits what readFrom() accepts.
 */
#include "desktop/lifecycle/RunningCopyHandover.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace pelorin {

namespace {

// 16 links of 4096 bytes with a newline each, plus the closing newline: 16 * 4097 + 1 = 65553
// bytes.
constexpr qsizetype maxMessage = RunningCopyHandover::maxLinks * (RunningCopyHandover::maxLinkSize + 1) + 1;

bool peerIsThisUser(const QLocalSocket* socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// The size is counted in UTF-8 bytes, as sent, not in QChars. A control character is refused
// because a newline inside a link would split it in two.
bool travels(const QString& link)
{
    if (link.isEmpty() || link.toUtf8().size() > RunningCopyHandover::maxLinkSize)
        return false;
    return std::none_of(link.begin(), link.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

RunningCopyHandover::RunningCopyHandover(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder))
{
}

RunningCopyHandover::~RunningCopyHandover() = default;

bool RunningCopyHandover::listen()
{
    const QString path = folder_ + QLatin1Char('/') + QLatin1StringView(socketName);
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &RunningCopyHandover::accept);
    return server_->listen(path);
}

void RunningCopyHandover::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before readyRead was connected may raise no further signal, so they
        // are looked at here.
        readFrom(socket);
    }
}

void RunningCopyHandover::readFrom(QLocalSocket* socket)
{
    // The message stays in the socket's buffer until it is whole.
    const QByteArray pending = socket->peek(maxMessage + 1);
    const qsizetype end = pending.indexOf("\n\n");
    // Without links the message is a lone newline, in which the search for a double newline finds
    // nothing.
    const bool empty = pending.startsWith('\n');
    if (!empty && end < 0) {
        // The peek asks for one byte beyond the limit, so 65554 pending bytes without an end mean
        // the message is too long.
        if (pending.size() > maxMessage)
            socket->abort();
        return;
    }
    const QByteArray message = socket->read(empty ? 1 : end + 2);
    QStringList links;
    for (const QByteArray& line : message.split('\n')) {
        if (!line.isEmpty())
            links.append(QString::fromUtf8(line));
    }
    if (links.size() > maxLinks) {
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit linksReceived(links);
}

bool RunningCopyHandover::handOver(const QString& folder, const QStringList& links, std::chrono::milliseconds timeout)
{
    QByteArray message;
    int count = 0;
    for (const QString& link : links) {
        if (!travels(link) || count == maxLinks)
            continue;
        message += link.toUtf8() + '\n';
        ++count;
    }
    message += '\n';
    const QString path = folder + QLatin1Char('/') + QLatin1StringView(socketName);
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // Only a failed connect is tried again. After that a failure returns false, so the links
        // are not sent a second time.
        if (!socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(message);
        if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
            return false;
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            answer += socket.readAll();
        // The peer hangs up right after answering, so the wait can end with bytes still buffered;
        // this last read collects them.
        answer += socket.readAll();
        return answer.startsWith("ok\n");
    }
    return false;
}

} // namespace pelorin
