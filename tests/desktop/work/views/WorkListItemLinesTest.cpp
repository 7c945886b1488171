/*
 * Takes one store of kept lines and one list state through a chain of edits to a work list, each
 * step going on from where the last one ended. The store's running counters are read before and
 * after WorkListViewState::make, and their growth is held against the numbers in the table. The
 * state is then compared with one made from nothing. The order of the steps is part of the test:
 * moving one changes the numbers of those after it.
 */
#include "desktop/work/views/WorkListItemLines.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// The same id and activity give an equal row, so groupsOf(20) called again yields the same list as
// before.
WorkList::Row sessionRow(const QString& id, WorkActivity activity = WorkActivity::running)
{
    return WorkList::Row{.id = WorkItemID::session(id),
                         .kind = WorkList::RowKind::session,
                         .title = u"Session "_s + id,
                         .detail = u"zorevu · Running"_s,
                         .activity = activity};
}

// Sessions are dealt out in turn, even numbers to the project and odd ones to the unassigned
// group. With 20 that makes ten each, and the task at the project's end brings the lines to 21,
// the first step's number.
std::vector<WorkList::Group> groupsOf(int sessions)
{
    WorkList::Group project{.id = u"P/app"_s,
                            .project = WorkList::ProjectInput{.id = u"P/app"_s, .slug = u"app"_s, .name = u"App"_s}};
    WorkList::Group loose{.id = QString(WorkList::unassignedID)};
    for (int i = 0; i < sessions; ++i)
        (i % 2 ? loose : project).rows.push_back(sessionRow(u"s"_s + QString::number(i)));
    project.rows.push_back(WorkList::Row{.id = WorkItemID::task(u"P/app"_s, u"t1"_s),
                                         .kind = WorkList::RowKind::task,
                                         .title = u"Task t1"_s,
                                         .activity = WorkActivity::upNext,
                                         .percent = 40});
    return {project, loose};
}

