/*
 * Checks the texts, tones and order of the usage accounts section built from a dashboard snapshot.
 * Each test fills snapshots with the sources it needs, turns them into section state at a fixed
 * time, and compares a row's chip, facts line and detail lines, the order of the rows, or the line
 * shown when there are none. The texts are compared whole, so a change in wording, separator or
 * number format shows up here.
 */
#include "desktop/machines/UsageAccountsSectionState.h"

#include "desktop/today/DashboardPresentation.h"
#include "tests/desktop/machines/MachineReadings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace test;
using Tone = UsageLineTone;

// Time, locale and zone are passed in, so ages, dates and digit grouping come out the same on any
// machine.
UsageAccountsSectionState sectionOf(const DashboardStore::Snapshot& snapshot)
{
    return UsageAccountsSectionState::make(snapshot, machineNow(), machineLocale, QTimeZone::utc());
}

// For snapshots that hold one account. With no row it records the failure and returns an empty
// one, since reading front() of an empty vector is undefined.
UsageAccountRow onlyRow(const DashboardStore::Snapshot& snapshot)
{
    const UsageAccountsSectionState state = sectionOf(snapshot);
    EXPECT_EQ(state.rows.size(), 1u);
    return state.rows.empty() ? UsageAccountRow{} : state.rows.front();
}

// An empty response that was read differs from one that is absent: catalogue or capacity read but
// empty gives No accounts reported, neither read gives Account sources unavailable. The line
// disappears once there is a row, even when the row comes from a list that doesn't count as an
// account source.
TEST(DashboardAccountsSectionState, TheEmptyLineSaysWhetherAnySourceWasRead)
{
    DashboardStore::Snapshot none = machineSnapshot();
    DashboardStore::Snapshot catalogueOnly = machineSnapshot();
    catalogueOnly.providers = ProviderCatalogResponse{};
    DashboardStore::Snapshot capacityOnly = machineSnapshot();
    capacityOnly.capacity = DashboardCapacityResponse{};
    // Codex and Zorevu lists alone do not count as account sources read.
    DashboardStore::Snapshot codexOnly = machineSnapshot();
    codexOnly.codex = CodexAccountsResponse{};
    DashboardStore::Snapshot listed = machineSnapshot();
    addZorevu(listed, u"team"_s);

    struct Case {
        const char* name;
        DashboardStore::Snapshot snapshot;
        std::optional<QString> line;
    } const cases[] = {
        {"nothing read", none, u"Account sources unavailable"_s},
        {"an empty catalogue", catalogueOnly, u"No accounts reported"_s},
        {"an empty capacity reading", capacityOnly, u"No accounts reported"_s},
        {"an empty Codex list", codexOnly, u"Account sources unavailable"_s},
        {"an account", listed, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sectionOf(c.snapshot).emptyLine, c.line) << c.name;
}

// The chip and the capacity line are decided apart. The chip needs a fresh record and a live
// connection before it shows the record's state; the line and its tone go by the record's time
// alone.
TEST(DashboardAccountsSectionState, TheChipFollowsFreshnessStateAndConnection)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The age limit is inclusive: 300,000 ms is fresh and 300,001 ms stale. Both read 5m ago, so
    // only the word stale and the attention tone tell them apart. A time 1 ms ahead, a zero, a
    // NaN, an infinity and the two range ends give no age, so they read Not observed.
    struct Case {
        const char* name;
        std::optional<double> observedAt;  // none: no capacity record
        // Available with a capital is an unknown state and gives Unavailable, while its line stays
        // plain because the record is fresh.
        QString state;
        bool disconnected;
        QString chip;
        bool success;
        QString capacityLine;
        Tone capacityTone;
    } const cases[] = {
        {"fresh and available", machineNowMs, u"available"_s, false, u"Available"_s, true,
         u"Capacity Just now · Current allowance was reported."_s, Tone::secondary},
        {"exactly 300 s old is fresh", machineNowMs - 300'000, u"available"_s, false, u"Available"_s, true,
         u"Capacity 5m ago · Current allowance was reported."_s, Tone::secondary},
        {"300.001 s old is stale", machineNowMs - 300'001, u"available"_s, false, u"Stale"_s, false,
         u"Capacity 5m ago · stale · Current allowance was reported."_s, Tone::attention},
        {"in the future", machineNowMs + 1, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"zero", 0.0, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"the start of 2000 exactly", 946'684'800'000.0, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"the last date exactly", 8'640'000'000'000'000.0, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"not a number", nan, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"infinite", infinity, u"available"_s, false, u"Stale"_s, false,
         u"Capacity Not observed · stale · Current allowance was reported."_s, Tone::attention},
        {"fresh and exhausted", machineNowMs, u"exhausted"_s, false, u"Allowance exhausted"_s, false,
         u"Capacity Just now · Current allowance was reported."_s, Tone::secondary},
        {"an unknown state", machineNowMs, u"Available"_s, false, u"Unavailable"_s, false,
         u"Capacity Just now · Current allowance was reported."_s, Tone::secondary},
        {"fresh but disconnected", machineNowMs, u"available"_s, true, u"Stale"_s, false,
         u"Capacity Just now · Current allowance was reported."_s, Tone::secondary},
        {"no capacity record", std::nullopt, QString(), false, u"Unavailable"_s, false, QString(), Tone::secondary},
        {"no capacity record, disconnected", std::nullopt, QString(), true, u"Stale"_s, false, QString(),
         Tone::secondary},
    };
    for (const Case& c : cases) {
        DashboardStore::Snapshot snapshot = machineSnapshot();
        // The catalogue entry gives every case its row; without it the cases with no capacity
        // record would have nothing to show.
        addCatalogue(snapshot, catalogueAccount(u"codex"_s, u"acct-1"_s, u"Work"_s));
        if (c.observedAt)
            addCapacity(snapshot, capacityAccount(u"codex"_s, u"acct-1"_s, *c.observedAt, c.state));
        if (c.disconnected)
            snapshot.disconnectedAt = QDateTime::fromMSecsSinceEpoch(qint64(machineNowMs), Qt::UTC);
        const UsageAccountRow row = onlyRow(snapshot);
        EXPECT_EQ(row.chip, c.chip) << c.name;
        EXPECT_EQ(row.chipSuccess, c.success) << c.name;
        if (c.observedAt) {
            ASSERT_FALSE(row.details.empty()) << c.name;
            EXPECT_EQ(row.details.front(), (UsageSectionLine{c.capacityLine, c.capacityTone})) << c.name;
        }
    }
}

