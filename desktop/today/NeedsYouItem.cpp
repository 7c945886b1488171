/*
 * Turns an inbox row into a plain card value, words its second line and sorts cards for display.
 * Gateway times pass through instant, so a card holds either a representable time or none, and
 * detail and ordered need only handle absence. The current time is passed in: make uses it solely
 * to judge the reviewed direction, detail to word ages and expiries.
 */
#include "desktop/today/NeedsYouItem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

double secondsSinceEpoch(NeedsYouItem::time_point instant)
{
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

// Seconds from `from` to `to`, counted in doubles so far-apart instants cannot overflow.
double secondsBetween(NeedsYouItem::time_point from, NeedsYouItem::time_point to)
{
    return secondsSinceEpoch(to) - secondsSinceEpoch(from);
}

} // namespace

std::optional<NeedsYouItem::time_point> NeedsYouItem::instant(std::optional<double> epochMs)
{
    // A finite but huge time would overflow the instant's tick count: it reads as no time.
    static const double limitMs =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(time_point::duration::max()).count());
    if (!epochMs || !std::isfinite(*epochMs) || *epochMs <= 0 || *epochMs >= limitMs)
        return std::nullopt;
    // The range test has to come first, because converting a double beyond the integer tick range
    // is undefined behaviour.
    const auto ticks = std::chrono::duration_cast<time_point::duration>(std::chrono::duration<double, std::milli>(*epochMs));
    return time_point(ticks);
}

NeedsYouItem NeedsYouItem::make(const HostedAttention& attention, double nowMs)
{
    const AttentionRow& row = attention.item;
    NeedsYouItem item;
    item.id = attention.id();
    const bool trustedDirection = trustsDirection(row, nowMs);
    // trustsDirection has already established that row.direction holds a value, so it can be
    // dereferenced here.
    item.question = (trustedDirection ? row.direction->question : sourceQuestionHeadline(row)).trimmed();
    if (item.question.isEmpty())
        item.question = QString::fromUtf8(fallbackQuestion);
    if (row.project && !row.project->isEmpty())
        item.project = row.project;
    item.askedBy = row.session ? provider(row) + u" session"_s : provider(row);
    item.askedAt = instant(row.createdAt);
    item.expiresAt = instant(row.expiresAt);
    item.hostID = attention.host.id;
    return item;
}

bool NeedsYouItem::trustsDirection(const AttentionRow& row, double nowMs)
{
    // Validity depends on nowMs, so an unchanged row can give a different answer later;
    // QuestionItems keeps the answer beside each card for that reason.
    return isSavedProjectRequest(row) && row.direction && isValid(*row.direction, nowMs);
}

QString NeedsYouItem::detail(time_point now) const
{
    QStringList parts{askedBy};
    // An ask time later than now, as when two clocks disagree, drops this part instead of showing
    // a negative age.
    if (askedAt && *askedAt <= now) {
        const double elapsed = secondsBetween(*askedAt, now);
        parts << (elapsed < 60 ? u"just now"_s : span(elapsed) + u" ago"_s);
    }
    if (expiresAt && *expiresAt > now)
        parts << u"expires in "_s + span(secondsBetween(now, *expiresAt));
    return parts.join(u" \u00B7 "_s);
}

QString NeedsYouItem::span(double seconds)
{
    // Minutes beyond a 64-bit count are clamped rather than converted out of range.
    const double wholeMinutes = std::trunc(seconds / 60);
    std::int64_t m = 0;
    // The bound lies just under the largest 64-bit value, about 9.22e18. NaN fails both
    // comparisons and leaves m at 0, which reads "1 min".
    if (wholeMinutes >= 9.2e18)
        m = std::numeric_limits<std::int64_t>::max();
    else if (wholeMinutes > 0)
        m = static_cast<std::int64_t>(wholeMinutes);
    if (m <= 0)
        return u"1 min"_s;
    if (m < 60)
        return QString::number(m) + u" min"_s;
    // For example, 135 minutes give h = 2 and r = 15, so "2h 15m", while 120 give "2h".
    if (m < 1440) {
        const std::int64_t h = m / 60;
        const std::int64_t r = m % 60;
        return r == 0 ? QString::number(h) + u"h"_s : QString::number(h) + u"h "_s + QString::number(r) + u"m"_s;
    }
    // 1440 to 2879 minutes read "1 day"; 4400 minutes divide to 3, so "3 days".
    if (m < 2880)
        return u"1 day"_s;
    return QString::number(m / 1440) + u" days"_s;
}

std::vector<NeedsYouItem> NeedsYouItem::ordered(std::vector<NeedsYouItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const NeedsYouItem& a, const NeedsYouItem& b) {
        if (a.expiresAt.has_value() != b.expiresAt.has_value())
            return a.expiresAt.has_value();
        // Both expiries are present or both absent by now, so testing one is enough to dereference
        // the two.
        if (a.expiresAt && *a.expiresAt != *b.expiresAt)
            return *a.expiresAt < *b.expiresAt;
        // An unknown ask time is the most distant past.
        if (a.askedAt != b.askedAt) {
            if (!a.askedAt || !b.askedAt)
                return a.askedAt.has_value();
            return *a.askedAt > *b.askedAt;
        }
        return a.id < b.id;
    });
    return items;
}

} // namespace pelorin
