/*
 * Turns grouped work into what the list column shows: filter chips, then either a sentence for an
 * empty list or a flat run of lines, each group's header followed by its items. `make` fills
 * headers whole but gives an item only its key, tag, choice and a pointer to its row; `line` later
 * has `itemLine` work out the texts from that row. Those pointers reach into `groups`, which the
 * state shares ownership of, so they hold for as long as the state does. Comparison goes through
 * `line` too, and so judges texts rather than pointers.
 */
#include "desktop/work/views/WorkListViewState.h"

#include "client/core/async/SideBySide.h"
#include "desktop/work/WorkNotices.h"
#include "desktop/work/views/WorkListView.h"

#include <QSet>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// An item's line key, from its id's: the state's item and its whole line name one widget.
QString itemKey(const WorkItemID& id)
{
    return id.key(u"row|");
}

} // namespace

QString WorkListViewState::chipLabel(WorkFilter filter)
{
    // No default label, so a compiler that checks switches can point here when a filter is added.
    // The empty string after the switch is for a value outside the enumerators.
    switch (filter) {
    case WorkFilter::all:
        return u"All"_s;
    case WorkFilter::needsMe:
        return u"Needs me"_s;
    case WorkFilter::running:
        return u"Running"_s;
    case WorkFilter::stalled:
        return u"Stalled"_s;
    case WorkFilter::idle:
        return u"Idle"_s;
    }
    return {};
}

QString WorkListViewState::kindTag(WorkList::RowKind kind)
{
    switch (kind) {
    case WorkList::RowKind::session:
        return u"SES"_s;
    case WorkList::RowKind::task:
        return u"TSK"_s;
    case WorkList::RowKind::terminal:
        return u"TRM"_s;
    }
    return {};
}

QString WorkListViewState::kindWord(WorkList::RowKind kind)
{
    switch (kind) {
    case WorkList::RowKind::session:
        return u"Session"_s;
    case WorkList::RowKind::task:
        return u"Task"_s;
    case WorkList::RowKind::terminal:
        return u"Terminal"_s;
    }
    return {};
}

QString WorkListViewState::activityWord(WorkActivity activity)
{
    switch (activity) {
    case WorkActivity::needsYou:
        return u"needs you"_s;
    case WorkActivity::running:
        return u"running"_s;
    case WorkActivity::stalled:
        return u"stalled"_s;
    case WorkActivity::upNext:
        return u"up next"_s;
    // An idle item without a percentage gets an empty badge from this.
    case WorkActivity::idle:
        return {};
    case WorkActivity::ended:
        return u"ended"_s;
    }
    return {};
}

PelorinColorRole WorkListViewState::activityColor(WorkActivity activity)
{
    switch (activity) {
    case WorkActivity::needsYou:
        return PelorinColorRole::attention;
    case WorkActivity::running:
        return PelorinColorRole::success;
    case WorkActivity::stalled:
        return PelorinColorRole::danger;
    case WorkActivity::upNext:
    case WorkActivity::idle:
    case WorkActivity::ended:
        return PelorinColorRole::textSecondary;
    }
    return PelorinColorRole::textSecondary;
}

// Counts above zero each give a strong mark, in the order running, stalled, needs you. With 2
// running, 0 stalled, 1 needing the owner and 3 up next the marks are "● 2" and "? 1".
std::vector<WorkListViewState::Mark> WorkListViewState::marks(const WorkList::Group& group)
{
    std::vector<Mark> made;
    const int running = group.running();
    const int stalled = group.stalled();
    const qint64 needsYou = group.needsYou();
    if (running > 0)
        made.push_back({u"● "_s + QString::number(running), PelorinColorRole::success, true});
    if (stalled > 0)
        made.push_back({u"▲ "_s + QString::number(stalled), PelorinColorRole::danger, true});
    if (needsYou > 0)
        made.push_back({u"? "_s + QString::number(needsYou), PelorinColorRole::attention, true});
    // Up next is asked for only when the three other counts are zero, so a header has at least one
    // mark: "3 next" for three, "idle" for none.
    if (running == 0 && stalled == 0 && needsYou == 0) {
        const int upNext = group.upNext();
        made.push_back({upNext < 1 ? u"idle"_s : QString::number(upNext) + u" next"_s, PelorinColorRole::textSecondary,
                        false});
    }
    return made;
}

// Leaves `row` null, which marks the line as complete. Its key must be built as in `make`, or the
// full line and the held one would name different widgets.
WorkListViewState::Line WorkListViewState::itemLine(const WorkList::Row& row, bool selected)
{
    Line line;
    line.kind = Line::Kind::item;
    line.key = itemKey(row.id);
    line.identifier = row.id.key(u"workplace.row.");
    line.spoken = WorkListView::spoken(row);
    line.title = row.title;
    line.tagText = kindTag(row.kind);
    line.detail = row.detail;
    // Tests whether a percentage is given, not its value: a row at 0 shows "0%" rather than its
    // activity word.
    if (row.percent) {
        line.badge = WorkListView::percentText(*row.percent);
        line.badgeColor = PelorinColorRole::textSecondary;
    } else {
        line.badge = activityWord(row.activity);
        line.badgeColor = activityColor(row.activity);
    }
    line.selected = selected;
    line.tag = row.id;
    return line;
}

