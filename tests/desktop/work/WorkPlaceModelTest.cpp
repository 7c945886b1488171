/*
 * Checks how WorkPlaceModel turns the boards, sessions, questions, terminals and local folders of
 * several computers into lookup tables and the groups of one list. Most tests take a ModelInputs,
 * change a few inputs, make the model and read its tables and rows. The later ones draw the same
 * inputs with and without the memos that outlive a drawing, then compare the models and the memos'
 * counters. Those memos carry over from one check to the next, so the order of the checks is part
 * of each test. The last test gathers the inputs from a coordinator and needs an application
 * object first.
 */
#include "client/models/WorkBoard.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "design/PelorinSessionTitle.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/work/WorkFixtures.h"

#include <gmock/gmock.h>

namespace pelorin::test::work {
namespace {

// A project key is the computer's id in upper case, a slash and the slug. Both computers have an
// "app", so a key built from the slug alone would merge the two.
const QString hereKey = upperUuidText(here.id) + u"/app"_s;
const QString thereKey = upperUuidText(there.id) + u"/app"_s;

// Three projects, two of them with tasks: "app" with three and an empty "docs" on `here`, and
// "app" with one on `there`. Later tests count on these numbers: three projects are composed, but
// list inputs are made for only two.
DeskPortfolioSnapshot twoBoards()
{
    DeskPortfolioSnapshot snapshot;
    putBoard(snapshot, here, {project(u"app"_s, {card(u"t1"_s, u"in_progress"_s)},
                                                           {card(u"t2"_s, u"needs_review"_s),
                                                            card(u"t3"_s, u"needs_review"_s, u"zorevu"_s, u"opus-5.5"_s)}),
                                                   project(u"docs"_s, {})});
    putBoard(snapshot, there, {project(u"app"_s, {card(u"t9"_s, u"in_progress"_s)})});
    return snapshot;
}

// `inputs.portfolio` points at the `snapshot` beside it. A board put into `snapshot` later is
// therefore seen by the next make(), while a copy of the whole struct would still point at the
// first one's snapshot. Copying `inputs` alone is fine as long as this object lives.
struct ModelInputs {
    DeskPortfolioSnapshot snapshot = twoBoards();
    WorkPlaceModel::Inputs inputs;

