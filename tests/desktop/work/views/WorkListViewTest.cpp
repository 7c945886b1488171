// The work list column: spoken labels, percentages and marks as tables; the empty sentence and its
// colour; the chips; what clicks choose; the search field while the owner types; and lines kept by
// id across inputs, measured with a list of 1,300 rows.

#include "desktop/work/views/WorkListView.h"

#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "tests/design/ShownToolTip.h"
#include "tests/desktop/PaintCount.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Line = WorkListViewState::Line;

// The id doubles as the slug, so a test names a project with one string. A questions count raises
// the "needs you" count without any row: one question beside one needsYou session reads "2 need
// you", and one question in a project with no rows still reads "1 needs you".
WorkList::ProjectInput project(const QString& id, const QString& name, bool enabled = true, qint64 questions = 0)
{
    WorkList::ProjectInput made;
    made.id = id;
    made.slug = id;
    made.name = name;
    made.enabled = enabled;
    made.questions = questions;
    return made;
}

// The defaults give a row that its owner can control and that has no detail or percentage, so its
// badge comes from the activity. Passing a percent puts that number in the activity's place, and
// canControl false adds "read-only" to the end of the spoken label.
WorkList::Row row(WorkItemID id, WorkList::RowKind kind, const QString& title, WorkActivity activity,
                  const QString& detail = {}, std::optional<double> percent = std::nullopt, bool canControl = true)
{
    WorkList::Row made{.id = std::move(id)};
    made.kind = kind;
    made.title = title;
    made.detail = detail;
    made.activity = activity;
    made.percent = percent;
    made.canControl = canControl;
    return made;
}

// The title is derived from the id, so session "7" is titled "Session 7" and a test can find or
// rename it knowing only its number.
WorkList::Row session(const QString& id, WorkActivity activity)
{
    return row(WorkItemID::session(id), WorkList::RowKind::session, u"Session "_s + id, activity);
}

// The id has to be read from the owner before the owner is moved into the group; with the two
// assignments swapped it would be read from a moved-from value. Without an owner the group takes
// the unassigned id and its project stays empty, which is how the tests below recognise it.
WorkList::Group group(std::optional<WorkList::ProjectInput> owner, std::vector<WorkList::Row> rows)
{
    WorkList::Group made;
    made.id = owner ? owner->id : QString(WorkList::unassignedID);
    made.project = std::move(owner);
    made.rows = std::move(rows);
    return made;
}

// Ids count up from 1 in the order of the activities, and each call starts again at 1. Two groups
// built this way in one list would share ids, and lines are kept by id, so a second group needs
// rows with ids of its own, such as session "9" in the click test.
std::vector<WorkList::Row> sessions(std::initializer_list<WorkActivity> activities)
{
    std::vector<WorkList::Row> made;
    int n = 0;
    for (const WorkActivity activity : activities)
        made.push_back(session(QString::number(++n), activity));
    return made;
}

TEST(WorkListViewSpokenTest, GroupsAreReadWithTheirCounts)
{
    using A = WorkActivity;
    struct Case {
        const char* name;
        WorkList::Group group;
        QString spoken;
        std::vector<QString> marks;
    };
    // Counts of zero are left out, and "idle" is said only when nothing runs, stalls or needs an
    // answer. Rows that are up next show only in an otherwise idle group: one needsYou and one
    // upNext read "1 needs you", while three upNext read "idle, 3 up next" with the mark "3 next".
    // The verb follows the number, "1 needs you" but "2 need you".
    const std::vector<Case> cases{
        {"running and stalled", group(project(u"a"_s, u"Atlas"_s), sessions({A::running, A::running, A::stalled})),
         u"Atlas, 2 running, 1 stalled"_s, {u"● 2"_s, u"▲ 1"_s}},
        {"one needs you", group(project(u"a"_s, u"Atlas"_s), sessions({A::needsYou, A::upNext})),
         u"Atlas, 1 needs you"_s, {u"? 1"_s}},
        {"two need you, one a question", group(project(u"a"_s, u"Atlas"_s, true, 1), sessions({A::needsYou})),
         u"Atlas, 2 need you"_s, {u"? 2"_s}},
        {"a question without a row", group(project(u"a"_s, u"Atlas"_s, true, 1), {}), u"Atlas, 1 needs you"_s,
         {u"? 1"_s}},
        {"idle with three up next", group(project(u"a"_s, u"Atlas"_s), sessions({A::upNext, A::upNext, A::upNext})),
         u"Atlas, idle, 3 up next"_s, {u"3 next"_s}},
        {"idle", group(project(u"a"_s, u"Atlas"_s), sessions({A::idle, A::ended})), u"Atlas, idle"_s, {u"idle"_s}},
        {"switched off", group(project(u"a"_s, u"Atlas"_s, false), sessions({A::running})),
         u"Atlas, 1 running, switched off"_s, {u"● 1"_s}},
        {"all three marks", group(project(u"a"_s, u"Atlas"_s), sessions({A::running, A::stalled, A::needsYou})),
         u"Atlas, 1 running, 1 stalled, 1 needs you"_s, {u"● 1"_s, u"▲ 1"_s, u"? 1"_s}},
        {"not in a project", group(std::nullopt, sessions({A::running})), u"Not in a project, 1 running"_s, {}},
    };
    for (const Case& c : cases) {
        // All cases fail on the same lines, so the trace carries the case's name into the failure
        // message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkListView::spoken(c.group), c.spoken);
        // The group without a project is compared by its spoken label alone, so the empty marks in
        // its case are not an expectation.
        if (!c.group.project)
            continue;
        std::vector<QString> marks;
        for (const auto& mark : WorkListViewState::marks(c.group))
            marks.push_back(mark.text);
        EXPECT_EQ(marks, c.marks);
    }
}

