/*
 * Checks how make sorts projects, sessions, tasks and terminals into groups of rows, and how
 * filter, showsAll, row and the group counters read the result. Small builders fill the inputs
 * with texts derived from an id, so a test sets just the members it is about and can predict
 * titles and details. Many tests put the items of a whole table through one make call and then
 * find each item again by the key of its WorkItemID, so the cases also share one list. Folder
 * matching goes through textFolder, which works on text alone, except in the one test that builds
 * real directories. The tests share nothing but constants and these helpers, so they can run in
 * any order.
 */
#include "desktop/work/WorkList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <set>

using namespace pelorin;
using namespace pelorin::WorkList;
using namespace Qt::StringLiterals;

namespace {

// Two distinct computers. Projects and sessions default to the first, so a test passes the second
// just where matching across computers is the point.
const QUuid listHostA("{11111111-1111-4111-8111-111111111111}");
const QUuid listHostB("{22222222-2222-4222-8222-222222222222}");

// The slug is a copy of the id, so a session given the id as its slug finds this project. A test
// that needs two projects with one slug must overwrite the member afterwards. No weight and no
// path are the defaults, and both are cases of their own in make.
ProjectInput listProject(const QString& id, const QString& name, std::optional<qint64> weight = std::nullopt,
                         std::optional<QString> path = std::nullopt, QUuid host = listHostA)
{
    return ProjectInput{.id = id, .hostID = host, .slug = id, .name = name, .weight = weight, .enabled = true,
                        .localPath = std::move(path), .questions = 0, .needsOwner = 0};
}

// Title and detail both contain the id, and the search tests match on these texts, so the choice
// of an id also decides which queries hit the row. A session starts as controllable, with no
// lanes.
SessionInput listSession(const QString& id, SessionTone tone, std::optional<QString> slug = std::nullopt,
                         double lastActivity = 0, QUuid host = listHostA)
{
    return SessionInput{.id = id, .hostID = host, .projectSlug = std::move(slug), .title = "Session " + id,
                        .detail = "detail of " + id, .tone = tone, .isDetectedProcess = false, .laneIDs = {},
                        .lastActivity = lastActivity};
}

// The project id and the task id together name the task, as WorkItemID::task takes both. The
// detail differs from that of a session, so a row built from the wrong source would show.
TaskInput listTask(const QString& project, const QString& id, DeskTaskMotion motion,
                   std::optional<QString> lane = std::nullopt)
{
    return TaskInput{.projectID = project, .taskID = id, .title = "Task " + id, .motion = motion,
                     .percent = std::nullopt, .laneID = std::move(lane), .detail = "detail of task " + id};
}

// The number is padded with zeros to twelve decimal digits and forms the last part of the id: 7
// gives an id ending in 000000000007. The id depends on the number alone, so a test can call this
// again with any folder to get the id of an earlier terminal.
TerminalInput listTerminal(int n, const QString& folder)
{
    return TerminalInput{.id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QChar('0'))),
                         .title = QStringLiteral("Terminal %1").arg(n), .folder = folder};
}

