/*
 * Builds fixed dashboard snapshots for tests of the machine sections. The account builders fill
 * one account with plain defaults, and the add functions put such accounts into a snapshot,
 * usually one from `machineSnapshot`, creating the matching response on first use. A response
 * stays unset until something is added to it, so a test can tell a missing reading from a filled
 * one. Times are taken from `machineNowMs`, which keeps expected texts and ages independent of the
 * real clock.
 */
#pragma once

#include "client/store/DashboardStore.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <optional>

namespace pelorin::test {

// Readings of a computer as the machine sections get them, built field by field.

// Texts are checked in US English, times in UTC.
inline const QLocale machineLocale(QLocale::English, QLocale::UnitedStates);

// 2026-12-18T09:00:00Z.
inline constexpr double machineNowMs = 1'797'584'400'000.0;
// `offsetMs` moves the result away from the fixed time: -60000 gives 08:59:00Z and 0 gives
// 09:00:00Z. The cast to an integer cuts off any fraction of a millisecond.
inline std::chrono::system_clock::time_point machineNow(double offsetMs = 0)
{
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<long long>(machineNowMs + offsetMs)));
}

inline ProviderAccount catalogueAccount(const QString& provider, const QString& id, const QString& label,
                                        const QString& funding = QStringLiteral("subscription"),
                                        const QString& login = QStringLiteral("ready"))
{
    ProviderAccount account;
    account.id = id;
    account.provider = provider;
    account.label = label;
    account.funding = funding;
    account.login.status = login;
    // The quota stays unknown whatever the login status is; a test that needs quota figures sets
    // them on the returned account.
    account.quota.status = QStringLiteral("unknown");
    return account;
}

inline CodexAccount codexAccount(const QString& id, const QString& label, bool connected = true)
{
    CodexAccount account;
    account.accountId = id;
    account.label = label;
    account.connected = connected;
    return account;
}

inline DashboardCapacityAccount capacityAccount(const QString& provider, const QString& id,
                                                double observedAt = machineNowMs,
                                                const QString& state = QStringLiteral("available"))
{
    DashboardCapacityAccount account;
    account.provider = provider;
    account.accountId = id;
    // Counted in milliseconds like `machineNowMs`, so a capacity five minutes old is passed as
    // `machineNowMs - 300'000`.
    account.observedAt = observedAt;
    account.state = state;
    account.reason = QStringLiteral("account_capacity_known");
    account.authMode = QStringLiteral("chatgpt");
    return account;
}

inline DashboardStore::Snapshot machineSnapshot()
{
    DashboardStore::Snapshot snapshot;
    snapshot.access = QStringLiteral("owner");
    return snapshot;
}

inline void addCatalogue(DashboardStore::Snapshot& snapshot, const ProviderAccount& account)
{
    // The response has to exist before its list can be reached. Creating it just when it is unset
    // keeps the accounts added earlier. A repeated id is not merged: it is appended as another
    // entry, in call order.
    if (!snapshot.providers)
        snapshot.providers = ProviderCatalogResponse{};
    snapshot.providers->accounts.push_back(account);
}

inline void addCodex(DashboardStore::Snapshot& snapshot, const CodexAccount& account)
{
    if (!snapshot.codex)
        snapshot.codex = CodexAccountsResponse{};
    snapshot.codex->accounts.push_back(account);
}

inline void addZorevu(DashboardStore::Snapshot& snapshot, const QString& name)
{
    if (!snapshot.zorevu)
        snapshot.zorevu = ManagedLaunchOptions{};
    ManagedLaunchOptions::Account account;
    account.name = name;
    snapshot.zorevu->accounts.push_back(account);
}

inline void addCapacity(DashboardStore::Snapshot& snapshot, const DashboardCapacityAccount& account)
{
    if (!snapshot.capacity)
        snapshot.capacity = DashboardCapacityResponse{};
    snapshot.capacity->accounts.push_back(account);
}

// A complete spend record of schema 1, observed at `machineNowMs`.
inline DashboardOverview::Spend spendRecord()
{
    DashboardOverview::Spend spend;
    spend.schemaVersion = 1;
    spend.status = QStringLiteral("available");
    // The start lies 17 days and 9 hours before `machineNowMs`, so the window runs from midnight
    // UTC to the moment of observation.
    spend.window = {1'796'083'200'000.0, machineNowMs};  // 2026-12-01 to 2026-12-18
    spend.currency = QStringLiteral("USD");
    spend.source = QStringLiteral("usage-log");
    spend.sourceObservedAt = machineNowMs;
    spend.actualUsd = 12.5;
    spend.estimatedUsd = 14.25;
    spend.tokensIn = 120000;
    spend.tokensOut = 4500;
    return spend;
}

inline DashboardStore::Snapshot spendSnapshot(const DashboardOverview::Spend& spend)
{
    // Taking the spend as a parameter lets a test alter one field of a `spendRecord()` and wrap
    // the result, with the overview still generated at the fixed time.
    DashboardStore::Snapshot snapshot = machineSnapshot();
    DashboardOverview overview;
    overview.generatedAt = machineNowMs;
    overview.spend = spend;
    snapshot.overview = overview;
    return snapshot;
}

} // namespace pelorin::test
