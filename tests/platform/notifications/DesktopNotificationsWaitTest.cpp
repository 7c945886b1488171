// A notice posted by a caller that blocks until the service answers, as the app does at quit: the
// service runs on a thread of its own, since the caller's thread turns no loop while it waits.

#include "platform/notifications/DesktopNotifications.h"
#include "tests/platform/notifications/ThreadedNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <gmock/gmock.h>

#include <optional>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::FakeNotificationServer;
using test::ThreadedNotificationServer;

// Identifies the notice on the client's side only: the client gives it back in openNotices() and
// to the tap handler, while the service deals in numeric ids.
const QString summaryNotice = QStringLiteral("work.unfinished.summary");

class BlockingPost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.started()) << bus.problem().toStdString(); }

    // Replaces the service of an earlier call, which is destroyed before the new one is built, so
    // the two never compete for the bus name. The reference is good until the next serve() or
    // server.reset().
    ThreadedNotificationServer& serve(QStringList capabilities = {}, uint firstId = 1)
    {
        server.emplace(bus.address(), std::move(capabilities), firstId);
        EXPECT_TRUE(server->started());
        return *server;
    }

    // Declared before the server so that it is destroyed after it: the service gives up its name
    // on a bus that still runs.
    test::PrivateSessionBus bus;
    std::optional<ThreadedNotificationServer> server;
};

TEST_F(BlockingPost, AnswersTheServicesIdAndHearsAClickOnIt)
{
    // Counting starts at 41, so the first notice gets 41, a value that a default or a count from 1
    // would not match by chance.
    auto& service = serve({}, 41);
    DesktopNotifications client(bus.address());
    std::vector<QString> taps;
    client.setTapHandler([&taps](const QString& identifier) { taps.push_back(identifier); });

    // Waiting turns no loop: what is posted to this thread meanwhile stays queued.
    bool turned = false;
    // This runs as soon as the thread's event loop turns. If the wait below spun a loop of its
    // own, turned would be true by the time it returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&turned] { turned = true; }, Qt::QueuedConnection);
    const auto id = client.postAndWait(QStringLiteral("4 things aren\u2019t finished"),
                                       QStringLiteral("Open Pelorin Desk to see each one and what it needs next."),
                                       summaryNotice, 2s);
    ASSERT_EQ(id, std::optional<uint>(41));
    EXPECT_FALSE(turned);
    EXPECT_FALSE(client.posting());
    EXPECT_THAT(client.openNotices(), ::testing::ElementsAre(summaryNotice));
    // A copy taken on the service's thread, so the test can read it while the service goes on
    // running.
    const auto notified = service.notified();
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].summary, QStringLiteral("4 things aren\u2019t finished"));
    EXPECT_EQ(notified[0].body, QStringLiteral("Open Pelorin Desk to see each one and what it needs next."));
    // Actions are a flat list of key and label in turn, so these two strings are one action:
    // "default" with an empty label.
    EXPECT_EQ(notified[0].actions, (QStringList{QStringLiteral("default"), QString()}));

    // The signal leaves from the service's thread, but the client hears it on this one, so the tap
    // arrives only while pumpUntil turns the loop.
    service.with([](FakeNotificationServer& s) { s.invokeAction(41, QStringLiteral("default")); });
    ASSERT_TRUE(test::pumpUntil([&] { return !taps.empty(); }));
    EXPECT_THAT(taps, ::testing::ElementsAre(summaryNotice));
}

TEST_F(BlockingPost, EscapesTheBodyOnlyForAServiceThatReadsMarkup)
{
    // Holds the three characters that markup gives a meaning: <, > and &. The ampersand must come
    // out as one &amp; and those of &lt; and &gt; must not be escaped again.
    const QString body = QStringLiteral("a <b> & c");
    struct Case {
        QStringList capabilities;
        QString sent;
    };
    const Case cases[] = {
        {{QStringLiteral("body")}, body},
        {{QStringLiteral("body"), QStringLiteral("body-markup")}, QStringLiteral("a &lt;b&gt; &amp; c")},
    };
    for (const Case& c : cases) {
        auto& service = serve(c.capabilities);
        DesktopNotifications client(bus.address());
        ASSERT_TRUE(client.postAndWait(QStringLiteral("t"), body, summaryNotice, 2s));
        const auto notified = service.notified();
        ASSERT_EQ(notified.size(), 1u);
        EXPECT_EQ(notified[0].body, c.sent) << c.capabilities.join(u',').toStdString();
        // Takes the service off the bus while this case's client still lives. The reference above
        // dangles from here on, but notified is a copy.
        server.reset();
    }
}

TEST_F(BlockingPost, AServiceThatNeverAnswersGivesNoIdOnceTheLimitPasses)
{
    auto& service = serve();
    // The service still records the call but sends no reply, so only the 300 ms limit can end the
    // wait.
    service.with([](FakeNotificationServer& s) { s.answers = false; });
    DesktopNotifications client(bus.address());
    const auto id = client.postAndWait(QStringLiteral("t"), QStringLiteral("b"), summaryNotice, 300ms);
    EXPECT_EQ(id, std::nullopt);
    // With no id from the service there is nothing to match a click or a closing to, so the notice
    // is not kept as open.
    EXPECT_TRUE(client.openNotices().empty());
    EXPECT_EQ(service.notified().size(), 1u);  // it did arrive; it was never answered
}

TEST_F(BlockingPost, WithoutAServiceOrABusThereIsNoId)
{
    // No serve() came before, so this client has a bus on which the test put no service; the next
    // one has no bus address at all.
    DesktopNotifications onBus(bus.address());
    EXPECT_EQ(onBus.postAndWait(QStringLiteral("t"), QStringLiteral("b"), summaryNotice, 2s), std::nullopt);
    DesktopNotifications offBus(std::nullopt);
    EXPECT_EQ(offBus.postAndWait(QStringLiteral("t"), QStringLiteral("b"), summaryNotice, 2s), std::nullopt);
    EXPECT_TRUE(onBus.openNotices().empty());
}

} // namespace
} // namespace pelorin