// Absolute texts stand for themselves without a trailing "/"; anything else names no folder.
std::optional<QString> textFolder(const QString& raw)
{
    QString folder = raw.trimmed();
    // An empty text fails here too, so it names no folder rather than the root.
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    // The size check keeps the root itself: "/work/app/" becomes "/work/app", while "/" stays "/"
    // instead of turning into an empty text.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

std::vector<QString> groupIDs(const std::vector<Group>& groups)
{
    std::vector<QString> ids;
    for (const Group& group : groups)
        ids.push_back(group.id);
    return ids;
}

std::vector<QString> rowKeys(const std::vector<Row>& rows)
{
    std::vector<QString> keys;
    for (const Row& row : rows)
        keys.push_back(row.id.key());
    return keys;
}

// Each row's key with the id of the group holding it.
std::map<QString, QString> placement(const std::vector<Group>& groups)
{
    // A key listed twice keeps the last group it was seen in, so this map cannot reveal doubled
    // rows. The test with thousands of rows checks for those separately.
    std::map<QString, QString> where;
    for (const Group& group : groups) {
        for (const Row& row : group.rows)
            where[row.id.key()] = group.id;
    }
    return where;
}

// Higher weights come first, so 10 stands before 5 and both before a project with no weight. The
// input order in the first cases differs from the expected one, so a make that leaves the order
// alone fails. The case with three spellings of one name needs a stable sort: it is expected back
// exactly as given.
TEST(WorkListMakeTest, OrdersProjectsByWeightThenNameKeepingTies)
{
    const struct {
        const char* name;
        std::vector<ProjectInput> projects;
        std::vector<QString> order;
    } cases[] = {
        {"weights first, none last",
         {listProject("b", "Beta", 5), listProject("a", "Alpha"), listProject("g", "Gamma", 10)},
         {"g", "b", "a"}},
        {"equal weights by name, case aside",
         {listProject("b", "beta", 2), listProject("a", "Alpha", 2)},
         {"a", "b"}},
        {"no weights by name", {listProject("z", "zeta"), listProject("e", "Eta")}, {"e", "z"}},
        {"names equal but for case keep input order",
         {listProject("second", "alpha", 1), listProject("first", "Alpha", 1), listProject("third", "ALPHA", 1)},
         {"second", "first", "third"}},
        {"a negative weight still stands above none",
         {listProject("n", "None"), listProject("m", "Minus", -3)},
         {"m", "n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(groupIDs(make(c.projects, {}, {}, {}, textFolder)), c.order);
    }
}

TEST(WorkListMakeTest, EveryProjectHasAGroupAndTheUnassignedGroupComesLastOnlyWhenNeeded)
{
    // The second project has the higher weight, so it is expected at index 0 although it was given
    // last.
    const std::vector<ProjectInput> projects{listProject("p1", "One", 1), listProject("p2", "Two", 2)};
    const std::vector<Group> bare = make(projects, {}, {}, {}, textFolder);
    EXPECT_EQ(groupIDs(bare), (std::vector<QString>{"p2", "p1"}));
    EXPECT_TRUE(bare[0].rows.empty());
    // Has to be an assertion that stops the test, since the next line dereferences the optional.
    ASSERT_TRUE(bare[0].project);
    EXPECT_EQ(bare[0].project->name, "Two");

    // Neither item has a home: the session carries no slug, and no project here has a folder that
    // could hold the terminal. One of each kind shows that both end up in the same extra group.
    const std::vector<Group> withLoose =
        make(projects, {listSession("s", SessionTone::active)}, {}, {listTerminal(1, "/elsewhere")}, textFolder);
    EXPECT_EQ(groupIDs(withLoose), (std::vector<QString>{"p2", "p1", "workplace.unassigned"}));
    EXPECT_FALSE(withLoose.back().project);
    EXPECT_EQ(rowKeys(withLoose.back().rows).size(), 2u);

    // With nothing to place, not even the unassigned group appears.
    EXPECT_TRUE(make({}, {}, {}, {}, textFolder).empty());
}

// A session finds its project by slug and computer together. When two projects on one computer
// share a slug, the first in project order wins, not the first given: "dup-low" precedes
// "dup-high" in the input, but weight 9 puts "dup-high" ahead of weight 1.
TEST(WorkListMakeTest, PlacesSessionsAndGivesThemTheirActivity)
{
    // Two projects share the slug "app" on different computers; "dup" appears twice on one.
    std::vector<ProjectInput> projects{listProject("app-a", "App", 1), listProject("app-b", "App", 1),
                                       listProject("dup-low", "Dup low", 1), listProject("dup-high", "Dup high", 9)};
    // The builder made each slug equal to its id, so the shared slugs have to be set by hand.
    projects[0].slug = "app";
    projects[1].slug = "app";
    projects[1].hostID = listHostB;
    projects[2].slug = "dup";
    projects[3].slug = "dup";

    // Its slug and computer match "app-a" and its tone is active, yet it is expected unassigned,
    // idle and not controllable. Being a detected process outweighs all three.
    SessionInput detected = listSession("detected", SessionTone::active, "app");
    detected.isDetectedProcess = true;
    const struct {
        SessionInput session;
        QString group;
        WorkActivity activity;
        bool canControl;
    } cases[] = {
        {listSession("active", SessionTone::active, "app"), "app-a", WorkActivity::running, true},
        {listSession("waiting", SessionTone::waiting, "app"), "app-a", WorkActivity::needsYou, true},
        {listSession("idle", SessionTone::idle, "app"), "app-a", WorkActivity::idle, true},
        {listSession("ended", SessionTone::ended, "app"), "app-a", WorkActivity::ended, true},
        {listSession("stale", SessionTone::stale, "app"), "app-a", WorkActivity::idle, true},
        {listSession("other-computer", SessionTone::active, "app", 0, listHostB), "app-b", WorkActivity::running, true},
        {listSession("foreign-slug", SessionTone::active, "dup", 0, listHostB), "workplace.unassigned",
         WorkActivity::running, true},
        {listSession("no-slug", SessionTone::active), "workplace.unassigned", WorkActivity::running, true},
        {listSession("unknown-slug", SessionTone::active, "nothing"), "workplace.unassigned", WorkActivity::running,
         true},
        {listSession("first-in-order", SessionTone::active, "dup"), "dup-high", WorkActivity::running, true},
        {detected, "workplace.unassigned", WorkActivity::idle, false},
    };
    // All cases go into one build, so a session put in the wrong place cannot hide behind a list
    // of its own.
    std::vector<SessionInput> sessions;
    for (const auto& c : cases)
        sessions.push_back(c.session);
    const std::vector<Group> groups = make(projects, sessions, {}, {}, textFolder);
    const std::map<QString, QString> where = placement(groups);
    for (const auto& c : cases) {
        const QString key = WorkItemID::session(c.session.id).key();
        SCOPED_TRACE(key.toStdString());
        // Stops the test with the key in the trace; otherwise the lookup below would throw on a
        // session that got no row.
        ASSERT_TRUE(where.count(key));
        EXPECT_EQ(where.at(key), c.group);
        // The call is qualified because the variable being declared has the same name and already
        // hides the function inside its own initializer.
        const Row* row = WorkList::row(WorkItemID::session(c.session.id), groups);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->kind, RowKind::session);
        EXPECT_EQ(row->activity, c.activity);
        EXPECT_EQ(row->canControl, c.canControl);
        EXPECT_EQ(row->title, c.session.title);
        EXPECT_EQ(row->detail, c.session.detail);
        // Percent and linked session belong to tasks, so they stay empty on a session row.
        EXPECT_FALSE(row->percent);
        EXPECT_FALSE(row->sessionID);
    }
}

TEST(WorkListMakeTest, ListsOpenTasksOfGivenProjectsWithTheirActivity)
{
    // An empty activity means that the task gets no row. That is expected for the three closed
    // motions: done, verified and cancelled.
    const struct {
        QString id;
        DeskTaskMotion motion;
        std::optional<WorkActivity> activity;
    } cases[] = {
        {"running", DeskTaskMotion::running, WorkActivity::running},
        {"queued", DeskTaskMotion::queued, WorkActivity::upNext},
        {"review", DeskTaskMotion::review, WorkActivity::needsYou},
        {"blocked", DeskTaskMotion::blocked, WorkActivity::stalled},
        {"needsChecking", DeskTaskMotion::needsChecking, WorkActivity::stalled},
        {"lastKnown", DeskTaskMotion::lastKnown, WorkActivity::idle},
        {"done", DeskTaskMotion::done, std::nullopt},
        {"verified", DeskTaskMotion::verified, std::nullopt},
        {"cancelled", DeskTaskMotion::cancelled, std::nullopt},
    };
    std::vector<TaskInput> tasks;
    for (const auto& c : cases)
        tasks.push_back(listTask("p", c.id, c.motion));
    // Its motion is an open one, so the unknown project is the sole reason for it to be left out.
    tasks.push_back(listTask("unknown", "orphan", DeskTaskMotion::running));
    // Index 0 is the "running" case, because the tasks were added in table order. The value is
    // read back from that row after the loop.
    tasks[0].percent = 62.5;

    const std::vector<Group> groups = make({listProject("p", "P")}, {}, tasks, {}, textFolder);
    ASSERT_EQ(groups.size(), 1u);  // an unknown project's task goes nowhere, not to the unassigned group
    for (const auto& c : cases) {
        const WorkItemID id = WorkItemID::task("p", c.id);
        SCOPED_TRACE(id.key().toStdString());
        const Row* row = WorkList::row(id, groups);
        // Compares presence with expectation in both directions, so an open task that is missing
        // and a closed task that is listed both fail.
        ASSERT_EQ(row != nullptr, c.activity.has_value());
        // Reached with a null row just for the closed motions, as the assertion above has stopped
        // the test in other cases.
        if (!row)
            continue;
        EXPECT_EQ(row->activity, *c.activity);
        EXPECT_EQ(row->kind, RowKind::task);
        EXPECT_TRUE(row->canControl);
    }
    EXPECT_EQ(WorkList::row(WorkItemID::task("p", "running"), groups)->percent, 62.5);
    EXPECT_EQ(WorkList::row(WorkItemID::task("p", "running"), groups)->detail, "detail of task running");
    EXPECT_FALSE(WorkList::row(WorkItemID::task("unknown", "orphan"), groups));

    // Unlike sessions and terminals, tasks do not bring the unassigned group into being: with no
    // project given, the same ten tasks yield an empty list.
    EXPECT_TRUE(make({}, {}, tasks, {}, textFolder).empty());
}

TEST(WorkListMakeTest, LinksATaskToTheFirstGivenControllableSessionOfItsLane)
{
    // Placed first and with the latest activity, this session would win by either order. It must
    // lose because a detected process cannot be controlled.
    SessionInput watcher = listSession("watcher", SessionTone::active, std::nullopt, 900);
    watcher.isDetectedProcess = true;
    watcher.laneIDs = {"L"};
    // Given before "newer" but less recent, 100 against 500, so lane "L" shows which of the two
    // orders decides. Lanes "M" and "N" each belong to one session and show that a session is
    // found by any lane in its list.
    SessionInput older = listSession("older", SessionTone::active, std::nullopt, 100);
    older.laneIDs = {"L", "M"};
    SessionInput newer = listSession("newer", SessionTone::active, std::nullopt, 500);
    newer.laneIDs = {"L", "N"};
    const std::vector<SessionInput> sessions{watcher, older, newer};

    const struct {
        std::optional<QString> lane;
        std::optional<QString> session;
    } cases[] = {
        {"L", "older"},  // given order, not activity order, and never the detected process
        {"N", "newer"},
        {"M", "older"},
        {"Z", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    std::vector<TaskInput> tasks;
    // The task id is the index of its case, which is how the second loop finds the row for each
    // expectation.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        tasks.push_back(listTask("p", QString::number(i), DeskTaskMotion::running, cases[i].lane));
    const std::vector<Group> groups = make({listProject("p", "P")}, sessions, tasks, {}, textFolder);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Row* row = WorkList::row(WorkItemID::task("p", QString::number(i)), groups);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->sessionID, cases[i].session);
    }
}

// The match follows whole folder names, not leading letters: "/work/application" begins with the
// text "/work/app" but belongs to "/work". Letter case counts, so "/Work/app" matches neither of
// them. Where several project folders contain the terminal, the longest one takes it.
TEST(WorkListMakeTest, PlacesTerminalsUnderTheLongestMatchingProjectFolder)
{
    // "app" and "twin" name one folder: the first in project order (App before Twin) takes it.
    const std::vector<ProjectInput> withoutRoot{listProject("work", "Work", 1, "/work"),
                                                listProject("app", "App", 1, "/work/app/"),
                                                listProject("twin", "Twin", 1, "/work/app"),
                                                listProject("nowhere", "Nowhere", 1, "relative/path"),
                                                listProject("none", "None", 1)};
    std::vector<ProjectInput> withRoot = withoutRoot;
    // The root contains each absolute folder, so it catches what no other project holds. It is
    // also the shortest, so the terminals under "/work" stay where they were. Texts that name no
    // folder remain unassigned even then.
    withRoot.push_back(listProject("root", "Root", 1, "/"));

    const struct {
        QString folder;
        QString withoutRoot;
        QString withRoot;
    } cases[] = {
        {"/work/app/src", "app", "app"},
        {"/work/application", "work", "work"},
        {"/work/app", "app", "app"},
        {"/work/app/", "app", "app"},
        {"/work", "work", "work"},
        {"/elsewhere/deep", "workplace.unassigned", "root"},
        {"/", "workplace.unassigned", "root"},
        {"/Work/app", "workplace.unassigned", "root"},
        {"", "workplace.unassigned", "workplace.unassigned"},
        {"relative/path", "workplace.unassigned", "workplace.unassigned"},
    };
    std::vector<TerminalInput> terminals;
    // The index serves as the terminal's number, so terminals and cases run in parallel and one
    // index reads both.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        terminals.push_back(listTerminal(int(i), cases[i].folder));

    for (const bool root : {false, true}) {
        // Atomic, so the total holds even if the resolver is called from more than one thread.
        std::atomic<int> resolved = 0;
        // Wraps textFolder without changing its answers, so counting the calls does not affect
        // where the terminals go.
        const Resolve counting = [&](const QString& raw) {
            ++resolved;
            return textFolder(raw);
        };
        const std::vector<ProjectInput>& projects = root ? withRoot : withoutRoot;
        const std::vector<Group> groups = make(projects, {}, {}, terminals, counting);
        const std::map<QString, QString> where = placement(groups);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].folder.toStdString() + (root ? " with root" : ""));
            const QString key = WorkItemID::terminal(terminals[i].id).key();
            EXPECT_EQ(where.at(key), root ? cases[i].withRoot : cases[i].withoutRoot);
            const Row* row = WorkList::row(WorkItemID::terminal(terminals[i].id), groups);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->detail, cases[i].folder);  // shown as stored
            EXPECT_EQ(row->activity, WorkActivity::idle);
            EXPECT_EQ(row->kind, RowKind::terminal);
        }
        // Each folder once per build: four project folders (five with the root) and every terminal.
        EXPECT_EQ(resolved.load(), int(std::size(cases)) + (root ? 5 : 4));
    }
}

