/*
 * Looks sessions up by id through pointers into the shared list or the deque held here, so each
 * owner must outlive the index entries pointing into it.
 */
#include "desktop/work/WorkSessions.h"

#include <stdexcept>

namespace pelorin {

void WorkSessions::index(SharedList list, const std::vector<std::size_t>& taken, std::vector<QString> ids)
{
    list_ = std::move(list);
    index_.clear();
    if (!list_)
        return;
    index_.reserve(qsizetype(taken.size()));
    // The shorter vector ends the loop; each place taken must lie inside the list.
    for (std::size_t at = 0; at < taken.size() && at < ids.size(); ++at)
        index_.emplace(std::move(ids[at]), &(*list_)[taken[at]]);
}

void WorkSessions::emplace(const QString& id, UnifiedSession session)
{
    if (index_.contains(id))
        return;
    if (!held_)
        held_ = std::make_shared<std::deque<UnifiedSession>>();
    // Appending to a deque moves no earlier element, so pointers already indexed, here or in
    // copies, stay good.
    held_->push_back(std::move(session));
    index_.insert(id, &held_->back());
}

const UnifiedSession& WorkSessions::at(const QString& id) const
{
    const auto found = index_.constFind(id);
    if (found == index_.constEnd())
        throw std::out_of_range("no session of this id");
    return **found;
}

void WorkSessions::clear()
{
    index_.clear();
    list_.reset();
    // Copies keep their own share of the deque.
    held_.reset();
}

} // namespace pelorin
