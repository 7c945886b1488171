/*
 * Keeps the summary's latest count in step with the list and decides whether the notice starts to
 * show. Each early return hands back the screen's own count, so a notice already shown is neither
 * changed nor removed here.
 */
#include "desktop/today/UnfinishedNote.h"

#include "desktop/today/DeskUnfinishedSummary.h"

#include <QDateTime>

namespace pelorin {

namespace {

QDate dayOf(WallClock::time_point when, const QTimeZone& zone)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date();
}

} // namespace

std::optional<std::int64_t> noteUnfinished(DeskUnfinishedSummary& summary,
                                           const std::optional<WorkUnfinished>& unfinished,
                                           const UnfinishedNoteScreen& screen, WallClock::time_point now,
                                           const QTimeZone& zone)
{
    if (screen.fixture)
        return screen.endOfDayCount;
    if (!screen.boardHeld || !unfinished) {
        // Clears the count from an earlier list, so it doesn't outlast the board.
        summary.setLatestCount(std::nullopt);
        return screen.endOfDayCount;
    }
    const auto count = std::int64_t(unfinished->tasks.size());
    summary.setLatestCount(count);
    if (screen.endOfDayCount || count == 0)
        return screen.endOfDayCount;
    const auto shown = summary.lastShown();
    // Compares calendar days, not elapsed time: 23:59 and 00:01 in `zone` are different days.
    if (shown && dayOf(*shown, zone) == dayOf(now, zone))
        return screen.endOfDayCount;
    summary.storeLastShown(now);
    return count;
}

} // namespace pelorin