// No resolver is passed here, so the default one of make is under test. The project's path is a
// link and the first terminal's path runs through the link's target, so the two texts share no
// project folder and match just when both are resolved on disk.
TEST(WorkListMakeTest, MatchesTerminalsThroughTheRealFolderByDefault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary directory may itself lie behind a link on some systems. Starting from its
    // canonical path leaves "shortcut" as the one link in play.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(base + "/code/app/src"));
    // The first argument is the existing target and the second the link to create.
    ASSERT_TRUE(QFile::link(base + "/code/app", base + "/shortcut"));

    // The second terminal sits in the parent of the project's folder. Containment works downwards
    // only, so it is expected unassigned.
    const std::vector<Group> groups = make({listProject("app", "App", 1, base + "/shortcut")}, {}, {},
                                           {listTerminal(1, base + "/code/app/src/"), listTerminal(2, base + "/code")});
    const std::map<QString, QString> where = placement(groups);
    EXPECT_EQ(where.at(WorkItemID::terminal(listTerminal(1, "").id).key()), "app");
    EXPECT_EQ(where.at(WorkItemID::terminal(listTerminal(2, "").id).key()), "workplace.unassigned");
}

// Kind decides first: sessions, tasks, then terminals. Within a kind the rank of the activity
// decides, running from needing the owner through stalled, running, up next and idle to ended.
// Sessions of one rank then go by latest activity, and what is still equal keeps the order given.
TEST(WorkListMakeTest, OrdersRowsByKindThenRankThenPosition)
{
    std::vector<TerminalInput> terminals{listTerminal(1, "/p/one"), listTerminal(2, "/p/two")};
    // The times work against the rank on purpose: "ended" has 900, the highest, and must still
    // come last, while "waiting" has 50 and must come first. The time that is not a number
    // compares false with any other, so a plain comparison gives no consistent order; the row is
    // expected after those of its rank with a known time.
    const std::vector<Group> groups = make(
        {listProject("p", "P", 1, "/p")},
        {listSession("ended", SessionTone::ended, "p", 900), listSession("older", SessionTone::active, "p", 100),
         listSession("unknown-time", SessionTone::active, "p", std::numeric_limits<double>::quiet_NaN()),
         listSession("newer", SessionTone::active, "p", 500), listSession("waiting", SessionTone::waiting, "p", 50),
         listSession("tie-first", SessionTone::idle, "p", 10), listSession("tie-second", SessionTone::idle, "p", 10)},
        {listTask("p", "run", DeskTaskMotion::running), listTask("p", "queued", DeskTaskMotion::queued),
         listTask("p", "blocked", DeskTaskMotion::blocked), listTask("p", "review", DeskTaskMotion::review),
         listTask("p", "old", DeskTaskMotion::lastKnown), listTask("p", "check", DeskTaskMotion::needsChecking)},
        terminals, textFolder);
    ASSERT_EQ(groups.size(), 1u);
    // "blocked" and "check" are both stalled, so their input order decides between them. The
    // session with no known time still precedes the idle ones, since rank is settled before time.
    EXPECT_EQ(rowKeys(groups[0].rows),
              (std::vector<QString>{"session|waiting", "session|newer", "session|older", "session|unknown-time",
                                    "session|tie-first",
                                    "session|tie-second", "session|ended", "task|p|review", "task|p|blocked",
                                    "task|p|check", "task|p|run", "task|p|queued", "task|p|old",
                                    WorkItemID::terminal(terminals[0].id).key(),
                                    WorkItemID::terminal(terminals[1].id).key()}));
}

