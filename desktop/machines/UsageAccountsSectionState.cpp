/*
 * Turns the merged account entries of a snapshot into display text: a chip, a line of facts and
 * detail lines for each account. `make` takes the entries in their sorted order and passes each
 * through `row`, which settles the chip and leaves the usage lines to `accountDetails`. Both judge
 * age through `fresh` against the same `now`, so the chip and the lines of one account cannot
 * disagree about its capacity reading's age. Nothing is kept between calls.
 */
#include "desktop/machines/UsageAccountsSectionState.h"

#include "client/models/DashboardOverview.h"
#include "client/models/WordCase.h"
#include "desktop/today/DashboardPresentation.h"

#include <QDateTime>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr double freshSeconds = 300;

QString notReportedUsage()
{
    return u"Remaining usage not reported"_s;
}

// The login's expiry: the typed expiry's time when it has one, else the plain one. A typed time
// that cannot be used does not fall back.
QString loginExpiry(const DashboardCapacityAccount& capacity, const QLocale& locale, const QTimeZone& zone)
{
    std::optional<double> at = capacity.credentialExpiresAt;
    if (capacity.credentialExpiry && capacity.credentialExpiry->at)
        at = capacity.credentialExpiry->at;
    // Must stay ahead of the next step: reading an empty optional, or casting a double that does
    // not fit in qint64, is undefined behaviour.
    if (!dashboardTimeIsValid(at))
        return u"Not reported"_s;
    // Rounds down to a whole millisecond, also before 1970: -0.5 becomes -1, where the cast alone
    // would give 0.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*at)), zone);
    return locale.toString(local.date(), DashboardPresentation::mediumDateFormat(locale)) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

// Picks one source of usage: a capacity reading if the entry has one, else a known and fresh
// quota, else a line saying that nothing was reported. The two are never mixed, so a capacity
// reading without windows hides a quota.
std::vector<UsageSectionLine> accountDetails(const UsageAccountEntry& entry,
                                             UsageAccountsSectionState::time_point now, const QLocale& locale,
                                             const QTimeZone& zone)
{
    using Tone = UsageLineTone;
    std::vector<UsageSectionLine> lines;
    if (entry.capacity) {
        const DashboardCapacityAccount& capacity = *entry.capacity;
        // A stale reading still has its windows listed; age changes just the first line, which
        // gains "stale" and the attention tone.
        const bool fresh = UsageAccountsSectionState::fresh(capacity.observedAt, now);
        QString line = u"Capacity "_s + DashboardPresentation::age(capacity.observedAt, now);
        if (!fresh)
            line += u" · stale"_s;
        line += u" · "_s + DashboardPresentation::capacityReason(capacity.reason);
        lines.push_back({line, fresh ? Tone::secondary : Tone::attention});
        for (const DashboardCapacityAccount::Window& window : capacity.remaining) {
            lines.push_back({DashboardPresentation::capacityWindow(window.window) + u": "_s +
                                 DashboardPresentation::allowance(window, locale) + u" · "_s +
                                 DashboardPresentation::reset(window.resetAt, now, locale, zone),
                             Tone::inherited});
        }
        if (capacity.remaining.empty())
            lines.push_back({notReportedUsage(), Tone::secondary});
        lines.push_back({u"Login expiry: "_s + loginExpiry(capacity, locale, zone), Tone::secondary});
        return lines;
    }
    // All of these are needed, and `remaining` is read without a further check below. An old quota
    // is dropped altogether, unlike an old capacity reading, which is shown and marked.
    if (entry.quota && entry.quota->status == u"known"_s && entry.quota->remaining &&
        UsageAccountsSectionState::fresh(entry.quota->checkedAt, now)) {
        const ProviderAccount::Quota& quota = *entry.quota;
        // A remaining value of 12.5 without a unit starts the line with "12.5 units remaining" in
        // an English locale.
        lines.push_back({UsageAccountsSectionState::number(*quota.remaining, locale) + u" "_s +
                             quota.unit.value_or(u"units"_s) + u" remaining · "_s +
                             DashboardPresentation::reset(quota.resetAt, now, locale, zone),
                         Tone::inherited});
        return lines;
    }
    lines.push_back({notReportedUsage(), Tone::secondary});
    return lines;
}

} // namespace

