// Settings › Accounts & usage › Usage in the desk as it ships, against the gateway double's
// dashboard reads, driven through the X server: the machine sections of the paired computer.

#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

// Fixture for the Usage tests. serveUsage fills the gateway double and runs before the desk
// starts; openUsage then walks the running desk to the page by clicks. Both report through the
// test's own failures, not through a return value.
class LiveUsageTest : public LiveDeskInputTest {
protected:
    // Set in the body because failurePicture belongs to a base class, and a constructor's
    // initialiser list cannot name an inherited member.
    LiveUsageTest() { failurePicture = QStringLiteral("usage-failed.png"); }

    // The computer's overview and one account's capacity, read as the owner's.
    void serveUsage(const Host& paired) const
    {
        // One reading of the clock, in milliseconds, serves each time below, so the spend window
        // ends exactly when the documents say they were generated. It is a double because JSON
        // numbers are.
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
        // The window spans seven days: 86,400,000 ms a day times 7 puts its start 604,800,000 ms
        // before now.
        const QJsonObject spend{
            {"schemaVersion", 1},      {"status", "available"},
            {"window", QJsonObject{{"start", now - 86'400'000.0 * 7}, {"end", now}}},
            {"currency", "USD"},       {"source", "usage-log"},
            {"sourceObservedAt", now}, {"estimatedUsd", 3.5},
            {"byProvider", QJsonObject{}}, {"byAccount", QJsonObject{}}};
        const QJsonObject overview{{"schemaVersion", 1},
                                   {"generatedAt", now},
                                   {"spend", spend},
                                   {"computers", QJsonObject{{"status", "available"}, {"rows", QJsonArray{}}}}};
        // The provider and accountId given here come back in the name of the account's widget,
        // which the first test looks up; change them together.
        const QJsonObject capacity{
            {"schemaVersion", 1},
            {"generatedAt", now},
            {"accounts", QJsonArray{QJsonObject{{"provider", "codex"},
                                                {"accountId", "acct-live"},
                                                {"observedAt", now},
                                                {"state", "available"},
                                                {"reason", "account_capacity_known"},
                                                {"remaining", QJsonArray{}},
                                                {"connected", true},
                                                {"authMode", "chatgpt"}}}}};
        // Each document is keyed by the path of the read it answers. The first test finds its
        // count of overview reads under the same key.
        gateway->control("POST", "/dashboard/documents",
                         QJsonObject{{"dashboard/overview", overview}, {"driver/account-capacity", capacity}});
    }

    // Settings › Accounts & usage › Usage.
    void openUsage(const QString& window)
    {
        // Three clicks, each repeated until the control needed by the next one is shown. A failed
        // ASSERT returns from this helper only, so callers must check HasFatalFailure before going
        // on.
        const QString pane = QStringLiteral("settings.section.accounts");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
            << "Settings never listed Accounts";
        const QString usage = QStringLiteral("settings.accounts.show.usage");
        ASSERT_TRUE(clickUntilOpened(window, pane, [&] { return named(usage).has_value(); }))
            << "the accounts pane never offered Usage";
        ASSERT_TRUE(clickUntilOpened(window, usage, [&] { return named(QStringLiteral("dashboard.machines")).has_value(); }))
            << "Usage never showed the machine sections";
    }
};

TEST_F(LiveUsageTest, UsageShowsTheSelectedComputersSections)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // The documents are in place before the desk is started, so its first reads already find them.
    serveUsage(paired);
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    openUsage(window);
    if (HasFatalFailure())
        return;

    // Each part of the name follows its own length: "codex" has 5 characters and "acct-live" has
    // 9, giving 5:codex9:acct-live.
    const QString account = QStringLiteral("dashboard.account.5:codex9:acct-live");
    EXPECT_TRUE(eventually([&] { return named(account).has_value(); }))
        << "the computer's account was never shown";
    EXPECT_TRUE(named(QStringLiteral("dashboard.spend.totals")).has_value());
    EXPECT_TRUE(named(QStringLiteral("dashboard.computers")).has_value());
    keepPicture(QStringLiteral("usage-1-sections.png"));
    const QJsonObject reads = gateway->control("GET", "/dashboard/changes").value("reads").toObject();
    // At least one, as the desk may read the overview again while the page is open. A path that
    // was never read has no entry, and toInt makes that 0, which fails.
    EXPECT_GE(reads.value(QStringLiteral("dashboard/overview")).toInt(), 1);
}