// A group of thousands of rows, some of a project and most of none, holds each item once, in the
// one row order, however many rows it has.
TEST(WorkListMakeTest, AGroupOfThousandsOfRowsHoldsEachItemOnceInOrder)
{
    // Active, idle, waiting and ended give different activities, while stale gives idle again. Two
    // tones therefore fall in one rank, which lets sessions with equal times meet there.
    const SessionTone tones[] = {SessionTone::active, SessionTone::idle, SessionTone::waiting, SessionTone::ended,
                                 SessionTone::stale};
    // Open motions only, so each task made below has to appear as a row and the final count can be
    // exact.
    const DeskTaskMotion motions[] = {DeskTaskMotion::running, DeskTaskMotion::queued, DeskTaskMotion::review,
                                      DeskTaskMotion::blocked, DeskTaskMotion::lastKnown};
    for (const int count : {1, 1023, 1024, 1025, 4100}) {
        SCOPED_TRACE(count);
        std::vector<SessionInput> sessions;
        std::vector<TaskInput> tasks;
        std::vector<TerminalInput> terminals;
        // Each item's key and its place among the items given: later sessions are less recent, or
        // as recent in runs of three, so that each kind's rows of one rank stand in the order given.
        std::map<QString, int> given;
        // Worked example of a tie: items 9 and 11 have the tones stale and idle, so both rows are
        // idle, and 9 / 3 and 11 / 3 are both 3, so their times are equal. Neither is divisible by
        // 7, so both are unassigned, and just the order given can separate them.
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i);
            const std::optional<QString> slug = i % 7 == 0 ? std::optional<QString>("p") : std::nullopt;
            sessions.push_back(listSession("s" + n, tones[i % 5], slug, double(count - i / 3)));
            given[WorkItemID::session("s" + n).key()] = i;
            if (i % 2 == 0) {
                tasks.push_back(listTask("p", "t" + n, motions[i % 5]));
                given[WorkItemID::task("p", "t" + n).key()] = i;
            }
            // Terminals are sparse and alternate between the two groups: 0 and 800 lie under the
            // project's folder, 400 and 1200 outside it. A count of 1 leaves the project's group
            // as the sole group.
            if (i % 400 == 0) {
                terminals.push_back(listTerminal(i, i % 800 == 0 ? "/p/below" : "/elsewhere"));
                given[WorkItemID::terminal(terminals.back().id).key()] = i;
            }
        }
        const std::vector<Group> groups =
            make({listProject("p", "P", 1, "/p")}, sessions, tasks, terminals, textFolder);
        // Declared outside the loop over groups, so an item listed in two groups fails just like
        // one listed twice in the same group.
        std::set<QString> listed;
        for (const Group& group : groups) {
            SCOPED_TRACE(group.id.toStdString());
            // Sorting rows that are already in order must change nothing, which ties the order
            // make builds to the one sorted defines.
            EXPECT_EQ(group.rows, sorted(group.rows));
            for (std::size_t at = 0; at < group.rows.size(); ++at) {
                const Row& row = group.rows[at];
                EXPECT_TRUE(listed.insert(row.id.key()).second) << row.id.key().toStdString();
                if (at == 0)
                    continue;
                const Row& before = group.rows[at - 1];
                // Places are comparable just within one kind, because a session, a task and a
                // terminal made in the same round share one number. For sessions the times fall as
                // the number rises, so latest first and order given agree.
                if (before.kind == row.kind && listRank(before.activity) == listRank(row.activity))
                    EXPECT_LT(given.at(before.id.key()), given.at(row.id.key())) << row.id.key().toStdString();
            }
        }
        // Doubles were ruled out by the insertions above, so equal counts mean that no item was
        // lost.
        EXPECT_EQ(listed.size(), given.size());
    }
}

