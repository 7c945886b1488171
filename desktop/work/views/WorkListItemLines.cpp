#include "desktop/work/views/WorkListItemLines.h"

#include "desktop/work/views/WorkListView.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// How far past where the last input's next row stood a row is looked for before its id is hashed:
// a row added, gone or moved a few places shifts those after it by as many.
constexpr std::size_t lookAhead = 8;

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

WorkListItemLines::Held* WorkListItemLines::find(const WorkItemID& id)
{
    const std::size_t end = std::min(order_.size(), cursor_ + lookAhead);
    for (std::size_t at = cursor_; at < end; ++at) {
        if (order_[at]->row.id == id) {
            cursor_ = at + 1;
            return order_[at];
        }
    }
    ++sought_;
    const auto found = held_.find(id);
    return found == held_.end() ? nullptr : &found->second;
}

WorkListViewState::Line WorkListItemLines::line(const WorkList::Row& row, bool selected)
{
    Held* held = find(row.id);
    if (!held) {
        held = &held_.emplace(row.id, Held{row, made(row, selected), round_}).first->second;
        ++workedOut_;
    } else if (!(held->row == row)) {
        *held = Held{row, made(row, selected), round_};
        ++workedOut_;
    }
    held->asked = round_;
    next_.push_back(held);
    WorkListViewState::Line line = held->line;
    line.selected = selected;
    return line;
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
    for (const WorkItemID& id : gone)
        held_.erase(id);
    order_ = std::move(next_);
    next_.clear();
    cursor_ = 0;
    ++round_;
}

} // namespace pelorin
