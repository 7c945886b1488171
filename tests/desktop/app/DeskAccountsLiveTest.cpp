// Settings › Accounts in the desk as it ships, against the gateway double's accounts feeds, account
// setup and Codex identity routes, driven through the X server: the paired computer's accounts,
// usage limits, account-setup section and Codex plan card; and the sample desk's fixture notice,
// with nothing sent.

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

// The one host id every route of the double answers for, so the reading, the setup overview and
// the driver's launcher all agree.
const QString doubleHost = QStringLiteral("3f2c9a4e-5b6d-4e7f-8a9b-0c1d2e3f4a5b");

// Both tests share this fixture, but only the first calls serveAccounts() and uses `paired`; the
// sample desk's test pairs a computer of its own.
class LiveAccountsTest : public LiveDeskInputTest {
protected:
    LiveAccountsTest() { failurePicture = QStringLiteral("accounts-failed.png"); }

    // Goes before the desk starts, so that its first reading already meets these answers. The same
    // host id goes to each route that takes one.
    static void serveAccounts()
    {
        gateway->nameDeviceComputer(doubleHost);
        gateway->serveAccountFeeds(doubleHost);
        gateway->setAccountSetupState(QJsonObject{{"hostId", doubleHost}});
        // The fault route is used here to give the launcher its host id, not to make a request
        // fail.
        gateway->control("POST", "/driver/fault", QJsonObject{{"kind", "launcherHost"}, {"hostId", doubleHost}});
        // The label is what the test later looks for on the Codex card, letter for letter; change
        // both together.
        gateway->setDriverAccounts(QJsonArray{QJsonObject{
            {"label", "Codex main"}, {"provider", "codex"}, {"accountId", "codex-main"}, {"connected", true},
            {"authMode", "chatgpt"}, {"models", QJsonArray{}}}});
    }

    // Matches a widget's whole text, not a part of it: "Codex main" is found, "Codex main (2)"
    // would not be. None when no widget has it.
    std::optional<Seen> withText(const QString& text) const
    {
        return find([&](const Seen& widget) { return widget.text == text; });
    }

    // Initialized as the fixture is constructed, which GoogleTest does anew for each test and
    // before SetUp(), so the gateway must already exist by then.
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveAccountsTest, ThePairedComputersAccountsUsageSetupAndCodexPlanAreShown)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveAccounts();
    QString window;
    startPairedDesk(paired, window);
    // A fatal assertion inside a helper returns from that helper only, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    const QString pane = QStringLiteral("settings.section.accounts");
    // Two steps, since the Accounts entry can be clicked only once Settings lists it; each click
    // has its own condition to wait for.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
        << "Settings never listed Accounts";
    ASSERT_TRUE(clickUntilOpened(window, pane, [&] { return named(QStringLiteral("accounts.readingLine")).has_value(); }))
        << "the accounts pane never showed a reading of the computer";

    const auto line = named(QStringLiteral("accounts.readingLine"));
    ASSERT_TRUE(line);
    // Only the beginning is compared, because what follows "Checked " depends on when the reading
    // was made.
    EXPECT_TRUE(line->text.startsWith(QStringLiteral("Studio Box \u00b7 another computer \u00b7 Owner connection \u00b7 Checked ")))
        << line->text.toStdString();
    // The double's Codex account and its Zorevu accounts, on their cards.
    EXPECT_TRUE(named(QStringLiteral("accounts.board.codex")).has_value());
    EXPECT_TRUE(named(QStringLiteral("accounts.board.zorevu")).has_value());
    EXPECT_TRUE(eventually([&] { return withText(QStringLiteral("Codex main")).has_value(); }))
        << "the Codex account was never shown";
    EXPECT_TRUE(withText(QStringLiteral("default")).has_value()) << "the Zorevu account was never shown";
    // The usage limits card with the double's lanes, the setup section and the Codex plan card.
    EXPECT_TRUE(named(QStringLiteral("accounts.board.fuel")).has_value());
    // Any one source will do, so only the prefix is compared. The board itself,
    // "accounts.board.fuel", does not begin with it and cannot satisfy this by itself.
    EXPECT_TRUE(find([](const Seen& w) { return w.name.startsWith(QStringLiteral("accounts.fuel.")); }).has_value())
        << "no usage source was shown";
    // The setup section reads the computer on its own, and may come a moment after the boards.
    EXPECT_TRUE(eventually([&] { return named(QStringLiteral("accounts.setup")).has_value(); }))
        << "the setup section was never shown";
    EXPECT_TRUE(eventually([&] { return withText(QStringLiteral("owner@example.com")).has_value(); }))
        << "the account this computer set up was never shown";
    EXPECT_TRUE(named(QStringLiteral("accounts.identity")).has_value());
    EXPECT_TRUE(eventually([&] { return withText(QStringLiteral("Confirm your Codex plan")).has_value(); }))
        << "the Codex plan card never showed";
    // The sample desk puts its notice in this widget, so it must be absent when a real computer is
    // read.
    EXPECT_FALSE(named(QStringLiteral("accounts.empty")).has_value());
    keepPicture(QStringLiteral("accounts-1-live.png"));
    EXPECT_TRUE(scrolledTo(window, QStringLiteral("accounts.identity"), QStringLiteral("accounts.scroll")));
    keepPicture(QStringLiteral("accounts-2-codex-plan.png"));

    // What the double counted shows that the pane's contents were asked of the computer. A feed
    // missing from the counts reads as 0 and fails, with its name printed.
    const QJsonObject reads = gateway->accountFeedReads();
    for (const char* feed : {"providers", "codex/accounts", "runtime/managed/options", "usage/snapshot"})
        EXPECT_GE(reads.value(QLatin1String(feed)).toInt(), 1) << feed;
}