TEST(WorkListGroupTest, CountersComeFromRowsAndTheProjectsOwnerItems)
{
    ProjectInput project = listProject("p", "P");
    // Two different numbers, so a counter that leaves one out or takes one twice gives a wrong
    // sum.
    project.questions = 2;
    project.needsOwner = 3;
    const std::vector<Group> groups = make(
        {project},
        {listSession("w", SessionTone::waiting, "p"), listSession("a", SessionTone::active, "p"),
         listSession("loose", SessionTone::waiting)},
        {listTask("p", "r", DeskTaskMotion::review), listTask("p", "b", DeskTaskMotion::blocked),
         listTask("p", "q", DeskTaskMotion::queued), listTask("p", "q2", DeskTaskMotion::queued)},
        {}, textFolder);
    ASSERT_EQ(groups.size(), 2u);
    // Two questions, three owner items, and two rows: the waiting session "w" and the task in
    // review. The loose waiting session is not part of this sum; it counts for the unassigned
    // group.
    EXPECT_EQ(groups[0].needsYou(), 2 + 3 + 2);
    EXPECT_EQ(groups[0].running(), 1);
    EXPECT_EQ(groups[0].stalled(), 1);
    EXPECT_EQ(groups[0].upNext(), 2);
    EXPECT_EQ(groups[1].needsYou(), 1);  // no project, no owner items
}

