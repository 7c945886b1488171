/*
 * Pins down how project boards, a summary and owner decisions are merged into portfolio rows, and
 * how one row is then expanded into task rows or owner items. Inputs come from shared fixtures and
 * are composed at the instant boardNow() gives, so ages in seconds stay exact. Most task tests
 * call rows() first and hand one of its rows to tasks() with the same inputs, because freshness
 * travels in the row while cards and ready lists are read from the inputs. The default QLocale is
 * process-wide and decides name order, so tests that change it put the former one back.
 */
#include "desktop/portfolio/DeskPortfolioComposer.h"

#include "client/models/ElapsedTimeFormatter.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "tests/desktop/portfolio/BoardFixtures.h"

#include <gmock/gmock.h>

#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using testing::ElementsAre;

// Joins computer name and project id, so that one project on two computers gives two distinct
// labels, such as "Studio:app" and "Laptop:app". Order is kept, which lets one assertion check
// sorting and merging together.
std::vector<QString> rowIds(const std::vector<DeskPortfolioProject>& rows)
{
    std::vector<QString> ids;
    for (const DeskPortfolioProject& row : rows)
        ids.push_back(row.host.name + u':' + row.projectId);
    return ids;
}

// Keeps the order of the tasks and any repeats, so comparing the result checks lane order and the
// removal of duplicate ids at once.
std::vector<QString> taskIds(const std::vector<DeskPortfolioTask>& tasks)
{
    std::vector<QString> ids;
    for (const DeskPortfolioTask& task : tasks)
        ids.push_back(task.taskId);
    return ids;
}

// The ids compared here carry the item's kind as a prefix, as in "note/q1" and "question/q1".
std::vector<QString> itemIds(const std::vector<DeskOwnerItem>& items)
{
    std::vector<QString> ids;
    for (const DeskOwnerItem& item : items)
        ids.push_back(item.id);
    return ids;
}

// The name differs from the id on purpose: a row called "Summary app" took its name from the
// summary, one called "app" did not. The usual weight of 3 equals the default weight of a row
// known from questions alone, so tests tell the two apart by weightIsDefault.
BrackwellProjectSummary summaryProject(const QString& id, qint64 weight = 3)
{
    BrackwellProjectSummary project;
    project.id = id;
    project.name = u"Summary "_s + id;
    project.weight = weight;
    return project;
}

// The text is derived from the id, so a test can tell which note reached an owner item.
BrackwellOwnerNote note(const QString& id)
{
    return {id, u"Note "_s + id, u"yesterday"_s};
}

// Boards are read first, then the summary, then open questions, and a later source adds a row only
// for a computer and project not yet present. Here six rows result: app and site on the studio,
// app on the laptop, ledger-only from the summary, and asked once for each computer.
TEST(DeskPortfolioComposerRows, ThreePassesKeepOneRowPerComputerAndProject)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    DeskPortfolioInputs inputs = freshInputs(studio, {workProject(u"app"_s), workProject(u"site"_s, 3, true),
                                                      workProject(u"app"_s, 5)});
    // A second board for the same computer repeats site with weight 5 and enabled. The row must
    // keep weight 3 from the first board, where site is also disabled, which puts it last in the
    // order.
    inputs.boards.push_back(hostBoard(studio, workBoard(generatedSecondsAgo(10), {workProject(u"site"_s, 5)})));
    inputs.boards.push_back(hostBoard(laptop, workBoard(generatedSecondsAgo(10), {workProject(u"app"_s)})));
    inputs.summaryHost = studio;
    inputs.summary = BrackwellSummary{};
    // The board already has app, so this entry must not add a row or rename the existing one.
    // ledger-only is on no board and gets its row from here.
    inputs.summary->projects = {summaryProject(u"app"_s), summaryProject(u"ledger-only"_s)};
    // q1 falls on a project that the summary supplies and raises its count. q2 and q3 name a
    // project found nowhere else, on two computers, so each creates a row of its own with a count
    // of 1.
    inputs.decisions = {
        {studio, question(u"q1"_s, u"ledger-only"_s)},
        {studio, question(u"q2"_s, u"asked"_s)},
        {laptop, question(u"q3"_s, u"asked"_s)},
    };
    // Each of these four decisions misses one condition for an open question: it is answered,
    // cleared, of another kind, or needs no owner direction. Each names a project of its own, so
    // counting one by mistake would show up as an extra row.
    BrackwellDecision answered = question(u"q4"_s, u"answered"_s);
    answered.answered = u"Yes"_s;
    BrackwellDecision cleared = question(u"q5"_s, u"cleared"_s);
    cleared.cleared = true;
    BrackwellDecision notice = question(u"q6"_s, u"notice"_s);
    notice.kind = u"notice"_s;
    BrackwellDecision undirected = question(u"q7"_s, u"undirected"_s);
    undirected.requiresOwnerDirection = false;
    for (const BrackwellDecision& d : {answered, cleared, notice, undirected})
        inputs.decisions.push_back({studio, d});

    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    // needsOwner puts the rows with questions first; the rest keep name order.
    // Equal names go by row key, and the studio's id sorts before the laptop's.
    EXPECT_THAT(rowIds(rows), ElementsAre(u"Studio:asked"_s, u"Laptop:asked"_s, u"Studio:ledger-only"_s,
                                          u"Studio:app"_s, u"Laptop:app"_s, u"Studio:site"_s));
    // Looks up by the whole host record as well as the project id, and returns a copy. The pair
    // must be among the rows, since the result of the search is dereferenced directly.
    const auto find = [&](const Host& host, const QString& project) {
        return *std::find_if(rows.begin(), rows.end(), [&](const DeskPortfolioProject& row) {
            return row.host == host && row.projectId == project;
        });
    };
    // The first occurrence wins: weight 3 from the first board entry, not 5.
    EXPECT_EQ(find(studio, u"app"_s).weight, 3);
    // The name "app", not "Summary app", shows that the summary left the board's row alone.
    EXPECT_EQ(find(studio, u"app"_s).name, u"app"_s);
    EXPECT_EQ(find(studio, u"site"_s).weight, 3);
    const DeskPortfolioProject ledgerOnly = find(studio, u"ledger-only"_s);
    EXPECT_EQ(ledgerOnly.name, u"Summary ledger-only"_s);
    // The summary reported 3, which is also the default, so the number alone could not show where
    // the weight came from.
    EXPECT_FALSE(ledgerOnly.weightIsDefault);
    EXPECT_EQ(ledgerOnly.needsOwner, 1);
    // A row made from a question has nothing but the project id to go by: the id serves as name,
    // the weight is the flagged default of 3, and the project counts as enabled. needsOwner is 1
    // and not 2 because the studio's question on the same project belongs to another row.
    const DeskPortfolioProject asked = find(laptop, u"asked"_s);
    EXPECT_EQ(asked.name, u"asked"_s);
    EXPECT_EQ(asked.weight, 3);
    EXPECT_TRUE(asked.weightIsDefault);
    EXPECT_TRUE(asked.enabled);
    EXPECT_EQ(asked.needsOwner, 1);
    EXPECT_EQ(asked.progressing, 0);
    EXPECT_EQ(asked.blocked, 0);
}

