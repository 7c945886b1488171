/*
 * Checks how a WorkBoard, holding projects with their cards in lanes, becomes an ActiveWorkBoard
 * of rows sorted into sections, and how rows and ActiveWorkCopy turn their values into ids, times
 * and texts. Small builders make a card, a project and a board. The make tests pass these to
 * ActiveWorkBoard::make with the fixed time boardNow, then read the result through rowsIn and
 * idsOf. The row and copy tests skip the board and set only the fields that their one function
 * needs. Tests share nothing but these builders and constants, so they can run in any order.
 */
#include "client/models/ActiveWorkBoard.h"

#include <gmock/gmock.h>

#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Holds distinct, non-default-looking values so that a change to one field shows in a comparison.
// The id and name differ only in case, which lets the equality test also catch a case-insensitive
// match.
ActiveWorkRow sampleRow()
{
    ActiveWorkRow row;
    row.projectId = u"app"_s;
    row.projectName = u"App"_s;
    row.projectWeight = 2;
    row.card.taskId = u"t1"_s;
    row.card.title = u"Ship it"_s;
    row.lane = WorkLane::ready;
    row.state = WorkBoardState::queued;
    return row;
}

// Built by hand rather than through make, so the equality test does not depend on how make sorts
// or counts. The project line reads id, name, weight and open count, and its 1 matches the single
// queued row.
ActiveWorkBoard sampleBoard()
{
    ActiveWorkBoard board;
    board.generatedAt = 1'797'501'600'000;
    board.stallAfterSeconds = 900;
    board.obligations = WorkObligationsStatus::available;
    board.queued = {sampleRow()};
    board.projects = {{u"app"_s, u"App"_s, 2, 1}};
    return board;
}

// Boards are equal only when every field is: each change below must tell them apart.
TEST(ActiveWorkBoardTest, EqualFieldByField)
{
    EXPECT_EQ(sampleBoard(), sampleBoard());
    const std::vector<std::function<void(ActiveWorkBoard&)>> changes{
        [](ActiveWorkBoard& b) { b.generatedAt += 1; },
        [](ActiveWorkBoard& b) { b.stallAfterSeconds.reset(); },
        [](ActiveWorkBoard& b) { b.obligations = WorkObligationsStatus::stale; },
        [](ActiveWorkBoard& b) { b.needsYou.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.stopped.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.inProgress.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.mergedNotLive.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.queued.clear(); },
        [](ActiveWorkBoard& b) { b.finished.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.projects.front().open = 2; },
        [](ActiveWorkBoard& b) { b.projects.front().weight = 3; },
        [](ActiveWorkBoard& b) { b.projects.front().name = u"app"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().card.liveAt = u"2026-12-17T10:00:00Z"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().lane = WorkLane::inFlight; },
        [](ActiveWorkBoard& b) { b.queued.front().state = WorkBoardState::unknown; },
        [](ActiveWorkBoard& b) { b.queued.front().projectWeight = 1; },
        [](ActiveWorkBoard& b) { b.queued.front().projectName = u"app"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().projectId = u"other"_s; },
    };
    // Every change starts from a fresh board. If one board were reused, the first change would
    // already make it unequal, and the later ones would prove nothing. The printed index is the
    // position of the failing lambda in the list.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ActiveWorkBoard changed = sampleBoard();
        changes[i](changed);
        EXPECT_NE(changed, sampleBoard()) << "change " << i;
    }
}

// ---- building the board ----------------------------------------------------------------------

const QDateTime boardNow = QDateTime::fromString(u"2026-12-17T12:00:00Z"_s, Qt::ISODate);

// An omitted state means working, while an explicit nullopt makes a card with no state at all. The
// two differ: make gives the row of a stateless card the state unknown.
WorkCard card(const QString& taskId, std::optional<WorkBoardState> state = WorkBoardState::working)
{
    WorkCard made;
    made.taskId = taskId;
    made.title = u"Task "_s + taskId;
    made.boardState = state;
    return made;
}