// Projects for the filter table: "asks" has questions only; "busy" a running session, a stalled
// task and a waiting session; "quiet" only queued, idle and ended rows; the loose group an idle
// terminal and a running session.
std::vector<Group> filterFixture()
{
    // The weights 3, 2 and 1 fix the order of the groups, which the expected lists below rely on.
    ProjectInput asks = listProject("asks", "Asking Project", 3);
    asks.questions = 2;
    ProjectInput busy = listProject("busy", "Busy", 2, "/busy");
    ProjectInput quiet = listProject("quiet", "Quiet", 1);
    SessionInput runner = listSession("runner", SessionTone::active, "busy", 30);
    // Replaces the detail the builder derives, so that "parser" occurs in this one row and in no
    // title.
    runner.detail = "Refactoring the parser";
    return make({asks, busy, quiet},
                {runner, listSession("waiter", SessionTone::waiting, "busy", 20),
                 listSession("resting", SessionTone::idle, "quiet", 10),
                 listSession("finished", SessionTone::ended, "quiet", 5),
                 listSession("loose", SessionTone::active, std::nullopt, 1)},
                {listTask("busy", "stuck", DeskTaskMotion::blocked), listTask("quiet", "next", DeskTaskMotion::queued)},
                {listTerminal(7, "/tmp/scratch")}, textFolder);
}