// Usage's other computers are the gateway's registry: one added through the sheet and then
// checked from its row.
TEST_F(LiveUsageTest, AComputerAddedThenCheckedFromItsRowReadsIdentityConfirmed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    serveUsage(paired);
    // Only this test switches the registry on. It does so before the desk starts, like the
    // documents above.
    gateway->control("POST", "/dashboard/overview", QJsonObject{{"registry", true}});
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    openUsage(window);
    if (HasFatalFailure())
        return;

    const QString scroll = QStringLiteral("settings.accounts.usage");
    // Toggles are found by their accessible name, and the class must contain "Button" so that
    // another widget with the same name is not taken for one. The text is captured by value
    // because the returned predicate outlives the parameter.
    const auto isToggle = [](const QString& spoken) {
        return [spoken](const Seen& w) { return w.accessibleName == spoken && w.className.contains("Button"); };
    };
    const auto toggle = [&](const QString& spoken) { return find(isToggle(spoken)); };
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("dashboard.advancedComputers")).has_value(); }))
        << "no other computers group";
    // Scroll first, then take the position: scrolling moves the toggle, so an area read earlier
    // would send the click elsewhere.
    ASSERT_TRUE(scrolledTo(window, QStringLiteral("dashboard.advancedComputers"), scroll));
    const auto advanced = settled(isToggle(QStringLiteral("Advanced: other computers")));
    ASSERT_TRUE(advanced) << "the group has no toggle";
    click(window, *advanced);
    const QString add = QStringLiteral("dashboard.addComputer");
    ASSERT_TRUE(eventually([&] { return named(add).has_value(); }))
        << "the group never offered Add computer";
    ASSERT_TRUE(scrolledTo(window, add, QStringLiteral("settings.accounts.usage")));
    const QString sheet = QStringLiteral("dashboard.computer.sheet");
    ASSERT_TRUE(clickUntilOpened(window, add, [&] { return sheetNamed(probedWindow(home.path("probe")), sheet).has_value(); }))
        << "Add computer never opened the sheet";
    // The local variable hides the member function of the same name from its own initialiser
    // onwards, so the call needs this->.
    const QString sheetWindow = this->sheetWindow();
    ASSERT_FALSE(sheetWindow.isEmpty());
    typeIntoSheet(sheetWindow, QStringLiteral("Computer label"), QStringLiteral("Build box"));
    typeIntoSheet(sheetWindow, QStringLiteral("This computer’s SSH alias"), QStringLiteral("build-box"));
    typeIntoSheet(sheetWindow, QStringLiteral("Public SSH host key"),
                  QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKk7Zx0m1Qp8r3Vt6Yb2Wc9Ue4Ns5Ho1Lj0Ag7Fd2Se3 build@lab"));
    // typeIntoSheet returns nothing, so a field that could not be filled shows up only as a fatal
    // failure here.
    if (HasFatalFailure())
        return;
    // Reads the probe afresh at each call. With the sheet gone it gives an empty object, whose
    // "enabled" reads as false, so the waits below need no case of their own for a closed sheet.
    const auto inSheet = [&](const QString& name) {
        const auto shown = sheetNamed(probedWindow(home.path("probe")), sheet);
        return shown ? describedWidget(shown->value("widgets").toArray(), name) : QJsonObject{};
    };
    // Save may still be disabled just after the typing; a click before it is enabled would do
    // nothing and the confirmation below would never come.
    ASSERT_TRUE(eventually([&] { return inSheet(QStringLiteral("dashboard.computer.save")).value("enabled").toBool(); }))
        << "Save never became possible";
    clickDescribed(display.display(), sheetWindow, inSheet(QStringLiteral("dashboard.computer.save")));
    // The sheet confirms the record it read back, then goes.
    ASSERT_TRUE(eventually([&] { return !inSheet(QStringLiteral("dashboard.computer.verify")).isEmpty(); }))
        << "the save was never confirmed";
    keepPicture(QStringLiteral("usage-2-added.png"));
    clickDescribed(display.display(), sheetWindow, inSheet(QStringLiteral("dashboard.computer.close")));
    ASSERT_TRUE(eventually([&] { return !sheetNamed(probedWindow(home.path("probe")), sheet); }))
        << "the sheet never closed";

    // The registry is read from the gateway, not from the screen, which proves the record was
    // stored and gives the id that the row's widgets carry in their names.
    const QJsonArray registry = gateway->control("GET", "/compute/requests").value("hosts").toArray();
    // Exactly one host, which also makes registry[0] below valid.
    ASSERT_EQ(registry.size(), 1);
    const QString id = registry[0].toObject().value("id").toString();
    const QString verify = QStringLiteral("dashboard.computer.verify.") + id;
    ASSERT_TRUE(eventually([&] { return named(verify).has_value(); })) << "the new row never offered Verify SSH identity";
    // True once the gateway's first host has a verifiedAt in its identity. An empty list counts as
    // not verified instead of being indexed.
    const auto verified = [&] {
        const QJsonArray now = gateway->control("GET", "/compute/requests").value("hosts").toArray();
        return !now.isEmpty() && now[0].toObject().value("identity").toObject().contains("verifiedAt");
    };
    // Used only in a failure message: it lists each request as its route and outcome, parted by
    // commas, to show how far the check came.
    const auto routes = [&] {
        QStringList seen;
        for (const QJsonValue entry : gateway->control("GET", "/compute/requests").value("requests").toArray())
            seen << entry.toObject().value("route").toString() + QLatin1Char(' ') + entry.toObject().value("outcome").toString();
        return seen.join(QStringLiteral(", ")).toStdString();
    };
    // The rows are drawn again as readings arrive: each try brings the button into view first.
    for (int attempt = 0; attempt < 5 && !verified(); ++attempt) {
        // A failed scroll uses up one of the five tries, so the loop ends even if the button
        // cannot be brought into view.
        if (!scrolledTo(window, verify, scroll))
            continue;
        if (const auto still = settled(verify))
            click(window, *still);
        // Gives the check time to arrive before another press, since a second press could send a
        // second verify and break the count at the end. The result is dropped because the loop
        // condition asks again.
        eventuallyOrLooked(verified, 12);
    }
    ASSERT_TRUE(verified())
        << "the check never reached the gateway: " << routes() << "; the button: "
        << (named(verify) ? named(verify)->area.y() : -1);
    // Finds a text by its beginning, so a line can be recognised whatever time it goes on to
    // state.
    const auto line = [&](const QString& start) {
        return find([&](const Seen& w) { return w.text.startsWith(start); });
    };
    // The row's details, opened once the refreshed row is drawn; each click waits for its effect.
    // A row whose details a slow click has opened meanwhile may stand taller than the view: it is
    // then not wheeled to again, and its line is waited for.
    const QString row = QStringLiteral("dashboard.computer.") + id;
    // The line is looked for before each press: once the details are open, pressing their toggle
    // again could close them.
    for (int attempt = 0; attempt < 5 && !line(QStringLiteral("Identity confirmed: ")); ++attempt) {
        ASSERT_FALSE(sheetNamed(probed(), sheet)) << "a press meant for the row opened the Add computer sheet again";
        ASSERT_TRUE(eventually([&] { return toggle(QStringLiteral("Details of Build box")).has_value(); }));
        // Pressed where it stands: the rows move as readings arrive, and a press where the toggle was
        // a moment ago can land on the Add computer button above the row.
        if (scrolledTo(window, row, scroll))
            if (const auto opener = settled(isToggle(QStringLiteral("Details of Build box"))))
                click(window, *opener);
        eventuallyOrLooked([&] { return line(QStringLiteral("Identity confirmed: ")).has_value(); }, 20);
    }
    // The loop above accepted any time after the prefix; here the whole text must match. If the
    // line has gone by the time of the message, an empty Seen stands in and prints nothing.
    EXPECT_TRUE(eventually([&] {
        const auto shown = line(QStringLiteral("Identity confirmed: "));
        return shown && shown->text == QStringLiteral("Identity confirmed: Just now");
    })) << line(QStringLiteral("Identity confirmed: ")).value_or(Seen{}).text.toStdString();
    keepPicture(QStringLiteral("usage-3-verified.png"));

    // One registration and one check, whatever the screens read meanwhile.
    int creates = 0;
    int verifies = 0;
    for (const QJsonValue entry : gateway->control("GET", "/compute/requests").value("requests").toArray()) {
        const QString route = entry.toObject().value("route").toString();
        // A comparison adds 1 when it holds and 0 otherwise: the routes create, other, verify
        // would leave both counts at 1.
        creates += route == QStringLiteral("create");
        verifies += route == QStringLiteral("verify");
    }
    // Exact counts, so a repeated press that registered or checked the computer twice fails here
    // even though the screen looks right.
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(verifies, 1);
}

} // namespace
} // namespace pelorin::test::live