TEST(WorkListViewSpokenTest, MarksTakeTheirColours)
{
    using A = WorkActivity;
    const auto marks = WorkListViewState::marks(
        group(project(u"a"_s, u"Atlas"_s), sessions({A::running, A::stalled, A::needsYou})));
    // The marks come in a fixed order, running, stalled, then needs you, and are read by index
    // below. The size is asserted first because a shorter list would be read past its end.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].color, PelorinColorRole::success);
    EXPECT_EQ(marks[1].color, PelorinColorRole::danger);
    EXPECT_EQ(marks[2].color, PelorinColorRole::attention);
    const auto idle = WorkListViewState::marks(group(project(u"a"_s, u"Atlas"_s), {}));
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].color, PelorinColorRole::textSecondary);
    EXPECT_FALSE(idle[0].strong);
}

TEST(WorkListViewSpokenTest, RowsAreReadWithKindTitleDetailAndActivity)
{
    using A = WorkActivity;
    using K = WorkList::RowKind;
    // Each case uses this one session id, even those whose kind is task or terminal. The
    // identifier therefore stays the same throughout, as it is built from the id, while the tag
    // and the first spoken word follow the row's kind.
    const WorkItemID id = WorkItemID::session(u"s1"_s);
    struct Case {
        WorkList::Row row;
        QString spoken;
        QString badge;
        PelorinColorRole color;
        QString tag;
    };
    // The spoken parts run kind, title, detail, activity, and an absent part leaves no stray
    // comma. An idle row says nothing about its activity and has an empty badge, so the idle
    // terminal reads just "Terminal, zsh". The colour goes with the badge: 12.5 percent on a row
    // that needs you is shown as "13%" in the secondary colour, not in the attention colour.
    const std::vector<Case> cases{
        {row(id, K::session, u"Fix login"_s, A::running, u"Studio · codex"_s), u"Session, Fix login, Studio · codex, running"_s,
         u"running"_s, PelorinColorRole::success, u"SES"_s},
        {row(id, K::session, u"Fix login"_s, A::needsYou), u"Session, Fix login, needs you"_s, u"needs you"_s,
         PelorinColorRole::attention, u"SES"_s},
        {row(id, K::task, u"Ship it"_s, A::stalled), u"Task, Ship it, stalled"_s, u"stalled"_s, PelorinColorRole::danger,
         u"TSK"_s},
        {row(id, K::task, u"Ship it"_s, A::upNext), u"Task, Ship it, up next"_s, u"up next"_s,
         PelorinColorRole::textSecondary, u"TSK"_s},
        {row(id, K::terminal, u"zsh"_s, A::idle), u"Terminal, zsh"_s, QString(), PelorinColorRole::textSecondary,
         u"TRM"_s},
        {row(id, K::session, u"Old"_s, A::ended), u"Session, Old, ended"_s, u"ended"_s, PelorinColorRole::textSecondary,
         u"SES"_s},
        // A percentage replaces the activity, whatever it is.
        {row(id, K::task, u"Ship it"_s, A::needsYou, QString(), 12.5), u"Task, Ship it, 13 percent"_s, u"13%"_s,
         PelorinColorRole::textSecondary, u"TSK"_s},
        {row(id, K::session, u"Watch"_s, A::running, QString(), std::nullopt, false),
         u"Session, Watch, running, read-only"_s, u"running"_s, PelorinColorRole::success, u"SES"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken.toStdString());
        EXPECT_EQ(WorkListView::spoken(c.row), c.spoken);
        const WorkListViewState state =
            WorkListViewState::make({group(std::nullopt, {c.row})}, {}, WorkFilter::all, std::nullopt, {});
        // One group with one row makes two lines, the group's header at 0 and the row at 1.
        ASSERT_EQ(state.lines.size(), 2u);
        const Line line = state.line(1);
        EXPECT_EQ(line.badge, c.badge);
        EXPECT_EQ(line.badgeColor, c.color);
        EXPECT_EQ(line.tagText, c.tag);
        EXPECT_EQ(line.identifier, u"workplace.row.session|s1"_s);
    }
}