// A summary does not say which computer it describes; summaryHost does. While that is unset, rows
// and owner notes from the summary are both left out, and setting it on otherwise unchanged inputs
// brings in one of each.
TEST(DeskPortfolioComposerRows, WithoutASummaryComputerTheSummaryGivesNothing)
{
    const Host studio = studioHost();
    DeskPortfolioInputs inputs;
    inputs.summary = BrackwellSummary{};
    inputs.summary->projects = {summaryProject(u"app"_s)};
    inputs.summary->projects.front().openOwnerNotes = {note(u"n1"_s)};
    EXPECT_TRUE(DeskPortfolioComposer::rows(inputs, boardNow()).empty());
    EXPECT_TRUE(DeskPortfolioComposer::ownerItems(studio, u"app"_s, inputs).empty());
    inputs.summaryHost = studio;
    EXPECT_EQ(DeskPortfolioComposer::rows(inputs, boardNow()).size(), 1u);
    EXPECT_EQ(DeskPortfolioComposer::ownerItems(studio, u"app"_s, inputs).size(), 1u);
    // The summary's computer must be the same record: a renamed computer is another one.
    EXPECT_TRUE(DeskPortfolioComposer::ownerItems(renamed(studio, u"Old"_s), u"app"_s, inputs).empty());
}

// Both records stand for one computer under two names, so the two zeta questions share a row
// instead of making two. The row takes the record that sorts last, here "Studio" after "Old
// studio".
TEST(DeskPortfolioComposerRows, QuestionOnlyRowsTakeTheLastComputerRecordInKeyOrder)
{
    const Host studio = studioHost();
    const Host old = renamed(studio, u"Old studio"_s);
    DeskPortfolioInputs inputs;
    // The older record is listed first and zeta is asked before alpha. With equal counts, weights
    // and activity, the rows still come out by name.
    inputs.decisions = {{old, question(u"q1"_s, u"zeta"_s)},
                        {studio, question(u"q2"_s, u"alpha"_s)},
                        {studio, question(u"q3"_s, u"zeta"_s)}};
    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].projectId, u"alpha"_s);
    EXPECT_EQ(rows[1].projectId, u"zeta"_s);
    EXPECT_EQ(rows[1].host, studio);
    // Only the decisions of that exact record count.
    EXPECT_EQ(rows[1].needsOwner, 1);
}

// A weight that cannot be held as a whole number becomes no weight, not zero or a clamped value.
// 1e19 is finite but lies above the qint64 maximum of about 9.22e18, while 0 stays a real weight.
TEST(DeskPortfolioComposerRows, BoardWeightsRoundHalfAwayFromZero)
{
    const std::vector<std::pair<double, std::optional<qint64>>> cases{
        {2.5, 3},
        {-2.5, -3},
        {2.49, 2},
        {0, 0},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {1e19, std::nullopt},
    };
    for (const auto& [weight, expected] : cases) {
        // Puts the weight under test into failure messages, since the loop's assertions look alike
        // for each case.
        SCOPED_TRACE(weight);
        const auto rows = DeskPortfolioComposer::rows(freshInputs(studioHost(), {workProject(u"p"_s, weight)}),
                                                      boardNow());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().weight, expected);
    }
}

// The board's order follows the owner's language; these cases are written for English.
class EnglishLocale : public testing::Test {
protected:
    // Changes the default for the whole process, so it must be undone before another test runs.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale is a copy of the current default. The member is built with the
    // fixture, before SetUp() switches to English, and so holds the locale that TearDown() has to
    // restore.
    QLocale previous_;
};

using DeskPortfolioComposerOrder = EnglishLocale;

