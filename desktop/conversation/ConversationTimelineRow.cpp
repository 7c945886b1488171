#include "desktop/conversation/ConversationTimelineRow.h"

#include "client/core/IsoDateTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {

QString ConversationTimeline::runtimeRowID(const RuntimeReplayItem& item)
{
    return QStringLiteral("runtime:") + item.id();
}

std::optional<double> ConversationTimeline::timeOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // One reading takes the text with or without its fraction.
    const auto parsed = parseIsoDateTime(*text);
    if (!parsed)
        return std::nullopt;
    return double(parsed->toMSecsSinceEpoch()) / 1000.0;
}

QString ConversationTimelineRow::id() const
{
    if (const auto* message = asMessage())
        return message->id;
    if (const auto* event = asLeadTool())
        return event->id;
    return ConversationTimeline::runtimeRowID(*asRuntime());
}

std::optional<double> ConversationTimelineRow::time() const
{
    if (const auto* message = asMessage())
        return ConversationTimeline::timeOf(message->at);
    if (const auto* event = asLeadTool())
        return ConversationTimeline::timeOf(event->at);
    if (const RuntimeEvent* event = asRuntime()->event())
        return event->at / 1000.0;
    return std::nullopt;
}

std::vector<ConversationTimelineRow> ConversationTimeline::build(const std::vector<LeadHistoryMessage>& messages,
                                                                 bool showsActivity,
                                                                 const std::vector<LeadActivityEvent>& activity,
                                                                 const std::vector<RuntimeReplayItem>& items)
{
    std::vector<ConversationTimelineRow> rows;
    rows.reserve(messages.size() + (showsActivity ? activity.size() + items.size() : 0));
    for (const LeadHistoryMessage& message : messages)
        rows.push_back(ConversationTimelineRow::message(message));
    if (!showsActivity)
        return rows;
    for (const LeadActivityEvent& event : activity)
        if (event.kind == u"tool")
            rows.push_back(ConversationTimelineRow::leadTool(event));
    for (const RuntimeReplayItem& item : items)
        rows.push_back(ConversationTimelineRow::runtime(item));

    // Each row's time is read once; an undated row sorts after every real time.
    struct Keyed {
        double time;
        std::size_t index;
    };
    constexpr double undated = std::numeric_limits<double>::infinity();
    std::vector<Keyed> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<double> time = rows[i].time();
        keys.push_back({time && !std::isnan(*time) ? *time : undated, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.time < b.time; });
    std::vector<ConversationTimelineRow> ordered;
    ordered.reserve(rows.size());
    for (const Keyed& key : keys)
        ordered.push_back(std::move(rows[key.index]));
    return ordered;
}

bool ConversationTimeline::hasUnseen(bool newerHeldBack, bool follows, std::optional<qint64> newestOrdinal,
                                     std::optional<qint64> seenOrdinal)
{
    if (newerHeldBack)
        return true;
    if (follows)
        return false;
    return newestOrdinal && seenOrdinal && *newestOrdinal != *seenOrdinal;
}

} // namespace pelorin