TEST(WorkListViewSpokenTest, PercentagesAreWholeAndBetweenZeroAndAHundred)
{
    // Values are held to 0 through 100 and halves round up: 0.4 gives 0%, 0.5 gives 1%, and 99.5
    // already reads 100%. Not-a-number compares false with every bound, so it needs an answer of
    // its own, which is 0%.
    const std::vector<std::pair<double, QString>> cases{
        {120, u"100%"_s}, {-5, u"0%"_s}, {0, u"0%"_s}, {12.5, u"13%"_s}, {0.4, u"0%"_s},
        {0.5, u"1%"_s},   {99.5, u"100%"_s}, {100, u"100%"_s}, {std::nan(""), u"0%"_s},
    };
    for (const auto& [percent, text] : cases)
        EXPECT_EQ(WorkListView::percentText(percent), text) << percent;
}

// Each test gets a new fixture and so a new view, with no lines, selection or scroll position left
// from another test. The view is shown at a fixed size because visibility, painting and the number
// of lines in view all depend on it.
class WorkListViewTest : public testing::Test {
protected:
    WorkListViewTest()
    {
        view.resize(360, 640);
        view.show();
    }

    // Only the groups are filled in. Filter, query, selection and unread computers keep their
    // defaults, and a test that needs one sets it on the returned input before handing it over.
    WorkListView::Input input(std::vector<WorkList::Group> groups)
    {
        WorkListView::Input made;
        made.groups = std::move(groups);
        return made;
    }

    // Presses the middle of the widget, within its own coordinates. The assertion leaves only this
    // helper: with a null widget the failure is recorded and the calling test carries on with its
    // next line.
    void click(QWidget* widget)
    {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    }

    WorkListView view;
};

