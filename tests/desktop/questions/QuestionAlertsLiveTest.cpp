/*
 * Runs the live question alerts against real D-Bus traffic on a private session bus, with a fake
 * notification service and a dock listener at the other end. A set of waiting questions goes into
 * update() and comes out as desktop notices and launcher badge counts, which the tests read back
 * from what the two fakes recorded. Delivery is asynchronous, so each step pumps the event loop
 * until the expected traffic has arrived before checking it. The remaining tests cover when the
 * window is asked about being in front, when alerts are created at all, and how the presence of a
 * notification service sets the reported status.
 */
#include "desktop/live/DeskLiveStores.h"
#include "desktop/questions/QuestionAlerts.h"
#include "desktop/questions/QuestionAlertsStatusModel.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/LauncherBadge.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/platform/notifications/FakeNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using test::pumpUntil;

TEST(QuestionAlertsLiveFrontmost, TheWindowTestIsAskedOnlyWhileTheAppIsActive)
{
    struct Case {
        bool active;
        bool visible;
        bool frontmost;
        int asked;
    };
    // An inactive app is not in front whatever the window says, so the first row expects no call
    // although visible is true. In the other rows the window is asked exactly once and its answer
    // decides.
    for (const Case c : {Case{false, true, false, 0}, Case{true, false, false, 1}, Case{true, true, true, 1}}) {
        int asked = 0;
        const auto output = QuestionAlerts::liveOutput(
            [&] {
                ++asked;
                return c.visible;
            },
            QuestionAlerts::Platform{nullptr, nullptr, [&] { return c.active; }});
        EXPECT_EQ(output.isFrontmost(), c.frontmost) << c.active << c.visible;
        EXPECT_EQ(asked, c.asked) << c.active << c.visible;
    }
}

// The live alerts over a private bus, with a notification service and a dock of the test's own.
TEST(QuestionAlertsLive, PostsBadgesAndClearsThroughTheSessionBus)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
    // The service hands out 11 as the notice id, which is the id expected in the close request at
    // the end. It also announces body-markup, and the project name has to arrive with its special
    // characters escaped.
    test::FakeNotificationServer service(bus.address(), {QStringLiteral("body"), QStringLiteral("body-markup")}, 11);
    ASSERT_TRUE(service.started());
    test::LauncherEntryListener dock(bus.address());
    ASSERT_TRUE(dock.started());

    auto notifications = std::make_shared<DesktopNotifications>(bus.address());
    auto badge = std::make_shared<LauncherBadge>(bus.address());
    // The app stays in the background for the whole test, so being in front never holds a notice
    // back, even though the window callback answers true.
    bool active = false;
    auto alerts = QuestionAlerts::live([] { return true; },
                                       QuestionAlerts::Platform{notifications, badge, [&] { return active; }});

    const QString mac = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA|https://mac.example:7443");
    const QuestionAlerts::Waiting first{mac, mac + QStringLiteral("|a"), QStringLiteral("Zorevu"), std::nullopt};
    const QuestionAlerts::Waiting second{mac, mac + QStringLiteral("|b"), QStringLiteral("Codex"),
                                         QStringLiteral("R&D <tools>")};
    // The first update is what was already waiting at launch: it counts towards the badge but
    // raises no notice.
    alerts->update({first}, QSet<QString>{first.key}, true, {mac});
    // Waiting for the badge first gives the update time to act, so the check for no notices below
    // is not made too early.
    ASSERT_TRUE(pumpUntil([&] { return dock.updates.size() == 1; }));
    EXPECT_TRUE(service.notified.empty());  // waiting at launch

    alerts->update({first, second}, QSet<QString>{first.key, second.key}, true, {mac});
    // Waits for posting to end as well as for the service to be called, because the open notice is
    // checked next and the client must have finished its side of the call.
    ASSERT_TRUE(pumpUntil([&] { return service.notified.size() == 1 && !notifications->posting(); }));
    const auto& posted = service.notified.front();
    EXPECT_EQ(posted.summary, QStringLiteral("Codex is waiting for you"));
    EXPECT_EQ(posted.body, QStringLiteral("R&amp;D &lt;tools&gt; \u00B7 Open Pelorin Desk to answer."));
    ASSERT_EQ(notifications->openNotices().size(), 1u);
    EXPECT_TRUE(notifications->openNotices().front().startsWith(QStringLiteral("questions.waiting.")));

    // Everything answered: the badge goes and this run's question notice is closed.
    alerts->update({}, QSet<QString>{}, true, {mac});
    ASSERT_TRUE(pumpUntil([&] { return !service.closed.empty() && dock.updates.size() == 3; }));
    // Only the second question was ever posted, so exactly one notice is closed, by the id the
    // service gave.
    EXPECT_EQ(service.closed, (std::vector<uint>{11}));
    const std::vector<qint64> counts{dock.updates[0].properties.value(QStringLiteral("count")).toLongLong(),
                                     dock.updates[1].properties.value(QStringLiteral("count")).toLongLong(),
                                     dock.updates[2].properties.value(QStringLiteral("count")).toLongLong()};
    // One count for each update: the first question, then both, then none. The final zero also has
    // to hide the count, not just show 0.
    EXPECT_EQ(counts, (std::vector<qint64>{1, 2, 0}));
    EXPECT_FALSE(dock.updates[2].properties.value(QStringLiteral("count-visible")).toBool());
    for (const auto& update : dock.updates)
        EXPECT_EQ(update.uri, QStringLiteral("application://vantra-desktop.desktop"));
}

