#pragma once

#include "client/models/WorkBoard.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// The six sections of the board, in the order they are shown.
enum class ActiveWorkSection { needsYou, stopped, inProgress, mergedNotLive, queued, finished };

inline constexpr std::array<ActiveWorkSection, 6> allActiveWorkSections{
    ActiveWorkSection::needsYou,      ActiveWorkSection::stopped, ActiveWorkSection::inProgress,
    ActiveWorkSection::mergedNotLive, ActiveWorkSection::queued,  ActiveWorkSection::finished};

// The one section every state belongs to; a card without a state reads as `unknown`.
constexpr ActiveWorkSection activeWorkSection(WorkBoardState state)
{
    switch (state) {
    case WorkBoardState::dropped:
    case WorkBoardState::done:
        return ActiveWorkSection::finished;
    case WorkBoardState::mergedNotLive:
        return ActiveWorkSection::mergedNotLive;
    case WorkBoardState::waitingOnYou:
        return ActiveWorkSection::needsYou;
    case WorkBoardState::workerStopped:
    case WorkBoardState::stalled:
        return ActiveWorkSection::stopped;
    case WorkBoardState::queued:
        return ActiveWorkSection::queued;
    case WorkBoardState::working:
    case WorkBoardState::unknown:
        break;
    }
    return ActiveWorkSection::inProgress;
}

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

    // The row's identity: the UTF-8 length of the project id, ":", the project id, "|", the task
    // id. The length keeps "a|b" + "c" apart from "a" + "b|c".
    QString id() const;
    // Why the worker stopped, for a `workerStopped` row only.
    std::optional<QString> stopCause() const;
    // When the card last moved: its last beat, else its heartbeat, else the heartbeat's age
    // counted back from `generatedAt` (milliseconds since 1970).
    std::optional<QDateTime> lastMoved(double generatedAt) const;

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

    // One row per task of each project (the earliest lane wins), every section in board order,
    // finished rows only when they closed within a day of `now` or at an unknown time.
    static ActiveWorkBoard make(const WorkBoard& board, const QDateTime& now);
    // The same, taking the cards over from a board read only to be turned into this one.
    static ActiveWorkBoard make(WorkBoard&& board, const QDateTime& now);

    bool operator==(const ActiveWorkBoard&) const = default;
};

// The identity of the row of this task of this project (see ActiveWorkRow::id).
QString activeWorkRowId(QStringView projectId, QStringView taskId);

// Reads a card's time text: an internet date-time with or without fractional seconds. Absent,
// empty or unreadable text gives no time.
std::optional<QDateTime> readWorkTime(const std::optional<QString>& text);

// Orders texts by code point, which UTF-16 comparison does not do once a text leaves the basic
// plane.
int compareByCodePoint(QStringView a, QStringView b);

namespace ActiveWorkCopy {

// How long a session has run: "Running now" without a start or with one still ahead.
QString runningFor(const std::optional<QDateTime>& start, const QDateTime& now);
QString unfinishedTitle(std::int64_t count);
// The word for a row's state, as its chip shows it; an unknown state "Needs checking".
QString stateWord(WorkBoardState state);

} // namespace ActiveWorkCopy

} // namespace pelorin