// A state holds each item by its key, tag and choice, and works out its texts from its row when
// asked: at fifty computers thirty thousand lines' texts were made for the few dozen drawn. It holds
// the rows it reads, so a list shown stays whole after the model it was read from is let go.
TEST_F(WorkListViewTest, AnItemsTextsAreWorkedOutFromItsRowWhenAskedForAndTheRowsStayWithTheList)
{
    const auto task = [](const QString& projectID, const QString& taskID) {
        return row(WorkItemID::task(projectID, taskID), WorkList::RowKind::task, u"Task "_s + taskID,
                   WorkActivity::upNext);
    };
    // The rows are held through a pointer that can still change them, so a title can be altered
    // after the state is made and the test can tell whether texts are read then or later. The two
    // task ids collide because their parts are joined by a bar: "P/x|y" with "z" and "P/x" with
    // "y|z" both become "task|P/x|y|z".
    auto groups = std::make_shared<std::vector<WorkList::Group>>(std::vector{
        group(project(u"P/app"_s, u"App"_s),
              {row(WorkItemID::session(u"s1"_s), WorkList::RowKind::session, u"Fix login"_s, WorkActivity::running,
                   u"zorevu · codex"_s),
               row(WorkItemID::session(u"s2"_s), WorkList::RowKind::session, u"Docs"_s, WorkActivity::idle)}),
        // Two ids that write out one key: the second is a repeat.
        group(std::nullopt, {task(u"P/x|y"_s, u"z"_s), task(u"P/x"_s, u"y|z"_s)}),
    });
    const WorkListViewState state = WorkListViewState::make(std::shared_ptr<const std::vector<WorkList::Group>>(groups),
                                                            {}, WorkFilter::all, WorkItemID::session(u"s2"_s), {});
    // This state is made from the vector itself rather than from the shared pointer, so it keeps
    // rows of its own with the old title "Fix login". It is the one that must differ from the
    // first state at the end.
    const WorkListViewState again = WorkListViewState::make(*groups, {}, WorkFilter::all,
                                                            WorkItemID::session(u"s2"_s), {});
    // The change comes after both states were made. The first state shares these rows and must
    // show the new title, which proves that its texts are not worked out in advance.
    groups->at(0).rows[0].title = u"Changed after"_s;
    // The copy is taken while the pointer still holds the rows. After the reset the test has no
    // hold on the original vector, so the reads below work only if the state keeps it alive
    // itself.
    const std::vector<WorkList::Group> copied = *groups;
    groups.reset();

    ASSERT_EQ(state.lines.size(), 6u);
    // The lines are the App header at 0, its sessions at 1 and 2, the unassigned header at 3 and
    // the two tasks at 4 and 5. The repeat stays in the list and is only noted by its index, 5.
    EXPECT_EQ(state.repeats, std::vector<std::size_t>{5});
    const struct {
        std::size_t at;
        QString key;
        QString identifier;
        QString spoken;
        bool selected;
        bool twoLines;
    } cases[] = {
        {1, u"row|session|s1"_s, u"workplace.row.session|s1"_s, u"Session, Changed after, zorevu · codex, running"_s,
         false, true},
        {2, u"row|session|s2"_s, u"workplace.row.session|s2"_s, u"Session, Docs"_s, true, false},
        {4, u"row|task|P/x|y|z"_s, u"workplace.row.task|P/x|y|z"_s, u"Task, Task z, up next"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // The stored line carries what is needed to place and compare it: key, choice and whether
        // it takes two lines. Its texts stay empty; line() returns a filled copy and must agree
        // with the stored one on everything that both hold.
        const Line& held = state.lines[c.at];
        EXPECT_EQ(held.key, c.key);
        EXPECT_EQ(held.selected, c.selected);
        EXPECT_EQ(held.twoLines(), c.twoLines);
        EXPECT_TRUE(held.spoken.isEmpty() && held.identifier.isEmpty()) << "worked out before it was asked for";
        const Line whole = state.line(c.at);
        EXPECT_EQ(whole.key, c.key) << "its widget is handed over by the key it was drawn with";
        EXPECT_EQ(whole.identifier, c.identifier);
        EXPECT_EQ(whole.spoken, c.spoken);
        EXPECT_EQ(whole.selected, c.selected);
        EXPECT_EQ(whole.twoLines(), c.twoLines);
    }
    // States are the same by their texts: the one made before the change differs only there.
    EXPECT_EQ(state, WorkListViewState::make(copied, {}, WorkFilter::all, WorkItemID::session(u"s2"_s), {}));
    EXPECT_NE(state, again);

    // The view given rows shared with a model draws them after the model let go of them.
    auto shared = std::make_shared<const std::vector<WorkList::Group>>(copied);
    WorkListView::Input given;
    // Groups can reach the view as a shared pointer here instead of by value in the groups field.
    // The pointer is let go before any line is looked up, so the view has to hold its own share.
    given.shownGroups = shared;
    view.setInput(std::move(given));
    shared.reset();
    QWidget* line = view.line(u"workplace.row.session|s1"_s);
    ASSERT_TRUE(line);
    EXPECT_EQ(shownToolTip(line->toolTip()), u"Changed after"_s);
    EXPECT_EQ(line->accessibleName(), u"Session, Changed after, zorevu · codex, running"_s);
    // The session s1 has a detail and s2 has none, so the second line of text accounts for the 14
    // pixels between their heights.
    EXPECT_EQ(line->height(), view.line(u"workplace.row.session|s2"_s)->height() + 14) << "a detail under its title";
}

TEST_F(WorkListViewTest, ARowsTooltipShowsTheComputersTitleAsWritten)
{
    // Qt tool tips treat text that looks like markup as rich text, so a title with a bold or image
    // tag would lose its tags on screen. The other two titles check that a bare less-than sign, an
    // ampersand and ordinary words also come through unchanged.
    const std::vector<QString> titles{u"<b>x</b>"_s, u"<img src=x> tag"_s, u"a < b & c"_s, u"Fix login"_s};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        view.setInput(input({group(std::nullopt, {row(WorkItemID::session(u"1"_s), WorkList::RowKind::session, title,
                                                      WorkActivity::running)})}));
        QWidget* line = view.line(u"workplace.row.session|1"_s);
        ASSERT_TRUE(line);
        EXPECT_EQ(shownToolTip(line->toolTip()), title);
    }
}

