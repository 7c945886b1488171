// The floor the desk's requests are held to: a plain Qt Network client that makes the requests a
// plan file names and nothing else, over TLS to each computer with its certificate pinned and the
// authorization the desk sent, reading each whole body and parsing it with the desk's JSON reader.
// Its TLS is set as the desk's is (the pin as the only anchor, X25519 first, sessions resumed) and
// its reads share one network access manager, as the desk's reads of every computer do: what the
// desk chose there is not waste. Where the plan gives a computer's live socket, the floor opens it
// with the upgrade the desk sent and, as the desk does, reads each message whole and parses it, and
// pings every 25 s: a socket is as simple to replay as a request, and its events are work the desk
// cannot leave undone.
//
// The plan (JSON): {"mode": "moments" | "chains", "lengthMs", "computers": [{"origin",
// "certificate" (DER, base64), "requests": [{"atMs", "method", "url", "authorization", "body"}],
// "socket": {"url", "headers": [name, value, ...]}}]}. With "moments" each request leaves at its
// moment from the start and the run lasts lengthMs at least; with "chains" each computer's
// requests go one after another, on the reply to the one before, every computer at once, and the
// run ends with the slowest chain. The program prints "ready" once set up (its sockets open) and
// starts on a "go" line on its standard input, so that its own start stays out of what is
// measured; then "done <ms from the start to the end> <requests or sockets that failed> <socket
// messages read>", and it ends when its standard input closes, so that its CPU time can be read
// before.

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Request {
    qint64 atMs = 0;
    QByteArray method;
    QUrl url;
    QByteArray authorization;
    QByteArray body;
    std::size_t computer = 0;
};

struct Computer {
    QSslConfiguration tls;
    std::vector<Request> requests;
    QUrl socketUrl;  // empty where the plan gives no socket
    QByteArray upgrade;  // the desk's upgrade request, as it sent it
};

// One computer's live socket, open from the upgrade on: every message is read whole and parsed, a
// ping from the computer is answered; a close, a refused upgrade or a message that is not JSON
// counts as a failure. A client's frames are masked: with a zero key, which leaves them as they are.
class LiveSocket {
public:
    LiveSocket(const Computer& computer, std::function<void()> opened)
        : upgrade_(computer.upgrade), opened_(std::move(opened))
    {
        socket_.setSslConfiguration(computer.tls);
        QObject::connect(&socket_, &QSslSocket::encrypted, [this] { socket_.write(upgrade_); });
        QObject::connect(&socket_, &QIODevice::readyRead, [this] { read(); });
        QObject::connect(&socket_, &QAbstractSocket::disconnected, [this] { ++failed_; });
        socket_.connectToHostEncrypted(computer.socketUrl.host(), quint16(computer.socketUrl.port()));
    }

    int failed() const { return failed_; }
    int messages() const { return messages_; }
    void ping() { send(0x9, {}); }

private:
    void send(int opcode, const QByteArray& payload)
    {
        QByteArray frame;
        frame.append(char(0x80 | opcode)).append(char(0x80 | payload.size())).append(4, '\0').append(payload);
        socket_.write(frame);
    }

    void read()
    {
        buffer_ += socket_.readAll();
        if (!open_) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            if (!buffer_.startsWith("HTTP/1.1 101")) {
                ++failed_;
                socket_.abort();
                return;
            }
            buffer_.remove(0, end + 4);
            open_ = true;
            opened_();
        }
        qsizetype at = 0;
        while (buffer_.size() - at >= 2) {
            const auto first = uchar(buffer_[at]);
            const auto second = uchar(buffer_[at + 1]);
            qsizetype header = 2;
            quint64 length = second & 0x7f;
            if (length == 126 && buffer_.size() - at >= 4) {
                length = qFromBigEndian<quint16>(buffer_.constData() + at + 2);
                header = 4;
            } else if (length == 127 && buffer_.size() - at >= 10) {
                length = qFromBigEndian<quint64>(buffer_.constData() + at + 2);
                header = 10;
            } else if (length >= 126) {
                break;
            }
            if (quint64(buffer_.size() - at - header) < length)
                break;
            const QByteArrayView payload(buffer_.constData() + at + header, qsizetype(length));
            at += header + qsizetype(length);
            const int opcode = first & 0x0f;
            if (opcode == 0x9) {
                send(0xa, payload.toByteArray());
            } else if (opcode == 0x8) {
                ++failed_;
            } else if (opcode <= 0x2) {
                message_ += payload;
                if (first & 0x80) {
                    if (!pelorin::decodeJson<pelorin::JSONValue>(message_))
                        ++failed_;
                    ++messages_;
                    message_.clear();
                }
            }
        }
        buffer_.remove(0, at);
    }

    QSslSocket socket_;
    QByteArray upgrade_;
    std::function<void()> opened_;
    bool open_ = false;
    QByteArray buffer_;
    QByteArray message_;
    int failed_ = 0;
    int messages_ = 0;
};

