// The notice of unfinished work at quit, as the app posts it: the application delegate, the summary
// and the desk's notification client, against a recording notification service on a private bus.

#include "client/core/async/VirtualClock.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/app/DesktopAppDelegate.h"
#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/today/UnfinishedNote.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"
#include "tests/desktop/shell/ReadyStartup.h"
#include "tests/platform/notifications/ThreadedNotificationServer.h"
#include "tests/platform/support/PrivateSessionBus.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// The delegate hears taps through the notification client, as in the app.
class ClientTaps : public DeskNotificationTaps {
public:
    // Keeps a reference, so the client has to outlive this object; start() resets the two in that
    // order.
    explicit ClientTaps(DesktopNotifications& client) : client_(client) {}
    void setTapHandler(std::function<void(const QString& identifier)> handler) override
    {
        client_.setTapHandler(std::move(handler));
    }

private:
    DesktopNotifications& client_;
};

// Keeps one bus, clock and preferences for a whole test, while service, client, taps and summary
// can be rebuilt by start(). The delegate is the last member and so the first destroyed, before
// the summary and taps it has pointers to.
class UnfinishedNoticeOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.started()) << bus.problem().toStdString();
        start();
    }

    // A service, a client and a summary of their own, each made anew.
    void start()
    {
        // Taps refer to the client and the client talks to the server, so they are taken down in
        // that order before a new server replaces the old one.
        taps.reset();
        client.reset();
        server.emplace(bus.address(), QStringList{QStringLiteral("body"), QStringLiteral("actions")}, 7);
        ASSERT_TRUE(server->started());
        client.emplace(bus.address());
        ASSERT_TRUE(client->connected());
        taps.emplace(*client);
        // Both client and limit are read through this when a notice is posted, so a test may
        // shorten limit after SetUp. A post without a result within that time counts as not taken.
        summary.emplace(&preferences, [this](const DeskUnfinishedSummary::Request& request) {
            return client->postAndWait(request.title, request.body, request.identifier, limit).has_value();
        });
    }

    // Builds a new delegate and drops the one before, so a returned reference is good until the
    // next call or made.reset().
    DesktopAppDelegate& delegate(bool fixture)
    {
        const QString value = fixture ? QStringLiteral("1") : QStringLiteral("0");
        // The hooks point into the summary and taps optionals, so the delegate must be gone before
        // start() fills those again.
        made = std::make_unique<DesktopAppDelegate>(
            startup, preferences, clock.wall(),
            DesktopAppDelegate::Hooks{nullptr, nullptr, nullptr, &*summary, &*taps, nullptr},
            [value](const char* name) {
                // Answers for this one variable and returns an empty string for every other name,
                // so the machine's real environment has no say.
                return QLatin1String(name) == QLatin1String("RAVLIN_DESKTOP_TESTING") ? value : QString();
            });
        return *made;
    }

    // The titles of what the current server received, in order; a server made by start() begins
    // with none.
    QStringList titlesPosted()
    {
        QStringList titles;
        for (const auto& notice : server->notified())
            titles << notice.summary;
        return titles;
    }

    PrivateSessionBus bus;
    std::optional<ThreadedNotificationServer> server;
    std::optional<DesktopNotifications> client;
    std::optional<ClientTaps> taps;
    std::chrono::milliseconds limit = 2s;
    InMemoryPreferencesStore preferences;
    std::optional<DeskUnfinishedSummary> summary;
    VirtualClock clock;
    ReadyStartup startup;
    FakeShellCoordinator coordinator;
    std::unique_ptr<DesktopAppDelegate> made;
};

TEST_F(UnfinishedNoticeOnBus, AQuitPostsOnlyForUnfinishedWork)
{
    struct Case {
        std::optional<std::int64_t> count;
        QStringList titles;
    };
    // No count and a count of 0 both stay silent. 1 and 4 cover the singular and plural titles.
    const Case cases[] = {
        {std::nullopt, {}},
        {0, {}},
        {1, {QStringLiteral("1 thing isn\u2019t finished")}},
        {4, {QStringLiteral("4 things aren\u2019t finished")}},
    };
    for (const Case& c : cases) {
        start();
        summary->setLatestCount(c.count);
        delegate(false).applicationWillTerminate();
        const auto count = c.count ? std::to_string(*c.count) : std::string("none");
        EXPECT_EQ(titlesPosted(), c.titles) << count;
        for (const auto& notice : server->notified()) {
            EXPECT_EQ(notice.body, QStringLiteral("Open Pelorin Desk to see each one and what it needs next."));
            EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("vantra-desktop"));
        }
        // Nothing advances the virtual clock, so now() here is still the moment of the quit.
        EXPECT_EQ(summary->lastShown(), c.titles.isEmpty() ? std::nullopt : std::optional(clock.wall().now())) << count;
        // start() does not rebuild the preferences, so without this the date would be carried into
        // the next case.
        preferences.remove(QString::fromLatin1(DeskUnfinishedSummary::lastShownKey));
        // Goes before the next start(), which destroys the summary and taps this delegate points
        // to.
        made.reset();
    }
}

