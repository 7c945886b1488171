/*
 * Turns the spend part of one dashboard reading into finished, localized strings, so whatever
 * draws the section needs no decisions of its own. The entry point first rejects a reading it
 * can't interpret, then builds the date window, the warning lines and the totals, and last asks
 * for the details, which format each provider and account through one shared row builder.
 * Everything is computed from the arguments: the clock, locale and time zone are passed in and no
 * state is kept between calls.
 */
#include "desktop/machines/UsageSpendSectionState.h"

#include "desktop/machines/UsageAccountsSectionState.h"
#include "desktop/today/DashboardPresentation.h"

#include <QDateTime>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Each end of the window is checked by itself, so one bad bound still leaves the other as a date.
QString spendDate(double ms, const QString& unknown, const QLocale& locale, const QTimeZone& zone)
{
    if (!dashboardTimeIsValid(ms))
        return unknown;
    // Rounds down before the cast, which alone would cut towards zero: -0.5 becomes -1 and stays
    // on the day before the epoch.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms)), zone);
    return locale.toString(local.date(), DashboardPresentation::mediumDateFormat(locale));
}

// A reported zero is a value and is formatted as a number; the absent text stands for a missing
// figure.
QString count(const std::optional<double>& value, const QString& absent, const QLocale& locale)
{
    return value ? UsageAccountsSectionState::number(*value, locale) : absent;
}

} // namespace

UsageSpendSectionState UsageSpendSectionState::make(const DashboardStore::Snapshot& snapshot, time_point now,
                                                    const QLocale& locale, const QTimeZone& zone)
{
    UsageSpendSectionState state;
    // The order matters: the overview is an optional and may be read only once it is known to be
    // there.
    if (!snapshot.overview || snapshot.overview->spend.schemaVersion != 1) {
        state.unavailable = true;
        return state;
    }
    const DashboardOverview::Spend& spend = snapshot.overview->spend;
    state.window = spendDate(spend.window.start, u"Unknown start"_s, locale, zone) + u" \u2013 "_s +
                   spendDate(spend.window.end, u"Unknown end"_s, locale, zone);
    // The date window above is kept for this status, while totals and the line below stay unset.
    if (spend.status == u"unavailable"_s) {
        state.above = u"No API spend to show yet. This computer hasn\u2019t reported a bill or an estimate."_s;
    } else {
        // A stale source adds a warning but doesn't hold back the totals.
        if (!UsageAccountsSectionState::fresh(spend.sourceObservedAt, now))
            state.above = u"Spend source has not reported a fresh record."_s;
        state.totals = u"Actual: "_s + DashboardPresentation::billedSpend(spend.actualUsd, spend.currency, locale) +
                       u" · Estimated: "_s + DashboardPresentation::dollars(spend.estimatedUsd, spend.currency, locale);
        if (spend.status == u"partial"_s)
            state.below = u"Some records couldn\u2019t be read, so these totals may be low."_s;
    }
    state.details = detailsOf(spend, now, locale);
    return state;
}

UsageSpendDetails UsageSpendSectionState::detailsOf(const DashboardOverview::Spend& spend, time_point now,
                                                          const QLocale& locale)
{
    UsageSpendDetails details;
    const QString source = spend.source == u"usage-log"_s ? u"estimated from this computer's usage log"_s : spend.source;
    details.source = spend.currency + u" · "_s + source + u" · observed "_s +
                     DashboardPresentation::age(spend.sourceObservedAt, now);
    // An unavailable record keeps its source line and nothing else, so both breakdown lists are
    // empty.
    if (spend.status == u"unavailable"_s)
        return details;
    if (!spend.actualUsd) {
        details.missingBill = u"No provider bill has been reported, so there is nothing billed to show. The estimate "
                              u"is from this computer's own usage log."_s;
    }
    // Either side can be missing alone: with no input count the line begins "API usage: unknown
    // input" and still gives the output.
    details.tokens = u"API usage: "_s + count(spend.tokensIn, u"unknown"_s, locale) + u" input · "_s +
                     count(spend.tokensOut, u"unknown"_s, locale) + u" output tokens"_s;
    // The maps keep their keys in plain string order.
    for (const auto& [provider, figures] : spend.byProvider) {
        details.byProvider.push_back(
            bucket(UsageAccountsSectionState::providerName(provider), figures, spend.currency, locale));
    }
    // Accounts are labelled with their raw key, unlike providers, whose key is turned into a name.
    for (const auto& [account, figures] : spend.byAccount)
        details.byAccount.push_back(bucket(account, figures, spend.currency, locale));
    return details;
}

// A missing token count shows as "?" here to keep the row short, where the summary line spells out
// "unknown".
UsageSpendBucketRow UsageSpendSectionState::bucket(const QString& label,
                                                   const DashboardOverview::Spend::Bucket& bucket,
                                                   const QString& currency, const QLocale& locale)
{
    return {label, u"Actual "_s + DashboardPresentation::dollars(bucket.actualUsd, currency, locale) + u" · Est. "_s +
                       DashboardPresentation::dollars(bucket.estimatedUsd, currency, locale) + u" · "_s +
                       count(bucket.tokensIn, u"?"_s, locale) + u" in / "_s + count(bucket.tokensOut, u"?"_s, locale) +
                       u" out"_s};
}

QString UsageSpendSectionState::title()
{
    return u"API spend"_s;
}

QString UsageSpendSectionState::detail()
{
    return u"What API use has cost so far"_s;
}

QString UsageSpendSectionState::unavailableLine()
{
    return u"Spend source unavailable"_s;
}

} // namespace pelorin
