#pragma once

#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/views/WorkListViewState.h"

#include <QHash>

namespace pelorin {

// Each row's line of the work list as last worked out, by the row's id: a new input works out only
// the lines of the rows that changed, and at fifty computers most of ten thousand rows did not.
class WorkListItemLines {
public:
    // The row's line, as kept while the row is as it was then.
    WorkListViewState::Line line(const WorkList::Row& row, bool selected);
    // The line of a row, worked out now.
    static WorkListViewState::Line made(const WorkList::Row& row, bool selected);
    // Lets go of the lines of rows not asked for since the last call.
    void sweep();

    // How many lines were worked out; the others were kept.
    quint64 workedOut() const { return workedOut_; }
    std::size_t size() const { return std::size_t(held_.size()); }

private:
    struct Held {
        WorkList::Row row;
        WorkListViewState::Line line;
        quint64 asked = 0;
    };
    QHash<WorkItemID, Held> held_;
    quint64 round_ = 0;
    quint64 workedOut_ = 0;
};

} // namespace pelorin
