#pragma once

#include "client/models/WorkBoard.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One card placed on the active work board, with the project and lane it stood in.
struct ActiveWorkRow {
    QString projectId;
    // The project's id when its name is empty.
    QString projectName;
    double projectWeight = 0;
    WorkCard card;
    WorkLane lane = WorkLane::inFlight;
    // The card's board state, or `unknown` when it has none.
    WorkBoardState state = WorkBoardState::unknown;

    bool operator==(const ActiveWorkRow&) const = default;
};

// One project line of the board.
struct ActiveWorkProjectSummary {
    QString id;
    // The project's id when its name is empty.
    QString name;
    double weight = 0;
    // The project's rows that are not closed.
    int open = 0;

    bool operator==(const ActiveWorkProjectSummary&) const = default;
};

// One computer's task board regrouped by what each task asks of the owner. A plain value: a new
// reading replaces it whole.
struct ActiveWorkBoard {
    // Milliseconds since 1970-01-01 UTC, as the computer made the board.
    double generatedAt = 0;
    std::optional<double> stallAfterSeconds;
    std::optional<WorkObligationsStatus> obligations;
    std::vector<ActiveWorkRow> needsYou;       // waiting on the owner
    std::vector<ActiveWorkRow> stopped;        // worker stopped or stalled
    std::vector<ActiveWorkRow> inProgress;     // working or unknown
    std::vector<ActiveWorkRow> mergedNotLive;
    std::vector<ActiveWorkRow> queued;
    std::vector<ActiveWorkRow> finished;       // done or dropped within the last day
    std::vector<ActiveWorkProjectSummary> projects;

    bool operator==(const ActiveWorkBoard&) const = default;
};

} // namespace pelorin
