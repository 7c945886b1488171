#pragma once

#include "client/models/ManagedProviderAccount.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/UsageSnapshot.h"

#include <QDateTime>
#include <QString>

namespace pelorin::accounts_test {

// A fixed moment for every "now" in the accounts tests.
inline QDateTime sampleNow()
{
    return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
}

// Gateway times (milliseconds since 1970) relative to `now`.
inline double secondsBefore(const QDateTime& now, double seconds)
{
    return static_cast<double>(now.toMSecsSinceEpoch()) - seconds * 1000;
}

inline double secondsAfter(const QDateTime& now, double seconds)
{
    return static_cast<double>(now.toMSecsSinceEpoch()) + seconds * 1000;
}

inline AccountSetupEvidence evidenceAt(double checkedAt, std::optional<double> expiresAt = std::nullopt)
{
    AccountSetupEvidence evidence;
    evidence.source = QStringLiteral("background-service");
    evidence.checkedAt = checkedAt;
    evidence.expiresAt = expiresAt;
    return evidence;
}

inline AccountSetupUsageWindow usageWindow(QString id, QString label, std::optional<double> usedPercent,
                                           std::optional<double> resetsAt)
{
    AccountSetupUsageWindow window;
    window.id = std::move(id);
    window.label = std::move(label);
    window.usedPercent = usedPercent;
    window.resetsAt = resetsAt;
    return window;
}

// A ChatGPT subscription account held by "host-a": verified, eligible, signed in a minute before
// `now` until two hours after it, two models and one usage window (42 % used, resetting in 90
// minutes) checked a minute before `now`. Every selection rule is one edit away.
inline ManagedProviderAccount managedAccount(const QDateTime& now, QString accountId = QStringLiteral("acct-1"),
                                             QString hostId = QStringLiteral("host-a"))
{
    const double minuteAgo = secondsBefore(now, 60);
    ManagedProviderAccount account;
    account.accountId = std::move(accountId);
    account.provider = QStringLiteral("codex");
    account.label = QStringLiteral("Work subscription");
    account.hostId = std::move(hostId);
    account.revision = QStringLiteral("r1");
    account.state = QStringLiteral("verified");
    account.managed = true;
    account.funding = QStringLiteral("chatgpt-subscription");
    account.identity = {QStringLiteral("verified"), std::nullopt, std::nullopt, QString(), evidenceAt(minuteAgo)};
    account.login = {QStringLiteral("ready"), QString(), evidenceAt(minuteAgo, secondsAfter(now, 7200))};
    account.secureStorage = {QStringLiteral("stored"), QString(), evidenceAt(minuteAgo)};
    account.execution = {QStringLiteral("eligible"), QString()};
    account.models = {QStringLiteral("known"), {QStringLiteral("gpt-5"), QStringLiteral("gpt-5-mini")},
                      evidenceAt(minuteAgo)};
    account.usage = {QStringLiteral("known"),
                     QString(),
                     {usageWindow(QStringLiteral("w5h"), QStringLiteral("5-hour"), 42, secondsAfter(now, 5400))},
                     evidenceAt(minuteAgo)};
    account.signOut = {QStringLiteral("none"), QString(), std::nullopt};
    account.createdAt = secondsBefore(now, 86'400);
    return account;
}

// A catalogue account signed in through the provider's own login, checked a minute before `now`,
// available for work, quota not reported, no capabilities.
inline ProviderAccount providerAccount(const QDateTime& now, QString id = QStringLiteral("prov-1"))
{
    ProviderAccount account;
    account.id = std::move(id);
    account.provider = QStringLiteral("zorevu");
    account.label = QStringLiteral("Zorevu at home");
    account.installation = {QStringLiteral("installed"), QStringLiteral("1.2.0")};
    account.login = {QStringLiteral("ready"), secondsBefore(now, 60)};
    account.funding = QStringLiteral("native-login");
    account.execution = {QStringLiteral("available"), QString()};
    account.quota = {QStringLiteral("unknown"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return account;
}

// A lane with no figures; tests add what they look at.
inline FuelLane fuelLane(QString id, FuelLaneKind kind, FuelLaneStatus status, double fetchedAt)
{
    FuelLane lane;
    lane.label = id + QStringLiteral(" plan");
    lane.id = std::move(id);
    lane.kind = kind;
    lane.status = status;
    lane.fetchedAt = fetchedAt;
    return lane;
}

} // namespace pelorin::accounts_test