// Named as its id in capitals unless given a name.
WorkProject project(const QString& id, double weight = 1, bool enabled = true, std::optional<QString> name = {})
{
    // A name that is passed in is taken as it is; only a missing one becomes the capitals. The two
    // forms let a test see whether a result carries the id or the name, as with "on" and "ON".
    WorkProject made;
    made.id = id;
    made.name = name.value_or(id.toUpper());
    made.weight = weight;
    made.enabled = enabled;
    return made;
}

WorkBoard boardOf(std::vector<WorkProject> projects)
{
    WorkBoard board;
    // Milliseconds since the epoch, two hours before boardNow. Tests that measure ages in the
    // finished section count from boardNow, not from this value.
    board.generatedAt = 1'797'501'600'000;
    board.projects = std::move(projects);
    board.stallAfterSeconds = 900;
    // Differs from the value in sampleBoard, and the test of copied facts expects to find exactly
    // this one in the result.
    board.obligations = WorkObligationsStatus::stale;
    board.source = u"registry"_s;
    return board;
}

// Keeps the order of the rows, so ElementsAre on the result checks sorting and membership
// together. The ids carry their project, which tells apart equal task ids of two projects.
std::vector<QString> idsOf(const std::vector<ActiveWorkRow>& rows)
{
    std::vector<QString> ids;
    for (const ActiveWorkRow& row : rows)
        ids.push_back(row.id());
    return ids;
}

// Returns a reference into the board, so the board must outlive the result; a temporary board
// would leave it dangling.
const std::vector<ActiveWorkRow>& rowsIn(const ActiveWorkBoard& board, ActiveWorkSection section)
{
    switch (section) {
    case ActiveWorkSection::needsYou:
        return board.needsYou;
    case ActiveWorkSection::stopped:
        return board.stopped;
    case ActiveWorkSection::inProgress:
        return board.inProgress;
    case ActiveWorkSection::mergedNotLive:
        return board.mergedNotLive;
    case ActiveWorkSection::queued:
        return board.queued;
    // Leaves the switch so that the return after it serves this section and also gives every path
    // a value. With no default label, a compiler that warns about unhandled enumerators can point
    // here when a section is added; until then such a section would read as finished.
    case ActiveWorkSection::finished:
        break;
    }
    return board.finished;
}

// Each case puts one card in the ready lane, so the section can come only from the state. Done and
// dropped cards carry no times here and still land in finished.
TEST(ActiveWorkBoardMake, EveryStateLandsInItsOneSection)
{
    struct Case {
        std::optional<WorkBoardState> state;
        ActiveWorkSection section;
        // Kept apart from the input state because the two differ in one case: a card without a
        // state yields a row whose state is unknown.
        WorkBoardState rowState;
    };
    using S = WorkBoardState;
    using A = ActiveWorkSection;
    const std::vector<Case> cases{
        {S::dropped, A::finished, S::dropped},
        {S::done, A::finished, S::done},
        {S::mergedNotLive, A::mergedNotLive, S::mergedNotLive},
        {S::waitingOnYou, A::needsYou, S::waitingOnYou},
        {S::workerStopped, A::stopped, S::workerStopped},
        {S::stalled, A::stopped, S::stalled},
        {S::working, A::inProgress, S::working},
        {S::queued, A::queued, S::queued},
        {S::unknown, A::inProgress, S::unknown},
        {std::nullopt, A::inProgress, S::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state ? int(*c.state) : -1);
        // The section function takes a plain state, so the case without one can be checked only
        // through make below.
        if (c.state) {
            EXPECT_EQ(activeWorkSection(*c.state), c.section);
        }
        WorkProject p = project(u"p"_s);
        p.lanes.ready = {card(u"t"_s, c.state)};
        const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({p}), boardNow);
        // Walks all sections, not just the expected one, so a row that was also copied into a
        // second section fails the test.
        for (ActiveWorkSection section : allActiveWorkSections) {
            const auto& rows = rowsIn(board, section);
            if (section != c.section) {
                EXPECT_TRUE(rows.empty()) << int(section);
                continue;
            }
            // Must be fatal: indexing an empty vector below would be undefined behaviour. It ends
            // the whole test, so later cases do not run after a failure here.
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].state, c.rowState);
            EXPECT_EQ(rows[0].lane, WorkLane::ready);
            // The braces handed to boardOf copy p, so p still holds its card after make and can
            // serve as the expected value.
            EXPECT_EQ(rows[0].card, p.lanes.ready[0]);
            EXPECT_EQ(rows[0].projectName, u"P"_s);
        }
    }
}