// A group survives a filter in different ways. Needs me counts questions as well as rows, so
// "asks" stays although it has no rows to show. Idle judges the group as a whole and then keeps
// its rows, queued and ended ones included, so the unassigned group drops out for its running
// session despite holding an idle terminal.
TEST(WorkListFilterTest, KeepsGroupsAndRowsByFilterThenSearch)
{
    const std::vector<Group> groups = filterFixture();
    // Built from the number 7 used in the fixture; the folder plays no part in the id.
    const QString terminal = WorkItemID::terminal(listTerminal(7, "").id).key();
    using Shown = std::vector<std::pair<QString, std::vector<QString>>>;
    // A search first looks at the group's title and, on a match, keeps the rows the filter left.
    // Otherwise it keeps the rows whose own texts match, and a group left with none disappears.
    // The outer spaces of a query are dropped and letter case is ignored. For "stuck" under
    // running, the stalled task is already gone when the search begins.
    const struct {
        const char* name;
        WorkFilter filter;
        QString query;
        Shown shown;
    } cases[] = {
        {"all",
         WorkFilter::all,
         "",
         {{"asks", {}},
          {"busy", {"session|waiter", "session|runner", "task|busy|stuck"}},
          {"quiet", {"session|resting", "session|finished", "task|quiet|next"}},
          {"workplace.unassigned", {"session|loose", terminal}}}},
        {"needs me keeps a group with questions only, with no rows",
         WorkFilter::needsMe,
         "",
         {{"asks", {}}, {"busy", {"session|waiter"}}}},
        {"running", WorkFilter::running, "", {{"busy", {"session|runner"}}, {"workplace.unassigned", {"session|loose"}}}},
        {"stalled", WorkFilter::stalled, "", {{"busy", {"task|busy|stuck"}}}},
        {"idle drops groups with questions, running or stalled rows",
         WorkFilter::idle,
         "",
         {{"quiet", {"session|resting", "session|finished", "task|quiet|next"}}}},
        {"spaces only is no search",
         WorkFilter::all,
         "  \n ",
         {{"asks", {}},
          {"busy", {"session|waiter", "session|runner", "task|busy|stuck"}},
          {"quiet", {"session|resting", "session|finished", "task|quiet|next"}},
          {"workplace.unassigned", {"session|loose", terminal}}}},
        {"a group title match keeps all the filter's rows",
         WorkFilter::all,
         " busy ",
         {{"busy", {"session|waiter", "session|runner", "task|busy|stuck"}}}},
        {"the unassigned group's title matches 'project'",
         WorkFilter::all,
         "PROJECT",
         {{"asks", {}}, {"workplace.unassigned", {"session|loose", terminal}}}},
        {"a detail match keeps that row alone", WorkFilter::all, "the PARSER", {{"busy", {"session|runner"}}}},
        {"a title match", WorkFilter::all, "task next", {{"quiet", {"task|quiet|next"}}}},
        {"inner spaces stay one piece", WorkFilter::all, "the   parser", {}},
        {"search applies after the filter", WorkFilter::running, "stuck", {}},
        {"a terminal's folder is its detail", WorkFilter::all, "SCRATCH", {{"workplace.unassigned", {terminal}}}},
        {"nothing matches", WorkFilter::all, "zebra", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown;
        for (const Group& group : filter(groups, c.filter, c.query))
            shown.emplace_back(group.id, rowKeys(group.rows));
        EXPECT_EQ(shown, c.shown);
    }
    // Narrowing the rows must not strip the group of its project, which the counters and the title
    // still need. Index 1 is "busy", the second by weight.
    const std::vector<Group> searched = filter(groups, WorkFilter::all, "parser");
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].project, groups[1].project);
}

