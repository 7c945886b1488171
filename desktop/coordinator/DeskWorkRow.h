#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

// A row of the active work board as the desk opens it.
struct DeskWorkRow {
    QString projectId;
    // The unified session ids of the row's lane that are live.
    std::vector<QString> liveSessionIDs;
    // The row's state says it waits on the owner.
    bool waitingOnYou = false;

    bool operator==(const DeskWorkRow&) const = default;

    struct SessionTarget {
        QString id;
        bool operator==(const SessionTarget&) const = default;
    };
    struct QuestionTarget {
        QString key;
        bool operator==(const QuestionTarget&) const = default;
    };
    struct ProjectTarget {
        QString id;
        bool operator==(const ProjectTarget&) const = default;
    };
    using Target = std::variant<SessionTarget, QuestionTarget, ProjectTarget>;

    // The lane's live session among `sessions`; else, while the row waits on the owner, the first
    // question of its project; else the project.
    Target resolve(const std::vector<QString>& sessions,
                   const std::vector<std::pair<QString, std::optional<QString>>>& questions) const
    {
        for (const QString& session : sessions) {
            for (const QString& live : liveSessionIDs) {
                if (session == live)
                    return SessionTarget{session};
            }
        }
        if (waitingOnYou) {
            for (const auto& [key, project] : questions) {
                if (project == projectId)
                    return QuestionTarget{key};
            }
        }
        return ProjectTarget{projectId};
    }
};

} // namespace pelorin