// Without cards, being enabled is what lists a project. "off" is missing although its weight of 5
// is the highest, and "bare" with weight 2 comes before "on" with weight 1 although it was listed
// later.
TEST(ActiveWorkBoardMake, CopiesTheBoardsFactsAndListsEnabledProjectsOfAnEmptyBoard)
{
    const ActiveWorkBoard board = ActiveWorkBoard::make(
        boardOf({project(u"on"_s, 1, true), project(u"off"_s, 5, false), project(u"bare"_s, 2, true, u""_s)}),
        boardNow);
    for (ActiveWorkSection section : allActiveWorkSections)
        EXPECT_TRUE(rowsIn(board, section).empty());
    EXPECT_EQ(board.generatedAt, 1'797'501'600'000);
    EXPECT_EQ(board.stallAfterSeconds, 900);
    EXPECT_EQ(board.obligations, WorkObligationsStatus::stale);
    EXPECT_EQ(board.projects, (std::vector<ActiveWorkProjectSummary>{{u"bare"_s, u"bare"_s, 2, 0},
                                                                      {u"on"_s, u"ON"_s, 1, 0}}));
}

TEST(ActiveWorkBoardMake, OneRowPerTaskOfAProjectTheEarliestLaneWinning)
{
    WorkProject first = project(u"app"_s);
    // The order of these assignments has no effect on the result. The in-flight card wins over
    // both the ready and the done one, so t1 appears once, as working, and leaves no trace in
    // queued or finished.
    first.lanes.ready = {card(u"t1"_s, WorkBoardState::queued)};
    first.lanes.inFlight = {card(u"t1"_s, WorkBoardState::working)};
    first.lanes.doneToday = {card(u"t1"_s, WorkBoardState::done)};
    WorkProject second = project(u"web"_s);
    // The same task id under another project is a separate task and gets its own row. Its lane is
    // blocked, yet it lands in progress because its state is working.
    second.lanes.blocked = {card(u"t1"_s, WorkBoardState::working)};
    // The same project listed twice adds nothing.
    const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({first, second, first}), boardNow);

    EXPECT_THAT(idsOf(board.inProgress), ::testing::ElementsAre(u"3:app|t1"_s, u"3:web|t1"_s));
    EXPECT_EQ(board.inProgress[0].lane, WorkLane::inFlight);
    EXPECT_EQ(board.inProgress[1].lane, WorkLane::blocked);
    EXPECT_TRUE(board.queued.empty());
    EXPECT_TRUE(board.finished.empty());
}

// Projects listed under one id share their tasks' rows, each row keeping its own project's weight.
TEST(ActiveWorkBoardMake, ProjectsOfOneIdShareTheirRowsInWeightOrder)
{
    WorkProject light = project(u"app"_s, 1);
    light.lanes.inFlight = {card(u"b"_s, WorkBoardState::working), card(u"shared"_s, WorkBoardState::working)};
    WorkProject heavy = project(u"app"_s, 5);
    heavy.lanes.inFlight = {card(u"shared"_s, WorkBoardState::working), card(u"a"_s, WorkBoardState::working),
                            card(u"c"_s, WorkBoardState::working)};
    WorkProject other = project(u"ap"_s, 1);
    other.lanes.inFlight = {card(u"z"_s, WorkBoardState::working)};
    const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({light, heavy, other}), boardNow);

    // "shared" is the light project's, listed first; "2:ap|" sorts before "3:app|".
    EXPECT_THAT(idsOf(board.inProgress), ::testing::ElementsAre(u"3:app|a"_s, u"3:app|c"_s, u"2:ap|z"_s,
                                                                u"3:app|b"_s, u"3:app|shared"_s));
    // The task listed in both projects keeps the weight of the first listing. Had the heavy one
    // won, the row would carry 5 and sort among the first rows instead of last.
    EXPECT_EQ(board.inProgress[4].projectWeight, 1);
    EXPECT_EQ(board.inProgress[0].projectWeight, 5);
}

