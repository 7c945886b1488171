/*
 * Fixes one instant for the board tests, as a time_point and as milliseconds in a double, and
 * builds rows and an otherwise empty board around it, so that ages come out the same on each run.
 */
#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "desktop/today/ActiveWorkBoardState.h"

#include <QString>

#include <chrono>
#include <optional>

namespace pelorin::test {

using namespace Qt::StringLiterals;

// 2026-12-17T10:00:00Z.
inline const std::chrono::system_clock::time_point boardNow{std::chrono::milliseconds(1'797'501'600'000)};
inline constexpr double boardNowMs = 1'797'501'600'000.0;

inline QString isoBefore(std::chrono::seconds ago)
{
    // Seconds become milliseconds before the subtraction: 90 seconds ago gives
    // 2026-12-17T09:58:30Z.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(boardNowMs) - ago.count() * 1000, Qt::UTC)
        .toString(Qt::ISODate);
}

inline ActiveWorkRow boardRow(const QString& taskId, WorkBoardState state, const QString& title = u"Fix the login"_s,
                              const QString& projectId = u"api"_s)
{
    ActiveWorkRow row;
    row.projectId = projectId;
    row.projectName = projectId;
    row.projectWeight = 1;
    row.card.taskId = taskId;
    row.card.title = title;
    row.card.boardState = state;
    // The state is stored on the row as well as on its card.
    row.state = state;
    return row;
}

inline ActiveWorkBoardInputs boardInputs()
{
    ActiveWorkBoardInputs inputs;
    inputs.board.generatedAt = boardNowMs;
    inputs.now = boardNow;
    inputs.waitingCount = 0;
    inputs.canAct = true;
    return inputs;
}

} // namespace pelorin::test