TEST_F(LiveAccountsTest, TheSampleDeskShowsTheFixtureNoticeAndSendsNothing)
{
    // A computer that could be reached is paired first, so that the absence of requests at the end
    // means something.
    pair(Host{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(GatewayDouble::Listener::gateway)});
    if (HasFatalFailure())
        return;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    // The pane is named in the environment, so this test clicks nothing and needs no check for
    // xdotool.
    extra.insert(QStringLiteral("PELORIN_TEST_SETTINGS_PANE"), QStringLiteral("Accounts"));
    start(extra);
    if (HasFatalFailure())
        return;
    const QString pane = QDir(home.path("probe")).filePath(QStringLiteral("pane"));
    const QString fixture = QStringLiteral("Offline fixture: no account reads or provider requests are made.");
    // An empty argument matches anything: a name alone asks whether that widget is there, a text
    // alone whether any widget says it. Given both, one widget must match both. Each call reads
    // the probe's description afresh.
    const auto shows = [&](const QString& name, const QString& text) {
        for (const QJsonValue value : probedWindow(pane).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            if ((name.isEmpty() || widget.value("name").toString() == name) &&
                (text.isEmpty() || widget.value("text").toString() == text))
                return true;
        }
        return false;
    };
    // Waited for first: until the pane is drawn, the missing reading line checked below would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return shows(QStringLiteral("accounts.empty"), QString()); }))
        << "the accounts pane never showed its notice";
    EXPECT_TRUE(shows(QString(), fixture)) << "the notice is not the fixture's";
    EXPECT_FALSE(shows(QStringLiteral("accounts.readingLine"), QString()));
    // QFile::copy never overwrites, so a picture left by an earlier run would make the copy fail.
    QFile::remove(QDir(QStringLiteral(PELORIN_DESKTOP_PICTURES)).filePath(QStringLiteral("accounts-3-fixture.png")));
    QDir().mkpath(QStringLiteral(PELORIN_DESKTOP_PICTURES));
    EXPECT_TRUE(QFile::copy(QDir(pane).filePath(QStringLiteral("window.png")),
                            QDir(QStringLiteral(PELORIN_DESKTOP_PICTURES)).filePath(QStringLiteral("accounts-3-fixture.png"))));
    // No counts at all, or a providers count of 0, both pass; a count of 1 fails.
    EXPECT_TRUE(gateway->accountFeedReads().isEmpty() || gateway->accountFeedReads().value("providers").toInt() == 0);
    EXPECT_TRUE(gateway->requests().isEmpty()) << "the sample desk reached the computer";
}

} // namespace
} // namespace pelorin::test::live