TEST_F(WorkListViewTest, EveryFilterChipIsShownWholeHoweverNarrowTheList)
{
    view.setInput(input({group(std::nullopt, sessions({WorkActivity::running}))}));
    for (const int width : {360, 260, 200, 150}) {
        SCOPED_TRACE(width);
        view.resize(width, 640);
        // Qt posts layout requests instead of running them at once. Without delivering them here
        // the geometry below could still be that of the previous width.
        QCoreApplication::sendPostedEvents();
        for (const WorkFilter filter : allWorkFilters) {
            auto* chip = view.findChild<QAbstractButton*>(u"workplace.filter."_s + rawValue(filter));
            ASSERT_TRUE(chip);
            // The chip's position is relative to its parent, so it is mapped to the view before
            // being compared with the view's edges. The size hint then tells whether the label
            // fits, and the rectangle whether the chip stays inside; either can fail without the
            // other.
            const QRect at(chip->mapTo(&view, QPoint()), chip->size());
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString() << " is cut";
            EXPECT_TRUE(view.rect().contains(at)) << chip->text().toStdString() << " runs out of the list";
            EXPECT_TRUE(chip->isVisible());
        }
    }
    // The rows start below the chips, on however many lines they took.
    auto* last = view.findChild<QAbstractButton*>(u"workplace.filter.idle"_s);
    QWidget* first = view.line(u"workplace.unassigned"_s);
    ASSERT_TRUE(first);
    EXPECT_GE(first->mapTo(&view, QPoint()).y(), last->mapTo(&view, QPoint()).y() + last->height());
}

TEST_F(WorkListViewTest, AnEmptyListSaysWhyInTheColourOfItsCause)
{
    struct Case {
        WorkFilter filter;
        QString query;
        std::vector<QString> unread;
        QString sentence;
        PelorinColorRole color;
    };
    // The sentence and its colour are decided separately. A filter or a query gives "Nothing
    // matches.", while a query of only spaces counts as none and lets the unread computer be
    // named. The colour follows the unread computers alone, so the running filter with Studio
    // unread says "Nothing matches." in the attention colour.
    const std::vector<Case> cases{
        {WorkFilter::all, QString(), {},
         u"No projects, sessions or terminals yet. Add a project folder or start a session."_s,
         PelorinColorRole::textSecondary},
        {WorkFilter::all, u"  "_s, {u"Studio"_s},
         u"Couldn’t read Studio, so its projects and sessions aren’t shown. See the notices above; Desk tries again "
         "shortly."_s,
         PelorinColorRole::attention},
        {WorkFilter::running, QString(), {u"Studio"_s}, u"Nothing matches."_s, PelorinColorRole::attention},
        {WorkFilter::all, u"zz"_s, {}, u"Nothing matches."_s, PelorinColorRole::textSecondary},
    };
    for (const Case& c : cases) {
        WorkListView::Input in = input({});
        in.filter = c.filter;
        in.query = c.query;
        in.unreadComputers = c.unread;
        view.setInput(in);
        EXPECT_TRUE(view.emptyText()->isVisible());
        EXPECT_EQ(view.emptyText()->text(), c.sentence);
        EXPECT_EQ(view.emptyText()->colorRole(), c.color);
        EXPECT_EQ(view.emptyText()->objectName(), u"workplace.list.empty"_s);
        // With no groups there is no unassigned header either, so the sentence stands alone.
        EXPECT_FALSE(view.line(u"workplace.unassigned"_s));
    }
    // Groups again: the sentence goes.
    view.setInput(input({group(std::nullopt, sessions({WorkActivity::running}))}));
    EXPECT_FALSE(view.emptyText()->isVisible());
    ASSERT_TRUE(view.line(u"workplace.unassigned"_s));
    EXPECT_TRUE(view.line(u"workplace.unassigned"_s)->isVisible());
}

TEST_F(WorkListViewTest, ChipsCarryTheChosenFilterAndPressingOneAsksForIt)
{
    // The spy listens before the first input is given, so the count of exactly one after the first
    // click also shows that setInput does not report a filter as chosen.
    QSignalSpy chosen(&view, &WorkListView::filterChosen);
    WorkListView::Input in = input({});
    in.filter = WorkFilter::stalled;
    view.setInput(in);
    const std::vector<std::pair<WorkFilter, QString>> chips{{WorkFilter::all, u"All"_s},
                                                           {WorkFilter::needsMe, u"Needs me"_s},
                                                           {WorkFilter::running, u"Running"_s},
                                                           {WorkFilter::stalled, u"Stalled"_s},
                                                           {WorkFilter::idle, u"Idle"_s}};
    for (const auto& [filter, label] : chips) {
        auto* chip = view.findChild<QAbstractButton*>(u"workplace.filter."_s + rawValue(filter));
        ASSERT_TRUE(chip) << label.toStdString();
        EXPECT_EQ(chip->text(), label);
        EXPECT_EQ(chip->accessibleName(), u"Show "_s + label);
        EXPECT_EQ(chip->isChecked(), filter == WorkFilter::stalled) << label.toStdString();
    }
    // The chosen chip again: asked for once more, still chosen.
    auto* stalled = view.findChild<QAbstractButton*>(u"workplace.filter.stalled"_s);
    // A checkable Qt button that stands alone unchecks itself when pressed again. The chosen chip
    // must stay checked, since it shows the filter of the last input and not the result of the
    // press.
    click(stalled);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<WorkFilter>(), WorkFilter::stalled);
    EXPECT_TRUE(stalled->isChecked());
    // Another chip: asked for, but chosen only once the input says so.
    auto* idle = view.findChild<QAbstractButton*>(u"workplace.filter.idle"_s);
    // A press only emits the signal. No new input follows in this test, so the checked chip must
    // still be the stalled one.
    click(idle);
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.at(1).at(0).value<WorkFilter>(), WorkFilter::idle);
    EXPECT_FALSE(idle->isChecked());
    EXPECT_TRUE(stalled->isChecked());
}

