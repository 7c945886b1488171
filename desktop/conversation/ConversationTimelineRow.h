#pragma once

#include "client/models/LeadActivity.h"
#include "client/models/LeadHistory.h"
#include "client/models/RuntimeEvents.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// One row the transcript draws: a history message, a tool step of the lead, or an item of the
// main session's runtime replay (an event or a gap marker).
struct ConversationTimelineRow {
    std::variant<LeadHistoryMessage, LeadActivityEvent, RuntimeReplayItem> value;

    static ConversationTimelineRow message(LeadHistoryMessage message) { return {std::move(message)}; }
    static ConversationTimelineRow leadTool(LeadActivityEvent event) { return {std::move(event)}; }
    static ConversationTimelineRow runtime(RuntimeReplayItem item) { return {std::move(item)}; }

    const LeadHistoryMessage* asMessage() const { return std::get_if<LeadHistoryMessage>(&value); }
    const LeadActivityEvent* asLeadTool() const { return std::get_if<LeadActivityEvent>(&value); }
    const RuntimeReplayItem* asRuntime() const { return std::get_if<RuntimeReplayItem>(&value); }

    // The message's or event's own id; "runtime:H:12" for a replay event and "runtime:H:gap:11:14"
    // for a gap marker, so the restore of a reading position can build it from the item alone.
    QString id() const;
    // Seconds since 1970 by which rows are ordered; none for a gap marker or a time that is
    // missing or not an internet date-time.
    std::optional<double> time() const;

    bool operator==(const ConversationTimelineRow&) const = default;
};

namespace ConversationTimeline {

// "runtime:" and the item's own identity.
QString runtimeRowID(const RuntimeReplayItem& item);

// An internet date-time text as seconds since 1970, first with fractional seconds, then without.
std::optional<double> timeOf(const std::optional<QString>& text);

// The rows in drawing order. Without activity the messages stand in the transcript's order;
// with it, tool events (kind "tool" only) and replay items join them, and all are ordered by
// time, undated rows last, equal times keeping messages, tools, replay items in their own order.
std::vector<ConversationTimelineRow> build(const std::vector<LeadHistoryMessage>& messages, bool showsActivity,
                                           const std::vector<LeadActivityEvent>& activity,
                                           std::vector<RuntimeReplayItem> items);

// Whether newer messages than the reader has seen exist: held back ones always count; while
// following nothing is unseen; otherwise the newest ordinal differs from the seen one, both known.
bool hasUnseen(bool newerHeldBack, bool follows, std::optional<qint64> newestOrdinal,
               std::optional<qint64> seenOrdinal);

} // namespace ConversationTimeline
} // namespace pelorin
