#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/RunningSessionEntry.h"
#include "desktop/today/NeedsYouItem.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// Everything the board shows, as the presenting screen gives it.
struct ActiveWorkBoardInputs {
    ActiveWorkBoard board;
    // Every age and duration is measured against it.
    std::chrono::system_clock::time_point now{};
    // The board is from an earlier reading: the computer did not answer the latest one.
    bool stale = false;
    // Questions waiting on this computer; absent when they could not all be checked.
    std::optional<int> waitingCount;
    std::vector<NeedsYouItem> questions;
    // The project of each waiting question for the project strip; absent takes them from
    // `questions`.
    std::optional<std::vector<std::optional<QString>>> questionProjects;
    // Without it no row shows a button.
    bool canAct = false;
    // The id of the row whose change is being sent; every button is disabled meanwhile.
    std::optional<QString> actingOn;
    // The confirmation of the last change that went through.
    std::optional<QString> actionMessage;
    // Absent hides the unfinished button.
    std::optional<std::int64_t> unfinishedCount;
    std::vector<RunningSessionEntry> runningSessions;

    bool operator==(const ActiveWorkBoardInputs&) const = default;
};

} // namespace pelorin