// A board handed over gives the same board as one lent, duplicates and all.
TEST(ActiveWorkBoardMake, AHandedOverBoardGivesTheSameBoard)
{
    WorkProject p = project(u"app"_s, 2);
    WorkCard rich = card(u"t1"_s, WorkBoardState::workerStopped);
    // Evidence and owner are filled so that the comparison at the end would notice a card that
    // arrived without them.
    rich.evidence = std::vector<QString>{u"tests pass"_s};
    rich.owner = WorkOwner{u"lane-1"_s, u"codex"_s, std::nullopt};
    p.lanes.inFlight = {rich, card(u"t2"_s, WorkBoardState::done)};
    p.lanes.ready = {card(u"t1"_s, WorkBoardState::queued), card(u"t3"_s, std::nullopt)};
    const WorkBoard board = boardOf({p, project(u"web"_s, 3), p});
    const ActiveWorkBoard lent = ActiveWorkBoard::make(board, boardNow);
    // The original is const and cannot be moved from, so a separate copy is given away. It is not
    // read again after the call.
    WorkBoard copy = board;
    EXPECT_EQ(ActiveWorkBoard::make(std::move(copy), boardNow), lent);
    ASSERT_EQ(lent.stopped.size(), 1u);
    EXPECT_EQ(lent.stopped[0].card, rich);
}

TEST(ActiveWorkBoardMake, SectionsFollowStopClassThenWeightThenId)
{
    WorkProject light = project(u"abcde"_s, 1);
    light.lanes.inFlight = {card(u"t"_s, WorkBoardState::workerStopped), card(u"w"_s, WorkBoardState::working),
                            card(u"q"_s, WorkBoardState::queued)};
    WorkProject heavy = project(u"zz"_s, 9);
    heavy.lanes.inFlight = {card(u"s"_s, WorkBoardState::stalled), card(u"w"_s, WorkBoardState::working)};
    WorkProject longName = project(u"abcdefghijkl"_s, 1);
    longName.lanes.inFlight = {card(u"t"_s, WorkBoardState::queued), card(u"w"_s, WorkBoardState::stalled)};
    const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({light, heavy, longName}), boardNow);

    // Stopped workers before stalled ones whatever the weight; then weight; then id, where
    // "12:" sorts before "5:".
    EXPECT_THAT(idsOf(board.stopped),
                ::testing::ElementsAre(u"5:abcde|t"_s, u"2:zz|s"_s, u"12:abcdefghijkl|w"_s));
    EXPECT_THAT(idsOf(board.inProgress), ::testing::ElementsAre(u"2:zz|w"_s, u"5:abcde|w"_s));
    EXPECT_THAT(idsOf(board.queued), ::testing::ElementsAre(u"12:abcdefghijkl|t"_s, u"5:abcde|q"_s));
    // Open counts add up over sections: abcde has one stopped, one working and one queued row, so
    // 3. Between the two projects of weight 1, abcde comes first here, while their queued rows
    // stand the other way round because row ids begin with the length.
    EXPECT_EQ(board.projects, (std::vector<ActiveWorkProjectSummary>{{u"zz"_s, u"ZZ"_s, 9, 2},
                                                                      {u"abcde"_s, u"ABCDE"_s, 1, 3},
                                                                      {u"abcdefghijkl"_s, u"ABCDEFGHIJKL"_s, 1, 2}}));
}

