/*
 * Flattens a board's projects and lanes into one list of cards, decides which actions an owner may
 * take on a task, and builds the text that tells who works on a card. Both walks over the cards go
 * through the same lane table and lookup. For the text, line() picks a worker and a model, parts()
 * turns them into names, and line() joins what comes back.
 */
#include "client/models/WorkBoard.h"

#include "client/models/AgentRow.h"
#include "client/models/MainModelLabel.h"
#include "client/models/NonBlank.h"

#include <array>
#include <utility>

namespace pelorin {

namespace {

// A lane left out here would vanish from placedCards() and be skipped by carriesBoardStates().
constexpr std::array<WorkLane, 4> laneOrder{WorkLane::inFlight, WorkLane::blocked, WorkLane::ready,
                                            WorkLane::doneToday};

// The result refers into `lanes`, so it must not outlive it.
const std::vector<WorkCard>& cardsIn(const WorkLanes& lanes, WorkLane lane)
{
    switch (lane) {
    case WorkLane::inFlight:
        return lanes.inFlight;
    case WorkLane::blocked:
        return lanes.blocked;
    case WorkLane::ready:
        return lanes.ready;
    case WorkLane::doneToday:
        break;
    }
    return lanes.doneToday;
}

} // namespace

std::vector<PlacedCard> WorkBoard::placedCards() const
{
    std::size_t count = 0;
    for (const WorkProject& project : projects)
        for (WorkLane lane : laneOrder)
            count += cardsIn(project.lanes, lane).size();

    std::vector<PlacedCard> placed;
    placed.reserve(count);
    for (const WorkProject& project : projects) {
        // Made at the project's first card, so a project with no cards is never copied; three
        // cards in two lanes share one copy.
        std::shared_ptr<const WorkProject> shared;
        for (WorkLane lane : laneOrder) {
            for (const WorkCard& card : cardsIn(project.lanes, lane)) {
                if (!shared)
                    shared = std::make_shared<const WorkProject>(project);
                placed.push_back(PlacedCard{shared, lane, card});
            }
        }
    }
    return placed;
}

bool WorkBoard::carriesBoardStates() const
{
    for (const WorkProject& project : projects)
        for (WorkLane lane : laneOrder)
            for (const WorkCard& card : cardsIn(project.lanes, lane))
                if (card.boardState)
                    return true;
    return false;
}

std::vector<WorkOwnerAction> availableWorkOwnerActions(WorkBoardState state, const std::optional<QString>& access)
{
    using A = WorkOwnerAction;
    // An absent `access` compares unequal to any text, so it is refused too.
    if (access != QLatin1StringView("owner"))
        return {};
    switch (state) {
    case WorkBoardState::dropped:
    case WorkBoardState::done:
        return {A::reopen};
    // Only a task whose work has halted offers resume.
    case WorkBoardState::workerStopped:
    case WorkBoardState::stalled:
        return {A::resume, A::markDone, A::drop};
    case WorkBoardState::mergedNotLive:
    case WorkBoardState::waitingOnYou:
    case WorkBoardState::working:
    case WorkBoardState::queued:
    case WorkBoardState::unknown:
        break;
    }
    return {A::markDone, A::drop};
}

namespace WorkOwnerText {

QStringList parts(const std::optional<QString>& worker, const std::optional<QString>& model)
{
    const auto trimmedWorker = nonBlank(worker);
    const auto trimmedModel = nonBlank(model);

    QStringList out;
    // Provider and product are looked up separately, so either can be missing: a worker with no
    // model gives at most the provider.
    if (auto provider = providerName(modelFamily(trimmedWorker, trimmedModel)))
        out << std::move(*provider);
    if (trimmedModel)
        if (auto product = MainModelLabel::product(*trimmedModel))
            out << std::move(*product);
    return out;
}

std::optional<QString> line(const WorkCard& card)
{
    // Worker and model are chosen separately: an owner may name one without the other. A value
    // the owner gives, even a blank one, stands in for the card's.
    const auto& worker = card.owner && card.owner->worker ? card.owner->worker : card.worker;
    // With an owner who names only a model, this takes the owner's model while `worker` above
    // stays the card's.
    const auto& model = card.owner && card.owner->model ? card.owner->model : card.model;
    const QStringList items = parts(worker, model);
    if (items.isEmpty())
        return std::nullopt;
    return items.join(QStringLiteral(" \u00B7 "));
}

} // namespace WorkOwnerText

} // namespace pelorin