class Floor {
public:
    explicit Floor(std::vector<Computer> computers) : computers_(std::move(computers))
    {
        manager_.setProxy(QNetworkProxy::NoProxy);
        manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager_.setAutoDeleteReplies(false);
    }

    // Opens the plan's sockets; `ready` runs once all of them are open.
    void openSockets(std::function<void()> ready)
    {
        ready_ = std::move(ready);
        for (const Computer& computer : computers_) {
            if (!computer.socketUrl.isEmpty())
                sockets_.push_back(std::make_unique<LiveSocket>(computer, [this] { socketOpened(); }));
        }
        if (sockets_.empty())
            QTimer::singleShot(0, [this] { ready_(); });
    }

    void moments(qint64 lengthMs, std::function<void(qint64, int, int)> done)
    {
        done_ = std::move(done);
        lengthMs_ = lengthMs;
        for (const Computer& computer : computers_)
            timeline_.insert(timeline_.end(), computer.requests.begin(), computer.requests.end());
        std::ranges::stable_sort(timeline_, {}, &Request::atMs);
        clock_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sendDue(); });
        QTimer::singleShot(std::chrono::milliseconds(lengthMs), Qt::PreciseTimer, [this] { endIfAllIn(); });
        // The desk pings each socket 25 s after its last pong.
        pings_.setInterval(std::chrono::seconds(25));
        QObject::connect(&pings_, &QTimer::timeout, [this] {
            for (const auto& socket : sockets_)
                socket->ping();
        });
        pings_.start();
        sendDue();
    }

    void chains(std::function<void(qint64, int, int)> done)
    {
        done_ = std::move(done);
        clock_.start();
        for (std::size_t i = 0; i < computers_.size(); ++i)
            chainFrom(i, 0);
        // A plan of no requests ends once the loop runs.
        QTimer::singleShot(0, [this] { endIfAllIn(); });
    }

private:
    void socketOpened()
    {
        if (++opened_ == sockets_.size())
            ready_();
    }

    void sendDue()
    {
        while (next_ < timeline_.size() && timeline_[next_].atMs <= clock_.elapsed())
            send(timeline_[next_++], [this] { endIfAllIn(); });
        if (next_ < timeline_.size())
            timer_.start(std::chrono::milliseconds(timeline_[next_].atMs - clock_.elapsed()));
    }

    void chainFrom(std::size_t computer, std::size_t at)
    {
        const std::vector<Request>& requests = computers_[computer].requests;
        if (at >= requests.size())
            return;
        send(requests[at], [this, computer, at] {
            chainFrom(computer, at + 1);
            endIfAllIn();
        });
    }

    void send(const Request& request, std::function<void()> then)
    {
        QNetworkRequest out(request.url);
        out.setSslConfiguration(computers_[request.computer].tls);
        out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        out.setRawHeader("Authorization", request.authorization);
        const bool read = (request.method == "GET" || request.method == "HEAD") && request.body.isEmpty();
        QNetworkReply* reply = read ? manager_.sendCustomRequest(out, request.method)
                                    : manager_.sendCustomRequest(out, request.method, request.body);
        ++outstanding_;
        const std::size_t computer = request.computer;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, computer, then = std::move(then)] {
            const QByteArray body = reply->readAll();
            // Any status is an answer; a transfer that never got one, or a body that is not JSON,
            // is not the request the desk made.
            const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 0;
            if (!answered || (!body.isEmpty() && !pelorin::decodeJson<pelorin::JSONValue>(body)))
                ++failed_;
            // The computer closes an idle connection within seconds, so most polls connect again:
            // as the desk does, the next connection resumes this one's session.
            QSslConfiguration& tls = computers_[computer].tls;
            const QByteArray ticket = reply->sslConfiguration().sessionTicket();
            if (answered && !ticket.isEmpty() && ticket != tls.sessionTicket())
                tls.setSessionTicket(ticket);
            reply->deleteLater();
            --outstanding_;
            then();
        });
    }

    // A chain sends its next request before this looks, so none is left once nothing is outstanding.
    void endIfAllIn()
    {
        if (ended_ || outstanding_ > 0 || next_ < timeline_.size() || clock_.elapsed() < lengthMs_)
            return;
        ended_ = true;
        pings_.stop();
        int failed = failed_;
        int messages = 0;
        for (const auto& socket : sockets_) {
            failed += socket->failed();
            messages += socket->messages();
        }
        done_(clock_.elapsed(), failed, messages);
    }

    std::vector<Computer> computers_;
    QNetworkAccessManager manager_;
    std::vector<Request> timeline_;
    std::size_t next_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lengthMs_ = 0;
    int outstanding_ = 0;
    int failed_ = 0;
    bool ended_ = false;
    std::function<void(qint64, int, int)> done_;
    std::vector<std::unique_ptr<LiveSocket>> sockets_;
    std::size_t opened_ = 0;
    QTimer pings_;
    std::function<void()> ready_;
};

