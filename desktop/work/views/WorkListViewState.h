#pragma once

#include "design/PelorinColors.h"
#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkList.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// What the work list shows for its input, worked out without widgets: the chips, the empty
// sentence, and one line per header and item with its texts, colours and spoken label. An item's
// texts are worked out from its row only when asked for (`line`): at fifty computers working out
// thirty thousand lines' texts was a third of a switch to Work, and the list draws a few dozen.
struct WorkListViewState {
    struct Chip {
        WorkFilter filter = WorkFilter::all;
        QString label;
        QString identifier;
        QString spoken;
        bool chosen = false;
        bool operator==(const Chip&) const = default;
    };

    // One count of a project header ("● 2", "3 next", …).
    struct Mark {
        QString text;
        PelorinColorRole color = PelorinColorRole::textSecondary;
        bool strong = false;
        bool operator==(const Mark&) const = default;
    };

    struct Line {
        enum class Kind { projectHeader, unassignedHeader, item };
        Kind kind = Kind::item;
        // Names the widget across redraws: the group's id for a header, the row's key for an item.
        QString key;
        QString identifier;
        // What choosing the line selects; none for the header of the group without a project.
        std::optional<WorkItemID> tag;
        QString spoken;
        // Headers: the project's name or "Not in a project". Items: the row's title.
        QString title;
        // Items only.
        QString tagText;
        QString detail;
        QString badge;
        PelorinColorRole badgeColor = PelorinColorRole::textSecondary;
        // Project headers only.
        bool off = false;
        std::vector<Mark> marks;
        // The unassigned header: its row count.
        QString count;
        bool selected = false;
        // An item as the state holds it: its key, tag and choice, and the row its texts are worked
        // out from (in the state's `groups`). None once the texts are in the line.
        const WorkList::Row* row = nullptr;
        bool operator==(const Line&) const = default;

        // Two lines high: an item with a detail under its title.
        bool twoLines() const { return kind == Kind::item && !(row ? row->detail : detail).isEmpty(); }
    };

    std::vector<Chip> chips;
    // Set exactly when there are no groups.
    std::optional<QString> empty;
    PelorinColorRole emptyColor = PelorinColorRole::textSecondary;
    // Headers whole; items as `Line::row` says.
    std::vector<Line> lines;
    // The places of the lines whose key a line before them has, in order: those are not drawn.
    std::vector<std::size_t> repeats;
    // What the items' rows stand in, held with the state.
    std::shared_ptr<const std::vector<WorkList::Group>> groups;

    // The line at `at` with all of its texts.
    Line line(std::size_t at) const;
    // The same chips, sentence, repeats and lines with all of their texts.
    bool operator==(const WorkListViewState& other) const;

    static WorkListViewState make(std::shared_ptr<const std::vector<WorkList::Group>> groups, const QString& query,
                                  WorkFilter filter, const std::optional<WorkItemID>& selection,
                                  const std::vector<QString>& unreadComputers);
    static WorkListViewState make(std::vector<WorkList::Group> groups, const QString& query, WorkFilter filter,
                                  const std::optional<WorkItemID>& selection,
                                  const std::vector<QString>& unreadComputers);
    // An item's line with all of its texts, worked out now.
    static Line itemLine(const WorkList::Row& row, bool selected);

    static QString chipLabel(WorkFilter filter);
    static QString kindTag(WorkList::RowKind kind);
    static QString kindWord(WorkList::RowKind kind);
    // The activity's badge and spoken word; empty for idle.
    static QString activityWord(WorkActivity activity);
    static PelorinColorRole activityColor(WorkActivity activity);
    static std::vector<Mark> marks(const WorkList::Group& group);
};

} // namespace pelorin
