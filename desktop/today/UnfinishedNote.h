#pragma once

#include "client/core/async/Clock.h"
#include "client/models/UnfinishedWork.h"

#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace pelorin {

class DeskUnfinishedSummary;

// What the Today screen holds when its store's unfinished-work list changes.
struct UnfinishedNoteScreen {
    bool fixture = false;
    // The store holds a work board (not a legacy reading, not unread, not unavailable).
    bool boardHeld = false;
    // The count the end-of-day notice shows now; absent while it is not shown.
    std::optional<std::int64_t> endOfDayCount;
};

// Records the new list's count in the summary, for the notice at quit, and decides the end-of-day
// notice: it appears at most once per calendar day of `zone`, and not at all on a day the summary
// was already shown (a notice at quit counts). Answers the notice's count afterwards; a shown
// notice keeps its count.
std::optional<std::int64_t> noteUnfinished(DeskUnfinishedSummary& summary,
                                           const std::optional<WorkUnfinished>& unfinished,
                                           const UnfinishedNoteScreen& screen, WallClock::time_point now,
                                           const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace pelorin