// Each case varies one sort key and leaves the stronger keys equal: enabled, weight, latest
// activity, name, then row key. The names in the first three cases run against the expected order,
// so sorting by name alone would fail them. The rank of owner questions has its own test.
TEST_F(DeskPortfolioComposerOrder, BoardOrder)
{
    // Id and name are set apart because names decide the order first, and the row key, which
    // involves the id, only breaks ties between equal names.
    const auto named = [](const QString& id, const QString& name, double weight, bool enabled = true) {
        WorkProject project = workProject(id, weight, enabled);
        project.name = name;
        return project;
    };
    // The card goes into the ready lane, so it supplies an activity time without counting as work
    // in progress. A smaller age means later activity: 5 comes ahead of 500.
    const auto withHeartbeat = [](WorkProject project, double heartbeatAge) {
        project.lanes.ready.push_back(card(project.id + u"-t"_s, std::nullopt, heartbeatAge));
        return project;
    };
    struct Case {
        const char* name;
        std::vector<WorkProject> projects;
        std::vector<QString> order;
    };
    // An infinite weight turns into no weight and sorts below even -4. "Alpha" and "alpha" tie, so
    // ids 2 and 1 stay as given although the row key would swap them. Two projects called "Same"
    // do go by row key, which moves aa ahead of zz.
    const std::vector<Case> cases{
        {"enabled before disabled, whatever waits",
         {named(u"off"_s, u"Off"_s, 5, false), named(u"on"_s, u"On"_s, 1)},
         {u"on"_s, u"off"_s}},
        {"heavier first; no weight is the lightest",
         {named(u"none"_s, u"A"_s, std::numeric_limits<double>::infinity()), named(u"light"_s, u"B"_s, -4),
          named(u"heavy"_s, u"C"_s, 5)},
         {u"heavy"_s, u"light"_s, u"none"_s}},
        {"latest activity first; none is the earliest",
         {named(u"quiet"_s, u"A"_s, 3), withHeartbeat(named(u"old"_s, u"B"_s, 3), 500),
          withHeartbeat(named(u"recent"_s, u"C"_s, 3), 5)},
         {u"recent"_s, u"old"_s, u"quiet"_s}},
        {"names in localized order, case ignored",
         {named(u"c"_s, u"cherry"_s, 3), named(u"b"_s, u"Banana"_s, 3), named(u"a"_s, u"apple"_s, 3),
          named(u"e"_s, u"Éclair"_s, 3), named(u"z"_s, u"zucchini"_s, 3)},
         {u"a"_s, u"b"_s, u"c"_s, u"e"_s, u"z"_s}},
        {"names differing only in case keep their pass order",
         {named(u"2"_s, u"Alpha"_s, 3), named(u"1"_s, u"alpha"_s, 3)},
         {u"2"_s, u"1"_s}},
        {"names exactly equal go by row key",
         {named(u"zz"_s, u"Same"_s, 3), named(u"aa"_s, u"Same"_s, 3)},
         {u"aa"_s, u"zz"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> order;
        for (const DeskPortfolioProject& row :
            DeskPortfolioComposer::rows(freshInputs(studioHost(), c.projects), boardNow()))
            order.push_back(row.projectId);
        EXPECT_EQ(order, c.order);
    }
}

// In the C locale names are compared folded, plain ASCII names from a copy folded once: every pair
// stands as the library's case-insensitive comparison puts it.
TEST(DeskPortfolioComposerNameOrder, InTheCLocaleNamesStandAsCompareFoldedPutsThem)
{
    // Holds the default locale from before the switch, for restoring at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    // The list mixes names that differ only in case, an empty name, non-ASCII letters, and signs
    // such as "_", "[" and "`", whose codes lie between "Z" and "a". Those signs sort before or
    // after letters depending on whether names are folded to lower or upper case. Digits are
    // compared one by one, so "banana10" comes before "Banana2".
    const std::vector<QString> names{u"apple"_s,  u"Apple"_s,  u"APPLE!"_s, u"banana"_s, u"Banana2"_s, u"banana10"_s,
                                     u"_under"_s, u"[x"_s,     u"a b"_s,    u"Zed"_s,    u"zed"_s,     u"Éclair"_s,
                                     u"éclair"_s, u"eclair"_s, u"ß"_s,      u"ss"_s,     u""_s,        u"a"_s,
                                     u"A"_s,      u"Z"_s,      u"z"_s,      u"`"_s,      u"@"_s,       u"Ärger"_s};
    // The order is prepared from the full list, and later comparisons refer to names by their
    // index in it.
    const DeskPortfolioComposer::NameOrder order(names);
    // A comparison result carries meaning in its sign alone, so both sides are reduced to -1, 0 or
    // 1 before they are compared.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    // Covers each ordered pair, a name with itself included: 24 names give 576 comparisons. Taking
    // both directions also catches an order that is not symmetric.
    for (size_t a = 0; a < names.size(); ++a) {
        for (size_t b = 0; b < names.size(); ++b) {
            SCOPED_TRACE((names[a] + u" / "_s + names[b]).toStdString());
            // Pairs such as "apple" and "Apple" are different strings but still give 0 here, which
            // is what leaves them in pass order when rows are sorted.
            const int expected = names[a] == names[b] ? 0 : QString::compare(names[a], names[b], Qt::CaseInsensitive);
            EXPECT_EQ(sign(order.compare(a, b)), sign(expected));
        }
    }
    // The loops use EXPECT and not ASSERT, so a mismatch does not return early and this restore is
    // still reached.
    QLocale::setDefault(previous);
}

// Fixes the rank of questions between the enabled flag and the weight. asked, with weight 1 and
// one question, passes heavy with weight 5, while off stays last despite weight 5 and two
// questions because it is disabled.
TEST(DeskPortfolioComposerRows, OwnerItemsCountBeforeWeight)
{
    const Host studio = studioHost();
    DeskPortfolioInputs inputs = freshInputs(studio, {workProject(u"heavy"_s, 5), workProject(u"asked"_s, 1),
                                                      workProject(u"off"_s, 5, false)});
    inputs.decisions = {{studio, question(u"q1"_s, u"asked"_s)}, {studio, question(u"q2"_s, u"off"_s)},
                        {studio, question(u"q3"_s, u"off"_s)}};
    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    EXPECT_THAT(rowIds(rows), ElementsAre(u"Studio:asked"_s, u"Studio:heavy"_s, u"Studio:off"_s));
    EXPECT_EQ(rows[2].needsOwner, 2);
}

// Follows the counts and the activity time of one row through changes to its inputs, first with a
// new decision and then with an older board read.
TEST(DeskPortfolioComposerRows, CountsAndLatestActivity)
{
    const Host studio = studioHost();
    WorkLanes lanes;
    // With the board 20 s old, run is 120 s and run2 70 s since check-in, and both have a lane, so
    // they count as progressing. quiet reaches 920 s, past the 600 s limit, and nolane has no lane
    // id.
    lanes.inFlight = {card(u"run"_s, u"in_progress"_s, 100, u"lane-1"_s),
        card(u"quiet"_s, u"in_progress"_s, 900, u"lane-2"_s), card(u"nolane"_s, std::nullopt, 5),
        card(u"run2"_s, std::nullopt, 50, u"lane-3"_s)};
    // Blocked cards are counted by their lane. The age of -4 on b2 must not become the latest
    // activity, which would otherwise be later than the board itself.
    lanes.blocked = {card(u"b1"_s), card(u"b2"_s, std::nullopt, -4)};
    DeskPortfolioInputs inputs = freshInputs(studio, {workProject(u"app"_s, 3, true, lanes)}, 20);
    // Asked 60 s ago, this question is older than the card check-in at 25 s and so does not set
    // the activity time.
    inputs.decisions = {{studio, question(u"q1"_s, u"app"_s, generatedSecondsAgo(60))}};
    auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].progressing, 2);
    EXPECT_EQ(rows[0].blocked, 2);
    EXPECT_EQ(rows[0].needsOwner, 1);
    // The board was made 20 s ago; the "nolane" card checked in 5 s before that.
    EXPECT_EQ(rows[0].lastActivity, secondsAgo(25));
    EXPECT_EQ(rows[0].freshness, DeskPortfolioFreshness::fresh());

    // A later question wins; an answered one still counts as activity.
    BrackwellDecision answered = question(u"q2"_s, u"app"_s, generatedSecondsAgo(2));
    answered.answered = u"Done"_s;
    inputs.decisions.push_back({studio, answered});
    EXPECT_EQ(DeskPortfolioComposer::rows(inputs, boardNow())[0].lastActivity, secondsAgo(2));

    // On a stale row the running cards still count.
    inputs.workUpdatedAt[studio.id] = secondsAgo(500);
    rows = DeskPortfolioComposer::rows(inputs, boardNow());
    EXPECT_EQ(rows[0].freshness, DeskPortfolioFreshness::stale(500));
    EXPECT_EQ(rows[0].progressing, 2);
}

