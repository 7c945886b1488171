// The desk's notices posted through its one notification client, against a notification service
// of the test's own on a private bus: the notice the service took, a click on it heard by the
// client that posted it, and nothing posted where notices cannot reach the owner.

#include "desktop/coordinator/SessionBusNotificationPermission.h"
#include "desktop/lifecycle/DeskLoginLaunch.h"
#include "desktop/lifecycle/DesktopNoticePoster.h"
#include "platform/notifications/DesktopNotifications.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/platform/notifications/FakeNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <gmock/gmock.h>

#include <optional>

namespace pelorin {
namespace {

using test::pumpUntil;

const QString refusedNotice = QString::fromLatin1(DeskLoginLaunch::noticeIdentifier);

std::shared_ptr<QuestionAlertsPermissionReading> permissionOn(const QString& busAddress)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return std::make_shared<SessionBusNotificationPermission>(environment);
}

// Runs the post to its end on the real main loop.
std::optional<bool> posted(DesktopNoticePoster& poster)
{
    auto out = test::started(
        poster.post(refusedNotice, DeskLoginLaunch::noticeTitle(), DeskLoginLaunch::couldNotStartBody()));
    if (!pumpUntil([&] { return out->done; }))
        return std::nullopt;
    return out->value;
}

TEST(DesktopNoticePoster, TheServiceTakesTheNoticeAndItsClickReachesTheDesk)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
    test::FakeNotificationServer service(bus.address(), {QStringLiteral("body")}, 21);
    ASSERT_TRUE(service.started());
    auto notifications = std::make_shared<DesktopNotifications>(bus.address());
    std::vector<QString> taps;
    notifications->setTapHandler([&](const QString& identifier) { taps.push_back(identifier); });
    DesktopNoticePoster poster(notifications, permissionOn(bus.address()));

    // A question's notice answered while the login notice waits is not taken for its answer.
    notifications->post(QStringLiteral("Zorevu is waiting for you"), QStringLiteral("web"),
                        QStringLiteral("questions.waiting.1"));
    EXPECT_EQ(posted(poster), std::optional<bool>(true));
    ASSERT_EQ(service.notified.size(), 2u);
    const auto& notice = service.notified.back();
    EXPECT_EQ(notice.summary, QStringLiteral("Pelorin Desk’s service needs attention"));
    EXPECT_EQ(notice.body, DeskLoginLaunch::couldNotStartBody());
    EXPECT_THAT(notifications->openNotices(), ::testing::Contains(refusedNotice));

    service.invokeAction(notice.id, QStringLiteral("default"));
    ASSERT_TRUE(pumpUntil([&] { return !taps.empty(); }));
    EXPECT_EQ(taps, (std::vector<QString>{refusedNotice}));
}

TEST(DesktopNoticePoster, NothingIsPostedWhereNoticesCannotReachTheOwner)
{
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
    struct Case {
        const char* name;
        bool client;
        bool connected;
        bool permission;
    };
    // On this bus nothing owns the notification service, so the permission reads as denied.
    const Case cases[] = {
        {"no notification service", true, true, true},
        {"no session bus", true, false, true},
        {"no notification client", false, true, true},
        {"no permission reader", true, true, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<DesktopNotifications> notifications;
        if (c.client)
            notifications = std::make_shared<DesktopNotifications>(
                c.connected ? std::optional<QString>(bus.address()) : std::nullopt);
        DesktopNoticePoster poster(notifications, c.permission ? permissionOn(bus.address()) : nullptr);
        EXPECT_EQ(posted(poster), std::optional<bool>(false)) << c.name;
        if (notifications) {
            EXPECT_TRUE(notifications->openNotices().empty()) << c.name;
        }
    }
}

} // namespace
} // namespace pelorin