// The limit is 86,400 seconds before boardNow, inclusive. A readable live time decides alone; an
// unreadable one gives way to the merged time. When neither can be read, the row is kept.
TEST(ActiveWorkBoardMake, FinishedKeepsWhatClosedWithinADay)
{
    struct Case {
        const char* name;
        WorkBoardState state;
        std::optional<QString> liveAt;
        std::optional<QString> mergedAt;
        bool finished;
    };
    // Expected values are chosen so that a wrong reading flips them. The leap-day case has no
    // merged time, so being dropped shows the date was read. With hour 24, reading it as the next
    // midnight would drop the row, while falling back to the merged time keeps it. For .9999,
    // rounding up would give exactly a day and keep the row; cutting to .999 makes it a
    // millisecond too old.
    const std::vector<Case> cases{
        {"live exactly 86,400 s ago", WorkBoardState::done, u"2026-12-16T12:00:00Z"_s, {}, true},
        {"live 86,401 s ago", WorkBoardState::done, u"2026-12-16T11:59:59Z"_s, {}, false},
        {"live 86,400.001 s ago", WorkBoardState::done, u"2026-12-16T11:59:59.999Z"_s, {}, false},
        {"live with fractional seconds", WorkBoardState::done, u"2026-12-16T12:00:00.250Z"_s, {}, true},
        {"live with an offset", WorkBoardState::done, u"2026-12-16T13:30:00+01:00"_s, {}, true},
        {"live later than now", WorkBoardState::done, u"2026-12-18T00:00:00Z"_s, {}, true},
        {"unreadable live, merged two hours ago", WorkBoardState::done, u"yesterday"_s, u"2026-12-17T10:00:00Z"_s,
         true},
        {"empty live, merged two days ago", WorkBoardState::done, u""_s, u"2026-12-15T10:00:00Z"_s, false},
        {"a readable live wins over merged", WorkBoardState::done, u"2026-12-10T10:00:00Z"_s,
         u"2026-12-17T10:00:00Z"_s, false},
        {"live with a negative offset, exactly a day ago", WorkBoardState::done, u"2026-12-16T07:00:00-05:00"_s, {},
         true},
        {"live with a fourteen-hour offset, a second over a day ago", WorkBoardState::done,
         u"2026-12-17T01:59:59+14:00"_s, {}, false},
        {"a fraction past milliseconds counts only them", WorkBoardState::done, u"2026-12-16T11:59:59.9999Z"_s, {},
         false},
        {"a fraction of zeros past milliseconds", WorkBoardState::done, u"2026-12-16T12:00:00.0009Z"_s, {}, true},
        {"29 February of a leap year", WorkBoardState::done, u"2024-02-29T10:00:00Z"_s, {}, false},
        {"29 February of another year is unreadable, merged two hours ago", WorkBoardState::done,
         u"2026-02-29T10:00:00Z"_s, u"2026-12-17T10:00:00Z"_s, true},
        {"a lower-case z is unreadable, merged two days ago", WorkBoardState::done, u"2026-12-17T10:00:00z"_s,
         u"2026-12-15T10:00:00Z"_s, false},
        {"a point without digits is unreadable, merged two days ago", WorkBoardState::done,
         u"2026-12-17T10:00:00.Z"_s, u"2026-12-15T10:00:00Z"_s, false},
        {"hour 24 is unreadable, merged two hours ago", WorkBoardState::done, u"2026-12-01T24:00:00Z"_s,
         u"2026-12-17T10:00:00Z"_s, true},
        {"dropped without times", WorkBoardState::dropped, {}, {}, true},
        {"dropped with unreadable times", WorkBoardState::dropped, u"2026-12-17 10:00"_s, u"soon"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkCard closed = card(u"t"_s, c.state);
        closed.liveAt = c.liveAt;
        closed.mergedAt = c.mergedAt;
        // Not enabled: only open rows would list it, and a closed row never counts.
        WorkProject p = project(u"p"_s, 1, false);
        p.lanes.doneToday = {closed};
        const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({p}), boardNow);
        // One card goes in, so the size is 1 or 0, and the trace names the case that failed.
        EXPECT_EQ(board.finished.size(), c.finished ? 1u : 0u);
        EXPECT_TRUE(board.projects.empty());
    }
}