UsageAccountsSectionState UsageAccountsSectionState::make(const DashboardStore::Snapshot& snapshot,
                                                          time_point now, const QLocale& locale,
                                                          const QTimeZone& zone)
{
    UsageAccountsSectionState state;
    const bool disconnected = snapshot.disconnectedAt.has_value();
    for (const UsageAccountEntry& entry : UsageAccountEntries::entries(snapshot))
        state.rows.push_back(row(entry, disconnected, now, locale, zone));
    // Having either the capacity reading or the catalogue is enough to say that there are no
    // accounts. Codex or Zorevu lists that came back empty do not count, so with those alone the
    // sources are called unavailable.
    if (state.rows.empty()) {
        state.emptyLine = snapshot.capacity || snapshot.providers ? u"No accounts reported"_s
                                                                  : u"Account sources unavailable"_s;
    }
    return state;
}

UsageAccountRow UsageAccountsSectionState::row(const UsageAccountEntry& entry, bool disconnected,
                                               time_point now, const QLocale& locale, const QTimeZone& zone)
{
    UsageAccountRow row;
    row.id = entry.id;
    row.label = entry.label;

    // Losing the connection makes each row stale, whatever its age. While connected, an entry
    // without a capacity reading is not stale; it goes on with the state "Not reported".
    const bool stale = disconnected || (entry.capacity && !fresh(entry.capacity->observedAt, now));
    const QString state = entry.capacity ? entry.capacity->state : u"Not reported"_s;
    // `chipSuccess` keeps its false default here, so an old "available" does not show in the
    // success tone.
    if (stale) {
        row.chip = u"Stale"_s;
    } else {
        row.chip = DashboardPresentation::capacityState(state);
        // Compares the state as the source gave it, not the chip's wording, so rewording the chip
        // leaves the tone alone.
        row.chipSuccess = state == u"available"_s;
    }

    std::optional<QString> authMode;
    if (entry.capacity)
        authMode = DashboardPresentation::authMode(entry.capacity->authMode);
    row.facts = providerName(entry.provider);
    if (const std::optional<QString> facts = DashboardPresentation::accountFacts(entry.funding, entry.login, authMode))
        row.facts += u" · "_s + *facts;

    // `disconnected` is not passed on: the lines go by the age of the readings themselves, so a
    // row may have a "Stale" chip above a capacity line that is still fresh.
    row.details = accountDetails(entry, now, locale, zone);
    return row;
}

QString UsageAccountsSectionState::title()
{
    return u"Accounts"_s;
}

QString UsageAccountsSectionState::detail()
{
    return u"Accounts and how much of each plan is left"_s;
}

// The special name is tested first because word-by-word capitals would not give the spelling
// "OpenAI API".
QString UsageAccountsSectionState::providerName(const QString& provider)
{
    if (provider == u"openai-api"_s)
        return u"OpenAI API"_s;
    if (provider.isEmpty())
        return u"No provider"_s;
    return capitalisedWords(provider);
}

bool UsageAccountsSectionState::fresh(std::optional<double> ms, time_point now)
{
    return !DashboardPresentation::isStale(ms, now, freshSeconds);
}

// Rounds to three decimals, then strips what carries no value: in English 12.5 goes from "12.500"
// to "12.5", 40 from "40.000" to "40", and 0.0004 ends as "0".
QString UsageAccountsSectionState::number(double value, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    // Zeros are cut only when there is a decimal point, so those of a whole number such as 100
    // stay. The sizes come from the locale's strings because a digit can take two UTF-16 units.
    if (text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace pelorin
