/*
 * Checks how a coroutine awaiting a network reply ends: by an answer, by cancellation, by the
 * reply's deletion, or by a deadline on a virtual clock. Requests go over real loopback sockets to
 * a small server run by the same event loop, so neither side moves unless that loop turns. The
 * tests read the error the await yields and the shared in-flight count, which must be back at zero
 * once a wait is over. Virtual time is driven together with this real traffic, so an answer and a
 * timer can be put in order.
 */
#include "client/core/async/ReplyFinished.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"

#include "AsyncTestSupport.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;
using ::testing::ElementsAre;

// A peer on 127.0.0.1 that takes connections and either never answers or answers each request
// with a short reply as soon as it has read it.
class LocalPeer {
public:
    explicit LocalPeer(bool answers) : answers_(answers)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { take(); });
        // No port is given, so the system picks a free one; url() is therefore only meaningful
        // after this call.
        if (!server_.listen(QHostAddress::LocalHost))
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1/healthz").arg(server_.serverPort())); }

private:
    void take()
    {
        // One signal may stand for several pending connections, so the queue is drained until it
        // gives null.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            if (!answers_)
                continue;  // kept open and unread, owned by the server
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // Peeking leaves the bytes in the buffer: a request that arrives in pieces is
                // looked at again from its start until the blank line ending its headers is there.
                if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
                    return;
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                              "Connection: close\r\n\r\nok");
                // Closes only after the bytes just written have gone out, so the answer is not cut
                // short.
                socket->disconnectFromHost();
            });
        }
    }

    bool answers_;
    QTcpServer server_;
};

class ReplyFinishedTest : public ::testing::Test {
protected:
    // A proxy configured on the machine would otherwise be able to take the loopback requests.
    ReplyFinishedTest() { network.setProxy(QNetworkProxy::NoProxy); }

    QNetworkReply* get(const LocalPeer& peer) { return network.get(QNetworkRequest(peer.url())); }

    QNetworkAccessManager network;
};

QCoro::Task<QNetworkReply::NetworkError> finish(QPointer<QNetworkReply> reply, CancellationToken cancel)
{
    co_return co_await ReplyFinished(reply, std::move(cancel));
}

TEST_F(ReplyFinishedTest, CancellingAbortsAReplyThePeerNeverAnswers)
{
    LocalPeer silent(false);
    QNetworkReply* reply = get(silent);
    CancellationSource source;
    const auto outcome = started(finish(reply, source.token()));
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(InFlight::count(), 1);

    source.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(InFlight::count(), 0);
    delete reply;
}

TEST_F(ReplyFinishedTest, ATokenCancelledBeforehandAbortsOnTheNextLoopTurn)
{
    LocalPeer silent(false);
    QNetworkReply* reply = get(silent);
    CancellationSource source;
    source.cancel();
    const auto outcome = started(finish(reply, source.token()));
    // Even with the token already cancelled, the await must not end inside the call that starts
    // it.
    EXPECT_FALSE(outcome->done);
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->value, QNetworkReply::OperationCanceledError);
    delete reply;
}

TEST_F(ReplyFinishedTest, AReplyDeletedWhileAwaitedEndsAsCancelled)
{
    LocalPeer silent(false);
    QNetworkReply* reply = get(silent);
    const auto outcome = started(finish(reply, {}));
    delete reply;
    // No loop turn comes between the delete and this check: the waiter is resumed by the deletion
    // itself.
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(InFlight::count(), 0);
}

QCoro::Task<> fetchAndNote(QPointer<QNetworkReply> reply, std::shared_ptr<std::vector<std::string>> notes)
{
    const CancellationToken never;
    const auto error = co_await ReplyFinished(reply, never);
    // Reads from the reply after the await, so the test deletes it only at its end.
    notes->push_back(error == QNetworkReply::NoError ? "answer " + reply->readAll().toStdString() : "failed");
}

QCoro::Task<> tickAndNote(MonotonicClock* clock, std::shared_ptr<std::vector<std::string>> notes)
{
    const CancellationToken never;
    co_await clock->sleepFor(1s, never);
    notes->push_back("tick");
}

TEST_F(ReplyFinishedTest, VirtualTimeWaitsForARequestInFlight)
{
    LocalPeer answering(true);
    VirtualClock clock;
    auto notes = std::make_shared<std::vector<std::string>>();
    QNetworkReply* reply = get(answering);
    // Both tasks are dropped at once but run on; each frame holds its own share of the notes.
    fetchAndNote(reply, notes);
    tickAndNote(&clock.monotonic(), notes);

    EXPECT_TRUE(clock.advance(1s));

    EXPECT_THAT(*notes, ElementsAre("answer ok", "tick"));
    EXPECT_EQ(InFlight::count(), 0);
    delete reply;
}

QCoro::Task<> cancelAfter(std::shared_ptr<VirtualClock> clock, std::chrono::seconds span, CancellationSource source)
{
    const Slept slept = co_await clock->monotonic().sleepFor(span, source.token());
    // A cancelled sleep means the request ended first, so there is nothing left to abort.
    if (slept == Slept::elapsed)
        source.cancel();
}

QCoro::Task<QNetworkReply::NetworkError> fetchWithin(QPointer<QNetworkReply> reply, std::shared_ptr<VirtualClock> clock,
                                                     std::chrono::seconds deadline)
{
    CancellationSource source;
    // Started before the await below, so the deadline is already running while the request waits.
    // The copy passed in shares its state with this source: at 30 s the sleep elapses, cancels it,
    // and the reply is aborted.
    spawn(&cancelAfter, clock, deadline, source);
    const auto error = co_await ReplyFinished(reply, source.token());
    source.cancel();  // ends the deadline's sleep when the answer came first
    co_return error;
}

TEST_F(ReplyFinishedTest, ADeadlineEndsARequestToASilentPeer)
{
    LocalPeer silent(false);
    // Time moves on 100 ms of real time after the silent peer kept the loop busy.
    const auto clock = std::make_shared<VirtualClock>(VirtualClock::defaultWallStart(), 100ms);
    QNetworkReply* reply = get(silent);
    const auto outcome = started(fetchWithin(reply, clock, 30s));

    // False here, where the request was still unanswered as time moved on; the answered request
    // above gives true.
    EXPECT_FALSE(clock->advance(30s));
    // The outcome is checked next without spinning, so the work set off by the deadline has to be
    // run to its end here.
    clock->settle();

    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->value, QNetworkReply::OperationCanceledError);
    delete reply;
}

} // namespace
} // namespace pelorin
