#include "desktop/work/views/WorkListItemLines.h"

#include "desktop/work/views/WorkListView.h"

namespace pelorin {

using namespace Qt::StringLiterals;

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

WorkListViewState::Line WorkListItemLines::line(const WorkList::Row& row, bool selected)
{
    auto found = held_.find(row.id);
    if (found == held_.end() || !(found->row == row)) {
        ++workedOut_;
        WorkListViewState::Line line = made(row, selected);
        if (found == held_.end())
            found = held_.insert(row.id, Held{row, line, round_});
        else
            *found = Held{row, line, round_};
        return line;
    }
    found->asked = round_;
    WorkListViewState::Line line = found->line;
    line.selected = selected;
    return line;
}

void WorkListItemLines::sweep()
{
    held_.removeIf([this](QHash<WorkItemID, Held>::iterator at) { return at->asked != round_; });
    ++round_;
}

} // namespace pelorin