// The parts are joined in a fixed order: provider, funding, login, sign-in kind. A part that isn't
// known is left out together with its separator: password is no known sign-in kind, so that row
// ends after the provider.
TEST(DashboardAccountsSectionState, TheFactsLineNamesTheProviderThenWhatIsKnown)
{
    struct Case {
        const char* name;
        QString provider;
        bool catalogue;
        std::optional<QString> authMode;  // with a capacity record
        QString facts;
    } const cases[] = {
        {"catalogue account", u"anthropic"_s, true, std::nullopt,
         u"Anthropic · Subscription · Login: Ready"_s},
        {"with its sign-in kind", u"openai-api"_s, true, u"api_key"_s,
         u"OpenAI API · Subscription · Login: Ready · API key"_s},
        {"nothing known", u"zai cloud"_s, false, std::nullopt, u"Zai Cloud"_s},
        {"unknown sign-in kind", u"GEMINI"_s, false, u"password"_s, u"Gemini"_s},
        {"no provider", QString(), false, u"subscription"_s, u"No provider · Subscription sign in"_s},
    };
    for (const Case& c : cases) {
        DashboardStore::Snapshot snapshot = machineSnapshot();
        if (c.catalogue)
            addCatalogue(snapshot, catalogueAccount(c.provider, u"acct-1"_s, u"Work"_s));
        // An account with no catalogue entry needs a capacity record to be listed at all. Its
        // sign-in kind may then be empty, which adds nothing to the line.
        if (c.authMode || !c.catalogue) {
            DashboardCapacityAccount capacity = capacityAccount(c.provider, u"acct-1"_s);
            capacity.authMode = c.authMode.value_or(QString());
            addCapacity(snapshot, capacity);
        }
        EXPECT_EQ(onlyRow(snapshot).facts, c.facts) << c.name;
    }
}

