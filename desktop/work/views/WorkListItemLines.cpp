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
        if (WorkList::sameID(order_[at]->row.id, id)) {
            cursor_ = at + 1;
            return order_[at];
        }
    }
    ++sought_;
    const auto found = held_.find(id);
    return found == held_.end() ? nullptr : &found->second;
}

bool WorkListItemLines::add(const WorkList::Row& row, bool selected, Lines& lines, Lines* last)
{
    Held* held = find(row.id);
    const bool asked = held && held->asked == round_;
    if (!held) {
        held = &held_.emplace(row.id, Held{row, made(row, selected), round_}).first->second;
        held->keyed = &keys_[held->line.key];
        ++held->keyed->rows;
        ++workedOut_;
    } else if (held->row != row) {
        // The same id writes out the same key.
        Keyed* keyed = held->keyed;
        *held = Held{row, made(row, selected), round_};
        held->keyed = keyed;
        ++workedOut_;
    }
    held->asked = round_;
    if (!asked)
        next_.push_back(held);
    const bool first = held->keyed->added != round_;
    held->keyed->added = round_;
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
        if (--found->second.keyed->rows == 0)
            keys_.erase(found->second.line.key);
        held_.erase(found);
    }
    order_ = std::move(next_);
    next_.clear();
    cursor_ = 0;
    ++round_;
}

} // namespace pelorin
