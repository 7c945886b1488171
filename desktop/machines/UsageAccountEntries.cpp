/*
 * Merges the account lists of one snapshot into one sorted list of rows, with one row per provider
 * and account pair even when several sources name it. `entries` reads the sources in order of
 * detail, catalogue first and capacity reading last, and a shared set of keys lets the first
 * source to name an account decide its row. The capacity reading is joined to each row by provider
 * and account id. Sorting comes last, so the merge order still decides between rows with equal
 * provider and label.
 */
#include "desktop/machines/UsageAccountEntries.h"

#include <algorithm>
#include <set>

namespace pelorin::UsageAccountEntries {

using namespace Qt::StringLiterals;

namespace {

// Plain string order: code points of the composed forms, no locale, case-sensitive. QString's own
// order compares UTF-16 units, which puts characters past U+FFFF before U+E000–U+FFFF.
std::vector<char32_t> codePoints(const QString& text)
{
    // Composing first makes "é" equal whether it came as one character or as "e" plus a combining
    // accent. UCS-4 then joins surrogate pairs, so U+1F600 sorts after U+E000.
    const QList<uint> units = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(units.begin(), units.end());
}

// Gives a copy of the first account that matches both parts exactly, or none when there is no
// capacity reading or no match.
std::optional<DashboardCapacityAccount> capacityOf(const DashboardStore::Snapshot& snapshot, const QString& provider,
                                                   const QString& id)
{
    if (!snapshot.capacity)
        return std::nullopt;
    for (const DashboardCapacityAccount& account : snapshot.capacity->accounts) {
        if (account.provider == provider && account.accountId == id)
            return account;
    }
    return std::nullopt;
}

} // namespace

// "codex" and "ab" give "5:codex2:ab". Without the counts, "a" with "bc" and "ab" with "c" would
// both read "abc". The counts are of UTF-8 bytes, so "é" counts 2.
QString key(const QString& provider, const QString& account)
{
    const auto prefixed = [](const QString& text) {
        return QString::number(text.toUtf8().size()) + u':' + text;
    };
    return prefixed(provider) + prefixed(account);
}

QString fundingLabel(const QString& funding)
{
    if (funding == u"subscription"_s)
        return u"Subscription"_s;
    if (funding == u"native-login"_s)
        return u"Provider login"_s;
    if (funding == u"api-key"_s)
        return u"API account"_s;
    return u"Not verified"_s;
}

QString loginLabel(const QString& status)
{
    if (status == u"ready"_s || status == u"connected"_s)
        return u"Ready"_s;
    if (status == u"required"_s)
        return u"Sign in needed"_s;
    return u"Not verified"_s;
}

std::vector<UsageAccountEntry> entries(const DashboardStore::Snapshot& snapshot)
{
    std::vector<UsageAccountEntry> list;
    std::set<QString> seen;

    if (snapshot.providers) {
        // The catalogue keeps its own ids unique, so each of its accounts is listed.
        for (const ProviderAccount& account : snapshot.providers->accounts) {
            const QString k = key(account.provider, account.id);
            // The result of the insert is not looked at, so a repeated catalogue key is still
            // listed; it is recorded here to keep the later sources from adding the account again.
            seen.insert(k);
            list.push_back({k, account.label, account.provider, fundingLabel(account.funding),
                            loginLabel(account.login.status), account.login.checkedAt, account.quota,
                            capacityOf(snapshot, account.provider, account.id)});
        }
    }
    if (snapshot.codex) {
        const QString codex = u"codex"_s;
        for (const CodexAccount& account : snapshot.codex->accounts) {
            const QString k = key(codex, account.accountId);
            // The insert fails when the catalogue already listed this account; its row carries
            // funding and quota, which this list lacks, so it stays.
            if (!seen.insert(k).second)
                continue;
            list.push_back({k, account.label, codex, std::nullopt,
                            account.connected ? u"Ready"_s : u"Not verified"_s, std::nullopt, std::nullopt,
                            capacityOf(snapshot, codex, account.accountId)});
        }
    }
    if (snapshot.zorevu) {
        const QString zorevu = u"zorevu"_s;
        for (const ManagedLaunchOptions::Account& account : snapshot.zorevu->accounts) {
            // The name is both identity and label here, so a renamed account gets a new key.
            const QString k = key(zorevu, account.name);
            if (!seen.insert(k).second)
                continue;
            list.push_back({k, account.name, zorevu, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            capacityOf(snapshot, zorevu, account.name)});
        }
    }
    // Has to run after the other sources: a row made here has just the account id for a label and
    // would otherwise displace a better one.
    if (snapshot.capacity) {
        for (const DashboardCapacityAccount& account : snapshot.capacity->accounts) {
            const QString k = key(account.provider, account.accountId);
            if (!seen.insert(k).second)
                continue;
            list.push_back({k, account.accountId, account.provider, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, account});
        }
    }

    // Sort keys are worked out once for each entry, since normalising inside the comparison would
    // repeat it many times; `at` leads back to the entry in `list`.
    struct Keyed {
        std::vector<char32_t> provider;
        std::vector<char32_t> label;
        std::size_t at;
    };
    std::vector<Keyed> order;
    order.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        order.push_back({codePoints(list[i].provider), codePoints(list[i].label), i});
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
        if (a.provider != b.provider)
            return a.provider < b.provider;
        return a.label < b.label;
    });
    std::vector<UsageAccountEntry> sorted;
    sorted.reserve(list.size());
    // Each index occurs once in `order`, so no entry is moved from twice; `list` must not be read
    // after this loop.
    for (const Keyed& keyed : order)
        sorted.push_back(std::move(list[keyed.at]));
    return sorted;
}

} // namespace pelorin::UsageAccountEntries