// Every model made for a change comes to the list as an input, though most change no chip: an
// input that changes nothing on screen paints no chip, and a chip that changes is painted again.
TEST_F(WorkListViewTest, AnInputThatChangesNothingPaintsNothing)
{
    const WorkList::Group shown = group(project(u"p"_s, u"Project"_s), sessions({WorkActivity::running}));
    view.setInput(input({shown}));
    // Layout and painting from showing the view and from its first input are finished here, before
    // the counting begins; otherwise they would be counted against the first step.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    PaintCount paints;
    const QList<QAbstractButton*> chips = view.findChildren<QAbstractButton*>();
    ASSERT_FALSE(chips.isEmpty());
    for (QAbstractButton* chip : chips)
        paints.watch(chip);
    // The second step keeps the first one honest: if the counter never saw a paint, "nothing
    // painted" would pass for the wrong reason.
    const struct {
        const char* name;
        WorkFilter filter;
        bool painted;
    } steps[] = {{"the same input", WorkFilter::all, false}, {"another filter chosen", WorkFilter::running, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        paints.count = 0;
        WorkListView::Input again = input({shown});
        again.filter = step.filter;
        view.setInput(again);
        // A widget's update only schedules a paint, so the events have to run before the count
        // means anything.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count > 0, step.painted) << paints.count << " chips painted";
    }
}

TEST_F(WorkListViewTest, ClicksChooseProjectsAndRowsButNotTheUnassignedHeader)
{
    const WorkItemID first = WorkItemID::session(u"1"_s);
    view.setInput(input({group(project(u"HOST/atlas"_s, u"Atlas"_s, false), sessions({WorkActivity::running})),
                         group(std::nullopt, {session(u"9"_s, WorkActivity::idle)})}));
    QSignalSpy chosen(&view, &WorkListView::selectionChosen);

    QWidget* header = view.line(u"workplace.row.project|HOST/atlas"_s);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->accessibleName(), u"Atlas, 1 running, switched off"_s);
    ASSERT_TRUE(view.line(u"workplace.unassigned"_s));
    // With nothing running, the unassigned header gives a bare 1 for its idle row, where a project
    // would read "idle".
    EXPECT_EQ(view.line(u"workplace.unassigned"_s)->accessibleName(), u"Not in a project, 1"_s);
    QAccessibleInterface* unassigned = QAccessible::queryAccessibleInterface(view.line(u"workplace.unassigned"_s));
    ASSERT_TRUE(unassigned);
    EXPECT_EQ(unassigned->role(), QAccessible::Heading) << "read as a header";
    auto* off = header->findChild<PelorinChip*>();
    ASSERT_TRUE(off) << "a switched-off project shows its chip";
    EXPECT_EQ(off->text(), u"Off"_s);

    // An empty chosen value means that the click must emit nothing at all, not that it emits an
    // empty selection.
    struct Case {
        QString line;
        std::optional<WorkItemID> chosen;
    };
    const std::vector<Case> cases{
        {u"workplace.row.project|HOST/atlas"_s, WorkItemID::project(u"HOST/atlas"_s)},
        {u"workplace.row.session|1"_s, first},
        {u"workplace.unassigned"_s, std::nullopt},
        {u"workplace.row.session|9"_s, WorkItemID::session(u"9"_s)},
    };
    for (const Case& c : cases) {
        chosen.clear();
        click(view.line(c.line));
        if (!c.chosen) {
            EXPECT_TRUE(chosen.isEmpty()) << c.line.toStdString();
            continue;
        }
        ASSERT_EQ(chosen.size(), 1) << c.line.toStdString();
        EXPECT_EQ(chosen.at(0).at(0).value<std::optional<WorkItemID>>(), c.chosen);
    }

    // The arrows move from the chosen line to the next that can be chosen.
    WorkListView::Input in = input({group(project(u"HOST/atlas"_s, u"Atlas"_s), sessions({WorkActivity::running})),
                                    group(std::nullopt, {session(u"9"_s, WorkActivity::idle)})});
    // The clicks above changed no selection in the view, as that too comes only from the input.
    // The arrow key therefore needs a starting line set here. The lines are Atlas, session 1, the
    // unassigned header and session 9, so Down from session 1 has to pass over the header.
    in.selection = first;
    view.setInput(in);
    chosen.clear();
    QWidget* list = view.findChild<QWidget*>(u"workplace.list"_s);
    ASSERT_TRUE(list);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<std::optional<WorkItemID>>(), WorkItemID::session(u"9"_s));
    // Session 1, at index 1, is still selected after the key press: session 9 was asked for, but
    // no input has confirmed it.
    EXPECT_TRUE(view.state().lines[1].selected);
    EXPECT_FALSE(view.line(u"workplace.row.project|HOST/atlas"_s)->findChild<PelorinChip*>())
        << "switched on again: no chip";
}