// A project that is not enabled gets a line only when it has open rows. Done and dropped rows do
// not count as open, so "quiet" has none and is left out.
TEST(ActiveWorkBoardMake, ProjectLinesCountOpenRows)
{
    WorkProject quiet = project(u"quiet"_s, 3, false);
    quiet.lanes.doneToday = {card(u"a"_s, WorkBoardState::done), card(u"b"_s, WorkBoardState::dropped)};
    // Copies the weight, the disabled flag and both closed cards. The ready card added below is
    // then the only open one, which gives the expected count of 1.
    WorkProject busy = quiet;
    busy.id = u"busy"_s;
    busy.name = u""_s;
    busy.lanes.ready = {card(u"c"_s, WorkBoardState::queued)};
    WorkProject every = project(u"every"_s, 3, false, u"Every"_s);
    // Seven of these eight states are open and done is not. With the stateless card added after
    // the loop, that makes the expected 8. Each card takes its task id from its state's number,
    // because cards sharing an id would collapse into one row.
    for (WorkBoardState state : {WorkBoardState::mergedNotLive, WorkBoardState::waitingOnYou,
                                 WorkBoardState::workerStopped, WorkBoardState::stalled, WorkBoardState::working,
                                 WorkBoardState::queued, WorkBoardState::unknown, WorkBoardState::done})
        every.lanes.inFlight.push_back(card(QString::number(int(state)), state));
    every.lanes.inFlight.push_back(card(u"none"_s, std::nullopt));
    // A done row long closed leaves the finished section but was never open.
    WorkCard old = card(u"old"_s, WorkBoardState::done);
    old.liveAt = u"2026-01-01T00:00:00Z"_s;
    every.lanes.doneToday = {old};

    const ActiveWorkBoard board = ActiveWorkBoard::make(boardOf({quiet, busy, every}), boardNow);
    EXPECT_EQ(board.projects, (std::vector<ActiveWorkProjectSummary>{{u"busy"_s, u"busy"_s, 3, 1},
                                                                      {u"every"_s, u"Every"_s, 3, 8}}));
    // Guards the index below. The two queued rows have equal weight, so the id decides: "4:" of
    // busy sorts before "5:" of every.
    ASSERT_EQ(board.queued.size(), 2u);
    EXPECT_EQ(board.queued[0].projectName, u"busy"_s);
}

// ---- one row's values --------------------------------------------------------------------------

TEST(ActiveWorkRowTest, IdCountsTheProjectIdsUtf8Bytes)
{
    struct Case {
        QString projectId;
        QString taskId;
        QString id;
    };
    const std::vector<Case> cases{
        {u"abcde"_s, u"t1"_s, u"5:abcde|t1"_s},
        {u""_s, u"t"_s, u"0:|t"_s},
        {u"caf\u00e9"_s, u"t"_s, u"5:caf\u00e9|t"_s},
        {u"a|b"_s, u"c"_s, u"3:a|b|c"_s},
        {u"a"_s, u"b|c"_s, u"1:a|b|c"_s},
        {u"\U0001F600"_s, u"t"_s, u"4:\U0001F600|t"_s},
        {u"\u20AC\u00B7x"_s, u"t"_s, u"6:\u20AC\u00B7x|t"_s},
    };
    for (const Case& c : cases) {
        ActiveWorkRow row;
        row.projectId = c.projectId;
        row.card.taskId = c.taskId;
        EXPECT_EQ(row.id(), c.id);
        EXPECT_TRUE(row.id().startsWith(QString::number(c.projectId.toUtf8().size()) + u":"_s));
    }
}

