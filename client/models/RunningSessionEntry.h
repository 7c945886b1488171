#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// A session of the board's computer that is running but is no worker of an open board row.
struct RunningSessionEntry {
    // The unified session's id.
    QString id;
    QString title;
    std::optional<QString> project;
    // The provider, and " · " and the account when the session has one.
    QString runner;
    std::optional<QDateTime> startedAt;

    bool operator==(const RunningSessionEntry&) const = default;

    // The active sessions of computer `hostID` that are not the lane session of any open row of
    // `board`, the longest-running first and those without a start last. `now` decides whether
    // a session is active.
    static std::vector<RunningSessionEntry> make(const std::vector<UnifiedSession>& sessions, const QUuid& hostID,
                                                 const ActiveWorkBoard& board, const QDateTime& now);
};

} // namespace pelorin
