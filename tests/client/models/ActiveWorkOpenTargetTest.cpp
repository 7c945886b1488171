/*
 * Checks which session, question or project a row of the active work board opens, and which
 * running sessions are left for the band beside the board. The helpers build a session from one
 * alias and a board row from a project, state and lane, so a case differs from the next in little
 * more than what it tests. A row finds its session through laneSession; resolve tries that session
 * first, then a question, then the project. The band needs the same link in reverse: a session
 * that serves an open row is left out of it. Sessions are matched by lane, so the aliases and
 * agent row ids below decide the outcomes.
 */
#include "client/models/ActiveWorkOpenTarget.h"
#include "client/models/RunningSessionEntry.h"

#include "tests/client/models/UnifiedSessionRows.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Target = ActiveWorkOpenTarget;

// A second computer with an id other than studio's, so a session can be active and still belong to
// another band.
const Host elsewhere{QUuid::fromString(QLatin1StringView("bbbbbbbb-0000-4000-8000-000000000002")), "Elsewhere",
                     "https://elsewhere.example"};

// A running session of the studio known by `alias`, served by a lane agent row of its own.
UnifiedSession running(const QString& alias, std::optional<double> startedAt = {})
{
    AgentRow lane;
    // The row id differs from the alias, so a session can be found by two separate routes.
    // running("on-progress") answers to the alias "on-progress" and to the lane row
    // "own-lane-on-progress".
    lane.id = u"own-lane-"_s + alias;
    lane.kind = AgentKind::lane;
    lane.state = AgentState::running;
    lane.observation = SessionObservation::live;
    lane.worker = u"codex"_s;
    // Left out, the start stays unknown, and the session sorts after those with a known start in
    // the band.
    lane.startedAt = startedAt;
    lane.task = u"Work on "_s + alias;
    lane.project.slug = u"proj-"_s + alias;
    UnifiedSession session;
    session.host = studio;
    session.aliases = {alias};
    session.agents = {lane};
    return session;
}

UnifiedSession detected(const QString& alias)
{
    // Keeps the alias and the running lane row, so the inventory entry is the one thing that sets
    // it apart from running(alias). The tests below expect such a session to be passed over as a
    // lane's session and left out of the band.
    UnifiedSession session = running(alias);
    InventorySession process;
    process.kind = InventoryKind::detectedProcess;
    process.engine.id = EngineId::codex;
    session.inventory = {process};
    return session;
}

ActiveWorkRow rowOf(const QString& projectId, WorkBoardState state, std::optional<QString> laneId,
                    std::optional<WorkOwner> owner = {})
{
    ActiveWorkRow row;
    row.projectId = projectId;
    row.projectName = projectId;
    // Reads laneId before the next line moves it away; swapped, the task id would be built from a
    // moved-from value. rowOf("P", ..., "gone") gets the task id "t-P-gone", and a row without a
    // lane "t-P-none".
    row.card.taskId = u"t-"_s + projectId + u"-"_s + laneId.value_or(u"none"_s);
    row.card.laneId = std::move(laneId);
    row.card.owner = std::move(owner);
    row.state = state;
    return row;
}

WorkOwner ownerOf(std::optional<QString> lane)
{
    // A missing lane and an empty one mean different things to the lookup: nullopt lets the card's
    // own lane id count, while an empty string takes its place and matches nothing.
    return WorkOwner{std::move(lane), u"codex"_s, std::nullopt};
}

// ---- the lane session and the open target --------------------------------------------------------

