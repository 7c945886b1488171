/*
 * Builds small boards by hand and checks the entries that ProjectStrip makes of them. The board
 * gives the projects and the finished rows, while the questions come in as a separate list of
 * project ids, which questionProjects draws from the cards of the board's computer. Both are
 * matched to a project by its id, not by its display name.
 */
#include "desktop/today/ProjectStrip.h"

#include "tests/desktop/today/TodayFixtures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

ActiveWorkProjectSummary project(const QString& id, double weight, int open = 0, const QString& name = {})
{
    return {id, name.isEmpty() ? id : name, weight, open};
}

// The rows share one task id, so the tests that count them count rows and not distinct tasks.
ActiveWorkRow finishedRow(const QString& projectID, WorkBoardState state)
{
    ActiveWorkRow row;
    row.projectId = projectID;
    row.projectName = projectID;
    row.card.taskId = u"t"_s;
    row.state = state;
    return row;
}

std::vector<QString> ids(const std::vector<ProjectStripEntry>& entries)
{
    std::vector<QString> out;
    for (const auto& entry : entries)
        out.push_back(entry.id);
    return out;
}

TEST(ProjectStripMake, HeavierFirstThenIDWhateverTheBoardOrder)
{
    ActiveWorkBoard board;
    // The three projects of weight 2 are parted by id, and "Beta" comes before "alpha" because
    // capitals have lower code points. The reversed board must give the same order, so ties cannot
    // rest on the input order.
    board.projects = {project(u"light"_s, 1), project(u"zeta"_s, 2), project(u"heavy"_s, 3), project(u"alpha"_s, 2),
                      project(u"Beta"_s, 2)};
    EXPECT_THAT(ids(ProjectStrip::make(board, {})),
                testing::ElementsAre(u"heavy"_s, u"Beta"_s, u"alpha"_s, u"zeta"_s, u"light"_s));
    std::reverse(board.projects.begin(), board.projects.end());
    EXPECT_THAT(ids(ProjectStrip::make(board, {})),
                testing::ElementsAre(u"heavy"_s, u"Beta"_s, u"alpha"_s, u"zeta"_s, u"light"_s));
}

TEST(ProjectStripMake, IDsCompareByCodePoint)
{
    // U+1F600 sorts after U+FF5E by code point, though its first UTF-16 unit (U+D83D) sorts before.
    ActiveWorkBoard board;
    board.projects = {project(u"\U0001F600"_s, 1), project(u"\uFF5E"_s, 1)};
    EXPECT_THAT(ids(ProjectStrip::make(board, {})), testing::ElementsAre(u"\uFF5E"_s, u"\U0001F600"_s));
}

TEST(ProjectStripMake, CountsQuestionsByProjectID)
{
    ActiveWorkBoard board;
    board.projects = {project(u"mobile-app"_s, 1, 3, u"Mobile App"_s), project(u"site"_s, 1)};
    // Three of the six count for mobile-app. The absent id, the display name "Mobile App" and a
    // project that is not on the board count for no entry.
    const std::vector<std::optional<QString>> questions{u"mobile-app"_s, std::nullopt,     u"mobile-app"_s,
                                                        u"Mobile App"_s, u"mobile-app"_s, u"elsewhere"_s};
    const auto entries = ProjectStrip::make(board, questions);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (ProjectStripEntry{u"mobile-app"_s, u"Mobile App"_s, 1, 3, 3, 0}));
    EXPECT_EQ(entries[1], (ProjectStripEntry{u"site"_s, u"site"_s, 1, 0, 0, 0}));
}

TEST(ProjectStripMake, DoneTodayCountsOnlyDoneRowsOfTheProject)
{
    ActiveWorkBoard board;
    board.projects = {project(u"app"_s, 1, 0)};
    board.finished = {finishedRow(u"app"_s, WorkBoardState::done), finishedRow(u"app"_s, WorkBoardState::dropped),
                      finishedRow(u"app"_s, WorkBoardState::done), finishedRow(u"other"_s, WorkBoardState::done)};
    // A done row that is in progress rather than finished does not count, which leaves the two
    // finished done rows of app.
    board.inProgress = {finishedRow(u"app"_s, WorkBoardState::done)};
    EXPECT_EQ(ProjectStrip::make(board, {}).front().doneToday, 2);
}

// Entries come from the board's projects alone; a finished row or a question for another project
// does not create one.
TEST(ProjectStripMake, NoProjectsNoEntries)
{
    ActiveWorkBoard board;
    board.finished = {finishedRow(u"app"_s, WorkBoardState::done)};
    EXPECT_TRUE(ProjectStrip::make(board, {u"app"_s}).empty());
}

TEST(ProjectStripEntryMeta, Table)
{
    // The last three numbers are open, questions and done today. The singular is for exactly 1, so
    // 0 reads "0 questions".
    EXPECT_EQ((ProjectStripEntry{u"a"_s, u"A"_s, 1, 3, 1, 0}).meta(), u"3 open · 1 question · 0 done today"_s);
    EXPECT_EQ((ProjectStripEntry{u"a"_s, u"A"_s, 1, 1, 2, 5}).meta(), u"1 open · 2 questions · 5 done today"_s);
    EXPECT_EQ((ProjectStripEntry{u"a"_s, u"A"_s, 1, 0, 0, 1}).meta(), u"0 open · 0 questions · 1 done today"_s);
}

TEST(ProjectStripQuestionProjects, OnlyTheBoardsComputerInOrder)
{
    const QUuid other = QUuid::fromString(u"{bbbbbbbb-0000-4000-8000-0000000000b2}"_s);
    std::vector<NeedsYouItem> items{todayItem(u"1"_s, 1min, std::nullopt, u"app"_s),
                                    todayItem(u"2"_s, 1min, std::nullopt),
                                    todayItem(u"3"_s, 1min, std::nullopt, u"site"_s),
                                    todayItem(u"4"_s, 1min, std::nullopt, u"app"_s),
                                    todayItem(u"5"_s, 1min, std::nullopt, u"app"_s)};
    // Card 3 now belongs to another computer and card 4 to none, which leaves 1, 2 and 5. Card 2
    // has no project but keeps its place as an empty value.
    items[2].hostID = other;
    items[3].hostID.reset();
    EXPECT_THAT(ProjectStrip::questionProjects(items, todayTower.id),
                testing::ElementsAre(std::optional<QString>(u"app"_s), std::nullopt, std::optional<QString>(u"app"_s)));
    // A null id matches nothing, not even card 4, whose computer is absent.
    EXPECT_TRUE(ProjectStrip::questionProjects(items, QUuid()).empty());
}

} // namespace
} // namespace pelorin::test