// A new input works out only the lines of the rows that changed: a list drawn again with one row
// changed works out that one, a selection moved or a search typed none; the state is always the one
// working every line out gives. Rows are found where the last input had them, or a few places on:
// only those that are new or moved far are looked up by their id. A kept line still standing in the
// last state is moved from there: only new or changed lines, and a repeated row's second, are copied.
TEST(WorkListItemLinesTest, ANewInputWorksOutOnlyTheLinesOfChangedRows)
{
    std::vector<WorkList::Group> groups = groupsOf(20);
    std::optional<WorkItemID> selection;
    QString query;
    const struct {
        const char* name;
        std::function<void()> change;
        quint64 workedOut;
        // Rows looked up by id. In the step with the repeated group these are the 21 rows of that
        // second copy: the project's eleven and the ten put ahead of them.
        quint64 sought;
        // The number of lines held after the step, not a growth like the other three.
        std::size_t held;
        // Kept lines copied, not moved from the last state's.
        quint64 copied;
    } steps[] = {
        {"the first input", [] {}, 21, 21, 21, 21},
        {"the same again", [] {}, 0, 0, 21, 0},
        {"one row's words changed", [&] { groups[1].rows[3].detail = u"zorevu · Idle"_s; }, 1, 0, 21, 1},
        {"one row's activity changed", [&] { groups[0].rows[0].activity = WorkActivity::needsYou; }, 1, 0, 21, 1},
        {"a row selected", [&] { selection = groups[0].rows[2].id; }, 0, 0, 21, 0},
        {"the selection moved", [&] { selection = groups[1].rows[0].id; }, 0, 0, 21, 0},
        {"a row moved to the other group", [&] {
             // s19 goes to the end of the project. Its line is already kept, so nothing is worked
             // out, but it is far from its old place and costs one lookup.
             groups[0].rows.push_back(groups[1].rows.back());
             groups[1].rows.pop_back();
         }, 0, 1, 21, 0},
        {"a row more", [&] { groups[1].rows.push_back(sessionRow(u"new"_s)); }, 1, 1, 22, 1},
        {"the last row moved first, far from where it was", [&] {
             // The other rows of the group each move on by one place and are found nearby; only
             // the one brought to the front is looked up.
             std::rotate(groups[1].rows.begin(), groups[1].rows.end() - 1, groups[1].rows.end());
         }, 0, 1, 22, 0},
        {"rows gone: let go of", [&] { groups[1].rows.erase(groups[1].rows.begin() + 2, groups[1].rows.end()); }, 0, 0, 14, 0},
        {"the list searched away to nothing", [&] { groups.clear(); }, 0, 0, 0, 0},
        {"back", [&] { groups = groupsOf(20); }, 21, 21, 21, 21},
        {"more rows ahead of all than it looks on", [&] {
             std::vector<WorkList::Row> ahead;
             for (int i = 0; i < 10; ++i)
                 ahead.push_back(sessionRow(u"ahead"_s + QString::number(i)));
             // The 21 older rows follow in their old order, so only the ten new ones are looked
             // up, although everything behind them has moved by ten.
             groups[0].rows.insert(groups[0].rows.begin(), ahead.begin(), ahead.end());
         }, 10, 10, 31, 10},
        {"a repeated group", [&] { groups.push_back(groups[0]); }, 0, 21, 31, 21},
        {"and it gone again", [&] { groups.pop_back(); }, 0, 0, 31, 0},
        {"two ids that write out one key: the second is a repeat", [&] {
             // With a bar as the joint, both ids write out P/x|y|z. Two lines are worked out and
             // held all the same.
             for (const auto& [project, task] : {std::pair{u"P/x|y"_s, u"z"_s}, std::pair{u"P/x"_s, u"y|z"_s}})
                 groups[1].rows.push_back(WorkList::Row{.id = WorkItemID::task(project, task),
                                                        .kind = WorkList::RowKind::task,
                                                        .title = u"Task"_s,
                                                        .activity = WorkActivity::upNext});
         }, 2, 2, 33, 2},
        {"and the same again", [] {}, 0, 0, 33, 0},
        {"a row's words again in a text of their own: the row holds", [&] {
             WorkList::Row& row = groups[1].rows[0];
             // Built from the raw characters, the text is equal but has storage of its own, so
             // rows have to be compared by their words.
             row.title = QString(row.title.constData(), row.title.size());
         }, 0, 0, 33, 0},
        {"a row's words changed, as long as they were", [&] { groups[1].rows[0].title[0] = u'X'; }, 1, 0, 33, 1},
        {"the first of the two that write out one key gone: the second is drawn", [&] {
             // end() - 2 is the first of the two. The second has its own line by now, so nothing
             // is worked out.
             groups[1].rows.erase(groups[1].rows.end() - 2);
         }, 0, 0, 32, 0},
        {"the one gone back, after the other: it is the repeat", [&] {
             // Its line was let go in the step before, so it is worked out once more.
             groups[1].rows.push_back(WorkList::Row{.id = WorkItemID::task(u"P/x|y"_s, u"z"_s),
                                                    .kind = WorkList::RowKind::task,
                                                    .title = u"Task"_s,
                                                    .activity = WorkActivity::upNext});
         }, 1, 1, 33, 1},
    };
    WorkListItemLines kept;
    WorkListViewState state;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The counters run on over all the steps, so each step is judged by the difference.
        const quint64 before = kept.workedOut();
        const quint64 soughtBefore = kept.sought();
        const quint64 copiedBefore = kept.copied();
        // The last state is passed in, where its lines may be moved from, and is overwritten only
        // once make has returned.
        state = WorkListViewState::make(groups, query, WorkFilter::all, selection, {}, &kept, &state);
        EXPECT_EQ(kept.workedOut() - before, step.workedOut);
        EXPECT_EQ(kept.sought() - soughtBefore, step.sought);
        EXPECT_EQ(kept.size(), step.held);
        EXPECT_EQ(kept.copied() - copiedBefore, step.copied);
        // Made without kept lines or a last state, so nothing carried over can hide a stale line.
        EXPECT_EQ(state, WorkListViewState::make(groups, query, WorkFilter::all, selection, {}));
    }
}

} // namespace
} // namespace pelorin