TEST_F(WorkListViewTest, TheSearchFieldShowsTheQueryAndLeavesTheOwnerTyping)
{
    QLineEdit* search = view.searchField();
    EXPECT_EQ(search->objectName(), u"workplace.search"_s);
    EXPECT_EQ(search->placeholderText(), u"Search projects, sessions, tasks"_s);
    EXPECT_EQ(search->accessibleName(), u"Search projects, sessions and tasks"_s);
    QSignalSpy edited(&view, &WorkListView::queryEdited);
    search->setFocus();
    QTest::keyClicks(search, u"atl"_s);
    // Each key typed reports the whole text so far, so three keys give three signals and the last
    // one carries "atl".
    ASSERT_EQ(edited.size(), 3);
    EXPECT_EQ(edited.last().at(0).toString(), u"atl"_s);
    // The owner moved the cursor; the same text coming back leaves it there.
    search->setCursorPosition(1);
    WorkListView::Input in = input({});
    in.query = u"atl"_s;
    view.setInput(in);
    EXPECT_EQ(search->cursorPosition(), 1);
    // Another text (a request from elsewhere) replaces it, without asking for it again.
    in.query = QString();
    view.setInput(in);
    EXPECT_TRUE(search->text().isEmpty());
    // The count is still three, so clearing the field from an input was not reported as an edit.
    // If it were, each input that changes the query would send a new request back.
    EXPECT_EQ(edited.size(), 3);
}

TEST_F(WorkListViewTest, KeepsLinesByIdAndIsCheapForThirteenHundredRows)
{
    // 100 projects of 12 rows and 100 rows without a project.
    std::vector<WorkList::Group> groups;
    int n = 0;
    for (int p = 0; p < 100; ++p) {
        std::vector<WorkList::Row> rows;
        for (int r = 0; r < 12; ++r) {
            // Numbers run on across the projects, from 1 to 1,200, so ids never repeat between
            // groups. The rows without a project take the prefix "loose" for the same reason.
            const QString number = QString::number(++n);
            rows.push_back(row(WorkItemID::session(number), WorkList::RowKind::session, u"Session "_s + number,
                               WorkActivity::running, u"Studio · codex"_s));
        }
        groups.push_back(group(project(u"HOST/p"_s + QString::number(p), u"Project "_s + QString::number(p)), rows));
    }
    std::vector<WorkList::Row> loose;
    for (int r = 0; r < 100; ++r)
        loose.push_back(session(u"loose"_s + QString::number(r), WorkActivity::idle));
    groups.push_back(group(std::nullopt, loose));

    QElapsedTimer timer;
    timer.start();
    view.setInput(input(groups));
    const qint64 first = timer.restart();
    QWidget* kept = view.line(u"workplace.row.session|7"_s);
    ASSERT_TRUE(kept);

    // The input of the next drawing: one title changed.
    groups[0].rows[6].title = u"Renamed"_s;
    WorkListView::Input next = input(groups);
    next.selection = WorkItemID::session(u"7"_s);
    // Restarted after the input is built, so copying 1,300 rows is not counted in the second time.
    // Both times are only printed, as they depend on the machine.
    timer.restart();
    view.setInput(next);
    const qint64 again = timer.elapsed();
    EXPECT_EQ(view.line(u"workplace.row.session|7"_s), kept) << "the same line, given its new value";
    EXPECT_EQ(kept->toolTip(), u"Renamed"_s);
    EXPECT_EQ(view.state().lines.size(), 1401u) << "1,300 rows under 101 headers";
    // For the record: the first input builds the lines, the next only compares them.
    std::cout << "[ setInput of 1,300 rows: first " << first << " ms, again " << again << " ms ]\n";

    // A line whose row left goes; the others stay.
    groups[0].rows.erase(groups[0].rows.begin());
    // This input also drops the selection, so session 7 must survive both a changed choice and a
    // new place in the order as the same widget.
    view.setInput(input(groups));
    EXPECT_FALSE(view.line(u"workplace.row.session|1"_s));
    EXPECT_EQ(view.line(u"workplace.row.session|7"_s), kept);
    EXPECT_LT(view.line(u"workplace.row.session|2"_s)->y(), kept->y()) << "placed again in the new order";
}