// A card's age becomes an instant only by counting back from the board's generation time. With
// that time at 0, the ready card gives no activity, where plain arithmetic would give a moment
// near the epoch. q1 is built without a time, and 1e300 is too large to be a date.
TEST(DeskPortfolioComposerRows, NoActivityWithoutTimes)
{
    WorkLanes lanes;
    lanes.ready = {card(u"t"_s, std::nullopt, 5)};
    DeskPortfolioInputs inputs;
    inputs.boards.push_back(hostBoard(studioHost(), workBoard(0, {workProject(u"app"_s, 3, true, lanes)})));
    inputs.decisions = {
        {studioHost(), question(u"q1"_s, u"app"_s)}, {studioHost(), question(u"q2"_s, u"app"_s, 1e300)}};
    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lastActivity, std::nullopt);
}

// One card, the board around it and the expected verdict. The table below relies on the order of
// these fields.
struct MotionCase {
    const char* name;
    // No value means the card reported no status, and the lane then decides.
    std::optional<QString> status;
    WorkLane lane;
    // Seconds since the last check-in as counted when the board was generated. The age that is
    // judged is this plus boardAge.
    std::optional<double> heartbeat;
    std::optional<QString> laneId;
    // Seconds from the board's generation to boardNow().
    double boardAge;
    DeskTaskMotion motion;
    QString nextAction;
};

// Checks how status, lane, check-in age and lane id together decide a task's motion, and that the
// next action's text follows from it.
TEST(DeskPortfolioComposerTasks, MotionAndNextActionOfACard)
{
    const QString running = u"In progress · checked in recently."_s;
    const QString notRecent = u"This task hasn’t checked in recently."_s;
    const QString unknown = u"The reported task status needs checking."_s;
    using M = DeskTaskMotion;
    using L = WorkLane;
    // Running needs the in-flight lane, a lane id that is not empty, an age that is not negative,
    // and at most 600 s in total: 500 + 100 passes, 500.5 + 100 does not. The blocked lane
    // overrides in_progress, whereas done, verified or ready hold against the lanes tried here.
    // Status names are case-sensitive, so "Done" is unknown even in the done lane.
    const std::vector<MotionCase> cases{
        {"in progress, recent", u"in_progress"_s, L::inFlight, 100, u"lane"_s, 500, M::running, running},
        {"in progress, half a second too old", u"in_progress"_s, L::inFlight, 100, u"lane"_s, 500.5, M::needsChecking,
            notRecent},
        {"claimed without a lane", u"claimed"_s, L::inFlight, 1, u""_s, 0, M::needsChecking, notRecent},
        {"claimed without a check-in", u"claimed"_s, L::inFlight, std::nullopt, u"lane"_s, 0, M::needsChecking,
            notRecent},
        {"a negative check-in age", u"claimed"_s, L::inFlight, -1, u"lane"_s, 0, M::needsChecking, notRecent},
        {"claimed in the ready lane", u"claimed"_s, L::ready, 1, u"lane"_s, 0, M::needsChecking, notRecent},
        {"in progress in done today", u"in_progress"_s, L::doneToday, 1, u"lane"_s, 0, M::needsChecking, notRecent},
        {"in progress in the blocked lane", u"in_progress"_s, L::blocked, 1, u"lane"_s, 0, M::blocked,
            u"Blocked. No blocker text was reported."_s},
        {"a status written in capitals", u"Done"_s, L::doneToday, 1, std::nullopt, 0, M::needsChecking, unknown},
        {"an unknown status", u"paused"_s, L::inFlight, 1, u"lane"_s, 0, M::needsChecking, unknown},
        {"needs review", u"needs_review"_s, L::inFlight, 1, std::nullopt, 0, M::review,
            u"Review requested. Inspect the changes and checks."_s},
        {"done", u"done"_s, L::ready, 1, std::nullopt, 0, M::done,
            u"Reported complete. Inspect the changes and checks."_s},
        {"verified", u"verified"_s, L::inFlight, 1, std::nullopt, 0, M::verified,
            u"Verified. This is a result, not work in progress."_s},
        {"cancelled", u"cancelled"_s, L::inFlight, 1, std::nullopt, 0, M::cancelled,
            u"Cancelled. No further work is scheduled for this task."_s},
        {"ready", u"ready"_s, L::inFlight, 1, std::nullopt, 0, M::queued, u"Queued. It has not started."_s},
        {"backlog", u"backlog"_s, L::doneToday, 1, std::nullopt, 0, M::queued, u"Queued. It has not started."_s},
        {"blocked in flight", u"blocked"_s, L::inFlight, 1, std::nullopt, 0, M::blocked,
            u"Blocked. No blocker text was reported."_s},
        {"no status, in flight, recent", std::nullopt, L::inFlight, 600, u"lane"_s, 0, M::running, running},
        {"no status, in flight, too old", std::nullopt, L::inFlight, 600.5, u"lane"_s, 0, M::needsChecking, notRecent},
        {"no status, blocked lane", std::nullopt, L::blocked, std::nullopt, std::nullopt, 0, M::blocked,
            u"Blocked. No blocker text was reported."_s},
        {"no status, ready lane", std::nullopt, L::ready, std::nullopt, std::nullopt, 0, M::queued,
            u"Queued. It has not started."_s},
        {"no status, done today", std::nullopt, L::doneToday, std::nullopt, std::nullopt, 0, M::done,
            u"Reported complete. Inspect the changes and checks."_s},
    };
    const Host studio = studioHost();
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkLanes lanes;
        const WorkCard one = card(u"t"_s, c.status, c.heartbeat, c.laneId);
        // Places the card in the one lane the case names; the other lanes stay empty, so exactly
        // one task is expected.
        switch (c.lane) {
        case L::inFlight: lanes.inFlight = {one}; break;
        case L::blocked: lanes.blocked = {one}; break;
        case L::ready: lanes.ready = {one}; break;
        case L::doneToday: lanes.doneToday = {one}; break;
        }
        // The work read is recent, so the row stays fresh whatever the board's age.
        DeskPortfolioInputs inputs;
        WorkBoard board = workBoard(generatedSecondsAgo(c.boardAge), {workProject(u"app"_s, 3, true, lanes)});
        board.source = u"registry"_s;
        inputs.boards.push_back(hostBoard(studio, board));
        inputs.workUpdatedAt[studio.id] = secondsAgo(1);
        const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
        ASSERT_EQ(rows.size(), 1u);
        // A row that is not fresh turns its tasks into last known work, which would hide the rule
        // under test, so the case stops here if that happens.
        ASSERT_TRUE(rows[0].freshness.isFresh());
        const auto tasks = DeskPortfolioComposer::tasks(rows[0], inputs, boardNow());
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].motion, c.motion);
        EXPECT_EQ(tasks[0].nextAction, c.nextAction);
        // The row's count and the task's motion have to agree about the same card: 1 when it is
        // running in flight, otherwise 0.
        EXPECT_EQ(rows[0].progressing, c.motion == M::running && c.lane == L::inFlight ? 1 : 0);
    }
}