// Compares text as characters, not as numbers, so "12:" sorts before "5:" and "task-12-3-10"
// before "task-12-3-9". A string that is the beginning of another comes first.
TEST(ActiveWorkRowTest, CodePointOrder)
{
    struct Case {
        QString a;
        QString b;
        int order;
    };
    const std::vector<Case> cases{
        {u"12:a"_s, u"5:a"_s, -1},
        {u"ab"_s, u"abc"_s, -1},
        {u"abc"_s, u"abc"_s, 0},
        // U+FF61 is below U+1F600, though its UTF-16 unit is above the surrogate.
        {u"\uFF61"_s, u"\U0001F600"_s, -1},
        {u"\U0001F600"_s, u"\U0001F601"_s, -1},
        {u"\uD7FF"_s, u"\U0001F600"_s, -1},
        // Long shared beginnings, the difference at every place after them.
        {u"task-12-3-45"_s, u"task-12-3-46"_s, -1},
        {u"task-12-3-4"_s, u"task-12-3-45"_s, -1},
        {u"task-12-3-45"_s, u"task-12-3-45"_s, 0},
        {u"task-12-3-10"_s, u"task-12-3-9"_s, -1},
        {u"abcdefgh\uFF61"_s, u"abcdefgh\U0001F600"_s, -1},
        {u"abcdefg\U0001F600x"_s, u"abcdefg\U0001F600y"_s, -1},
    };
    for (const Case& c : cases) {
        // Tests the exact values -1, 0 and 1, so returning some other negative or positive number
        // would fail. The swapped call below demands the mirrored result, which sorting relies on.
        EXPECT_EQ(compareByCodePoint(c.a, c.b), c.order) << c.a.toStdString();
        EXPECT_EQ(compareByCodePoint(c.b, c.a), -c.order) << c.a.toStdString();
    }
}

// A missing cause and an unknown one give the same general sentence. In the other states tested
// the cause is ignored even when it is set, so the result is nullopt, not an empty text.
TEST(ActiveWorkRowTest, StopCauseOnlyForAStoppedWorker)
{
    struct Case {
        WorkBoardState state;
        std::optional<WorkerStoppedCause> cause;
        std::optional<QString> text;
    };
    using S = WorkBoardState;
    using C = WorkerStoppedCause;
    const std::vector<Case> cases{
        {S::workerStopped, C::laneDead, u"Its worker stopped responding."_s},
        {S::workerStopped, C::adoptionTimeout, u"The worker that was started never took the task."_s},
        {S::workerStopped, C::gatewayRestarted, u"The computer restarted while this was running."_s},
        {S::workerStopped, C::unknown, u"Its worker stopped."_s},
        {S::workerStopped, std::nullopt, u"Its worker stopped."_s},
        {S::stalled, C::laneDead, std::nullopt},
        {S::working, C::laneDead, std::nullopt},
    };
    for (const Case& c : cases) {
        ActiveWorkRow row;
        row.state = c.state;
        row.card.workerStoppedCause = c.cause;
        EXPECT_EQ(row.stopCause(), c.text);
    }
}

