#include "client/models/ActiveWorkOpenTarget.h"

#include <algorithm>

namespace pelorin {

std::optional<QString> ActiveWorkOpenTarget::laneKey(const ActiveWorkRow& row)
{
    if (row.card.owner && row.card.owner->lane)
        return row.card.owner->lane;
    return row.card.laneId;
}

bool ActiveWorkOpenTarget::servesLane(const UnifiedSession& session, const QString& key)
{
    if (session.isDetectedProcess())
        return false;
    if (session.aliases.contains(key))
        return true;
    return std::ranges::any_of(
        session.agents, [&key](const AgentRow& agent) { return agent.kind == AgentKind::lane && agent.id == key; });
}

const UnifiedSession* ActiveWorkOpenTarget::laneSession(const ActiveWorkRow& row,
                                                        const std::vector<UnifiedSession>& sessions)
{
    const std::optional<QString> key = laneKey(row);
    if (!key || key->isEmpty())
        return nullptr;
    for (const UnifiedSession& session : sessions) {
        if (servesLane(session, *key))
            return &session;
    }
    return nullptr;
}

ActiveWorkOpenTarget ActiveWorkOpenTarget::resolve(const ActiveWorkRow& row,
                                                   const std::vector<UnifiedSession>& sessions,
                                                   const std::vector<Question>& questions)
{
    if (const UnifiedSession* live = laneSession(row, sessions))
        return {Kind::session, live->id()};
    if (row.state == WorkBoardState::waitingOnYou) {
        // A card names no question: the question of its project is the card's own only when it is
        // the one waiting there. With several, any one chosen may be another task's, so the card
        // opens its project, where its task and all of them show.
        const Question* own = nullptr;
        int ofProject = 0;
        for (const Question& question : questions) {
            if (question.project && *question.project == row.projectId) {
                own = &question;
                ++ofProject;
            }
        }
        if (ofProject == 1 && own->confirmed)
            return {Kind::question, own->id};
    }
    return {Kind::project, row.projectId};
}

} // namespace pelorin
