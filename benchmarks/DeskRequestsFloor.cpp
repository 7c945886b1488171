// The floor the desk's requests are held to: a plain Qt Network client that makes the requests a
// plan file names and nothing else, over TLS to each computer with its certificate pinned and the
// authorization the desk sent, reading each whole body and parsing it with the desk's JSON reader.
// Its TLS is set as the desk's is (the pin as the only anchor, X25519 first, sessions resumed) and
// its reads share one network access manager, as the desk's reads of every computer do: what the
// desk chose there is not waste. The desk's live sockets are not replayed: the floor opens none,
// so what the desk spends on their events counts against it.
//
// The plan (JSON): {"mode": "moments" | "chains", "lengthMs", "computers": [{"certificate" (DER,
// base64), "requests": [{"atMs", "method", "url", "authorization", "body"}]}]}. With "moments" each
// request leaves at its moment from the start and the run lasts lengthMs at least; with "chains"
// each computer's requests go one after another, on the reply to the one before, every computer at
// once, and the run ends with the slowest chain. The program prints "ready" once set up and starts
// on a "go" line on its standard input, so that its own start stays out of what is measured; then
// "done <ms from the start to the end> <requests that failed>", and it ends when its standard input
// closes, so that its CPU time can be read before.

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
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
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
};

class Floor {
public:
    explicit Floor(std::vector<Computer> computers) : computers_(std::move(computers))
    {
        manager_.setProxy(QNetworkProxy::NoProxy);
        manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager_.setAutoDeleteReplies(false);
    }

    void moments(qint64 lengthMs, std::function<void(qint64, int)> done)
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
        sendDue();
    }

    void chains(std::function<void(qint64, int)> done)
    {
        done_ = std::move(done);
        clock_.start();
        for (std::size_t i = 0; i < computers_.size(); ++i)
            chainFrom(i, 0);
        // A plan of no requests ends once the loop runs.
        QTimer::singleShot(0, [this] { endIfAllIn(); });
    }

private:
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
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, then = std::move(then)] {
            const QByteArray body = reply->readAll();
            // Any status is an answer; a transfer that never got one, or a body that is not JSON,
            // is not the request the desk made.
            const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 0;
            if (!answered || (!body.isEmpty() && !pelorin::decodeJson<pelorin::JSONValue>(body)))
                ++failed_;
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
        done_(clock_.elapsed(), failed_);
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
    std::function<void(qint64, int)> done_;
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
        computers.push_back(
            {pinnedTo(QByteArray::fromBase64(computer.value(QLatin1StringView("certificate")).toString().toLatin1())),
             {}});
        for (const QJsonValue& item : computer.value(QLatin1StringView("requests")).toArray()) {
            const QJsonObject request = item.toObject();
            computers.back().requests.push_back(
                {qint64(request.value(QLatin1StringView("atMs")).toDouble()),
                 request.value(QLatin1StringView("method")).toString().toLatin1(),
                 QUrl(request.value(QLatin1StringView("url")).toString()),
                 request.value(QLatin1StringView("authorization")).toString().toUtf8(),
                 request.value(QLatin1StringView("body")).toString().toUtf8(), computers.size() - 1});
        }
    }
    // TLS is loaded now, as it is in a desk that has run a while.
    if (!QSslSocket::supportsSsl()) {
        std::fprintf(stderr, "desk_requests_floor: no TLS\n");
        return 2;
    }
    Floor floor(std::move(computers));
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 2;
    const auto done = [](qint64 ms, int failed) {
        std::printf("done %lld %d\n", static_cast<long long>(ms), failed);
        std::fflush(stdout);
        std::string rest;
        while (std::getline(std::cin, rest)) {
        }
        QCoreApplication::exit(failed == 0 ? 0 : 1);
    };
    if (plan.value(QLatin1StringView("mode")).toString() == QLatin1StringView("chains"))
        floor.chains(done);
    else
        floor.moments(qint64(plan.value(QLatin1StringView("lengthMs")).toDouble()), done);
    return QCoreApplication::exec();
}
