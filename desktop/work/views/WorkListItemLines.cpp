#include "desktop/work/views/WorkListItemLines.h"

#include "desktop/work/views/WorkListView.h"

#include <algorithm>
#include <type_traits>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// How far past where the last input's next row stood a row is looked for before its id is hashed:
// a row added, gone or moved a few places shifts those after it by as many.
constexpr std::size_t lookAhead = 8;

// Converts to what `make` makes, made only where a map makes its value from it.
template <class Make>
struct MadeIfAdded {
    Make make;
    operator std::invoke_result_t<Make&>() { return make(); }
};
template <class Make>
MadeIfAdded(Make) -> MadeIfAdded<Make>;

// Only a task's id can write out the key of another id, and only where its project or its own
// part holds the bar that joins them: the keys of the others need not be hashed to tell repeats.
bool mayShareKey(const WorkItemID& id)
{
    const WorkItemID::Task* task = id.as<WorkItemID::Task>();
    return task && (task->project.contains(u'|') || task->task.contains(u'|'));
}

} // namespace

WorkListViewState::Line WorkListItemLines::made(const WorkList::Row& row, bool selected)
{
    WorkListViewState::Line line;
    line.kind = WorkListViewState::Line::Kind::item;
    const QString key = row.id.key();
    line.key = u"row|"_s + key;
    line.identifier = u"workplace.row."_s + key;
    line.spoken = WorkListView::spoken(row);
    line.title = row.title;
    line.tagText = WorkListViewState::kindTag(row.kind);
    line.detail = row.detail;
    if (row.percent) {
        line.badge = WorkListView::percentText(*row.percent);
        line.badgeColor = PelorinColorRole::textSecondary;
    } else {
        line.badge = WorkListViewState::activityWord(row.activity);
        line.badgeColor = WorkListViewState::activityColor(row.activity);
    }
    line.selected = selected;
    line.tag = row.id;
    return line;
}

WorkListItemLines::Held* WorkListItemLines::near(const WorkItemID& id)
{
    const std::size_t end = std::min(order_.size(), cursor_ + lookAhead);
    for (std::size_t at = cursor_; at < end; ++at) {
        if (WorkList::sameID(order_[at]->row.id, id)) {
            cursor_ = at + 1;
            return order_[at];
        }
    }
    return nullptr;
}

bool WorkListItemLines::add(const WorkList::Row& row, bool selected, Lines& lines, Lines* last)
{
    Held* held = near(row.id);
    bool added = false;
    if (!held) {
        // Hashed once: found, or made where it was not.
        ++sought_;
        const auto [at, inserted] =
            held_.try_emplace(row.id, MadeIfAdded{[&] { return Held{row, made(row, selected), round_}; }});
        held = &at->second;
        added = inserted;
    }
    const bool asked = !added && held->asked == round_;
    if (added) {
        if (mayShareKey(row.id)) {
            held->keyed = &keys_[held->line.key];
            ++held->keyed->rows;
        }
        ++workedOut_;
    } else if (held->row != row) {
        // The same id writes out the same key.
        held->row = row;
        held->line = made(row, selected);
        ++workedOut_;
    }
    held->asked = round_;
    if (!asked)
        next_.push_back(held);
    bool first = !asked;
    if (held->keyed) {
        first = held->keyed->added != round_;
        held->keyed->added = round_;
    }
    // A line worked out anew has a key of its own, so one sharing the kept key is the kept line;
    // a line moved from leaves no key behind and is not taken twice.
    WorkListViewState::Line* standing = last && held->placed < last->size() ? &(*last)[held->placed] : nullptr;
    if (standing && !standing->key.isNull() && standing->key.isSharedWith(held->line.key)) {
        lines.push_back(std::move(*standing));
    } else {
        lines.push_back(held->line);
        ++copied_;
    }
    held->placed = lines.size() - 1;
    lines.back().selected = selected;
    return first;
}

void WorkListItemLines::sweep()
{
    // What the map holds was asked for in the last round or in this one: the last round's rows
    // not asked for again go, looked up by their ids, which are few.
    std::vector<WorkItemID> gone;
    for (const Held* held : order_) {
        if (held->asked != round_)
            gone.push_back(held->row.id);
    }
    for (const WorkItemID& id : gone) {
        const auto found = held_.find(id);
        if (Keyed* keyed = found->second.keyed; keyed && --keyed->rows == 0)
            keys_.erase(found->second.line.key);
        held_.erase(found);
    }
    order_ = std::move(next_);
    next_.clear();
    cursor_ = 0;
    ++round_;
}

} // namespace pelorin