// Covers the fields copied from a card and those cleaned on the way: trimmed blocker text,
// percentages that must be finite, and links that must use https.
TEST(DeskPortfolioComposerTasks, CardFieldsAndLinks)
{
    WorkCard full = card(u"t1"_s, u"verified"_s, 75, u"lane-7"_s);
    full.priority = u"P1"_s;
    full.worker = u"worker"_s;
    full.model = u"model"_s;
    full.account = u"account"_s;
    full.pct = 42.5;
    full.prUrl = u"https://git.example/o/r/pull/9"_s;
    full.blocker = u"  \n waiting on keys \t\n"_s;
    WorkCard insecure = card(u"t2"_s, u"needs_review"_s);
    // A plain http link is withheld, but the task keeps a flag saying that one was there. The
    // empty link further down gives neither a link nor the flag.
    insecure.prUrl = u"http://git.example/o/r/pull/9"_s;
    insecure.pct = std::numeric_limits<double>::infinity();
    WorkCard emptyLink = card(u"t3"_s, u"done"_s);
    emptyLink.prUrl = u""_s;
    emptyLink.pct = std::numeric_limits<double>::quiet_NaN();
    // A blocker made of white space alone counts as none, so the task falls back to the general
    // blocked text.
    WorkCard spaces = card(u"t4"_s, u"blocked"_s);
    spaces.blocker = u"   \n"_s;
    WorkCard blocked = card(u"t5"_s);
    blocked.blocker = u" Needs the signing key "_s;
    WorkLanes lanes;
    lanes.inFlight = {full};
    lanes.doneToday = {insecure, emptyLink};
    lanes.blocked = {spaces, blocked};
    const DeskPortfolioInputs inputs = freshInputs(studioHost(), {workProject(u"app"_s, 3, true, lanes)});
    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    const auto tasks = DeskPortfolioComposer::tasks(rows.at(0), inputs, boardNow());
    // Tasks come lane by lane: in flight, blocked, done today. That is why t4 and t5 precede t2
    // and t3, and within a lane the cards keep their order.
    ASSERT_THAT(taskIds(tasks), ElementsAre(u"t1"_s, u"t4"_s, u"t5"_s, u"t2"_s, u"t3"_s));

    // Comparing the whole struct also checks fields that are not set here, which must keep their
    // default values. The card has blocker text but is verified, so the text is kept as blocker
    // and does not replace the next action.
    DeskPortfolioTask expected;
    expected.taskId = u"t1"_s;
    expected.title = u"Task t1"_s;
    expected.priority = u"P1"_s;
    expected.motion = DeskTaskMotion::verified;
    expected.nextAction = u"Verified. This is a result, not work in progress."_s;
    expected.blocker = u"waiting on keys"_s;
    // Shows the age the card reported, 75 s at build time, without adding the board's own age.
    expected.activity = u"Last check-in was 75s old when this board was built."_s;
    expected.verifiedLabel = u"Verified"_s;
    expected.reportedPercent = 42.5;
    expected.reviewLabel = u"Verified"_s;
    expected.prURL = QUrl(u"https://git.example/o/r/pull/9"_s);
    expected.insecurePullRequest = false;
    expected.laneTitle = u"In flight"_s;
    expected.laneId = u"lane-7"_s;
    expected.worker = u"worker"_s;
    expected.model = u"model"_s;
    expected.account = u"account"_s;
    EXPECT_EQ(tasks[0], expected);

    EXPECT_EQ(tasks[1].blocker, std::nullopt);
    EXPECT_EQ(tasks[1].nextAction, u"Blocked. No blocker text was reported."_s);
    EXPECT_EQ(tasks[1].laneTitle, u"Blocked"_s);
    // The surrounding spaces are gone, and on a blocked task the blocker text itself serves as the
    // next action.
    EXPECT_EQ(tasks[2].blocker, u"Needs the signing key"_s);
    EXPECT_EQ(tasks[2].nextAction, u"Needs the signing key"_s);

    // Index 3 is t2 with the http link and the infinite percentage; index 4 is t3 with the empty
    // link and NaN.
    EXPECT_EQ(tasks[3].prURL, std::nullopt);
    EXPECT_TRUE(tasks[3].insecurePullRequest);
    EXPECT_EQ(tasks[3].reportedPercent, std::nullopt);
    EXPECT_EQ(tasks[3].reviewLabel, u"Needs review"_s);
    EXPECT_EQ(tasks[3].activity, u"No check-in was reported."_s);
    EXPECT_EQ(tasks[3].laneTitle, u"Done today"_s);
    EXPECT_EQ(tasks[4].prURL, std::nullopt);
    EXPECT_FALSE(tasks[4].insecurePullRequest);
    EXPECT_EQ(tasks[4].reportedPercent, std::nullopt);
    // Done and verified stay distinct: a done card gets its own review label and no verifiedLabel.
    EXPECT_EQ(tasks[4].reviewLabel, u"Reported done"_s);
    EXPECT_EQ(tasks[4].verifiedLabel, std::nullopt);
}

