/*
 * Joins history messages, tool events and replay items into one list ordered by time. build reads
 * each time once into a small key, sorts the keys and only then makes the rows, so whole rows are
 * never moved about by the sort. Text times go through a strict hand-written parser that yields
 * milliseconds since 1970, while replay events already carry a number. A time that cannot be read
 * leaves the row undated instead of dropping it.
 */
#include "desktop/conversation/ConversationTimelineRow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {

QString ConversationTimeline::runtimeRowID(const RuntimeReplayItem& item)
{
    return QStringLiteral("runtime:") + item.id();
}

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    // Years are counted from March, so a leap day falls at the end of the year and the month
    // formula needs no leap case. 1970-01-01 becomes year 1969, era 4, year of era 369, day of
    // year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so a negative year is shifted by 399 first to round
    // down.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool leapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The same texts as parseIsoDateTime takes, to the same millisecond, without a regular expression
// or a time zone: the timeline reads thousands of these on every build.
std::optional<qint64> internetTimeMilliseconds(QStringView text)
{
    // Cursor shared by the two readers below. Each moves it only on success, so a failed literal
    // can be followed by a try for another character.
    qsizetype at = 0;
    const auto digits = [&](int count) -> std::optional<int> {
        if (at + count > text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // Only ASCII digits pass; digits of other scripts make the text unreadable.
            const char16_t c = text[at + i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        at += count;
        return value;
    };
    const auto literal = [&](char16_t c) {
        if (at >= text.size() || text[at].unicode() != c)
            return false;
        ++at;
        return true;
    };
    const auto year = digits(4);
    if (!year || !literal(u'-'))
        return std::nullopt;
    const auto month = digits(2);
    if (!month || !literal(u'-'))
        return std::nullopt;
    const auto day = digits(2);
    if (!day || !literal(u'T'))
        return std::nullopt;
    const auto hour = digits(2);
    if (!hour || !literal(u':'))
        return std::nullopt;
    const auto minute = digits(2);
    if (!minute || !literal(u':'))
        return std::nullopt;
    const auto second = digits(2);
    if (!second)
        return std::nullopt;
    // Digits after the third are read but dropped, not rounded, and shorter fractions are padded:
    // ".1239" gives 123, ".5" gives 500. A dot without digits fails.
    int millis = 0;
    if (literal(u'.')) {
        int count = 0;
        while (at < text.size() && text[at].unicode() >= u'0' && text[at].unicode() <= u'9') {
            if (count < 3)
                millis = millis * 10 + (text[at].unicode() - u'0');
            ++count;
            ++at;
        }
        if (count == 0)
            return std::nullopt;
        for (; count < 3; ++count)
            millis *= 10;
    }
    // A zone is required: a capital Z or a signed offset with a colon. "+02:00" gives 120 and
    // "-05:30" gives -330.
    int offsetMinutes = 0;
    if (!literal(u'Z')) {
        int sign = 1;
        if (literal(u'-'))
            sign = -1;
        else if (!literal(u'+'))
            return std::nullopt;
        const auto offsetHours = digits(2);
        if (!offsetHours || !literal(u':'))
            return std::nullopt;
        const auto offsetMinute = digits(2);
        if (!offsetMinute || *offsetHours > 23 || *offsetMinute > 59)
            return std::nullopt;
        offsetMinutes = sign * (*offsetHours * 60 + *offsetMinute);
    }
    // Trailing characters, even a space, make the whole text unreadable.
    if (at != text.size())
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month range must be tested before the table is read; the short-circuit keeps the index
    // within 0 to 11.
    if (*year == 0 || *month < 1 || *month > 12 || *day < 1 ||
        *day > monthDays[*month - 1] + (*month == 2 && leapYear(*year) ? 1 : 0))
        return std::nullopt;
    // A leap second written as 60 and an hour of 24 are refused, so such rows end up undated.
    if (*hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 1970-01-01T01:00:00+02:00 is 3600 - 7200 = -3600
    // seconds.
    const qint64 seconds = daysFromCivil(*year, *month, *day) * 86'400 + *hour * 3'600 + *minute * 60 + *second -
                           qint64(offsetMinutes) * 60;
    return seconds * 1'000 + millis;
}

} // namespace

std::optional<double> ConversationTimeline::timeOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // One reading takes the text with or without its fraction.
    const auto milliseconds = internetTimeMilliseconds(*text);
    if (!milliseconds)
        return std::nullopt;
    return double(*milliseconds) / 1000.0;
}

QString ConversationTimelineRow::id() const
{
    if (const auto* message = asMessage())
        return message->id;
    if (const auto* event = asLeadTool())
        return event->id;
    // The variant has three alternatives and two are ruled out above, so the pointer is not null
    // here.
    return ConversationTimeline::runtimeRowID(*asRuntime());
}

std::optional<double> ConversationTimelineRow::time() const
{
    if (const auto* message = asMessage())
        return ConversationTimeline::timeOf(message->at);
    if (const auto* event = asLeadTool())
        return ConversationTimeline::timeOf(event->at);
    // Replay events count in milliseconds, unlike the seconds returned here.
    if (const RuntimeEvent* event = asRuntime()->event())
        return event->at / 1000.0;
    return std::nullopt;
}

std::vector<ConversationTimelineRow> ConversationTimeline::build(const std::vector<LeadHistoryMessage>& messages,
                                                                 bool showsActivity,
                                                                 const std::vector<LeadActivityEvent>& activity,
                                                                 std::vector<RuntimeReplayItem> items)
{
    std::vector<ConversationTimelineRow> rows;
    // The messages keep the order they came in, with no sort by time; activity and items are
    // ignored.
    if (!showsActivity) {
        rows.reserve(messages.size());
        for (const LeadHistoryMessage& message : messages)
            rows.push_back(ConversationTimelineRow::message(message));
        return rows;
    }

    // Each row's time is read once and sorted with its place in the joined list; the rows are
    // made once, in their final order. An undated row sorts after every real time.
    struct Keyed {
        double time;
        std::size_t index;  // messages, then tool events, then replay items
    };
    constexpr double undated = std::numeric_limits<double>::infinity();
    // NaN must not reach the sort, since it breaks the ordering that the comparison has to
    // provide. Undated keys are all infinite, hence equal, and keep their joined order at the end.
    const auto key = [](std::optional<double> time) { return time && !std::isnan(*time) ? *time : undated; };
    std::vector<const LeadActivityEvent*> tools;
    tools.reserve(activity.size());
    for (const LeadActivityEvent& event : activity)
        if (event.kind == u"tool")
            tools.push_back(&event);
    // With 3 messages, 2 tools and 4 items, toolStart is 3 and itemStart is 5: index 4 is tools[1]
    // and index 7 is items[2].
    const std::size_t toolStart = messages.size();
    const std::size_t itemStart = toolStart + tools.size();
    std::vector<Keyed> keys;
    keys.reserve(itemStart + items.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
        keys.push_back({key(timeOf(messages[i].at)), i});
    for (std::size_t i = 0; i < tools.size(); ++i)
        keys.push_back({key(timeOf(tools[i]->at)), toolStart + i});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RuntimeEvent* event = items[i].event();
        keys.push_back({event ? key(event->at / 1000.0) : undated, itemStart + i});
    }
    // The sort must be stable, because equal times rely on the joined order to keep messages
    // before tools and tools before replay items.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.time < b.time; });

    rows.reserve(keys.size());
    // Each index occurs once among the keys, so no replay item is moved from twice.
    for (const Keyed& k : keys) {
        if (k.index < toolStart)
            rows.push_back(ConversationTimelineRow::message(messages[k.index]));
        else if (k.index < itemStart)
            rows.push_back(ConversationTimelineRow::leadTool(*tools[k.index - toolStart]));
        else
            rows.push_back(ConversationTimelineRow::runtime(std::move(items[k.index - itemStart])));
    }
    return rows;
}

bool ConversationTimeline::hasUnseen(bool newerHeldBack, bool follows, std::optional<qint64> newestOrdinal,
                                     std::optional<qint64> seenOrdinal)
{
    if (newerHeldBack)
        return true;
    if (follows)
        return false;
    // If either ordinal is unknown, nothing counts as unseen. The test is for difference, so a
    // newest ordinal below the seen one counts as unseen too.
    return newestOrdinal && seenOrdinal && *newestOrdinal != *seenOrdinal;
}

} // namespace pelorin