// Only every filter's "All" without a search shows the groups as they are, and then the list reads
// them in place.
TEST(WorkListFilterTest, ShowsTheGroupsAsTheyAreOnlyForAllWithoutASearch)
{
    const std::vector<Group> groups = filterFixture();
    // A query of blanks counts as no search, but it does not widen a filter: running with a single
    // space still narrows the list.
    const struct {
        WorkFilter filter;
        QString query;
        bool asTheyAre;
    } cases[] = {
        {WorkFilter::all, "", true},          {WorkFilter::all, " \t\n", true},  {WorkFilter::all, "busy", false},
        {WorkFilter::needsMe, "", false},     {WorkFilter::running, "", false},   {WorkFilter::stalled, "", false},
        {WorkFilter::idle, "", false},        {WorkFilter::running, " ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString(rawValue(c.filter)) + QStringLiteral(" '") + c.query + QStringLiteral("'")).toStdString());
        EXPECT_EQ(showsAll(c.filter, c.query), c.asTheyAre);
        // Checks showsAll against what filter really returns. This works because the fixture loses
        // a group or a row under each of the narrower cases, so equality with the input cannot
        // come about by chance.
        EXPECT_EQ(filter(groups, c.filter, c.query) == groups, c.asTheyAre);
    }
}

TEST(WorkListRowTest, FindsTheFirstListedRowAndNeverAProject)
{
    std::vector<Group> groups = make({listProject("p", "P")}, {listSession("s", SessionTone::active, "p")}, {}, {},
                                     textFolder);
    // Puts the same row id into a second group under another title, so the title found tells which
    // copy the lookup returned.
    Group copy = groups[0];
    copy.id = "again";
    copy.rows[0].title = "second copy";
    groups.push_back(copy);

    const Row* row = WorkList::row(WorkItemID::session("s"), groups);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Session s");
    // The group does have a project with this id, but the lookup goes through rows, and a project
    // is not a row.
    EXPECT_FALSE(WorkList::row(WorkItemID::project("p"), groups));
    EXPECT_FALSE(WorkList::row(WorkItemID::session("gone"), groups));
    // Ids are compared with letter case, unlike the search texts.
    EXPECT_FALSE(WorkList::row(WorkItemID::session("S"), groups));
}

} // namespace

// A row is the same as another by every member; texts of their own with the same letters are the same.
TEST(WorkListRowTest, IsTheSameByEveryMemberWhetherItsTextsAreSharedOrNot)
{
    // The kind says task while the id is that of a session. The members need not agree here, and
    // keeping them independent lets a case change one without touching the other. Each optional is
    // filled, so a case can also empty it.
    const Row row{.id = WorkItemID::session(u"s1"_s),
                  .kind = RowKind::task,
                  .title = u"Title"_s,
                  .detail = u"Detail"_s,
                  .activity = WorkActivity::running,
                  .canControl = true,
                  .percent = 0.5,
                  .sessionID = u"s2"_s};
    // Building a text from a pointer and a length copies the letters into new storage. An equality
    // that looked at shared storage alone would then call the two rows different.
    const auto own = [](const QString& text) { return QString(text.constData(), text.size()); };
    const struct {
        const char* name;
        std::function<void(Row&)> change;
        bool same;
    } cases[] = {
        {"the very row", [](Row&) {}, true},
        {"texts of its own",
         [&](Row& r) {
             r.id = WorkItemID::session(own(u"s1"_s));
             r.title = own(r.title);
             r.detail = own(r.detail);
             // The dereference relies on the fixture having set a session id.
             r.sessionID = own(*r.sessionID);
         },
         true},
        {"another id", [](Row& r) { r.id = WorkItemID::session(u"s9"_s); }, false},
        {"another kind of id", [](Row& r) { r.id = WorkItemID::terminal(QUuid::createUuid()); }, false},
        {"another kind", [](Row& r) { r.kind = RowKind::session; }, false},
        {"another title", [](Row& r) { r.title = u"Titles"_s; }, false},
        {"another detail", [](Row& r) { r.detail.clear(); }, false},
        {"another activity", [](Row& r) { r.activity = WorkActivity::idle; }, false},
        {"watched only", [](Row& r) { r.canControl = false; }, false},
        {"another percent", [](Row& r) { r.percent = std::nullopt; }, false},
        {"no session", [](Row& r) { r.sessionID = std::nullopt; }, false},
        {"another session", [](Row& r) { r.sessionID = u"s3"_s; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy, so no change carries over to the next one.
        Row other = row;
        c.change(other);
        // Compared from both sides, since equality has to give the same answer whichever row
        // stands on the left.
        EXPECT_EQ(row == other, c.same);
        EXPECT_EQ(other == row, c.same);
    }
}