// `at` must be below `lines.size()`; it is not checked. A header has no row and is copied as held.
WorkListViewState::Line WorkListViewState::line(std::size_t at) const
{
    const Line& held = lines[at];
    return held.row ? itemLine(*held.row, held.selected) : held;
}

// Cheap parts and the line count come first, since the loop builds both full lines at each place
// until two differ. Held lines can't be compared directly: their `row` pointers differ between two
// states made from equal but separate groups.
bool WorkListViewState::operator==(const WorkListViewState& other) const
{
    if (chips != other.chips || empty != other.empty || emptyColor != other.emptyColor || repeats != other.repeats ||
        lines.size() != other.lines.size())
        return false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (line(at) != other.line(at))
            return false;
    }
    return true;
}

WorkListViewState WorkListViewState::make(std::vector<WorkList::Group> groups, const QString& query,
                                          WorkFilter filter, const std::optional<WorkItemID>& selection,
                                          const std::vector<QString>& unreadComputers)
{
    // Moves the groups into shared storage, so the rows have a fixed address before any line
    // points at them.
    return make(std::make_shared<const std::vector<WorkList::Group>>(std::move(groups)), query, filter, selection,
                unreadComputers);
}

WorkListViewState WorkListViewState::make(std::shared_ptr<const std::vector<WorkList::Group>> groups,
                                          const QString& query, WorkFilter filter,
                                          const std::optional<WorkItemID>& selection,
                                          const std::vector<QString>& unreadComputers)
{
    WorkListViewState state;
    // Made before the check for an empty list, so the chips are there even when the filter leaves
    // nothing to show.
    for (const WorkFilter each : allWorkFilters) {
        Chip chip;
        chip.filter = each;
        chip.label = chipLabel(each);
        chip.identifier = u"workplace.filter."_s + rawValue(each);
        chip.spoken = u"Show "_s + chip.label;
        chip.chosen = each == filter;
        state.chips.push_back(std::move(chip));
    }
    // A null pointer counts as an empty list. The query and the unread computers are used only
    // here; they do not filter the groups.
    if (!groups || groups->empty()) {
        state.empty = WorkNotices::emptyMessage(filter, query, unreadComputers);
        state.emptyColor = unreadComputers.empty() ? PelorinColorRole::textSecondary : PelorinColorRole::attention;
        return state;
    }
    // Taken over before any row's address is kept. Moving or copying the state moves or copies
    // only the shared pointer, so the rows stay where they are.
    state.groups = std::move(groups);
    const std::vector<WorkList::Group>& shown = *state.groups;
    // Each group's lines lie from its header on: made side by side, each group's where it lies.
    std::vector<std::size_t> headers;
    headers.reserve(shown.size());
    std::size_t count = 0;
    // Groups of 2, 0 and 3 rows put their headers at 0, 3 and 4 and give 8 lines in all: a group
    // without rows still takes one for its header.
    for (const WorkList::Group& group : shown) {
        headers.push_back(count);
        count += group.rows.size() + 1;
    }
    // Sized once, before the groups are filled: each call below writes only from its own header to
    // its last row, so no two calls touch the same line and the vector never grows under them.
    state.lines.resize(count);
    sideBySide(shown.size(), [&](std::size_t at) {
        const WorkList::Group& group = shown[at];
        Line& header = state.lines[headers[at]];
        header.key = u"group|"_s + group.id;
        header.spoken = WorkListView::spoken(group);
        if (group.project) {
            header.kind = Line::Kind::projectHeader;
            const WorkItemID tag = WorkItemID::project(group.project->id);
            header.identifier = tag.key(u"workplace.row.");
            header.title = group.project->name;
            header.off = !group.project->enabled;
            header.marks = marks(group);
            // With no selection this is false, as an empty optional equals no tag.
            header.selected = selection == tag;
            header.tag = tag;
        } else {
            header.kind = Line::Kind::unassignedHeader;
            header.identifier = WorkList::unassignedID;
            header.title = WorkList::unassignedTitle;
            header.count = QString::number(group.rows.size());
            // No label of its own: its two texts are read.
            header.spoken = header.title + u", "_s + header.count;
        }
        std::size_t place = headers[at];
        for (const WorkList::Row& row : group.rows) {
            Line& item = state.lines[++place];
            item.key = itemKey(row.id);
            item.tag = row.id;
            item.selected = selection == row.id;
            // The address of the row inside `groups`, not of a copy; the loop must go by reference
            // for it to last.
            item.row = &row;
        }
    });
    // The keys seen so far, viewed where they lie.
    QSet<QStringView> keys;
    keys.reserve(qsizetype(count));
    for (std::size_t place = 0; place < count; ++place) {
        // An insert that leaves the size unchanged met a key already there. Keys a, b, a give
        // `repeats` {2}: the first line with a key is kept. The views need the lines' keys to stay
        // unaltered until the loop ends.
        const qsizetype before = keys.size();
        keys.insert(QStringView(state.lines[place].key));
        if (keys.size() == before)
            state.repeats.push_back(place);
    }
    return state;
}

} // namespace pelorin
