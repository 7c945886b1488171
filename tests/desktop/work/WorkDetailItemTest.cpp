/*
 * Checks what the detail pane says about a project, session, task or terminal, given a
 * WorkPlaceModel put together by hand. A WorkItemID is resolved against the model's tables into a
 * WorkDetailItem, and that item then yields its title, eyebrow, subtitle, question count and
 * notes, with the model passed in again where the answer depends on it. Two things steer many of
 * the results: the model's localHostID, which decides whether a project or session belongs to this
 * computer, and its fixed now, from which ages are counted. The tests are mostly tables of named
 * cases, and the records come from WorkFixtures.h.
 */
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/WorkDetailItem.h"
#include "tests/desktop/work/WorkFixtures.h"

#include <gmock/gmock.h>

namespace pelorin::test::work {
namespace {

// The key under which the models below file a project: the computer's UUID in upper case, a slash,
// then the project id. The tables are looked up by this exact text, so a lower-case UUID would
// find nothing. It is built from the header's host, which is defined earlier in this translation
// unit and so is initialised first.
const QString appKey = upperUuidText(here.id) + u"/app"_s;

// A fresh project with no weight set here; tests that need a weight, or stale data, change the
// returned copy. The name follows from the id, so "app" gives "Project app", which the expected
// titles and eyebrows rely on.
DeskPortfolioProject portfolioProject(const Host& host, QString id)
{
    DeskPortfolioProject p;
    p.host = host;
    p.projectId = id;
    p.name = u"Project "_s + id;
    p.freshness = DeskPortfolioFreshness::fresh();
    return p;
}

DeskPortfolioTask task(QString id, DeskTaskMotion motion, QString title = {})
{
    DeskPortfolioTask t;
    t.taskId = std::move(id);
    // Reads t.taskId and not id, which was moved from on the line before. Without a title the task
    // "t2" is called "Task t2".
    t.title = title.isEmpty() ? u"Task "_s + t.taskId : title;
    t.motion = motion;
    return t;
}

// A model made by hand: one project of this computer with its tasks, a session, a terminal.
WorkPlaceModel handModel()
{
    // The project, its tasks and its session are on the computer that localHostID names, so tests
    // can turn to the other host for the foreign cases.
    WorkPlaceModel model;
    model.now = now;
    model.localHostID = here.id;
    model.projects.emplace(appKey, portfolioProject(here, u"app"_s));
    // Two tasks share the id t1 on purpose: a lookup has to settle on the first, "First", and the
    // table in the next test would show it if the later one won.
    model.tasks[appKey] = {task(u"t1"_s, DeskTaskMotion::running, u"First"_s),
                           task(u"t1"_s, DeskTaskMotion::queued, u"Second"_s),
                           task(u"t2"_s, DeskTaskMotion::blocked)};
    const UnifiedSession s = session(here, u"lane-1"_s, u"app"_s);
    // Filed under the id the session reports for itself, not under "lane-1", because sessions are
    // looked up by that id.
    model.sessions.emplace(s.id(), s);
    const TerminalSessionRecord t =
        terminal("{aaaaaaaa-0000-4000-8000-000000000001}", u"/src/app"_s, TerminalSessionIntent::confirmed);
    model.terminals.emplace(t.id, t);
    return model;
}

TEST(WorkDetailItemTest, ResolvesEachKindOfIdInTheModel)
{
    const WorkPlaceModel model = handModel();
    // The model holds a single session and a single terminal, so begin() is the one meant. Taking
    // the ids from the tables saves the test from spelling out how a session id is formed.
    const QString sessionID = model.sessions.begin()->first;
    const QUuid terminalID = model.terminals.begin()->first;

    // A case without a title expects no item at all. The misses cover a key of the other computer,
    // an id absent from its table, a task absent from a project that exists, and a task whose
    // project has no list. The terminal's title comes from the fixture, which puts "Shell in "
    // before the folder.
    const struct {
        const char* name;
        WorkItemID id;
        std::optional<QString> title;
    } cases[] = {
        {"project", WorkItemID::project(appKey), u"Project app"_s},
        {"project of another computer", WorkItemID::project(upperUuidText(there.id) + u"/app"_s), std::nullopt},
        {"session", WorkItemID::session(sessionID), model.sessions.begin()->second.title()},
        {"session no longer reported", WorkItemID::session(u"gone"_s), std::nullopt},
        {"first task of that id", WorkItemID::task(appKey, u"t1"_s), u"First"_s},
        {"task not in its project's list", WorkItemID::task(appKey, u"t9"_s), std::nullopt},
        {"task of a missing project", WorkItemID::task(u"nowhere/app"_s, u"t1"_s), std::nullopt},
        {"terminal", WorkItemID::terminal(terminalID), u"Shell in /src/app"_s},
        {"terminal that ended", WorkItemID::terminal(QUuid::createUuid()), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WorkDetailItem> item = WorkDetailItem::resolve(c.id, model);
        // Fatal, so that a wrongly resolved item ends the test here instead of reaching the title
        // comparison below, where an empty expectation would be dereferenced.
        ASSERT_EQ(item.has_value(), c.title.has_value());
        if (item)
            EXPECT_EQ(item->title(), *c.title);
    }
    // A resolved task carries its project as well, since the eyebrow and the question count of a
    // task are taken from the project.
    const auto taskItem = WorkDetailItem::resolve(WorkItemID::task(appKey, u"t1"_s), model);
    // Both the item and its kind are confirmed before the next line dereferences them.
    ASSERT_TRUE(taskItem && taskItem->as<WorkDetailItem::Task>());
    EXPECT_EQ(taskItem->as<WorkDetailItem::Task>()->project.projectId, u"app"_s);
}

TEST(WorkDetailItemTest, EyebrowNamesTheKindThenWhatIsKnown)
{
    // Three variants of one project: weight 3 set by choice, weight 3 marked as the default, and
    // no weight. The first alone shows "priority 3"; a default weight is left out just like a
    // missing one, although the number is there.
    DeskPortfolioProject weighted = portfolioProject(here, u"app"_s);
    weighted.weight = 3;
    DeskPortfolioProject defaultWeight = weighted;
    defaultWeight.weightIsDefault = true;
    DeskPortfolioProject noWeight = weighted;
    noWeight.weight.reset();

    // One agent row with empty worker and account and no project slug, so those parts of the
    // eyebrow have nothing to show.
    UnifiedSession bare;
    bare.host = here;
    bare.agents.push_back(AgentRow{.id = u"x"_s, .kind = AgentKind::lane, .worker = u""_s, .account = u""_s});
    UnifiedSession full = session(here, u"lane-1"_s, u"app"_s);
    // The model name needs more than observedModel: the row is also marked as knowing its model
    // and given a source for it. The account goes on the same row, as the last part of the line.
    full.agents.edit(0).modelKnown = true;
    full.agents.edit(0).servedModelSource = AgentModelSource::manifest;
    full.agents.edit(0).observedModel = u"gpt-5"_s;
    full.agents.edit(0).account = u"owner@example.com"_s;
    // The expected line below joins the provider between two separators. An empty provider would
    // make that expectation itself contain an empty part, so the test stops first.
    ASSERT_FALSE(full.provider().isEmpty());
    // The order is kind, project slug, provider, model, account. The provider is asked of the
    // session, so this test pins its place in the line and not its wording.
    const QString fullEyebrow = u"Session · app · "_s + full.provider() + u" · gpt-5 · owner@example.com"_s;

    const struct {
        const char* name;
        WorkDetailItem item;
        QString eyebrow;
    } cases[] = {
        {"weighted project", WorkDetailItem(WorkDetailItem::Project{weighted}), u"Project · priority 3 · Studio"_s},
        {"default weight", WorkDetailItem(WorkDetailItem::Project{defaultWeight}), u"Project · Studio"_s},
        {"no weight", WorkDetailItem(WorkDetailItem::Project{noWeight}), u"Project · Studio"_s},
        {"full session", WorkDetailItem(WorkDetailItem::Session{full}), fullEyebrow},
        {"task", WorkDetailItem(WorkDetailItem::Task{weighted, task(u"t1"_s, DeskTaskMotion::queued)}),
         u"Task · Project app"_s},
        {"terminal", WorkDetailItem(WorkDetailItem::Terminal{}), u"Terminal on this computer"_s},
    };
    // The name is streamed into the failure text here, as there is a single check per case. The
    // bare session after the loop is compared according to whether it reports a provider, since
    // either "Session" alone or "Session · " with the provider is free of empty parts.
    for (const auto& c : cases)
        EXPECT_EQ(c.item.eyebrow(), c.eyebrow) << c.name;
    // Nothing known beyond the kind: no empty parts.
    if (bare.provider().isEmpty())
        EXPECT_EQ(WorkDetailItem(WorkDetailItem::Session{bare}).eyebrow(), u"Session"_s);
    else
        EXPECT_EQ(WorkDetailItem(WorkDetailItem::Session{bare}).eyebrow(), u"Session · "_s + bare.provider());
}

TEST(WorkDetailItemTest, ProjectSubtitleIsTheGitLineOfItsFolderElseItsFreshness)
{
    // No uncommitted files and an empty commit message: the count is still written as "0
    // uncommitted", while the last commit part disappears.
    ProjectGit clean{.branch = u"main"_s, .dirty = 0, .lastCommitMsg = u""_s};
    ProjectGit dirty{.branch = u"feature"_s, .dirty = 4, .lastCommitMsg = u"Fix the build"_s};
    Project withoutGit = localFolder(u"app"_s, u"/src/app"_s);
    Project withClean = withoutGit;
    withClean.git = clean;
    Project withDirty = withoutGit;
    withDirty.git = dirty;
    DeskPortfolioProject stale = portfolioProject(here, u"app"_s);
    // Stale by 300 so that the fallback is a freshness label and cannot be mistaken for a git
    // line. The expected text is taken from label() itself, leaving its wording to the freshness
    // type.
    stale.freshness = DeskPortfolioFreshness::stale(300);

    // The git line needs three things together: a known local computer that is the project's own,
    // a folder under the project's slug, and git data on that folder. Each of the last three cases
    // takes one of them away and falls back to freshness. In the last one the folder and its git
    // data are present, yet cannot be tied to this computer.
    const struct {
        const char* name;
        std::optional<QUuid> localHostID;
        std::optional<Project> folder;
        QString subtitle;
    } cases[] = {
        {"clean folder", here.id, withClean, u"main · 0 uncommitted"_s},
        {"dirty folder", here.id, withDirty, u"feature · 4 uncommitted · last commit “Fix the build”"_s},
        {"folder without git", here.id, withoutGit, stale.freshness.label()},
        {"no folder", here.id, std::nullopt, stale.freshness.label()},
        {"this computer unknown", std::nullopt, withDirty, stale.freshness.label()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPlaceModel model;
        model.localHostID = c.localHostID;
        if (c.folder)
            model.localProjects.emplace(u"app"_s, *c.folder);
        EXPECT_EQ(WorkDetailItem(WorkDetailItem::Project{stale}).subtitle(model), c.subtitle);
    }
}

TEST(WorkDetailItemTest, SessionSubtitleAddsTheAgeOfItsLastActivity)
{
    // The fixture's clock in seconds, 1,800,000,000, with the milliseconds kept as a fraction if
    // there are any.
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000;
    // The last activity may arrive in seconds or milliseconds. Here 1,799,999,700 is read as
    // seconds and is 300 s old, while 1,799,992,800,000 is read as milliseconds and is 7,200 s
    // old. Zero counts as no activity, not as a moment in 1970, so the subtitle is then the state
    // alone.
    const struct {
        const char* name;
        std::optional<double> lastActivity;
        std::optional<QString> age;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"zero", 0.0, std::nullopt},
        {"seconds", seconds - 300, WorkDetailCopy::age(300)},
        {"milliseconds", (seconds - 7200) * 1000, WorkDetailCopy::age(7200)},
    };
    WorkPlaceModel model;
    model.now = now;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnifiedSession s = session(here, u"lane-1"_s);
        s.agents.edit(0).lastActivityAt = c.lastActivity;
        // Confirms that lastActivity() hands on the row's number unscaled, with 0 for none. The
        // conversion from milliseconds therefore has to happen in the subtitle, which is what the
        // next check exercises.
        ASSERT_EQ(s.lastActivity(), c.lastActivity.value_or(0));
        const QString expected =
            s.state(now) + (c.age ? u" · last activity "_s + *c.age + u" ago"_s : QString());
        // State first, then the age. The state is asked of the session at the same now the model
        // holds, so both sides judge it at one moment.
        EXPECT_EQ(WorkDetailItem(WorkDetailItem::Session{s}).subtitle(model), expected);
    }
    // If both ages read alike, the seconds and milliseconds cases above could not tell a right
    // conversion from a wrong one.
    EXPECT_NE(WorkDetailCopy::age(300), WorkDetailCopy::age(7200));
    // 1,700,000,000,000 reads as 1,700,000,000 seconds.
    model.now = QDateTime::fromSecsSinceEpoch(1'700'000'000 + 600, Qt::UTC);
    UnifiedSession s = session(here, u"lane-1"_s);
    // With now at 1,700,000,600 s, this activity is 600 s old once divided by 1000. Just the end
    // of the subtitle is compared, leaving the state in front of it open.
    s.agents.edit(0).lastActivityAt = 1'700'000'000'000.0;
    EXPECT_TRUE(WorkDetailItem(WorkDetailItem::Session{s}).subtitle(model)->endsWith(
        u"last activity "_s + WorkDetailCopy::age(600) + u" ago"_s));

    // A task's subtitle is its motion label; a terminal's its folder.
    EXPECT_EQ(WorkDetailItem(WorkDetailItem::Task{{}, task(u"t"_s, DeskTaskMotion::review)}).subtitle(model),
              u"Needs review"_s);
    // Only the folder is filled in, which shows that the subtitle needs neither a title nor an id.
    TerminalSessionRecord record;
    record.workingDirectory = u"/src/app"_s;
    EXPECT_EQ(WorkDetailItem(WorkDetailItem::Terminal{record}).subtitle(model), u"/src/app"_s);
}

TEST(WorkDetailItemTest, QuestionsTabCountsTheItemsWaitingQuestions)
{
    WorkPlaceModel model = handModel();
    // A copy: the runtime record added below belongs to this session and not to the one in the
    // model's table. The session item is made from the copy, so its identity comes from the item
    // itself.
    UnifiedSession s = model.sessions.begin()->second;
    const RuntimeIdentity x = identity(here, u"native-x"_s);
    s.runtimeRecords.push_back(RuntimeSession{.identity = x});
    // q1 is tied to the project alone, q2 to the project and to identity x, and q3 to a project of
    // the same slug on the other computer. The project therefore counts q1 and q2, the session
    // counts q2, and q3 is counted for none of the items.
    model.questions = {question(here, u"q1"_s, u"app"_s), question(here, u"q2"_s, u"app"_s, x),
                       question(there, u"q3"_s, u"app"_s)};

    const WorkDetailItem project(WorkDetailItem::Project{model.projects.at(appKey)});
    const WorkDetailItem taskItem(WorkDetailItem::Task{model.projects.at(appKey), model.tasks.at(appKey)[0]});
    const WorkDetailItem sessionItem(WorkDetailItem::Session{s});
    const WorkDetailItem terminalItem(WorkDetailItem::Terminal{model.terminals.begin()->second});

    // The table holds references to the four items above, which must stay alive as named locals
    // until the loop ends. A task reports the count, empty message and destination of its project,
    // because questions are not tied to a task here.
    const struct {
        const char* name;
        const WorkDetailItem& item;
        qsizetype count;
        QString text;
        QString label;
        QString empty;
        bool destination;
    } cases[] = {
        {"project", project, 2, u"Questions 2"_s, u"Questions, 2 waiting"_s,
         u"No questions waiting on this project."_s, true},
        {"task", taskItem, 2, u"Questions 2"_s, u"Questions, 2 waiting"_s, u"No questions waiting on this project."_s,
         true},
        {"session", sessionItem, 1, u"Questions 1"_s, u"Questions, 1 waiting"_s,
         u"This session isn’t waiting on you."_s, false},
        {"terminal", terminalItem, 0, u"Questions"_s, u"Questions"_s, u"Terminals don’t ask questions."_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is worked out once and then passed to both texts. At zero the tab reads plain
        // "Questions" with no number, as the terminal case shows.
        const qsizetype count = WorkDetailTabBar::count(WorkDetailTab::questions, c.item, model);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(WorkDetailTabBar::text(WorkDetailTab::questions, count), c.text);
        EXPECT_EQ(WorkDetailTabBar::accessibleLabel(WorkDetailTab::questions, count), c.label);
        // The same items give 0 on the progress tab, so the number belongs to the questions tab
        // and does not leak onto this one.
        EXPECT_EQ(WorkDetailTabBar::count(WorkDetailTab::progress, c.item, model), 0);
        EXPECT_EQ(c.item.questionsEmptyMessage(), c.empty);
        EXPECT_EQ(c.item.questionsDestination().has_value(), c.destination);
    }
    // The destination names the computer as well as the slug, since both computers may have a
    // project "app", as q3 shows.
    EXPECT_EQ(project.questionsDestination(), (ProjectQuestionsDestination{here, u"app"_s}));

    // The enumerator terminal is shown as "Sessions", so the title cannot be derived from the
    // enumerator's name.
    const struct {
        WorkDetailTab tab;
        QString title;
    } titles[] = {{WorkDetailTab::progress, u"Progress"_s},
                  {WorkDetailTab::history, u"History"_s},
                  {WorkDetailTab::terminal, u"Sessions"_s},
                  {WorkDetailTab::questions, u"Questions"_s}};
    for (const auto& t : titles)
        EXPECT_EQ(WorkDetailTabBar::title(t.tab), t.title);
}

TEST(WorkDetailItemTest, ProjectCountsLine)
{
    Project folder = localFolder(u"app"_s, u"/src/app"_s);
    // Four different numbers, so that two counts swapped in the line would be noticed.
    folder.taskCounts = {.todo = 4, .doing = 1, .done = 7, .tested = 2};
    using M = DeskTaskMotion;
    // The line has two halves, motions from the task list and counts from the folder, joined when
    // both exist. Blocked and needsChecking both count as stalled; review, done, verified and
    // cancelled add nothing. With neither half there is no line, but a folder whose counts are
    // zero still gives its half in full.
    const struct {
        const char* name;
        std::vector<DeskTaskMotion> motions;
        std::optional<Project> folder;
        std::optional<QString> line;
    } cases[] = {
        {"running, stalled and up next", {M::running, M::running, M::blocked, M::queued}, std::nullopt,
         u"2 running · 1 stalled · 1 up next"_s},
        {"needs checking stalls too", {M::needsChecking, M::review}, std::nullopt, u"1 stalled"_s},
        {"all finished, no folder", {M::done, M::verified, M::cancelled}, std::nullopt, std::nullopt},
        {"folder with no counted tasks", {M::done}, localFolder(u"app"_s, u"/src/app"_s),
         u"tasks: 0 todo, 0 doing, 0 done, 0 tested"_s},
        {"both", {M::queued}, folder, u"1 up next · tasks: 4 todo, 1 doing, 7 done, 2 tested"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPlaceModel model;
        model.localHostID = here.id;
        // The tasks share the id "t" and are still counted one by one: two running entries give "2
        // running". With no motions the list would not be created at all.
        for (DeskTaskMotion motion : c.motions)
            model.tasks[appKey].push_back(task(u"t"_s, motion));
        if (c.folder)
            model.localProjects.emplace(u"app"_s, *c.folder);
        EXPECT_EQ(WorkDetailItem::projectCounts(portfolioProject(here, u"app"_s), model), c.line);
    }
}

TEST(WorkDetailItemTest, TaskSessionIsTheSessionTheListFoundForItsLane)
{
    const UnifiedSession s = session(here, u"lane-1"_s, u"app"_s);
    const DeskPortfolioProject p = portfolioProject(here, u"app"_s);
    // Builds a model in which the task's lane, the session's place in the list and its place in
    // the table can be set apart from one another. The list decides which session serves the lane;
    // the table then has to supply the session itself.
    const auto modelWith = [&](std::optional<QString> laneId, bool sessionListed, bool sessionInTable) {
        WorkPlaceModel model;
        // The same computer and slug as the project p, so that the row made from it can be found
        // again from p and the task id.
        WorkList::ProjectInput project{.id = appKey, .hostID = here.id, .slug = u"app"_s, .name = p.name};
        WorkList::TaskInput t{.projectID = appKey, .taskID = u"t1"_s, .title = u"T"_s,
                              .motion = DeskTaskMotion::running, .laneID = laneId};
        std::vector<WorkList::SessionInput> sessions;
        // The listed session serves lane-1. A task on lane-1 is joined to it; one on lane-9 finds
        // no session on its row.
        if (sessionListed)
            sessions.push_back({.id = s.id(), .hostID = here.id, .projectSlug = u"app"_s, .title = u"S"_s,
                                .laneIDs = {u"lane-1"_s}});
        model.groups = WorkList::make({project}, sessions, {t}, {});
        if (sessionInTable)
            model.sessions.emplace(s.id(), s);
        return model;
    };
    // The third case is a list that is ahead of the table: the row names a session, the table has
    // no record of it, and the answer is null instead of a dangling reference to a missing entry.
    const struct {
        const char* name;
        WorkPlaceModel model;
        bool found;
    } cases[] = {
        {"lane served by a listed session", modelWith(u"lane-1"_s, true, true), true},
        {"no session on the row", modelWith(u"lane-9"_s, true, true), false},
        {"session not in the table", modelWith(u"lane-1"_s, true, false), false},
        {"task not in the list", WorkPlaceModel{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UnifiedSession* found = WorkDetailItem::taskSession(p, task(u"t1"_s, DeskTaskMotion::running), c.model);
        EXPECT_EQ(found != nullptr, c.found);
        if (found)
            EXPECT_EQ(found->id(), s.id());
        // The note takes just whether a session was found, so the lane that is not served and the
        // task that is not listed read the same.
        EXPECT_EQ(WorkDetailItem::taskTerminalNote(found != nullptr),
                  c.found ? u"This task runs in a session. Its terminal is on the session."_s
                          : u"No session is reported for this task yet."_s);
    }
}

TEST(WorkDetailItemTest, TerminalTabNotes)
{
    // No note means that terminals can be looked for in the folder. In the last case the folder is
    // known but this computer is not, so the project is treated as living elsewhere and the note
    // names its own computer, Studio.
    const struct {
        const char* name;
        std::optional<QUuid> localHostID;
        Host host;
        bool folder;
        std::optional<QString> note;
    } cases[] = {
        {"folder here", here.id, here, true, std::nullopt},
        {"this computer, folder not said", here.id, here, false,
         u"This computer hasn’t said which folder this project is in, so its terminals can’t be found yet."_s},
        {"another computer", here.id, there, false,
         u"This project is on Lab. Terminals here run on this computer only."_s},
        {"this computer unknown", std::nullopt, here, true,
         u"This project is on Studio. Terminals here run on this computer only."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkPlaceModel model;
        model.localHostID = c.localHostID;
        if (c.folder)
            model.localProjects.emplace(u"app"_s, localFolder(u"app"_s, u"/src/app"_s));
        EXPECT_EQ(WorkDetailItem::projectTerminalNote(portfolioProject(c.host, u"app"_s), model), c.note);
    }

    // No agent row, just an observed process in the inventory. That kind gets its own wording,
    // different from a session known through an agent.
    UnifiedSession detected;
    detected.host = there;
    detected.inventory.push_back(InventorySession{.id = u"p"_s, .kind = InventoryKind::detectedProcess});
    EXPECT_EQ(WorkDetailItem::sessionTerminalNote(detected),
              u"A running process was observed. Desk can’t read or control it."_s);
    EXPECT_EQ(WorkDetailItem::sessionTerminalNote(session(there, u"lane-1"_s)),
              u"To reply to this session, open its original app. Its text can’t be read from here."_s);

    UnifiedSession local = session(here, u"lane-1"_s);
    local.agents.edit(0).project.path = u"/src/app"_s;
    WorkPlaceModel model;
    model.localHostID = here.id;
    // The folder is given when the session's computer is the local one.
    EXPECT_EQ(WorkDetailItem::sessionLocalFolder(local, model), local.path());
    // Without this check the comparison above would also pass if both sides were empty.
    EXPECT_TRUE(local.path().has_value());
    // The path stays on the session and only the computer changes. A path on another machine may
    // name a different folder here, or none, so no local folder is given.
    local.host = there;
    EXPECT_EQ(WorkDetailItem::sessionLocalFolder(local, model), std::nullopt);
}

} // namespace
} // namespace pelorin::test::work
