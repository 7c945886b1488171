/*
 * Checks the desktop notification client and the launcher badge over a real message bus private to
 * each test, with fakes in the roles of notification service and dock. Messages travel
 * asynchronously, so tests act, then pump events until the expected effect shows. Where something
 * must not happen, a later message known to arrive serves as the proof, since the earlier ones
 * would have come before it. Several clients on one bus play separate runs of the application.
 */
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/LauncherBadge.h"
#include "tests/platform/notifications/FakeNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <gmock/gmock.h>

#include <optional>

namespace pelorin {
namespace {

using test::FakeNotificationServer;
using test::pumpUntil;

const QString questionNotice = QStringLiteral("questions.waiting.6B29FC40-CA47-1067-B31D-00DD010662DA");

// The server is declared after the bus, so it is destroyed first and does not outlive the bus it
// is connected to.
class NotificationBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.started()) << bus.problem().toStdString(); }

    // Replaces any earlier service. firstId sets the id the first notice gets, which lets a test
    // expect an exact number. Call it before postAndWait(), which reads the service's record.
    FakeNotificationServer& serve(QStringList capabilities = {}, uint firstId = 1)
    {
        server.emplace(bus.address(), std::move(capabilities), firstId);
        EXPECT_TRUE(server->started());
        return *server;
    }

    // Posts and waits until the client knows the service's id; returns that id.
    uint postAndWait(DesktopNotifications& client, const QString& identifier)
    {
        client.post(QStringLiteral("t"), QStringLiteral("b"), identifier);
        // The id is known only once the service has replied. Until then the notice counts as being
        // posted and could not be closed or matched by id.
        EXPECT_TRUE(pumpUntil([&] { return !client.posting(); }));
        EXPECT_THAT(client.openNotices(), ::testing::Contains(identifier));
        // A 0 stands for a notice that never reached the service, which callers can tell from a
        // real id.
        return server->notified.empty() ? 0 : server->notified.back().id;
    }

    test::PrivateSessionBus bus;
    std::optional<FakeNotificationServer> server;
};

TEST_F(NotificationBus, PostsTheNoticeWithTheDesksEntryAndADefaultAction)
{
    auto& service = serve();
    DesktopNotifications client(bus.address());
    ASSERT_TRUE(client.connected());
    client.post(QStringLiteral("Zorevu is waiting for you"), QStringLiteral("web · Open Pelorin Desk to answer."),
                questionNotice);
    ASSERT_TRUE(pumpUntil([&] { return !service.notified.empty(); }));
    const auto& notice = service.notified.front();
    EXPECT_EQ(notice.appName, QStringLiteral("Pelorin Desk"));
    // Zero asks for a new notice rather than the replacement of an existing one.
    EXPECT_EQ(notice.replacesId, 0u);
    EXPECT_EQ(notice.icon, QStringLiteral("vantra-desktop"));
    EXPECT_EQ(notice.summary, QStringLiteral("Zorevu is waiting for you"));
    EXPECT_EQ(notice.body, QStringLiteral("web · Open Pelorin Desk to answer."));
    // Actions come in pairs of key and label; the default one has an empty label.
    EXPECT_EQ(notice.actions, (QStringList{QStringLiteral("default"), QString()}));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vantra-desktop"));
    // Minus one leaves the display time to the service.
    EXPECT_EQ(notice.timeout, -1);
}

TEST_F(NotificationBus, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup)
{
    // Holds tags, an ampersand and quotes, so each kind of escaping shows. A plain service must
    // get it untouched, or its user would read the escapes literally.
    const QString body = QStringLiteral("<b>api</b> & \"web\" · Open Pelorin Desk to answer.");
    struct Case {
        QStringList capabilities;
        QString sent;
    };
    const Case cases[] = {
        {{QStringLiteral("actions"), QStringLiteral("body")}, body},
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("&lt;b&gt;api&lt;/b&gt; &amp; &quot;web&quot; · Open Pelorin Desk to answer.")},
    };
    for (const Case& c : cases) {
        // Each case gets a new service and a new client, so capabilities learnt from one service
        // cannot carry over to the next.
        auto& service = serve(c.capabilities);
        DesktopNotifications client(bus.address());
        client.post(QStringLiteral("<title>"), body, questionNotice);
        ASSERT_TRUE(pumpUntil([&] { return !service.notified.empty(); }));
        EXPECT_EQ(service.notified.front().body, c.sent) << c.capabilities.join(u',').toStdString();
        EXPECT_EQ(service.notified.front().summary, QStringLiteral("<title>"));  // a summary is never markup
        // The old service must be gone before the next one starts on the same bus.
        server.reset();
    }
}

TEST_F(NotificationBus, ClearingClosesOnlyThisRunsNoticesOfThePrefix)
{
    auto& service = serve();
    // A second client stands in for an earlier run. Its notice shares the prefix but is not the
    // client's own, so clearing must leave it alone.
    DesktopNotifications earlierRun(bus.address());
    const uint earlier = postAndWait(earlierRun, QStringLiteral("questions.waiting.EARLIER"));
    DesktopNotifications client(bus.address());
    const uint question = postAndWait(client, questionNotice);
    const uint unfinished = postAndWait(client, QStringLiteral("work.unfinished.summary"));
    const uint dismissed = postAndWait(client, QStringLiteral("questions.waiting.DISMISSED"));
    // Guards the final comparison: a 0 would mean that a notice never arrived and the rest proves
    // nothing.
    ASSERT_THAT((std::vector<uint>{earlier, question, unfinished, dismissed}), ::testing::Each(::testing::Gt(0u)));

    // The owner dismissed one already: the service forgot it, and so does the client.
    service.sendClosed(dismissed, 2);
    // Three were posted by this client and one was dismissed, which leaves the question and the
    // unfinished work.
    ASSERT_TRUE(pumpUntil([&] { return client.openNotices().size() == 2; }));

    client.closeAll(QStringLiteral("questions.waiting."));
    ASSERT_TRUE(pumpUntil([&] { return !service.closed.empty(); }));
    // A second clear finds nothing left to close; a notice posted after it makes the round trip.
    client.closeAll(QStringLiteral("questions.waiting."));
    postAndWait(client, QStringLiteral("other.last"));
    // Of four notices only one is closed: the others belong to another client, lack the prefix or
    // were already dismissed. A repeated close would appear here as a second entry.
    EXPECT_EQ(service.closed, (std::vector<uint>{question}));
}

