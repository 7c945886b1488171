#pragma once

#include "design/PelorinColors.h"
#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkList.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace pelorin {

class WorkListItemLines;

// What the work list shows for its input, worked out without widgets: the chips, the empty
// sentence, and one line per header and item with its texts, colours and spoken label.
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
        bool operator==(const Line&) const = default;
    };

    std::vector<Chip> chips;
    // Set exactly when there are no groups.
    std::optional<QString> empty;
    PelorinColorRole emptyColor = PelorinColorRole::textSecondary;
    std::vector<Line> lines;
    // The places of the lines whose key a line before them has, in order: those are not drawn.
    std::vector<std::size_t> repeats;

    bool operator==(const WorkListViewState&) const = default;

    // With `kept`, the rows' lines are taken from it while their rows hold, and with `last` (the
    // state made with it last, left moved from) moved from there where they still stand; the state
    // is the same.
    static WorkListViewState make(const std::vector<WorkList::Group>& groups, const QString& query, WorkFilter filter,
                                  const std::optional<WorkItemID>& selection,
                                  const std::vector<QString>& unreadComputers, WorkListItemLines* kept = nullptr,
                                  WorkListViewState* last = nullptr);

    static QString chipLabel(WorkFilter filter);
    static QString kindTag(WorkList::RowKind kind);
    static QString kindWord(WorkList::RowKind kind);
    // The activity's badge and spoken word; empty for idle.
    static QString activityWord(WorkActivity activity);
    static PelorinColorRole activityColor(WorkActivity activity);
    static std::vector<Mark> marks(const WorkList::Group& group);
};

} // namespace pelorin
