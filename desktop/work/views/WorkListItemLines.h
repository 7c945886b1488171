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
// of a drawing. A kept line still standing in the last round's lines is moved from there, not
// copied: copying ten thousand lines' texts touched every one of them on every drawing.
class WorkListItemLines {
public:
    using Lines = std::vector<WorkListViewState::Line>;

    // Adds the row's line to `lines`, as kept while the row is as it was then, taken from `last`
    // (the lines of the last round, left moved from) where its line of the last round still is.
    // False when the row was added already this round: its second line repeats the first's key.
    bool add(const WorkList::Row& row, bool selected, Lines& lines, Lines* last = nullptr);
    // The line of a row, worked out now.
    static WorkListViewState::Line made(const WorkList::Row& row, bool selected);
    // Lets go of the lines of rows not asked for since the last call.
    void sweep();

    // How many lines were worked out; the others were kept.
    quint64 workedOut() const { return workedOut_; }
    // How many rows were looked up by their id, not found where the last input had them.
    quint64 sought() const { return sought_; }
    // How many kept lines were copied into a round's lines rather than moved from the last round's.
    quint64 copied() const { return copied_; }
    std::size_t size() const { return held_.size(); }

private:
    // The rows held under one line key (two tasks' ids may write out one key), and the round it was
    // last added in; kept only for the ids that may share a key.
    struct Keyed {
        quint64 added = 0;
        std::size_t rows = 0;
    };
    struct Held {
        WorkList::Row row;
        WorkListViewState::Line line;
        quint64 asked = 0;
        // Where the line stands in the lines of the round it was last asked in.
        std::size_t placed = 0;
        Keyed* keyed = nullptr;
    };
    struct Hash {
        std::size_t operator()(const WorkItemID& id) const { return qHash(id); }
    };
    // A node map: what `order_` points at stays where it is while others come and go.
    using Map = std::unordered_map<WorkItemID, Held, Hash>;
    // Where the last input had the row, or a few places on; none when it is not there.
    Held* near(const WorkItemID& id);

    Map held_;
    // By the line key, found once when a row that may share its key is new.
    std::unordered_map<QString, Keyed> keys_;
    // The rows asked for in the last round, in their order, and in this one so far.
    std::vector<Held*> order_;
    std::vector<Held*> next_;
    std::size_t cursor_ = 0;
    quint64 round_ = 1;
    quint64 workedOut_ = 0;
    quint64 sought_ = 0;
    quint64 copied_ = 0;
};

} // namespace pelorin