QSslConfiguration pinnedTo(const QByteArray& der)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setBackendConfigurationOption(
        QByteArrayLiteral("Groups"),
        QStringLiteral("X25519:P-256:X448:P-521:P-384:ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192"));
    tls.setCaCertificates({QSslCertificate(der, QSsl::Der)});
    tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return tls;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "desk_requests_floor: no plan to read\n");
        return 2;
    }
    const QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
    std::vector<Computer> computers;
    for (const QJsonValue& entry : plan.value(QLatin1StringView("computers")).toArray()) {
        const QJsonObject computer = entry.toObject();
        computers.emplace_back().tls =
            pinnedTo(QByteArray::fromBase64(computer.value(QLatin1StringView("certificate")).toString().toLatin1()));
        for (const QJsonValue& item : computer.value(QLatin1StringView("requests")).toArray()) {
            const QJsonObject request = item.toObject();
            computers.back().requests.push_back(
                {qint64(request.value(QLatin1StringView("atMs")).toDouble()),
                 request.value(QLatin1StringView("method")).toString().toLatin1(),
                 QUrl(request.value(QLatin1StringView("url")).toString()),
                 request.value(QLatin1StringView("authorization")).toString().toUtf8(),
                 request.value(QLatin1StringView("body")).toString().toUtf8(), computers.size() - 1});
        }
        const QJsonObject socket = computer.value(QLatin1StringView("socket")).toObject();
        if (!socket.isEmpty()) {
            const QString url = socket.value(QLatin1StringView("url")).toString();
            computers.back().socketUrl = QUrl(computer.value(QLatin1StringView("origin")).toString() + url);
            QByteArray& upgrade = computers.back().upgrade;
            upgrade = "GET " + url.toUtf8() + " HTTP/1.1\r\n";
            const QJsonArray headers = socket.value(QLatin1StringView("headers")).toArray();
            for (qsizetype i = 0; i + 1 < headers.size(); i += 2)
                upgrade += headers[i].toString().toUtf8() + ": " + headers[i + 1].toString().toUtf8() + "\r\n";
            upgrade += "\r\n";
        }
    }
    // TLS is loaded now, as it is in a desk that has run a while.
    if (!QSslSocket::supportsSsl()) {
        std::fprintf(stderr, "desk_requests_floor: no TLS\n");
        return 2;
    }
    Floor floor(std::move(computers));
    const auto done = [](qint64 ms, int failed, int messages) {
        std::printf("done %lld %d %d\n", static_cast<long long>(ms), failed, messages);
        std::fflush(stdout);
        std::string rest;
        while (std::getline(std::cin, rest)) {
        }
        QCoreApplication::exit(failed == 0 ? 0 : 1);
    };
    floor.openSockets([&] {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line) || line != "go") {
            QCoreApplication::exit(2);
            return;
        }
        if (plan.value(QLatin1StringView("mode")).toString() == QLatin1StringView("chains"))
            floor.chains(done);
        else
            floor.moments(qint64(plan.value(QLatin1StringView("lengthMs")).toDouble()), done);
    });
    return QCoreApplication::exec();
}
