#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/UnifiedSession.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What opening a board row shows: the live session of its lane, the question a row waiting on
// the owner is about, or its project.
struct ActiveWorkOpenTarget {
    enum class Kind { session, question, project };

    // A waiting question as the caller keys it, with its project, and whether it was proved live
    // (only such a question is opened).
    struct Question {
        QString id;
        std::optional<QString> project;
        bool confirmed = true;

        bool operator==(const Question&) const = default;
    };

    Kind kind = Kind::project;
    // The unified session's id, the question's id as given, or the row's project id.
    QString id;

    bool operator==(const ActiveWorkOpenTarget&) const = default;

    // The lane a row's worker serves: the owner's lane when the card has an owner that names one
    // (even an empty one), else the card's lane id.
    static std::optional<QString> laneKey(const ActiveWorkRow& row);
    // Whether a session is the live worker of this lane: never a bare process; one of its aliases
    // is the key, or one of its lane agent rows has the key as id.
    static bool servesLane(const UnifiedSession& session, const QString& key);
    // The first session of `sessions` that is the live worker of the row's lane; null without a
    // key or a match. Points into `sessions`.
    static const UnifiedSession* laneSession(const ActiveWorkRow& row, const std::vector<UnifiedSession>& sessions);
    static ActiveWorkOpenTarget resolve(const ActiveWorkRow& row, const std::vector<UnifiedSession>& sessions,
                                        const std::vector<Question>& questions);
};

} // namespace pelorin