// Lanes are walked as in flight, blocked, ready, done today, and the first card with an id wins.
// The done-today lane is filled first here to show that filling order does not matter. twice has
// no status, so its blocked motion reveals which lane it was taken from.
TEST(DeskPortfolioComposerTasks, ACardInTwoLanesGivesOneTaskFromTheEarlierLane)
{
    WorkLanes lanes;
    lanes.doneToday = {card(u"twice"_s, std::nullopt), card(u"other"_s)};
    lanes.blocked = {card(u"twice"_s, std::nullopt)};
    lanes.ready = {card(u"other"_s)};
    const DeskPortfolioInputs inputs = freshInputs(studioHost(), {workProject(u"app"_s, 3, true, lanes)});
    const auto tasks = DeskPortfolioComposer::tasks(DeskPortfolioComposer::rows(inputs, boardNow()).at(0), inputs,
                                                    boardNow());
    ASSERT_THAT(taskIds(tasks), ElementsAre(u"twice"_s, u"other"_s));
    EXPECT_EQ(tasks[0].motion, DeskTaskMotion::blocked);
    EXPECT_EQ(tasks[1].laneTitle, u"Ready"_s);
}

// Many cards of one project, some of equal ages as written and some repeating an earlier card's
// id: every row still reads its own card's age, and each id appears once, at its first card.
TEST(DeskPortfolioComposerTasks, ManyCardsKeepTheirOwnAgesAndTheFirstOfEachId)
{
    // The same cards are composed for a current and a non-current row. The ages must read alike in
    // both, with the prefix as the difference.
    const struct {
        const char* name;
        double boardAgeSeconds;
        const char16_t* prefix;
    } cases[] = {{"current", 10, u""}, {"not current", 300, u"Last known. "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkLanes lanes;
        std::vector<QString> expectedIds;
        std::vector<QString> expectedLines;
        for (int k = 0; k < 60; ++k) {
            // Ages 45 s apart: 225 s and 270 s both read "4m"; the last ones are hours.
            const double age = k < 50 ? k * 45.0 : (k - 48) * 3600.0;
            // Every seventh card reuses the id five places back: card 6 repeats t1, card 13
            // repeats t8. Its age differs from the first card's, 270 s against 45 s for t1, so
            // showing the later card's age would be noticed.
            const bool repeats = k % 7 == 6;
            const QString id = repeats ? u"t"_s + QString::number(k - 5) : u"t"_s + QString::number(k);
            lanes.ready.push_back(card(id, std::nullopt, age));
            if (!repeats) {
                expectedIds.push_back(id);
                // The expected line uses the shared formatter on the card's own age, so this test
                // checks which age is shown and not how ages are rounded.
                expectedLines.push_back(QString::fromUtf16(c.prefix) + u"Last check-in was "_s +
                                        ElapsedTimeFormatter::age(age) + u" old when this board was built."_s);
            }
        }
        // A card without a check-in follows sixty that have one, and must not pick up an age from
        // any of them.
        lanes.ready.push_back(card(u"silent"_s));
        expectedIds.push_back(u"silent"_s);
        expectedLines.push_back(QString::fromUtf16(c.prefix) + u"No check-in was reported."_s);
        const DeskPortfolioInputs inputs =
            freshInputs(studioHost(), {workProject(u"app"_s, 3, true, lanes)}, c.boardAgeSeconds);
        const auto tasks = DeskPortfolioComposer::tasks(DeskPortfolioComposer::rows(inputs, boardNow()).at(0), inputs,
                                                        boardNow());
        EXPECT_EQ(taskIds(tasks), expectedIds);
        // Both lists are read by the same index below, so a difference in length has to end the
        // test first.
        ASSERT_EQ(tasks.size(), expectedLines.size());
        for (size_t i = 0; i < tasks.size(); ++i)
            EXPECT_EQ(tasks[i].activity, expectedLines[i]) << tasks[i].taskId.toStdString();
    }
}

// The inputs with each board as the snapshot keeps it, its cards' facts worked out once.
DeskPortfolioInputs keptBoards(DeskPortfolioInputs inputs)
{
    // The inputs are a copy, so pointing an entry at the kept board leaves the caller's inputs
    // with their plain one.
    for (DeskHostBoard& entry : inputs.boards)
        entry.board = DeskPortfolioSnapshot::sharedBoard(*entry.board);
    return inputs;
}

// A board kept by the snapshot carries what its rows read of its cards alone; composed at any
// instant and freshness, it gives the rows, counts, order and task rows of the same board read
// card by card. Three projects with cards of every kind, one project id twice on the board.
TEST(DeskPortfolioComposerTasks, AKeptBoardComposesAsItsCards)
{
    // Stands in turn for a card's age, a percentage and a board time that are not numbers.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withBlocker = [](WorkCard card, const QString& blocker) {
        card.blocker = blocker;
        return card;
    };
    const auto withLink = [](WorkCard card, const QString& link, std::optional<double> pct = {}) {
        card.prUrl = link;
        card.pct = pct;
        return card;
    };
    WorkLanes app;
    // old, at 590 s, sits right at the limit: 600 s on a board 10 s old still runs, 601 s on one
    // 11 s old does not. The second run card has another status and lane, and must be dropped as a
    // repeat. The rest lack a lane, a usable age or a known status.
    app.inFlight = {card(u"run"_s, u"in_progress"_s, 30, u"lane-1"_s), card(u"old"_s, u"claimed"_s, 590, u"lane-1"_s),
                    card(u"no-lane"_s, std::nullopt, 5), card(u"run"_s, u"ready"_s, 1, u"lane-2"_s),
                    card(u"odd"_s, u"Weird"_s, -4, u"lane-1"_s), card(u"nan"_s, u"in_progress"_s, nan, u"lane"_s),
                    card(u"empty-lane"_s, u"in_progress"_s, 1, u""_s)};
    app.blocked = {withBlocker(card(u"keys"_s, u"blocked"_s, 60), u"  Waiting on keys \n"_s),
                   withBlocker(card(u"blank"_s), u"   "_s), card(u"bare"_s, u"in_progress"_s, 2, u"lane-1"_s)};
    // The links vary in scheme, upper-case host, port, escapes and missing host, so that both ways
    // of reading a card must accept and reject the same ones. The last card repeats old from the
    // in-flight lane.
    app.ready = {withLink(card(u"plain"_s, u"ready"_s, 45), u"https://git.example/o/r/pull/1"_s, 10),
                 withLink(card(u"parsed"_s, u"backlog"_s, 90), u"https://Git.Example:8443/o/r/pull/%41"_s),
                 withLink(card(u"http"_s), u"http://git.example/o/r/pull/2"_s),
                 withLink(card(u"empty-link"_s), u""_s, nan), withLink(card(u"no-host"_s), u"https:///x"_s),
                 card(u"old"_s, u"ready"_s, 3)};
    app.doneToday = {card(u"verified"_s, u"verified"_s, 7200), card(u"review"_s, u"needs_review"_s, 45),
                     card(u"done"_s, u"done"_s), card(u"cancelled"_s, u"cancelled"_s, 86400 * 3)};
    WorkLanes site;
    site.inFlight = {card(u"s1"_s, std::nullopt, 100, u"lane-9"_s), card(u"s2"_s, u"in_progress"_s, 400, u"lane-9"_s)};
    // Ages as the other project's cards report them, and one of its own.
    site.doneToday = {card(u"s3"_s, u"done"_s, 20), card(u"s4"_s, u"done"_s, 45), card(u"s5"_s, u"verified"_s, 7200)};
    WorkLanes again;
    // Belongs to the second app entry on the board. The first entry wins, so this card must not
    // appear among the tasks.
    again.ready = {card(u"never-shown"_s, u"ready"_s, 1)};
    const std::vector<WorkProject> projects{workProject(u"app"_s, 2, true, app), workProject(u"site"_s, 2, true, site),
                                            workProject(u"app"_s, 9, true, again),
                                            workProject(u"idle"_s, 2, false, {})};

    // The board ages move cards across the 600 s limit one after another: at 230 s, run and s1
    // still count but s2 reaches 630 s, and at 700 s none does. The other cases make the row stale
    // or take away the time from which ages are counted.
    const struct {
        const char* name;
        double generatedAt;
        double readSecondsAgo;
    } cases[] = {{"board 10 s old", generatedSecondsAgo(10), 10},
                 {"board 11 s old", generatedSecondsAgo(11), 10},
                 {"board 230 s old", generatedSecondsAgo(230), 10},
                 {"board 700 s old", generatedSecondsAgo(700), 10},
                 {"not current", generatedSecondsAgo(10), 300},
                 {"no board time", nan, 10},
                 {"board time zero", 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeskPortfolioInputs plain;
        plain.boards.push_back(hostBoard(studioHost(), workBoard(c.generatedAt, projects)));
        plain.workUpdatedAt[studioHost().id] = secondsAgo(c.readSecondsAgo);
        // The question keeps site ahead of app in each case, since questions rank above activity.
        // The expected row order can then stay the same while the ages change.
        plain.decisions.push_back({studioHost(), question(u"q1"_s, u"site"_s, generatedSecondsAgo(2))});
        const DeskPortfolioInputs kept = keptBoards(plain);
        // If both inputs held the same board object, the comparisons below would compare it with
        // itself and prove nothing.
        ASSERT_NE(kept.boards[0].board, plain.boards[0].board);

        const auto rows = DeskPortfolioComposer::rows(kept, boardNow());
        // A mismatch ends the test here, because the rows are then used to compose tasks and are
        // read by index.
        ASSERT_EQ(rows, DeskPortfolioComposer::rows(plain, boardNow()));
        ASSERT_THAT(rowIds(rows), ElementsAre(u"Studio:site"_s, u"Studio:app"_s, u"Studio:idle"_s));
        // Both calls get the same row, so a difference can come only from the board behind it.
        for (const DeskPortfolioProject& row : rows) {
            SCOPED_TRACE(row.projectId.toStdString());
            EXPECT_EQ(DeskPortfolioComposer::tasks(row, kept, boardNow()),
                      DeskPortfolioComposer::tasks(row, plain, boardNow()));
        }
        // Row 1 is app. Its 20 cards give 18 tasks, because run and old each appear twice.
        EXPECT_THAT(taskIds(DeskPortfolioComposer::tasks(rows[1], kept, boardNow())),
                    ElementsAre(u"run"_s, u"old"_s, u"no-lane"_s, u"odd"_s, u"nan"_s, u"empty-lane"_s, u"keys"_s,
                                u"blank"_s, u"bare"_s, u"plain"_s, u"parsed"_s, u"http"_s, u"empty-link"_s,
                                u"no-host"_s, u"verified"_s, u"review"_s, u"done"_s, u"cancelled"_s));
    }
}

// On a stale row, each card's motion and next action give way to one last-known text, whatever its
// status or lane. The activity line keeps the reported age and gains a prefix.
TEST(DeskPortfolioComposerTasks, RowsThatAreNotCurrentShowLastKnownWork)
{
    WorkLanes lanes;
    lanes.inFlight = {card(u"t1"_s, u"in_progress"_s, 10, u"lane"_s)};
    lanes.ready = {card(u"t2"_s)};
    DeskPortfolioInputs inputs = freshInputs(studioHost(), {workProject(u"app"_s, 3, true, lanes)}, 300);
    const auto rows = DeskPortfolioComposer::rows(inputs, boardNow());
    ASSERT_EQ(rows.at(0).freshness, DeskPortfolioFreshness::stale(300));
    // Board age 300 s plus the card's 10 s is a recent check-in: the count says what the board showed.
    EXPECT_EQ(rows[0].progressing, 1);
    const auto tasks = DeskPortfolioComposer::tasks(rows[0], inputs, boardNow());
    ASSERT_EQ(tasks.size(), 2u);
    for (const DeskPortfolioTask& task : tasks) {
        EXPECT_EQ(task.motion, DeskTaskMotion::lastKnown);
        EXPECT_EQ(task.nextAction, u"Last known work. Refresh before treating this status as current."_s);
    }
    EXPECT_EQ(tasks[0].activity, u"Last known. Last check-in was 10s old when this board was built."_s);
    EXPECT_EQ(tasks[1].activity, u"Last known. No check-in was reported."_s);
}

// When the computer's first board lacks the project, the summary's list of ready tasks stands in
// for cards. Its stubs carry no check-in and no link, so the tasks have to say so.
TEST(DeskPortfolioComposerTasks, ReadyListWhenTheBoardHasNoSuchProject)
{
    const Host studio = studioHost();
    // The last value marks a stub as stale, which on a current row turns its motion from queued to
    // needs checking.
    BrackwellTaskStub ready{u"r1"_s, u"Ready one"_s, u"P2"_s, false};
    BrackwellTaskStub stale{u"r2"_s, u"Stale one"_s, std::nullopt, true};
    struct Case {
        const char* name;
        bool current;
        DeskTaskMotion first;
        QString firstAction;
        DeskTaskMotion second;
        QString secondAction;
    };
    const std::vector<Case> cases{
        {"current", true, DeskTaskMotion::queued, u"Listed as ready. No work-board card was returned."_s,
            DeskTaskMotion::needsChecking, u"This ready task hasn’t been updated recently."_s},
        {"not current", false, DeskTaskMotion::lastKnown,
            u"Last known status. Refresh before treating it as current."_s, DeskTaskMotion::lastKnown,
            u"Last known status. Refresh before treating it as current."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The board must exist and hold another project, so that the lookup of app fails on it.
        DeskPortfolioInputs inputs = freshInputs(studio, {workProject(u"other"_s)});
        inputs.summaryHost = studio;
        inputs.summary = BrackwellSummary{};
        inputs.summary->projects = {summaryProject(u"app"_s)};
        // The repeated stub must give one task, as repeated card ids do.
        inputs.summary->projects[0].topReadyTasks = {ready, stale, ready};
        // Built by hand, not by rows(), so that each case can choose the freshness directly.
        DeskPortfolioProject row;
        row.host = studio;
        row.projectId = u"app"_s;
        row.freshness = c.current ? DeskPortfolioFreshness::fresh() : DeskPortfolioFreshness::stale(200);
        const auto tasks = DeskPortfolioComposer::tasks(row, inputs, boardNow());
        ASSERT_THAT(taskIds(tasks), ElementsAre(u"r1"_s, u"r2"_s));
        EXPECT_EQ(tasks[0].motion, c.first);
        EXPECT_EQ(tasks[0].nextAction, c.firstAction);
        EXPECT_EQ(tasks[1].motion, c.second);
        EXPECT_EQ(tasks[1].nextAction, c.secondAction);
        EXPECT_EQ(tasks[0].title, u"Ready one"_s);
        EXPECT_EQ(tasks[0].priority, u"P2"_s);
        EXPECT_EQ(tasks[0].laneTitle, u"Ready"_s);
        EXPECT_EQ(tasks[0].activity, u"No check-in was reported."_s);
        EXPECT_FALSE(tasks[0].insecurePullRequest);
        EXPECT_EQ(tasks[0].prURL, std::nullopt);

        // Another computer's row, or a board that holds the project, has no ready list.
        row.host = laptopHost();
        EXPECT_TRUE(DeskPortfolioComposer::tasks(row, inputs, boardNow()).empty());
        row.host = studio;
        // Only the computer's first board is asked.
        inputs.boards.push_back(hostBoard(studio, workBoard(generatedSecondsAgo(1), {workProject(u"app"_s)})));
        // The board just added holds app but comes second, so the first board still decides and
        // both ready tasks remain.
        EXPECT_EQ(DeskPortfolioComposer::tasks(row, inputs, boardNow()).size(), 2u);
        // Placed in front, the same kind of board becomes the first. It holds app without cards,
        // and that empty result stands: the ready list is not used to fill it.
        inputs.boards.insert(inputs.boards.begin(),
                             hostBoard(studio, workBoard(generatedSecondsAgo(1), {workProject(u"app"_s)})));
        EXPECT_TRUE(DeskPortfolioComposer::tasks(row, inputs, boardNow()).empty());
    }
}

// Notes come from the first summary entry with the project's id, and open questions follow in the
// order given. Repeats are dropped within each kind.
TEST(DeskPortfolioComposerOwnerItems, NotesThenOpenQuestionsEachIdOnce)
{
    const Host studio = studioHost();
    DeskPortfolioInputs inputs;
    inputs.summaryHost = studio;
    inputs.summary = BrackwellSummary{};
    inputs.summary->projects = {summaryProject(u"other"_s), summaryProject(u"app"_s), summaryProject(u"app"_s)};
    inputs.summary->projects[0].openOwnerNotes = {note(u"elsewhere"_s)};
    // n1 is listed twice and must appear once. The note q1 shares its id with a question, and both
    // survive because the kind is part of the item's id.
    inputs.summary->projects[1].openOwnerNotes = {note(u"n1"_s), note(u"q1"_s), note(u"n1"_s)};
    // A later entry with the same project id is ignored, not merged into the first.
    inputs.summary->projects[2].openOwnerNotes = {note(u"second-entry"_s)};
    BrackwellDecision answered = question(u"q2"_s, u"app"_s);
    answered.answered = u"ok"_s;
    BrackwellDecision repeated = question(u"q1"_s, u"app"_s);
    // The changed text shows which of the two q1 questions was kept.
    repeated.q = u"Asked again"_s;
    // Of these seven, q1 and q6 remain. The others are answered, asked on another computer, asked
    // under the computer's old record, about another project, or a repeat of q1.
    inputs.decisions = {{studio, question(u"q1"_s, u"app"_s)},
                        {studio, answered},
                        {laptopHost(), question(u"q3"_s, u"app"_s)},
                        {renamed(studio, u"Old"_s), question(u"q4"_s, u"app"_s)},
                        {studio, question(u"q5"_s, u"other"_s)},
                        {studio, repeated},
                        {studio, question(u"q6"_s, u"app"_s)}};
    const auto items = DeskPortfolioComposer::ownerItems(studio, u"app"_s, inputs);
    ASSERT_THAT(itemIds(items), ElementsAre(u"note/n1"_s, u"note/q1"_s, u"question/q1"_s, u"question/q6"_s));
    EXPECT_EQ(items[0].kind, DeskOwnerItem::Kind(DeskOwnerItem::Note{u"Note n1"_s, u"yesterday"_s}));
    // The text is that of the first q1, not "Asked again".
    EXPECT_EQ(items[2].kind, DeskOwnerItem::Kind(DeskOwnerItem::Question{u"Question q1"_s, 2, u"Blocks q1"_s}));
}

} // namespace
} // namespace pelorin::test
