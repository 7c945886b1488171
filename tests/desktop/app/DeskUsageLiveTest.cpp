// Settings › Accounts & usage › Usage in the desk as it ships, against the gateway double's
// dashboard reads, driven through the X server: the machine sections of the paired computer.

#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

class LiveUsageTest : public LiveDeskInputTest {
protected:
    LiveUsageTest() { failurePicture = QStringLiteral("usage-failed.png"); }

    // The computer's overview and one account's capacity, read as the owner's.
    void serveUsage(const Host& paired) const
    {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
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
        gateway->control("POST", "/dashboard/documents",
                         QJsonObject{{"dashboard/overview", overview}, {"driver/account-capacity", capacity}});
    }
};

TEST_F(LiveUsageTest, UsageShowsTheSelectedComputersSections)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    serveUsage(paired);
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    const QString pane = QStringLiteral("settings.section.accounts");
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
        << "Settings never listed Accounts";
    const QString usage = QStringLiteral("settings.accounts.show.usage");
    ASSERT_TRUE(clickUntilOpened(window, pane, [&] { return named(usage).has_value(); }))
        << "the accounts pane never offered Usage";
    ASSERT_TRUE(clickUntilOpened(window, usage, [&] { return named(QStringLiteral("dashboard.machines")).has_value(); }))
        << "Usage never showed the machine sections";

    const QString account = QStringLiteral("dashboard.account.5:codex9:acct-live");
    EXPECT_TRUE(eventually([&] { return named(account).has_value(); }, std::chrono::seconds(30)))
        << "the computer's account was never shown";
    EXPECT_TRUE(named(QStringLiteral("dashboard.spend.totals")).has_value());
    EXPECT_TRUE(named(QStringLiteral("dashboard.computers")).has_value());
    keepPicture(QStringLiteral("usage-1-sections.png"));
    const QJsonObject reads = gateway->control("GET", "/dashboard/changes").value("reads").toObject();
    EXPECT_GE(reads.value(QStringLiteral("dashboard/overview")).toInt(), 1);
}

} // namespace
} // namespace pelorin::test::live
