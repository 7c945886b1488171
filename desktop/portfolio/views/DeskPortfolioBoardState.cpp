/*
 * Composes the portfolio board from one set of facts into a plain value, and looks rows up in it.
 * make() takes the inputs out of the snapshot once and derives rows, tasks and owner items from
 * that same set and the same now, so the parts of an entry agree with each other. Nothing is kept
 * between calls.
 */
#include "desktop/portfolio/views/DeskPortfolioBoardState.h"

#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

DeskPortfolioBoardState DeskPortfolioBoardState::make(const DeskPortfolioBoardFacts& facts)
{
    DeskPortfolioBoardState state;
    const DeskPortfolioInputs inputs = facts.snapshot.inputs(facts.connections, facts.inventoryUpdated);
    for (DeskPortfolioProject& project : DeskPortfolioComposer::rows(inputs, facts.now)) {
        DeskPortfolioBoardEntry entry;
        entry.id = project.id();
        entry.tasks = DeskPortfolioComposer::tasks(project, inputs, facts.now);
        entry.owners = DeskPortfolioComposer::ownerItems(project.host, project.projectId, inputs);
        // Moved last, since the id, tasks and owner items above are still read from the project.
        entry.project = std::move(project);
        state.entries.push_back(std::move(entry));
    }
    state.notices = facts.snapshot.notices(facts.hosts, facts.now);
    state.commandMessage = facts.commandMessage;
    state.offersCheck = facts.recoveryNeeded;
    // With a saved change waiting and a command running, the check is offered but cannot be
    // pressed: offersCheck is true, checkEnabled false.
    state.checkEnabled = facts.recoveryNeeded && !facts.commandBusy;
    state.loading = facts.loading;
    return state;
}

std::optional<QString> DeskPortfolioBoardState::rowFor(const std::vector<DeskPortfolioBoardEntry>& entries,
                                                       const QString& projectId)
{
    const auto found = std::ranges::find_if(
        entries, [&projectId](const DeskPortfolioBoardEntry& entry) { return entry.project.projectId == projectId; });
    if (found == entries.end())
        return std::nullopt;
    return found->id;
}

const DeskPortfolioBoardEntry* DeskPortfolioBoardState::entry(const QString& id) const
{
    const auto found = std::ranges::find(entries, id, &DeskPortfolioBoardEntry::id);
    // Points into entries, so it is valid only while this state lives and the vector is unchanged;
    // null for an unknown id.
    return found == entries.end() ? nullptr : &*found;
}

QString DeskPortfolioBoardState::rowLine(const DeskPortfolioProject& project)
{
    return project.host.displayName() + u" · "_s + project.freshness.label();
}

QString DeskPortfolioBoardState::rowIdentifier(const QString& id)
{
    return u"portfolio.row."_s + id;
}

QString DeskPortfolioBoardState::emptyTitle()
{
    return u"No projects yet"_s;
}

QString DeskPortfolioBoardState::emptyMessage()
{
    return u"Projects, tasks and questions from your paired computers show here once Desk has read them."_s;
}

QString DeskPortfolioBoardState::checkTitle()
{
    return u"Check previous change"_s;
}

} // namespace pelorin