TEST_F(NotificationBus, ANoticeClearedWhilePostingIsClosedWhenItArrives)
{
    auto& service = serve({}, 40);
    DesktopNotifications client(bus.address());
    client.post(QStringLiteral("t"), QStringLiteral("b"), questionNotice);
    // No events are pumped between the two calls, so the client does not know the id yet. It has
    // to remember the clearing and close notice 40 once the reply names it.
    client.closeAll(QStringLiteral("questions.waiting."));
    ASSERT_TRUE(pumpUntil([&] { return !service.closed.empty(); }));
    ASSERT_EQ(service.notified.size(), 1u);
    EXPECT_EQ(service.closed, (std::vector<uint>{40}));
}

TEST_F(NotificationBus, OnlyTheDefaultActionOfThisRunsNoticesReachesTheTapHandler)
{
    auto& service = serve({}, 7);
    DesktopNotifications other(bus.address());
    const uint foreign = postAndWait(other, QStringLiteral("questions.waiting.FOREIGN"));
    DesktopNotifications client(bus.address());
    std::vector<QString> taps;
    client.setTapHandler([&taps](const QString& identifier) { taps.push_back(identifier); });
    const uint ours = postAndWait(client, questionNotice);

    // Three signals that must be ignored go first: another client's notice, another action and an
    // id nobody was given. The valid one goes last, so once its tap arrives the others have been
    // handled, and exactly one tap shows that they were dropped.
    service.invokeAction(foreign, QStringLiteral("default"));
    service.invokeAction(ours, QStringLiteral("snooze"));
    service.invokeAction(99, QStringLiteral("default"));
    service.invokeAction(ours, QStringLiteral("default"));
    ASSERT_TRUE(pumpUntil([&] { return !taps.empty(); }));
    EXPECT_EQ(taps, (std::vector<QString>{questionNotice}));
}

TEST_F(NotificationBus, WithoutAServiceAPostIsDropped)
{
    DesktopNotifications client(bus.address());
    ASSERT_TRUE(client.connected());
    client.post(QStringLiteral("dropped"), QStringLiteral("b"), questionNotice);
    // The failed call must also end the posting state, or the client would wait for a reply that
    // never comes.
    ASSERT_TRUE(pumpUntil([&] { return !client.posting(); }));
    EXPECT_TRUE(client.openNotices().empty());
    client.closeAll(QStringLiteral("questions.waiting."));
    // A service that starts afterwards receives nothing of it.
    auto& service = serve();
    // The service sees one notice with the summary "t", not "dropped", so the first post was
    // neither queued nor sent again.
    postAndWait(client, QStringLiteral("later"));
    ASSERT_EQ(service.notified.size(), 1u);
    EXPECT_EQ(service.notified.front().summary, QStringLiteral("t"));
    EXPECT_TRUE(service.closed.empty());
}

// With no bus address, every call must simply do nothing. Apart from the connected() check, the
// test passes by getting through them without a crash.
TEST(DesktopNotificationsWithoutBus, NothingIsPosted)
{
    DesktopNotifications client(std::nullopt);
    EXPECT_FALSE(client.connected());
    client.post(QStringLiteral("t"), QStringLiteral("b"), questionNotice);
    client.closeAll(QStringLiteral("questions.waiting."));
    LauncherBadge badge(std::nullopt);
    badge.setCount(2);
}

TEST_F(NotificationBus, TheBadgeAnnouncesTheCountAndHidesAtZero)
{
    // The listener starts before the badge is set, because a bus signal is not repeated for those
    // who join later.
    test::LauncherEntryListener dock(bus.address());
    ASSERT_TRUE(dock.started());
    LauncherBadge badge(bus.address());
    badge.setCount(3);
    badge.setCount(0);
    badge.setCount(-1);
    // Three calls give three updates, even though the last two announce the same state.
    ASSERT_TRUE(pumpUntil([&] { return dock.updates.size() == 3; }));
    struct Expected {
        qint64 count;
        bool visible;
    };
    // A negative count is announced as 0 and hidden, just like 0 itself.
    const Expected expected[] = {{3, true}, {0, false}, {0, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& update = dock.updates[i];
        EXPECT_EQ(update.uri, QStringLiteral("application://vantra-desktop.desktop"));
        EXPECT_EQ(update.path, QString(LauncherBadge::objectPath));
        // The type is checked apart from the value, because toLongLong() would also accept a
        // 32-bit number and hide a wrong type on the bus.
        EXPECT_EQ(update.properties.value(QStringLiteral("count")).metaType(), QMetaType::fromType<qint64>());
        EXPECT_EQ(update.properties.value(QStringLiteral("count")).toLongLong(), expected[i].count) << i;
        EXPECT_EQ(update.properties.value(QStringLiteral("count-visible")).toBool(), expected[i].visible) << i;
    }
}

} // namespace
} // namespace pelorin