TEST_F(WorkListViewTest, TenThousandRowsMakeWidgetsOnlyForWhatIsInView)
{
    // Fifty computers' sessions: 50 projects of 204 rows.
    std::vector<WorkList::Group> groups;
    for (int p = 0; p < 50; ++p) {
        std::vector<WorkList::Row> rows;
        for (int r = 0; r < 204; ++r) {
            // Ids run from 1 to 10,200, the last being 49 * 204 + 203 + 1. Every second row has a
            // detail and is taller, so a line's position can't be found by multiplying its index
            // by one height.
            const QString number = QString::number(p * 204 + r + 1);
            rows.push_back(row(WorkItemID::session(number), WorkList::RowKind::session, u"Session "_s + number,
                               WorkActivity::running, r % 2 ? u"Studio · codex"_s : QString()));
        }
        groups.push_back(group(project(u"HOST/p"_s + QString::number(p), u"Project "_s + QString::number(p)), rows));
    }
    // Counts the widgets that exist by their object names, project headers included, whether or
    // not they are visible.
    const auto lineWidgets = [this] {
        return std::ranges::count_if(view.findChildren<QWidget*>(), [](const QWidget* widget) {
            return widget->objectName().startsWith(u"workplace.row."_s);
        });
    };
    QElapsedTimer timer;
    timer.start();
    view.setInput(input(groups));
    QCoreApplication::sendPostedEvents();
    const qint64 first = timer.elapsed();
    // 10,200 rows and 50 project headers; there is no unassigned group here.
    EXPECT_EQ(view.state().lines.size(), 10250u);
    ASSERT_TRUE(view.line(u"workplace.row.project|HOST/p0"_s));
    EXPECT_TRUE(view.line(u"workplace.row.session|1"_s)->isVisible());
    EXPECT_LT(lineWidgets(), 120) << "a widget for lines far out of view";
    // The state holds this row, yet line() gives null because no widget was made for it. A null
    // here means out of view, not missing from the list.
    EXPECT_FALSE(view.line(u"workplace.row.session|10200"_s));
    std::cout << "[ setInput of 10,200 rows: " << first << " ms, " << lineWidgets() << " line widgets ]\n";

    // Scrolled to the end: the last lines are drawn where they stand, the first ones gone.
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Moving the scroll bar has to make the last lines at once, as they are looked up next without
    // any events being run.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QWidget* last = view.line(u"workplace.row.session|10200"_s);
    ASSERT_TRUE(last);
    EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint()), last->size())));
    EXPECT_FALSE(view.line(u"workplace.row.session|1"_s));
    EXPECT_LT(lineWidgets(), 120);

    // Back at the top, the arrows walk down past the viewport's bottom, and the chosen line is
    // drawn in view each time.
    scroll->verticalScrollBar()->setValue(0);
    QSignalSpy chosen(&view, &WorkListView::selectionChosen);
    WorkListView::Input in = input(groups);
    QWidget* list = view.findChild<QWidget*>(u"workplace.list"_s);
    ASSERT_TRUE(list);
    // The next row is checked before an input selects it, so the key press itself must scroll it
    // into view. Rows 2 to 26 all belong to the first project, so no header lies between them.
    for (int n = 1; n <= 25; ++n) {
        in.selection = WorkItemID::session(QString::number(n));
        view.setInput(in);
        chosen.clear();
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(chosen.size(), 1) << n;
        const auto next = WorkItemID::session(QString::number(n + 1));
        EXPECT_EQ(chosen.at(0).at(0).value<std::optional<WorkItemID>>(), next);
        QWidget* shown = view.line(u"workplace.row."_s + next.key());
        ASSERT_TRUE(shown) << n;
        EXPECT_TRUE(
            scroll->viewport()->rect().contains(QRect(shown->mapTo(scroll->viewport(), QPoint()), shown->size())))
            << n;
    }
    // Without this the walk would prove nothing if all 26 rows happened to fit in the viewport; a
    // moved scroll bar shows that the bottom was passed.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace pelorin::test