TEST(DeskLiveStoresAlerts, MadeOnlyWhenTheAppHandsOverItsNotificationClient)
{
    // Without the notification and badge clients there is nothing to alert through, so the result
    // is null and callers have to allow for that.
    EXPECT_EQ(DeskLiveStores().makeLiveAlerts([] { return false; }), nullptr);

    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
    test::LauncherEntryListener dock(bus.address());
    ASSERT_TRUE(dock.started());
    DeskLiveStores stores(std::make_shared<DesktopNotifications>(bus.address()),
                          std::make_shared<LauncherBadge>(bus.address()));
    auto alerts = stores.makeLiveAlerts([] { return false; });
    ASSERT_NE(alerts, nullptr);
    const QString mac = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA|https://mac.example:7443");
    // No set of keys is passed this time, only an empty optional, and the badge still counts the
    // one waiting question.
    alerts->update({{mac, mac + QStringLiteral("|a"), QStringLiteral("Zorevu"), std::nullopt}}, std::nullopt, true,
                   {mac});
    ASSERT_TRUE(pumpUntil([&] { return !dock.updates.empty(); }));
    EXPECT_EQ(dock.updates.front().properties.value(QStringLiteral("count")).toLongLong(), 1);
}

TEST(QuestionAlertsStatusLive, TheDesktopsNotificationServiceDecidesTheStatus)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
    // Starts empty and holds nothing but the bus address, so the model reads the private bus and
    // not the desktop session running the tests.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    const auto model = QuestionAlertsStatusModel::live(environment);
    // Each call makes a fresh reading and waits for it, since the answer has to come back over the
    // bus.
    const auto read = [&model] {
        auto done = test::started(model->refresh());
        EXPECT_TRUE(test::spinUntil([&] { return done->done; }));
        return model->status();
    };
    EXPECT_EQ(read(), QuestionAlertsStatus::turnedOff);
    {
        // The service lives only inside this block. It offers no capabilities, yet being there is
        // enough for allowed; once it is destroyed the next reading must say turnedOff again, so
        // the earlier answer cannot have been kept.
        test::FakeNotificationServer service(bus.address(), {});
        ASSERT_TRUE(service.started());
        EXPECT_EQ(read(), QuestionAlertsStatus::allowed);
    }
    EXPECT_EQ(read(), QuestionAlertsStatus::turnedOff);
}

} // namespace
} // namespace pelorin