TEST_F(UnfinishedNoticeOnBus, TheFixturePostsNothing)
{
    // The same count outside the fixture would post "4 things aren't finished", so the silence
    // comes from the fixture alone.
    summary->setLatestCount(4);
    delegate(true).applicationWillTerminate();
    EXPECT_TRUE(titlesPosted().isEmpty());
    EXPECT_EQ(summary->lastShown(), std::nullopt);
}

TEST_F(UnfinishedNoticeOnBus, AServiceThatNeverAnswersLeavesTheDaysNoticeToCome)
{
    // The quit waits this long for a reply that does not come; the usual two seconds would just
    // slow the test.
    limit = 300ms;
    server->with([](FakeNotificationServer& s) { s.answers = false; });
    summary->setLatestCount(3);
    delegate(false).applicationWillTerminate();
    // The service did receive the notice, but without its reply the showing is not recorded.
    EXPECT_EQ(server->notified().size(), 1u);
    EXPECT_EQ(summary->lastShown(), std::nullopt);

    // Later that day Today still shows its once-a-day notice.
    WorkUnfinished list;
    // Empty tasks are enough, because the notice depends on how many there are.
    list.tasks.resize(3);
    const auto notice = noteUnfinished(*summary, list, {false, true, std::nullopt}, clock.wall().now() + 1h);
    EXPECT_EQ(notice, 3);
}

TEST_F(UnfinishedNoticeOnBus, AClickBringsTodayAndAsksForTheSheet)
{
    startup.coordinator_ = &coordinator;
    DesktopAppDelegate& app = delegate(false);
    app.applicationDidFinishLaunching();
    summary->setLatestCount(2);
    app.applicationWillTerminate();
    const auto notified = server->notified();
    ASSERT_EQ(notified.size(), 1u);
    // Posting alone must not ask for the sheet; that takes the click below.
    EXPECT_FALSE(summary->openRequested());

    const uint id = notified[0].id;
    server->with([id](FakeNotificationServer& s) { s.invokeAction(id, QStringLiteral("default")); });
    // The click comes back over the bus, so the event loop has to run before the summary can
    // change.
    ASSERT_TRUE(pumpUntil([&] { return summary->openRequested(); }));
    ASSERT_EQ(coordinator.moves.size(), 1u);
    EXPECT_EQ(coordinator.moves.front(), DeskLocation{DeskPlace::today});
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// A click on the notice after the desk quit starts it again with the notice's argument: the same
// as a click while it runs, once the coordinator is there, and nothing for anything else.
TEST_F(UnfinishedNoticeOnBus, AStartByAClickOnTheNoticeBringsTodayAndAsksForTheSheet)
{
    struct Case {
        const char* identifier;
        bool fixture;
        bool withCoordinator;
        bool opens;
    };
    // Outside the fixture the summary's identifier asks for the sheet even when there is no
    // coordinator yet; only the move to Today needs one. Other identifiers do nothing here.
    const Case cases[] = {
        {"work.unfinished.summary", false, true, true},
        {"work.unfinished.summary", false, false, true},
        {"work.unfinished.summary", true, true, false},
        {"questions.waiting.a", false, true, false},
        {"settings", false, true, false},
    };
    for (const Case& c : cases) {
        // All cases share one summary and one coordinator, so what the last case left behind is
        // cleared first.
        summary->setOpenRequested(false);
        coordinator.moves.clear();
        startup.coordinator_ = c.withCoordinator ? &coordinator : nullptr;
        DesktopAppDelegate& app = delegate(c.fixture);
        app.notificationOpened(QString::fromLatin1(c.identifier));
        const std::string label = std::string(c.identifier) + (c.fixture ? " fixture" : "") +
                                  (c.withCoordinator ? "" : " before the coordinator");
        // The tap is routed on a later turn of the loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(summary->openRequested(), c.opens) << label;
        // A move is expected just when the notice opens and a coordinator is there to take it; the
        // second case opens without one.
        const std::vector<DeskLocation> moved =
            c.opens && c.withCoordinator ? std::vector<DeskLocation>{DeskLocation{DeskPlace::today}}
                                         : std::vector<DeskLocation>{};
        EXPECT_EQ(coordinator.moves, moved) << label;
        made.reset();
    }
}

} // namespace
} // namespace pelorin::test