TEST(ActiveWorkOpenTargetTest, LaneSessionByOwnerLaneElseLaneId)
{
    UnifiedSession byAgent = running(u"x"_s);
    // Gives this session "lane-C" through its agent row while its alias stays "x", so it competes
    // with the session whose alias is "lane-C".
    byAgent.agents.edit(0).id = u"lane-C"_s;
    // An agent row of another kind never names a lane.
    UnifiedSession zorevuAgent = running(u"y"_s);
    // A copy of the session's lane row, so that kind and id are the only differences. The session
    // keeps its own lane row too, which shows that the kind is checked row by row.
    AgentRow zorevuRow = zorevuAgent.agents.front();
    zorevuRow.kind = AgentKind::zorevu;
    zorevuRow.id = u"lane-D"_s;
    zorevuAgent.agents.push_back(zorevuRow);
    // The order is part of the test, since the cases refer to positions. For lane-A, the detected
    // process at 0 is passed over and 2 is found; for lane-C, 4 matches by agent row and 5 by
    // alias, and the earlier one wins.
    const std::vector<UnifiedSession> sessions{
        detected(u"lane-A"_s), running(u"lane-B"_s), running(u"lane-A"_s), zorevuAgent, byAgent,
        running(u"lane-C"_s)};

    struct Case {
        const char* name;
        std::optional<QString> laneId;
        std::optional<WorkOwner> owner;
        // Index into `sessions`, or -1 for none.
        int session;
    };
    const std::vector<Case> cases{
        {"the owner's lane before the lane id", u"lane-B"_s, ownerOf(u"lane-A"_s), 2},
        {"the lane id of an owner naming no lane", u"lane-B"_s, ownerOf(std::nullopt), 1},
        {"the lane id without an owner", u"lane-B"_s, std::nullopt, 1},
        {"an empty owner lane hides the lane id", u"lane-B"_s, ownerOf(u""_s), -1},
        {"an empty lane id", u""_s, std::nullopt, -1},
        {"no lane at all", std::nullopt, std::nullopt, -1},
        {"a lane agent row, earlier than an alias", u"lane-C"_s, std::nullopt, 4},
        {"only a zorevu agent row with that id", u"lane-D"_s, std::nullopt, -1},
        {"no session serves it", u"lane-E"_s, std::nullopt, -1},
        {"an alias is whole, not a prefix", u"lane"_s, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ActiveWorkRow row = rowOf(u"p"_s, WorkBoardState::working, c.laneId, c.owner);
        // The result points into `sessions`, so the vector has to outlive it and must not be
        // changed in between.
        const UnifiedSession* found = Target::laneSession(row, sessions);
        if (c.session < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Compares addresses rather than contents: an equal session at another position, or a
            // copy, does not pass.
            EXPECT_EQ(found, &sessions[static_cast<std::size_t>(c.session)]);
        }
    }
}

TEST(ActiveWorkOpenTargetTest, ResolveTakesTheSessionThenTheCardsOwnQuestionThenTheProject)
{
    // Its lane is the only one served here, so a row naming "gone" or no lane at all has to fall
    // through to the questions.
    const std::vector<UnifiedSession> sessions{running(u"lane-live"_s)};
    // P has one question waiting; Q two, one of them not proved live yet; S one not proved live.
    const std::vector<Target::Question> questions{{u"q-none"_s, std::nullopt},
                                                  {u"q-p"_s, u"P"_s},
                                                  {u"q-q1"_s, u"Q"_s},
                                                  {u"q-q2"_s, u"Q"_s, false},
                                                  {u"q-s"_s, u"S"_s, false}};
    // Each case brings its own questions, so the last one can show that a live lane is enough
    // without them.
    struct Case {
        const char* name;
        ActiveWorkRow row;
        std::vector<Target::Question> questions;
        Target target;
    };
    using S = WorkBoardState;
    // A question is opened when the row waits on the user and its project has exactly one
    // question, proved live. For Q the unproved q-q2 still counts: it makes two, so the project is
    // opened and not q-q1. The first Q case has the same questions but a live lane, and the
    // session comes before them.
    const std::vector<Case> cases{
        {"waiting, its lane live", rowOf(u"Q"_s, S::waitingOnYou, u"lane-live"_s), questions,
         {Target::Kind::session, sessions[0].id()}},
        {"waiting, no live lane: the one question of its project", rowOf(u"P"_s, S::waitingOnYou, u"gone"_s),
         questions, {Target::Kind::question, u"q-p"_s}},
        // The card names none of them: any one might be another task's, so the project shows both.
        {"waiting, two questions of its project", rowOf(u"Q"_s, S::waitingOnYou, u"gone"_s), questions,
         {Target::Kind::project, u"Q"_s}},
        {"waiting, its project's one question not proved live", rowOf(u"S"_s, S::waitingOnYou, std::nullopt),
         questions, {Target::Kind::project, u"S"_s}},
        {"waiting, no question of its project", rowOf(u"R"_s, S::waitingOnYou, std::nullopt), questions,
         {Target::Kind::project, u"R"_s}},
        {"a question without a project matches no row", rowOf(u""_s, S::waitingOnYou, std::nullopt), questions,
         {Target::Kind::project, u""_s}},
        {"working, a question of its project waits", rowOf(u"Q"_s, S::working, std::nullopt), questions,
         {Target::Kind::project, u"Q"_s}},
        {"stopped, its lane live", rowOf(u"P"_s, S::workerStopped, u"lane-live"_s), {},
         {Target::Kind::session, sessions[0].id()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Target::resolve(c.row, sessions, c.questions), c.target);
    }
}

// ---- the running-sessions band ---------------------------------------------------------------------

std::vector<QString> bandIds(const std::vector<RunningSessionEntry>& band)
{
    // Keeps the order of the band, so the ElementsAre checks below test the sorting as well as the
    // membership.
    std::vector<QString> ids;
    for (const RunningSessionEntry& entry : band)
        ids.push_back(entry.id);
    return ids;
}

TEST(RunningSessionBand, OnlyActiveSessionsOfTheComputerThatNoOpenRowShows)
{
    // Each of these sessions departs from a plain running one in a single respect, so its absence
    // from the band has one cause.
    UnifiedSession waiting = running(u"waiting"_s);
    waiting.agents.edit(0).state = AgentState::waitingOnUser;
    UnifiedSession idle = running(u"idle"_s);
    idle.agents.edit(0).state = AgentState::idle;
    UnifiedSession ended = running(u"ended"_s);
    ended.agents.edit(0).state = AgentState::finished;
    UnifiedSession stale = running(u"stale"_s);
    stale.agentsStale = true;
    UnifiedSession away = running(u"away"_s);
    away.host = elsewhere;

    const std::vector<std::pair<const UnifiedSession*, SessionTone>> tones{
        {&waiting, SessionTone::waiting}, {&idle, SessionTone::idle},     {&ended, SessionTone::ended},
        {&stale, SessionTone::stale},     {&away, SessionTone::active}};
    // Asserts the tones first, so that the band check rests on known input. `away` is active like
    // the sessions that are shown, which leaves its host as the reason the studio's band omits it.
    for (const auto& [session, tone] : tones)
        ASSERT_EQ(session->tone(now), tone) << session->id().toStdString();

    const std::vector<UnifiedSession> sessions{away,
                                               waiting,
                                               idle,
                                               ended,
                                               stale,
                                               detected(u"process"_s),
                                               running(u"free"_s),
                                               running(u"on-queued"_s),
                                               running(u"on-finished"_s),
                                               running(u"on-needs"_s),
                                               running(u"on-stopped"_s),
                                               running(u"on-progress"_s),
                                               running(u"on-merged"_s)};
    // One row in each list, each naming a different session. The stopped row names its session
    // through the owner's lane and the row in progress through the agent row's id, so the band
    // must follow the same lookup as laneSession and not compare aliases alone.
    ActiveWorkBoard board;
    board.queued = {rowOf(u"p"_s, WorkBoardState::queued, u"on-queued"_s)};
    board.finished = {rowOf(u"p"_s, WorkBoardState::done, u"on-finished"_s)};
    board.needsYou = {rowOf(u"p"_s, WorkBoardState::waitingOnYou, u"on-needs"_s)};
    board.stopped = {rowOf(u"p"_s, WorkBoardState::stalled, std::nullopt, ownerOf(u"on-stopped"_s))};
    board.inProgress = {rowOf(u"p"_s, WorkBoardState::working, u"own-lane-on-progress"_s)};
    board.mergedNotLive = {rowOf(u"p"_s, WorkBoardState::mergedNotLive, u"on-merged"_s)};

    // Position 6 is "free", which no row names, and 8 is "on-finished": a finished row does not
    // hide its session, while a row in the other five lists does. Neither has a start time, so
    // they come in order of id.
    EXPECT_THAT(bandIds(RunningSessionEntry::make(sessions, studio.id, board, now)),
                ::testing::ElementsAre(sessions[6].id(), sessions[8].id()));
    // Another computer's band holds only its own.
    EXPECT_THAT(bandIds(RunningSessionEntry::make(sessions, elsewhere.id, board, now)),
                ::testing::ElementsAre(away.id()));
}

TEST(RunningSessionBand, ALaneSessionIsTheFirstThatServesTheLane)
{
    // Both serve lane-A; only the first stands on the board, so the second is in the band. A bare
    // process holding the alias is passed over.
    UnifiedSession second = running(u"a-second"_s);
    // Now this session holds both "a-second" and "lane-A", and would match the row if the first
    // match did not end the search.
    second.aliases.insert(u"lane-A"_s);
    UnifiedSession process = detected(u"lane-A"_s);
    process.aliases.insert(u"0-process"_s);
    // The process stands first on purpose. If it were taken as the session of lane-A, the plain
    // running session at 1 would no longer be hidden and would turn up in the band beside
    // `second`.
    const std::vector<UnifiedSession> sessions{process, running(u"lane-A"_s), second};
    ActiveWorkBoard board;
    board.inProgress = {rowOf(u"p"_s, WorkBoardState::working, u"lane-A"_s)};
    EXPECT_THAT(bandIds(RunningSessionEntry::make(sessions, studio.id, board, now)),
                ::testing::ElementsAre(second.id()));
}

TEST(RunningSessionBand, EntryFieldsRunnerAndStartTime)
{
    // Milliseconds since 1970, the unit of both the agent row's start and the runtime record's
    // creation.
    const double newYear = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
    struct Case {
        const char* name;
        std::optional<double> processStart;
        std::optional<double> runtimeCreated;
        std::optional<QString> account;
        std::optional<QDateTime> startedAt;
        QString runner;
    };
    const QDateTime newYearTime = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, Qt::UTC);
    const std::vector<Case> cases{
        {"a process start", newYear, std::nullopt, std::nullopt, newYearTime, u"Codex"_s},
        {"the runtime record's creation", std::nullopt, newYear, u"team@example.invalid"_s, newYearTime,
         u"Codex \u00B7 team@example.invalid"_s},
        {"an empty account still counts", std::nullopt, std::nullopt, u""_s, std::nullopt, u"Codex \u00B7 "_s},
        {"a process start of 0, no fall-back", 0, newYear, std::nullopt, std::nullopt, u"Codex"_s},
        {"exactly 2000-01-01, no fall-back", 946'684'800'000, newYear, std::nullopt, std::nullopt, u"Codex"_s},
        {"just after 2000-01-01", 946'684'800'001, std::nullopt, std::nullopt,
         QDateTime::fromMSecsSinceEpoch(946'684'800'001, Qt::UTC), u"Codex"_s},
        {"at the end of time", 8'640'000'000'000'000, std::nullopt, std::nullopt, std::nullopt, u"Codex"_s},
        {"a runtime record from 1999", std::nullopt, 900'000'000'000, std::nullopt, std::nullopt, u"Codex"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnifiedSession session = running(u"s"_s, c.processStart);
        session.agents.edit(0).account = c.account;
        // Without a record the session has just its agent row to take a start from, which is how
        // "an empty account still counts" ends with no start time.
        if (c.runtimeCreated) {
            RuntimeSession record;
            record.identity = {u"gw"_s, u"codex-native"_s, u"n1"_s, u"g1"_s};
            record.createdAt = *c.runtimeCreated;
            record.updatedAt = *c.runtimeCreated;
            record.active = true;
            session.runtimeRecords = {record};
        }
        // Stops here if the session is not active, since the band would then be empty for a reason
        // unrelated to the fields under test.
        ASSERT_EQ(session.tone(now), SessionTone::active);
        const auto band = RunningSessionEntry::make({session}, studio.id, ActiveWorkBoard{}, now);
        // Has to be an assertion that ends the test, because the next line reads band[0].
        ASSERT_EQ(band.size(), 1u);
        // The title comes from the lane row's task and the project from its slug, both set by
        // running("s").
        EXPECT_EQ(band[0], (RunningSessionEntry{session.id(), u"Work on s"_s, u"proj-s"_s, c.runner, c.startedAt}));
    }
}

TEST(RunningSessionBand, LongestRunningFirstThenUnknownByID)
{
    // An earlier start means a longer run, so nine sorts before ten.
    const double nine = 1'767'258'000'000;  // 2026-01-01T09:00:00Z
    const double ten = 1'767'261'600'000;
    // Shuffled so that input order cannot pass for the right one: "e-nine" stands before "b-nine",
    // though both started at nine and b has the lower id.
    const std::vector<UnifiedSession> sessions{running(u"c-ten"_s, ten),      running(u"d-unknown"_s),
                                               running(u"e-nine"_s, nine),    running(u"a-unknown"_s),
                                               running(u"f-nine-too"_s, nine), running(u"b-nine"_s, nine)};
    // First the three from nine by id (b, e, f), then c from ten, then the two without a start by
    // id (a, d).
    EXPECT_THAT(bandIds(RunningSessionEntry::make(sessions, studio.id, ActiveWorkBoard{}, now)),
                ::testing::ElementsAre(sessions[5].id(), sessions[2].id(), sessions[4].id(), sessions[0].id(),
                                       sessions[3].id(), sessions[1].id()));
}

} // namespace
} // namespace pelorin::test