// The age is in seconds and counts back from the board's own time, not from the current clock: an
// age of 30 gives that time less 30 seconds, and 0.5 gives it less 500 milliseconds. Zero is a
// valid age, whereas negative, infinite and NaN ages give no time.
TEST(ActiveWorkRowTest, LastMovedFallsBackFromBeatToHeartbeatToItsAge)
{
    const double generatedAt = 1'797'501'600'000;
    const QDateTime generated = QDateTime::fromMSecsSinceEpoch(1'797'501'600'000, Qt::UTC);
    struct Case {
        const char* name;
        std::optional<QString> lastBeatAt;
        std::optional<QString> heartbeatAt;
        std::optional<double> ageSec;
        double generatedAt;
        std::optional<QDateTime> moved;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Needs the format with milliseconds because the expected time carries a quarter of a second,
    // and the comparison below is exact to the millisecond.
    const QDateTime beat = QDateTime::fromString(u"2026-12-17T09:30:00.250Z"_s, Qt::ISODateWithMs);
    const QDateTime heart = QDateTime::fromString(u"2026-12-17T08:00:00Z"_s, Qt::ISODate);
    // The 1e300 case is finite, so testing for infinity alone would let it through. It lies far
    // outside a 64-bit count of milliseconds, and converting such a double to an integer is
    // undefined in C++.
    const std::vector<Case> cases{
        {"the last beat", u"2026-12-17T09:30:00.250Z"_s, u"2026-12-17T08:00:00Z"_s, 30, generatedAt, beat},
        {"an unreadable beat, the heartbeat", u"later"_s, u"2026-12-17T08:00:00Z"_s, 30, generatedAt, heart},
        {"an empty beat, the heartbeat with an offset", u""_s, u"2026-12-17T09:00:00+01:00"_s, {}, generatedAt,
         heart},
        {"only the age", {}, {}, 30, generatedAt, generated.addSecs(-30)},
        {"a fractional age", {}, u"x"_s, 0.5, generatedAt, generated.addMSecs(-500)},
        {"an age of zero", {}, {}, 0, generatedAt, generated},
        {"a negative age", {}, {}, -1, generatedAt, std::nullopt},
        {"an age not finite", {}, {}, inf, generatedAt, std::nullopt},
        {"an age that is NaN", {}, {}, nan, generatedAt, std::nullopt},
        {"a board time not finite", {}, {}, 30, inf, std::nullopt},
        {"a board time out of every range", {}, {}, 30, 1e300, std::nullopt},
        {"nothing", {}, {}, {}, generatedAt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActiveWorkRow row;
        row.card.lastBeatAt = c.lastBeatAt;
        row.card.heartbeatAt = c.heartbeatAt;
        row.card.heartbeatAgeSec = c.ageSec;
        const auto moved = row.lastMoved(c.generatedAt);
        // Fatal so that the values below are dereferenced only when both exist. They are then
        // compared as instants, which makes 09:00+01:00 equal to 08:00Z.
        ASSERT_EQ(moved.has_value(), c.moved.has_value());
        if (moved) {
            EXPECT_EQ(moved->toMSecsSinceEpoch(), c.moved->toMSecsSinceEpoch());
        }
    }
}

// ---- texts -------------------------------------------------------------------------------------

TEST(ActiveWorkCopyTest, RunningFor)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    struct Case {
        std::optional<qint64> elapsedMs;
        const char* text;
    };
    const std::vector<Case> cases{
        {std::nullopt, "Running now"},
        {-1'000, "Running now"},
        {0, "Just started"},
        {59'900, "Just started"},
        {60'000, "Running for 1 minute"},
        {119'999, "Running for 1 minute"},
        {120'000, "Running for 2 minutes"},
        {3'599'000, "Running for 59 minutes"},
        {3'600'000, "Running for 1 hour"},
        {7'260'000, "Running for 2 hours"},
        {86'399'000, "Running for 23 hours"},
        {86'400'000, "Running for 1 day"},
        {90'000'000, "Running for 1 day"},
        {172'800'000, "Running for 2 days"},
    };
    for (const Case& c : cases) {
        std::optional<QDateTime> start;
        // The elapsed time is subtracted, so -1,000 puts the start one second after now. Without a
        // value, start stays empty.
        if (c.elapsedMs)
            start = now.addMSecs(-*c.elapsedMs);
        EXPECT_EQ(ActiveWorkCopy::runningFor(start, now), QString::fromUtf8(c.text))
            << (c.elapsedMs ? *c.elapsedMs : -1);
    }
}

// Only 1 takes the singular; 0 uses the plural like 2. Large counts are written without a
// thousands separator, and the apostrophe is the typographic U+2019, so a plain one would not
// match.
TEST(ActiveWorkCopyTest, UnfinishedTitle)
{
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {1, u"1 thing isn\u2019t finished"_s},
        {0, u"0 things aren\u2019t finished"_s},
        {2, u"2 things aren\u2019t finished"_s},
        {1'000, u"1000 things aren\u2019t finished"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActiveWorkCopy::unfinishedTitle(c.first), c.second);
}

} // namespace
} // namespace pelorin::test
