#pragma once

#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/views/WorkListViewState.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace pelorin {

// Each row's line of the work list as last worked out, by the row's id: a new input works out only
// the lines of the rows that changed, and at fifty computers most of ten thousand rows did not.
// Rows mostly stand where they stood in the last input, or a few places on: each is looked for
// there first, and by its id only when it is not, since hashing ten thousand ids was a good part
// of a drawing.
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
    // How many rows were looked up by their id, not found where the last input had them.
    quint64 sought() const { return sought_; }
    std::size_t size() const { return held_.size(); }

private:
    struct Held {
        WorkList::Row row;
        WorkListViewState::Line line;
        quint64 asked = 0;
    };
    struct Hash {
        std::size_t operator()(const WorkItemID& id) const { return qHash(id); }
    };
    // A node map: what `order_` points at stays where it is while others come and go.
    using Map = std::unordered_map<WorkItemID, Held, Hash>;
    Held* find(const WorkItemID& id);

    Map held_;
    // The rows asked for in the last round, in their order, and in this one so far.
    std::vector<Held*> order_;
    std::vector<Held*> next_;
    std::size_t cursor_ = 0;
    quint64 round_ = 1;
    quint64 workedOut_ = 0;
    quint64 sought_ = 0;
};

} // namespace pelorin