TEST(DashboardAccountsSectionState, DetailsShowWindowsLoginExpiryOrTheQuota)
{
    const std::optional<double> checkedNow = machineNowMs;
    const auto quotaRow = [](std::optional<double> checkedAt, QString status, std::optional<double> remaining,
                             std::optional<QString> unit) {
        DashboardStore::Snapshot snapshot = machineSnapshot();
        ProviderAccount account = catalogueAccount(u"codex"_s, u"acct-1"_s, u"Work"_s);
        account.quota = {status, remaining, std::nullopt, checkedAt, unit};
        addCatalogue(snapshot, account);
        return onlyRow(snapshot).details;
    };
    const UsageSectionLine notReported{u"Remaining usage not reported"_s, Tone::secondary};
    EXPECT_EQ(quotaRow(checkedNow, u"known"_s, 12, std::nullopt),
              (std::vector<UsageSectionLine>{{u"12 units remaining · Reset time not reported"_s, Tone::inherited}}));
    EXPECT_EQ(quotaRow(checkedNow, u"known"_s, 1234.5, u"credits"_s),
              (std::vector<UsageSectionLine>{
                  {u"1,234.5 credits remaining · Reset time not reported"_s, Tone::inherited}}));
    // 301,000 ms is past the five-minute limit, so a known figure is withheld. The next two cases
    // withhold it for a capital in the status and for a missing figure.
    EXPECT_EQ(quotaRow(machineNowMs - 301'000, u"known"_s, 12, std::nullopt),
              std::vector<UsageSectionLine>{notReported});
    EXPECT_EQ(quotaRow(checkedNow, u"Known"_s, 12, std::nullopt), std::vector<UsageSectionLine>{notReported});
    EXPECT_EQ(quotaRow(checkedNow, u"known"_s, std::nullopt, std::nullopt),
              std::vector<UsageSectionLine>{notReported});

    // A capacity record: its windows, or the missing-usage line, then the login expiry.
    const double expiry = machineNowMs + 86'400'000;  // 2026-12-19 09:00 UTC
    struct Case {
        const char* name;
        // A typed expiry that carries a time decides alone, even when the time is unusable: 0.0
        // gives Not reported although the plain value is good. Only a missing typed expiry, or one
        // without a time, falls back to the plain value.
        std::optional<DashboardCapacityAccount::Expiry> typed;
        // In the first case this is the current time, a day before the typed one, so a line taken
        // from it would show another date.
        std::optional<double> plain;
        QString login;
    } const cases[] = {
        {"the typed expiry wins", DashboardCapacityAccount::Expiry{u"oauth"_s, expiry}, machineNowMs,
         u"Login expiry: Dec 19, 2026, 9:00 AM"_s},
        {"a typed expiry without a time falls back", DashboardCapacityAccount::Expiry{u"oauth"_s, std::nullopt},
         expiry, u"Login expiry: Dec 19, 2026, 9:00 AM"_s},
        {"no typed expiry falls back", std::nullopt, expiry, u"Login expiry: Dec 19, 2026, 9:00 AM"_s},
        {"an unusable typed time does not fall back", DashboardCapacityAccount::Expiry{u"oauth"_s, 0.0}, expiry,
         u"Login expiry: Not reported"_s},
        {"none", std::nullopt, std::nullopt, u"Login expiry: Not reported"_s},
    };
    for (const Case& c : cases) {
        DashboardStore::Snapshot snapshot = machineSnapshot();
        DashboardCapacityAccount capacity = capacityAccount(u"codex"_s, u"acct-1"_s);
        capacity.credentialExpiry = c.typed;
        capacity.credentialExpiresAt = c.plain;
        addCapacity(snapshot, capacity);
        const std::vector<UsageSectionLine> details = onlyRow(snapshot).details;
        // Capacity line, usage line, login expiry: three lines when no window is reported. The
        // count is asserted first because the lines are then read by index.
        ASSERT_EQ(details.size(), 3u) << c.name;
        EXPECT_EQ(details[1], notReported) << c.name;
        EXPECT_EQ(details[2], (UsageSectionLine{c.login, Tone::secondary})) << c.name;
    }

    DashboardStore::Snapshot windows = machineSnapshot();
    DashboardCapacityAccount capacity = capacityAccount(u"codex"_s, u"acct-1"_s);
    // The first window's name and unit are known, so it reads Last 5 hours: 42% remaining. The
    // second has no name and counts tokens, so its 3 becomes Remaining usage unknown under the
    // general name Usage window. Each adds a line of its own, which makes four with the capacity
    // and login lines.
    capacity.remaining = {{u"5h"_s, 42, u"percent_remaining"_s, expiry}, {std::nullopt, 3, u"tokens"_s, std::nullopt}};
    addCapacity(windows, capacity);
    const std::vector<UsageSectionLine> details = onlyRow(windows).details;
    ASSERT_EQ(details.size(), 4u);
    // The reset text is taken from the presentation helper with the same clock, locale and zone,
    // so this compares the composition of the line and not the helper's wording.
    EXPECT_EQ(details[1], (UsageSectionLine{u"Last 5 hours: 42% remaining · "_s +
                                                     DashboardPresentation::reset(expiry, machineNow(), machineLocale, QTimeZone::utc()),
                                                 Tone::inherited}));
    EXPECT_EQ(details[2], (UsageSectionLine{u"Usage window: Remaining usage unknown · Reset time not reported"_s,
                                                 Tone::inherited}));
    EXPECT_EQ(details[3].text, u"Login expiry: Not reported"_s);
}

// The Zorevu account is added first but listed second, since rows keep the entries' sorting by
// provider. The row ids are the byte-counted keys, with 5 for codex and 6 for acct-1.
TEST(DashboardAccountsSectionState, RowsKeepTheEntriesOrderAndKeys)
{
    DashboardStore::Snapshot snapshot = machineSnapshot();
    addZorevu(snapshot, u"team"_s);
    addCatalogue(snapshot, catalogueAccount(u"codex"_s, u"acct-1"_s, u"Work"_s));
    const UsageAccountsSectionState state = sectionOf(snapshot);
    ASSERT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(state.rows[0].id, u"5:codex6:acct-1"_s);
    EXPECT_EQ(state.rows[1].id, u"6:zorevu4:team"_s);
    EXPECT_EQ(state.rows[1].label, u"team"_s);
}

} // namespace
} // namespace pelorin
