// A second launch's links reach the running copy over a real local socket in a private folder.

#include "desktop/lifecycle/RunningCopyHandover.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

class RunningCopyHandoverTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The second launch runs on a thread of its own while this one serves the running copy.
    bool handOverWhileServing(const QStringList& links, std::chrono::milliseconds timeout = 5s)
    {
        auto result = std::async(std::launch::async, [this, links, timeout] {
            return RunningCopyHandover::handOver(folder.path(), links, timeout);
        });
        while (result.wait_for(0ms) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        return result.get();
    }

    QTemporaryDir folder;
};

TEST_F(RunningCopyHandoverTest, LinksReachTheRunningCopy)
{
    RunningCopyHandover running(folder.path());
    ASSERT_TRUE(running.listen());
    std::vector<QStringList> received;
    QObject::connect(&running, &RunningCopyHandover::linksReceived,
                     [&received](const QStringList& links) { received.push_back(links); });

    const QString link = QStringLiteral("vantra://open?question=Q-1&host=ä");
    EXPECT_TRUE(handOverWhileServing({link, QStringLiteral("broken\nlink"), QStringLiteral("vantra://open?x=2")}));
    // A bare relaunch: no link, the running copy only comes to the front.
    EXPECT_TRUE(handOverWhileServing({}));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (QStringList{link, QStringLiteral("vantra://open?x=2")}));
    EXPECT_EQ(received[1], QStringList());
}

TEST_F(RunningCopyHandoverTest, ASocketLeftByACopyThatDiedIsReplaced)
{
    {
        RunningCopyHandover dead(folder.path());
        ASSERT_TRUE(dead.listen());
    }
    // A plain file under the socket's name, as a crash might leave behind.
    QFile stale(folder.filePath(QLatin1StringView(RunningCopyHandover::socketName)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    RunningCopyHandover running(folder.path());
    EXPECT_TRUE(running.listen());
}

TEST_F(RunningCopyHandoverTest, NobodyListeningFailsWithinTheTimeout)
{
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunningCopyHandover::handOver(folder.path(), {QStringLiteral("vantra://open")}, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
}

TEST_F(RunningCopyHandoverTest, AnOverlongMessageIsDropped)
{
    RunningCopyHandover running(folder.path());
    ASSERT_TRUE(running.listen());
    int received = 0;
    QObject::connect(&running, &RunningCopyHandover::linksReceived, [&received](const QStringList&) { ++received; });
    auto sent = std::async(std::launch::async, [this] {
        QLocalSocket socket;
        socket.connectToServer(folder.filePath(QLatin1StringView(RunningCopyHandover::socketName)));
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(QByteArray(200 * 1024, 'a'));
        socket.waitForBytesWritten(2000);
        // The running copy hangs up instead of answering.
        socket.waitForDisconnected(3000);
        return socket.state() == QLocalSocket::UnconnectedState && socket.readAll().isEmpty();
    });
    while (sent.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(received, 0);
}

} // namespace
} // namespace pelorin::test