    ModelInputs()
    {
        inputs.localHostID = here.id;
        inputs.pairedHosts = {here, there};
        inputs.portfolio = &snapshot;
        inputs.now = now;
    }
    WorkPlaceModel make() const { return WorkPlaceModel::make(inputs); }
};

// The result points into `model.groups`, so it is good only while the model lives and its groups
// stay unchanged. It is null when no group has that id.
const WorkList::Group* group(const WorkPlaceModel& model, const QString& id)
{
    for (const WorkList::Group& g : model.groups)
        if (g.id == id)
            return &g;
    return nullptr;
}

TEST(WorkPlaceModelTest, ProjectsTasksAndOwnersLieUnderTheProjectKeyOfTheirComputer)
{
    const WorkPlaceModel model = ModelInputs().make();

    EXPECT_EQ(WorkPlaceModel::projectKey(here.id, u"app"_s), hereKey);
    EXPECT_TRUE(hereKey.startsWith(u"11111111-0000-4000-8000-000000000001/"_s));
    ASSERT_EQ(model.projects.size(), 3u);
    EXPECT_EQ(model.projects.at(hereKey).host, here);
    EXPECT_EQ(model.projects.at(thereKey).host, there);
    // t1 is in the first list of cards given to the project, t2 and t3 in the second; the table
    // holds them together.
    EXPECT_EQ(model.tasks.at(hereKey).size(), 3u);
    EXPECT_EQ(model.tasks.at(thereKey).size(), 1u);
    EXPECT_EQ(model.owners.count(hereKey), 1u);
    EXPECT_EQ(model.now, now);

    // Each project is a group of the list with its tasks as rows, named by the same key.
    const WorkList::Group* app = group(model, hereKey);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->project);
    EXPECT_EQ(app->project->slug, u"app"_s);
    EXPECT_EQ(app->project->hostID, here.id);
    EXPECT_EQ(app->rows.size(), 3u);
    // The lookup goes through all groups, so the key within the item id is what picks the right
    // computer's task.
    EXPECT_TRUE(WorkList::row(WorkItemID::task(thereKey, u"t9"_s), model.groups));
}

TEST(WorkPlaceModelTest, TaskDetailIsTheMotionLabelThenTheOwnerParts)
{
    const WorkPlaceModel model = ModelInputs().make();
    // t1 and t2 are made without an owner, so the motion label stands alone with no separator
    // after it. For t3 the raw "zorevu" and "opus-5.5" are shown as "Zorevu" and "Opus 5.5".
    const struct {
        QString task;
        QString detail;
    } cases[] = {
        {u"t1"_s, u"Needs checking"_s},
        {u"t2"_s, u"Needs review"_s},
        {u"t3"_s, u"Needs review · Zorevu · Opus 5.5"_s},
    };
    for (const auto& c : cases) {
        const WorkList::Row* row = WorkList::row(WorkItemID::task(hereKey, c.task), model.groups);
        ASSERT_TRUE(row) << c.task.toStdString();
        EXPECT_EQ(row->detail, c.detail) << c.task.toStdString();
    }
}

TEST(WorkPlaceModelTest, LocalFoldersBelongOnlyToThisComputersProjects)
{
    // The folder is looked up by slug, and only for a project whose computer is the local one.
    // With the local computer unknown, even a matching "app" folder is not offered.
    const struct {
        const char* name;
        std::optional<QUuid> localHostID;
        std::map<QString, Project> folders;
        std::optional<QString> herePath;
    } cases[] = {
        {"this computer's project", here.id, {{u"app"_s, localFolder(u"app"_s, u"/src/app"_s)}}, u"/src/app"_s},
        {"this computer unknown", std::nullopt, {{u"app"_s, localFolder(u"app"_s, u"/src/app"_s)}}, std::nullopt},
        {"no folder of that slug", here.id, {{u"web"_s, localFolder(u"web"_s, u"/src/web"_s)}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInputs m;
        m.inputs.localHostID = c.localHostID;
        m.inputs.localProjects = c.folders;
        const WorkPlaceModel model = m.make();
        // The folder table is passed on as given, including folders that match no project.
        EXPECT_EQ(model.localProjects, c.folders);
        EXPECT_EQ(model.localHostID, c.localHostID);

        const Project* local = model.localProject(model.projects.at(hereKey));
        // A null result becomes an empty optional, so one comparison covers both found and not
        // found. The group's path must agree with the lookup.
        EXPECT_EQ(local ? std::optional(local->path) : std::nullopt, c.herePath);
        EXPECT_EQ(group(model, hereKey)->project->localPath, c.herePath);
        // The same slug on another computer never has a folder here.
        EXPECT_FALSE(model.localProject(model.projects.at(thereKey)));
        EXPECT_EQ(group(model, thereKey)->project->localPath, std::nullopt);
    }
}

TEST(WorkPlaceModelTest, QuestionsAreKeptFromPairedComputersAsSavedAndCountedPerComputerAndProject)
{
    // Both keep the id of `there` but differ in name or address. A question is held against the
    // whole paired host, not its id alone, so q2 and q4 drop out just as q5 of the unpaired
    // computer does.
    Host renamed = there;
    renamed.name = u"Old lab"_s;
    Host moved = there;
    moved.baseURL = u"https://old-lab.example"_s;
    const Host unpaired = makeHost("33333333-0000-4000-8000-000000000003", "Spare", "https://spare.example");

    ModelInputs m;
    m.inputs.confirmedQuestions = {
        question(here, u"q1"_s, u"app"_s),      question(renamed, u"q2"_s, u"app"_s),
        question(there, u"q3"_s, u"app"_s),     question(moved, u"q4"_s, u"app"_s),
        question(unpaired, u"q5"_s, u"app"_s),  question(here, u"q6"_s, std::nullopt),
        question(here, u"q7"_s, u"app"_s),      question(there, u"q8"_s, u"docs"_s),
    };
    const WorkPlaceModel model = m.make();

    std::vector<QString> kept;
    for (const DeskQuestion& q : model.questions)
        kept.push_back(q.item.id);
    EXPECT_EQ(kept, (std::vector<QString>{u"q1"_s, u"q3"_s, u"q6"_s, u"q7"_s, u"q8"_s}));

    // The count for `here` comes from q1 and q7, the one for `there` from q3. q6 names no project
    // and q8 names a "docs" that `there` has no board for, so both are kept by the model yet
    // counted under no project.
    const struct {
        QString key;
        qint64 questions;
    } counts[] = {
        {hereKey, 2},
        {thereKey, 1},
        // "docs" of this computer: the question names "docs" on the other one.
        {upperUuidText(here.id) + u"/docs"_s, 0},
    };
    for (const auto& c : counts)
        EXPECT_EQ(group(model, c.key)->project->questions, c.questions) << c.key.toStdString();

    EXPECT_EQ(model.questionsFor(here.id, u"app"_s).size(), 2u);
    EXPECT_TRUE(model.questionsFor(here.id, u"docs"_s).empty());
}

// A drawing reads the inventory's shared list in place: every session it keeps is the list's own,
// none copied, and the list lives as long as the drawing does. Given as a list of its own, the
// sessions are taken, not copied either.
TEST(WorkPlaceModelTest, TheDrawingKeepsTheInventorysSessionsWithoutCopyingThem)
{
    Host stranger = there;
    stranger.id = QUuid(u"{99999999-0000-4000-8000-000000000009}"_s);
    // `kept` is the number of sessions in the table, which can be less than the length of the
    // list: a session of an unpaired computer stays in the shared list but gets no entry, and two
    // with one id share one entry.
    const struct {
        const char* name;
        std::vector<UnifiedSession> sessions;
        bool shared;
        std::size_t kept;
    } cases[] = {
        {"shared, every computer paired",
         {session(here, u"a"_s, u"app"_s), session(there, u"b"_s), session(here, u"c"_s)}, true, 3},
        {"shared, one computer not paired", {session(here, u"a"_s), session(stranger, u"b"_s)}, true, 1},
        {"shared, the same id twice: the later one kept", {session(here, u"a"_s), session(here, u"a"_s, u"app"_s)},
         true, 1},
        {"shared and empty", {}, true, 0},
        {"given, not shared", {session(here, u"a"_s), session(there, u"b"_s)}, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInputs m;
        auto list = std::make_shared<const std::vector<UnifiedSession>>(c.sessions);
        // Watches the list without keeping it alive, so the test can tell whether something else
        // still holds it.
        const std::weak_ptr<const std::vector<UnifiedSession>> watched = list;
        if (c.shared)
            m.inputs.sharedSessions = std::move(list);
        else
            m.inputs.unifiedSessions = c.sessions;
        // The inputs are moved in, which lets a list given as the model's own be taken over and
        // leaves `m` without a share in the other kind. The model sits behind a pointer so that it
        // can be destroyed before the test ends.
        auto model = std::make_unique<WorkPlaceModel>(WorkPlaceModel::make(std::move(m.inputs)));
        // Drops the test's own share in the unshared case; in the shared case it was already moved
        // away. From here only the model can keep the watched list alive.
        list.reset();

        ASSERT_EQ(model->sessions.size(), c.kept);
        const std::vector<UnifiedSession>* read = model->sessions.list().get();
        ASSERT_TRUE(read);
        std::size_t copied = 0;
        for (const auto& [id, kept] : model->sessions) {
            // A session counts as the list's own when its address lies within the list's storage.
            // Comparing values would not do, as a copy would be equal too.
            const bool inList = !read->empty() && &kept >= read->data() && &kept < read->data() + read->size();
            copied += inList ? 0 : 1;
            EXPECT_EQ(kept.id(), id);
        }
        EXPECT_EQ(copied, 0u);
        EXPECT_EQ(watched.expired(), !c.shared);
        if (c.shared)
            EXPECT_EQ(read, watched.lock().get());
        // With the model gone the list must go as well, which shows that nothing else kept a
        // share.
        model.reset();
        EXPECT_TRUE(watched.expired());
    }
    // Where the same id stands twice, the one read is the later one.
    ModelInputs twice;
    // The first record has no project and the second has "app", so the project read back tells
    // which of the two the table points at.
    twice.inputs.sharedSessions = std::make_shared<const std::vector<UnifiedSession>>(
        std::vector<UnifiedSession>{session(here, u"a"_s), session(here, u"a"_s, u"app"_s)});
    EXPECT_EQ(WorkPlaceModel::make(twice.inputs).sessions.at(session(here, u"a"_s).id()).project(), u"app"_s);
}

TEST(WorkPlaceModelTest, SessionsOfPairedComputersBecomeListInputs)
{
    // Same id, other name: the session "gone" is dropped because its host isn't the paired one as
    // saved.
    Host renamed = there;
    renamed.name = u"Old lab"_s;
    UnifiedSession lane = session(here, u"lane-1"_s, u"app"_s);
    AgentRow other;
    other.id = u"zorevu-7"_s;
    other.kind = AgentKind::zorevu;
    lane.agents.push_back(other);
    // A session that consists of one detected process and has no agent row added here. Its row
    // shows the process label instead of provider and state, and offers no control.
    UnifiedSession detected;
    detected.host = there;
    InventorySession process;
    process.id = u"proc-4"_s;
    process.kind = InventoryKind::detectedProcess;
    process.title = u"node"_s;
    process.pid = 4242;
    detected.inventory.push_back(process);
    detected.aliases.insert(u"proc-4"_s);

    ModelInputs m;
    m.inputs.unifiedSessions = {lane, detected, session(renamed, u"gone"_s),
                                session(there, u"lane-1"_s)};
    // The same id twice: the later record is kept, both are listed.
    m.inputs.unifiedSessions.push_back(session(here, u"lane-1"_s, u"docs"_s));
    const WorkPlaceModel model = m.make();

    // Five records leave three: "gone" is dropped and the two "lane-1" of `here` share one entry.
    // The "lane-1" of `there` is separate, because a session's id includes its computer.
    ASSERT_EQ(model.sessions.size(), 3u);
    EXPECT_FALSE(model.sessions.count(session(renamed, u"gone"_s).id()));
    EXPECT_EQ(model.sessions.at(lane.id()).project(), u"docs"_s);

    // The row is compared with `lane`, the first of the two records with this id, while the table
    // above answers with the later one.
    const WorkList::Row* laneRow = WorkList::row(WorkItemID::session(lane.id()), model.groups);
    ASSERT_TRUE(laneRow);
    EXPECT_EQ(laneRow->title, PelorinSessionTitle::clean(lane.title(), lane.provider(), lane.project()));
    // The state depends on the time, so it must be asked for the same `now` the model was made
    // with.
    EXPECT_EQ(laneRow->detail, lane.provider() + u" · "_s + lane.state(now));
    EXPECT_TRUE(laneRow->canControl);

    const WorkList::Row* processRow = WorkList::row(WorkItemID::session(detected.id()), model.groups);
    ASSERT_TRUE(processRow);
    ASSERT_TRUE(detected.isDetectedProcess());
    EXPECT_EQ(processRow->detail, detected.processRowLabel());
    EXPECT_FALSE(processRow->canControl);
}

TEST(WorkPlaceModelTest, LaneIdsAreTheAliasesAndTheLaneAgentRowsOnly)
{
    // The task of lane "lane-1" finds the session through its lane row; "zorevu-7" names no lane.
    UnifiedSession s = session(here, u"lane-1"_s, u"app"_s);
    AgentRow other;
    other.id = u"zorevu-7"_s;
    other.kind = AgentKind::zorevu;
    s.agents.push_back(other);

    // "lane-1" and "zorevu-7" are both agent rows of the same session; only the kind parts them.
    // Taking the id of any agent row as a lane would tie the third task to this session.
    const struct {
        const char* name;
        QString laneId;
        bool found;
    } cases[] = {
        {"lane row", u"lane-1"_s, true},
        {"alias", u"alias:lane-1"_s, true},
        {"agent row of another kind", u"zorevu-7"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInputs m;
        WorkCard running = card(u"t1"_s, u"in_progress"_s);
        running.laneId = c.laneId;
        running.heartbeatAgeSec = 5;
        // Replaces the board of `here` with this one task. The inputs see it through their pointer
        // to the snapshot.
        putBoard(m.snapshot, here, {project(u"app"_s, {running})});
        m.inputs.unifiedSessions = {s};
        const WorkPlaceModel model = m.make();
        const WorkList::Row* row = WorkList::row(WorkItemID::task(hereKey, u"t1"_s), model.groups);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->sessionID, c.found ? std::optional(s.id()) : std::nullopt);
    }
}

TEST(WorkPlaceModelTest, OnlyLiveTerminalsAreListed)
{
    // An ended record without a time is still live, a failed one is not. The last two carry a time
    // 60 s before `now` and are left out, although their intents are kept in the first two
    // records.
    const std::vector<TerminalSessionRecord> journal = {
        terminal("{aaaaaaaa-0000-4000-8000-000000000001}", u"/src/app"_s, TerminalSessionIntent::intended),
        terminal("{aaaaaaaa-0000-4000-8000-000000000002}", u"/src/app"_s, TerminalSessionIntent::confirmed),
        terminal("{aaaaaaaa-0000-4000-8000-000000000003}", u"/src/app"_s, TerminalSessionIntent::ended),
        terminal("{aaaaaaaa-0000-4000-8000-000000000004}", u"/src/app"_s, TerminalSessionIntent::failed),
        terminal("{aaaaaaaa-0000-4000-8000-000000000005}", u"/src/app"_s, TerminalSessionIntent::confirmed,
                 now.addSecs(-60)),
        terminal("{aaaaaaaa-0000-4000-8000-000000000006}", u"/tmp"_s, TerminalSessionIntent::intended,
                 now.addSecs(-60)),
    };
    std::vector<QUuid> live;
    for (const TerminalSessionRecord& r : WorkPlaceModel::liveTerminals(journal))
        live.push_back(r.id);
    EXPECT_EQ(live, (std::vector<QUuid>{journal[0].id, journal[1].id, journal[2].id}));

    // With no computer paired there are no questions and no sessions, but the board and the
    // terminals are still there.
    ModelInputs m;
    m.inputs.pairedHosts.clear();
    m.inputs.terminalSessions = journal;
    m.inputs.unifiedSessions = {session(here, u"lane-1"_s)};
    m.inputs.confirmedQuestions = {question(here, u"q1"_s, u"app"_s)};
    const WorkPlaceModel model = m.make();
    EXPECT_TRUE(model.sessions.empty());
    EXPECT_TRUE(model.questions.empty());
    // Projects come from the boards whether or not their computer is paired; sessions and
    // questions are the inputs that pairing filters.
    EXPECT_EQ(model.projects.size(), 3u);
    ASSERT_EQ(model.terminals.size(), 3u);
    EXPECT_EQ(model.terminals.at(journal[2].id), journal[2]);
    EXPECT_FALSE(model.terminals.count(journal[3].id));
    EXPECT_TRUE(WorkList::row(WorkItemID::terminal(journal[0].id), model.groups));
    EXPECT_FALSE(WorkList::row(WorkItemID::terminal(journal[4].id), model.groups));
}

TEST(WorkPlaceModelTest, SessionQuestionsNameOneOfItsRuntimeIdentitiesOnItsComputer)
{
    // The whole identity has to match: `otherGeneration` differs from x in its generation alone,
    // and its question q4 is not the session's.
    const RuntimeIdentity x = identity(here, u"native-x"_s);
    const RuntimeIdentity y = identity(here, u"native-y"_s);
    RuntimeIdentity otherGeneration = x;
    otherGeneration.generation = u"2"_s;
    UnifiedSession withRecords = session(here, u"lane-1"_s);
    withRecords.runtimeRecords.push_back(RuntimeSession{.identity = x});
    withRecords.runtimeRecords.push_back(RuntimeSession{.identity = y});
    const UnifiedSession withoutRecords = session(here, u"lane-2"_s);

    ModelInputs m;
    // q1 and q5 match through either of the two runtime records. q2 names x but was asked on the
    // other computer, and q3 names no session at all. The model has no sessions here: the lookup
    // works from the session passed in.
    m.inputs.confirmedQuestions = {
        question(here, u"q1"_s, u"app"_s, x),  question(there, u"q2"_s, u"app"_s, x),
        question(here, u"q3"_s, std::nullopt), question(here, u"q4"_s, std::nullopt, otherGeneration),
        question(here, u"q5"_s, std::nullopt, y),
    };
    const WorkPlaceModel model = m.make();

    const auto ids = [](const std::vector<DeskQuestion>& questions) {
        std::vector<QString> out;
        for (const DeskQuestion& q : questions)
            out.push_back(q.item.id);
        return out;
    };
    EXPECT_EQ(ids(model.questionsFor(withRecords)), (std::vector<QString>{u"q1"_s, u"q5"_s}));
    EXPECT_TRUE(model.questionsFor(withoutRecords).empty());
}

// The table-level memo gives what composing afresh gives, drawing after drawing.
TEST(WorkPlaceModelTest, KeptTaskRowsEqualFreshlyComposedOnes)
{
    ModelInputs m;
    WorkCard soon = card(u"s1"_s, u"in_progress"_s);
    soon.laneId = u"lane-a"_s;
    soon.heartbeatAgeSec = 560;  // recent for another 25 s of board age
    WorkCard late = card(u"s2"_s, u"claimed"_s);
    late.laneId = u"lane-b"_s;
    late.heartbeatAgeSec = 700;
    putBoard(m.snapshot, here, {project(u"app"_s, {soon, late})});
    DeskPortfolioTaskMemo memo;
    WorkTaskInputs listInputs;

    // Draws the same inputs twice, once without memos and once with the two that live outside the
    // lambda, and demands equal tasks and groups. Each call meets what the earlier ones left in
    // the memos. The model drawn with them is returned, so the motions checked below are those of
    // kept rows.
    const auto check = [&](const QDateTime& at, const char* name) {
        SCOPED_TRACE(name);
        WorkPlaceModel::Inputs fresh = m.inputs;
        fresh.now = at;
        WorkPlaceModel::Inputs kept = fresh;
        kept.taskMemo = &memo;
        kept.taskInputs = &listInputs;
        const WorkPlaceModel a = WorkPlaceModel::make(fresh);
        const WorkPlaceModel b = WorkPlaceModel::make(kept);
        EXPECT_EQ(a.tasks, b.tasks);
        EXPECT_EQ(a.groups, b.groups);
        return b;
    };
    check(now, "first drawing");
    // Both counters are running totals, so what counts later is whether they grew beyond these
    // first values.
    const qint64 first = memo.composed();
    const qint64 firstInputs = listInputs.made();
    // The first card's check-in is 560 s old on a board 15 s old, so 580 s at this drawing, and
    // still running. At the drawing 30 s after the first it is 605 s and needs checking, though
    // the board itself has not changed: kept rows have to give way to time as well.
    EXPECT_EQ(check(now.addSecs(5), "5 s later").tasks.at(hereKey)[0].motion, DeskTaskMotion::running);
    EXPECT_EQ(memo.composed(), first) << "nothing changed: nothing composed again";
    EXPECT_EQ(listInputs.made(), firstInputs) << "the same rows: their list inputs are not made again";
    // The board is now 15 + 30 s old: the first card's check-in is no longer recent.
    EXPECT_EQ(check(now.addSecs(30), "past the check-in").tasks.at(hereKey)[0].motion,
              DeskTaskMotion::needsChecking);
    EXPECT_GT(memo.composed(), first);
    EXPECT_GT(listInputs.made(), firstInputs) << "rows composed again: their inputs too";
    // Two minutes on the board is no longer fresh: every row becomes last known.
    EXPECT_EQ(check(now.addSecs(200), "stale").tasks.at(hereKey)[0].motion, DeskTaskMotion::lastKnown);
    // A new board under the same computer is composed again.
    putBoard(m.snapshot, here, {project(u"app"_s, {card(u"n1"_s, u"ready"_s)})});
    // The time is back at that of the first drawing and the project key is unchanged, so the new
    // board alone must make the memo compose again.
    EXPECT_EQ(check(now, "new board").tasks.at(hereKey)[0].taskId, u"n1"_s);

    // A project no drawing asked for since the last sweep is forgotten, and its board with it.
    const DeskPortfolioInputs readings = m.snapshot.inputs({}, {});
    const std::vector<DeskPortfolioProject> rows = DeskPortfolioComposer::rows(readings, now);
    ASSERT_FALSE(rows.empty());
    // A sweep forgets what was not asked for since the sweep before it. The first sweep follows a
    // request, so the second request finds the row kept and the count stays at 1. Of the two
    // sweeps in a row, the first still follows a request and the second does not, so the last
    // request composes again and the count becomes 2.
    DeskPortfolioTaskMemo alone;
    alone.tasks(rows[0], readings, now);
    alone.sweep();
    alone.tasks(rows[0], readings, now);
    EXPECT_EQ(alone.composed(), 1);
    alone.sweep();
    alone.sweep();
    const QList<DeskPortfolioTask> again = alone.tasks(rows[0], readings, now);
    EXPECT_EQ(std::vector(again.begin(), again.end()), DeskPortfolioComposer::tasks(rows[0], readings, now));
    EXPECT_EQ(alone.composed(), 2);
}

// Rows composed ahead, side by side, are those composed one project at a time, and the calls
// after them compose nothing more; a board read again is composed ahead alone.
TEST(WorkPlaceModelTest, TaskRowsComposedAheadAreTheRowsOfEachProject)
{
    DeskPortfolioSnapshot snapshot = twoBoards();
    DeskPortfolioTaskMemo memo;
    // `composedAhead` is the number of projects this round should compose. The readings are built
    // anew each time, so a count of 0 shows that rows are kept for an unchanged board even when
    // the readings object is another one.
    const auto check = [&](const char* name, qint64 composedAhead) {
        SCOPED_TRACE(name);
        const DeskPortfolioInputs readings = snapshot.inputs({}, {});
        const std::vector<DeskPortfolioProject> rows = DeskPortfolioComposer::rows(readings, now);
        ASSERT_EQ(rows.size(), 3u);
        const qint64 before = memo.composed();
        memo.composeAhead(rows, readings, now);
        EXPECT_EQ(memo.composed() - before, composedAhead);
        // Asks for each project once. This compares the kept rows with fresh ones and also marks
        // them as used, which carries them through the sweep at the end of the round.
        for (const DeskPortfolioProject& row : rows) {
            const QList<DeskPortfolioTask> kept = memo.tasks(row, readings, now);
            EXPECT_EQ(std::vector(kept.begin(), kept.end()), DeskPortfolioComposer::tasks(row, readings, now))
                << row.id().toStdString();
        }
        EXPECT_EQ(memo.composed() - before, composedAhead) << "the calls after it found every row kept";
        memo.sweep();
    };
    // The empty "docs" counts too: composing a project without tasks is still one composition.
    check("every project, the first time", 3);
    check("nothing new", 0);
    putBoard(snapshot, there, {project(u"app"_s, {card(u"t9"_s, u"ready"_s), card(u"t10"_s, u"in_progress"_s)})});
    // Only the one project of `there` is composed again; the two of `here` stay kept because their
    // board did not change.
    check("one computer's board read again", 1);
}

// Rows composed ahead while boards come in, one board and then both, are the ones the model made
// after them finds kept: it composes no row and makes no list input anew, and is the model made
// without memos. Without both memos nothing is composed.
TEST(WorkPlaceModelTest, AModelAfterRowsComposedAheadComposesNoneAnew)
{
    ModelInputs m;
    DeskPortfolioTaskMemo memo;
    WorkTaskInputs listInputs;
    WorkPlaceModel::Inputs kept = m.inputs;
    kept.taskMemo = &memo;
    kept.taskInputs = &listInputs;

    // One computer's reading in, the other's still coming.
    DeskPortfolioSnapshot firstIn = m.snapshot;
    firstIn.work.erase(there.id);
    firstIn.decisions.erase(there.id);
    firstIn.summaryAbsent.erase(there.id);
    WorkPlaceModel::Inputs ahead = kept;
    ahead.portfolio = &firstIn;
    WorkPlaceModel::composeAhead(ahead);
    EXPECT_EQ(memo.composed(), 2) << "the first board's two projects";
    EXPECT_EQ(listInputs.made(), 1) << "the inputs of the one with tasks";
    // The same two memos now meet both boards: the two projects of `here` are found kept, so the
    // totals go from 2 to 3 and from 1 to 2.
    ahead.portfolio = &m.snapshot;
    WorkPlaceModel::composeAhead(ahead);
    EXPECT_EQ(memo.composed(), 3) << "the second board's project alone";
    EXPECT_EQ(listInputs.made(), 2);

    // The totals must stand still here; a rise would mean the work done ahead was not the work the
    // model needs.
    const WorkPlaceModel made = WorkPlaceModel::make(kept);
    EXPECT_EQ(memo.composed(), 3);
    EXPECT_EQ(listInputs.made(), 2);
    const WorkPlaceModel fresh = m.make();
    EXPECT_EQ(made.tasks, fresh.tasks);
    EXPECT_EQ(made.groups, fresh.groups);

    DeskPortfolioTaskMemo untouched;
    // Has the task memo but no `taskInputs`, which is enough for composeAhead to leave the memo
    // alone.
    WorkPlaceModel::Inputs memoAlone = m.inputs;
    memoAlone.taskMemo = &untouched;
    WorkPlaceModel::composeAhead(memoAlone);
    EXPECT_EQ(untouched.composed(), 0);
}

// Session entries kept from one drawing to the next draw the model fresh ones draw, through a change
// of one computer's sessions, of its number alone and of the time; the tasks' sessions, found in the
// kept tables of lanes or among the fresh entries, included.
TEST(WorkPlaceModelTest, KeptSessionEntriesDrawTheSameModelAsFreshOnes)
{
    ModelInputs m;
    // A lane of one session, one of a session of each computer, and one of none.
    WorkCard own = card(u"t1"_s, u"in_progress"_s);
    own.laneId = u"alias:c"_s;
    WorkCard shared = card(u"t2"_s, u"in_progress"_s);
    shared.laneId = u"both"_s;
    WorkCard unserved = card(u"t3"_s, u"in_progress"_s);
    unserved.laneId = u"nobody"_s;
    putBoard(m.snapshot, here, {project(u"app"_s, {own, shared, unserved})});
    std::vector<UnifiedSession> sessions = {session(here, u"a"_s, u"app"_s), session(there, u"b"_s, u"app"_s),
                                            session(here, u"c"_s), session(there, u"d"_s)};
    sessions[1].aliases.insert(u"both"_s);
    sessions[2].aliases.insert(u"both"_s);
    // One number per computer stands for the state of its sessions. Entries are kept while the
    // number is the same, so a change to a session has to come with a new number to be seen.
    std::map<QUuid, quint64> revisions{{here.id, 1}, {there.id, 1}};
    WorkSessionEntries entries;
    // Draws with and without kept entries and compares the groups. The session list is copied anew
    // for each check, so entries from an earlier drawing have to work with sessions at other
    // addresses.
    const auto check = [&](const char* name, const QDateTime& at) {
        SCOPED_TRACE(name);
        WorkPlaceModel::Inputs fresh = m.inputs;
        fresh.now = at;
        fresh.sharedSessions = std::make_shared<const std::vector<UnifiedSession>>(sessions);
        WorkPlaceModel::Inputs kept = fresh;
        kept.sessionEntries = &entries;
        kept.sessionRevisions = revisions;
        const WorkPlaceModel a = WorkPlaceModel::make(fresh);
        const WorkPlaceModel b = WorkPlaceModel::make(kept);
        EXPECT_EQ(a.groups, b.groups);
        const auto servedBy = [&](const QString& task) {
            const WorkList::Row* row = WorkList::row(WorkItemID::task(hereKey, task), a.groups);
            return row ? row->sessionID : std::nullopt;
        };
        EXPECT_EQ(servedBy(u"t1"_s), sessions[2].id());
        // "b" and "c" both serve this lane; "b" is expected, the earlier in the list, though it is
        // on the other computer than the task.
        EXPECT_EQ(servedBy(u"t2"_s), sessions[1].id());
        EXPECT_EQ(servedBy(u"t3"_s), std::nullopt);
        ASSERT_EQ(a.sessions.size(), b.sessions.size());
        // Both models share one list, so equal addresses show that the kept entries lead to this
        // drawing's sessions and not to those of an earlier list.
        for (const auto& [id, kept] : b.sessions)
            EXPECT_EQ(&kept, &a.sessions.at(id)) << id.toStdString();
    };
    check("first drawing", now);
    const quint64 first = entries.workedOut();
    check("nothing changed", now.addSecs(5));
    EXPECT_EQ(entries.workedOut(), first);
    // One session gets another agent state, the other another project, both on `there`. With its
    // number raised to 2, its two entries are worked out again and the two of `here` are not.
    sessions[1].agents.edit(0).state = AgentState::idle;
    sessions[3].agents.edit(0).project.slug = u"app"_s;
    revisions[there.id] = 2;
    check("one computer's sessions changed", now.addSecs(5));
    EXPECT_EQ(entries.workedOut(), first + 2);
    // No session of `here` has changed, but a different number is enough to work out its two
    // entries again, which brings the total to first + 4.
    revisions[here.id] = 3;
    check("another's number moved alone", now.addSecs(10));
    EXPECT_EQ(entries.workedOut(), first + 4);
}

// The coordinator's loop runs on an application's event loop; this program has no main of its own.
class WorkPlaceModelOverCoordinatorTest : public CoordinatorHarness {
protected:
    static void SetUpTestSuite()
    {
        // Makes the application only where none exists yet, since Qt allows a single one per
        // process.
        if (QCoreApplication::instance())
            return;
        // Set before the application is made, so that code looking for the session bus is sent to
        // a path that doesn't exist rather than to the desktop's own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-test-bus");
        // QCoreApplication keeps referring to argc and argv, so they are static like the
        // application itself; plain locals would be gone once this function returns.
        static int argc = 1;
        static char name[] = "desktop_work_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
};

TEST_F(WorkPlaceModelOverCoordinatorTest, GathersTheDesksStoresAndTheGivenComputerId)
{
    DesktopCoordinator& desk = build();
    clock.settle();
    // One session and one question are meant to remain. The second session comes from a host named
    // "Alpha before" and the second question from `here`, and neither is a computer paired with
    // this desk as saved.
    factory->inventory->sessions = {session(alpha, u"lane-1"_s), session(makeHost("aaaaaaaa-0000-4000-8000-000000000001",
                                                                                  "Alpha before", "https://alpha.example:8443"),
                                                                         u"lane-2"_s)};
    factory->inbox->confirmed = {question(beta, u"q1"_s, u"app"_s), question(here, u"q2"_s, u"app"_s)};
    // The store gets a function that returns null for each host, and no board is ever put into it,
    // so the model below ends up without projects.
    DeskPortfolioStore portfolio(clock.wall(), nullptr, [](const Host&) { return nullptr; });
    const std::map<QString, Project> folders{{u"app"_s, localFolder(u"app"_s, u"/src/app"_s)}};

    const WorkPlaceModel model = WorkPlaceModel::make(desk, alpha.id, portfolio, nullptr, folders, now);
    EXPECT_EQ(model.localHostID, alpha.id);
    EXPECT_EQ(model.localProjects, folders);
    ASSERT_EQ(model.sessions.size(), 1u);
    EXPECT_EQ(model.sessions.begin()->second.host, alpha);
    ASSERT_EQ(model.questions.size(), 1u);
    EXPECT_EQ(model.questions[0].item.id, u"q1"_s);
    EXPECT_TRUE(model.terminals.empty());
    EXPECT_TRUE(model.projects.empty());

    // The local id is taken as given: when the caller doesn't know it, the model leaves it empty
    // too instead of filling it in from the coordinator.
    EXPECT_EQ(WorkPlaceModel::make(desk, std::nullopt, portfolio, nullptr, folders, now).localHostID, std::nullopt);
}

} // namespace
} // namespace pelorin::test::work
