// The active work board is rebuilt on the UI thread at every board reading (every 15 s while the
// Today screen shows): the board of 8,192 cards regrouped, then the running-sessions band over
// 2,000 sessions. Together with decoding the reading they must stay well under 20 ms.

#include "BenchGoals.h"

#include "base/LargeBlocks.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/models/RunningSessionEntry.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <utility>
#include <vector>

namespace pelorin {
namespace {

constexpr int projectCount = 64;
constexpr int cardsPerLane = 32;  // 64 projects x 4 lanes x 32 = 8,192 cards
constexpr int sessionCount = 2'000;

const QUuid hostID = QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000001"));
// A fixed clock, so the ages of the cards and sessions are the same on every run.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-08-16T12:00:00Z"), Qt::ISODate);

constexpr WorkBoardState states[] = {WorkBoardState::working,       WorkBoardState::queued,
                                     WorkBoardState::waitingOnYou,  WorkBoardState::stalled,
                                     WorkBoardState::workerStopped, WorkBoardState::mergedNotLive,
                                     WorkBoardState::done,          WorkBoardState::dropped};

// Names repeat after 1,500, so cards 0 and 1,500 share lane-0. Both cards and sessions take their
// lanes from here, which is what lets a session serve a lane on the board.
QString laneName(int index)
{
    return QStringLiteral("lane-%1").arg(index % 1'500);
}

WorkCard cardOf(int project, int lane, int index)
{
    // Numbers the cards 0 to 8,191 without a gap: project 1, lane 2, index 5 gives (4 + 2) x 32 +
    // 5 = 197. The lane, state, owner and closing time below all follow from it.
    const int serial = (project * 4 + lane) * cardsPerLane + index;
    WorkCard card;
    card.taskStatus = QStringLiteral("in_progress");
    card.taskId = QStringLiteral("task-%1-%2-%3").arg(project).arg(lane).arg(index);
    card.title = QStringLiteral("Make the importer resume after a dropped connection (%1)").arg(card.taskId);
    card.priority = QStringLiteral("P1");
    card.laneId = laneName(serial);
    card.worker = QStringLiteral("zorevu");
    card.model = QStringLiteral("opus-5.5");
    card.pct = index * 3.0;
    card.heartbeatAt = QStringLiteral("2026-08-16T09:12:00.250Z");
    card.heartbeatAgeSec = 12.5;
    card.prUrl = QStringLiteral("https://git.example.invalid/pelorin/pull/%1").arg(serial);
    // The state ignores which lane list the card goes into: the 32 cards of each list hold each of
    // the eight states four times. Card 197 gets states[5], mergedNotLive.
    card.boardState = states[serial % 8];
    // Every third card is owned by the next lane along, so its owner's lane differs from its own
    // laneId.
    if (serial % 3 == 0)
        card.owner = WorkOwner{laneName(serial + 1), QStringLiteral("codex"), QStringLiteral("gpt-6")};
    card.lastBeatAt = QStringLiteral("2026-08-16T09:11:00Z");
    card.workerStoppedCause = WorkerStoppedCause::laneDead;
    // Closing times on both sides of the day.
    card.mergedAt = QStringLiteral("2026-08-16T10:00:00Z");
    // Measured from `now`, even cards went live one hour ago and odd ones just under 25 hours ago.
    // The odd ones also carry fractional seconds, so both ways of writing a time get parsed.
    card.liveAt = serial % 2 ? QStringLiteral("2026-08-15T11:00:00.500Z") : QStringLiteral("2026-08-16T11:00:00Z");
    card.evidence = std::vector<QString>{QStringLiteral("tests pass"), QStringLiteral("deployed to staging")};
    return card;
}

WorkBoard largeBoard()
{
    WorkBoard board;
    board.generatedAt = 1'786'871'520'000;
    board.stallAfterSeconds = 900;
    board.obligations = WorkObligationsStatus::available;
    for (int p = 0; p < projectCount; ++p) {
        WorkProject project;
        project.id = QStringLiteral("project-%1").arg(p);
        project.name = QStringLiteral("Project %1").arg(p);
        project.weight = 1.0 + p % 7;
        // Projects 0, 5, 10 and so on to 60 are disabled: 13 of the 64, whose cards are on the
        // board all the same.
        project.enabled = p % 5 != 0;
        for (int lane = 0; lane < 4; ++lane) {
            // A reference into the project, so the cards are added in place; it must not outlive
            // the move of `project` below.
            std::vector<WorkCard>& cards = lane == 0   ? project.lanes.inFlight
                                           : lane == 1 ? project.lanes.blocked
                                           : lane == 2 ? project.lanes.ready
                                                       : project.lanes.doneToday;
            for (int c = 0; c < cardsPerLane; ++c)
                cards.push_back(cardOf(p, lane, c));
        }
        board.projects.push_back(std::move(project));
    }
    return board;
}

// Running lane workers, some serving lanes on the board; every tenth a bare process.
std::vector<UnifiedSession> manySessions()
{
    std::vector<UnifiedSession> sessions;
    for (int i = 0; i < sessionCount; ++i) {
        UnifiedSession session;
        // Every fourth session belongs to a second host, so 1,500 of the 2,000 are on the host
        // that runningBand passes in.
        session.host.id = i % 4 == 3 ? QUuid::fromString(QLatin1StringView("bbbbbbbb-0000-4000-8000-000000000002"))
                                     : hostID;
        session.host.name = QStringLiteral("Studio");
        session.host.baseURL = QStringLiteral("https://studio.example");
        session.aliases = {QStringLiteral("native-%1").arg(i), QStringLiteral("runtime:%1").arg(i)};
        AgentRow agent;
        // Doubling gives even lanes only, and the wrap at 1,500 makes sessions 0 and 750 both
        // lane-0: 750 different lanes, each named by two or three sessions.
        agent.id = laneName(i * 2);
        agent.kind = i % 10 == 0 ? AgentKind::codex : AgentKind::lane;
        agent.state = i % 6 == 0 ? AgentState::idle : AgentState::running;
        agent.observation = SessionObservation::live;
        agent.worker = QStringLiteral("codex");
        agent.account = QStringLiteral("team@example.invalid");
        agent.task = QStringLiteral("Refactor the billing module, part %1").arg(i);
        agent.project.slug = QStringLiteral("billing");
        agent.startedAt = 1'786'800'000'000.0 + (i % 97) * 1'000.0;
        session.agents = {agent};
        // The same sessions whose agent kind is codex above, 200 in all; keep the two conditions
        // alike, or the bare processes no longer match their agents.
        if (i % 10 == 0) {
            InventorySession process;
            process.kind = InventoryKind::detectedProcess;
            process.engine.id = EngineId::codex;
            session.inventory = {process};
        }
        sessions.push_back(std::move(session));
    }
    return sessions;
}

void makeBoard(benchmark::State& state)
{
    // Built before the timer starts and const, so each pass regroups the same full board and pays
    // nothing for making it.
    const WorkBoard board = largeBoard();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        ActiveWorkBoard made = ActiveWorkBoard::make(board, now);
        benchmark::DoNotOptimize(made);
    }
    // Dropping the board it made is counted too: it happens on the same thread at the next read.
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["cards"] = projectCount * 4 * cardsPerLane;
}
BENCHMARK(makeBoard)->Unit(benchmark::kMillisecond);

// As the store does: the board it read is handed over, its cards moved rather than copied.
void makeBoardTaken(benchmark::State& state)
{
    const WorkBoard board = largeBoard();
    qint64 spent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The call below consumes its board, so each pass needs a fresh copy. It is made while the
        // benchmark's clock is paused and before the inner timer starts, so neither counts it.
        WorkBoard read = board;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        ActiveWorkBoard made = ActiveWorkBoard::make(std::move(read), now);
        // Taken straight after the call: unlike in makeBoard, the counter leaves out dropping the
        // result.
        spent += timer.nsecsElapsed();
        benchmark::DoNotOptimize(made);
        state.PauseTiming();
        // Both boards are emptied here, while the clock is paused; left to the end of the scope,
        // their freeing would fall into the benchmark's own time.
        made = {};
        read = {};
        state.ResumeTiming();
    }
    state.counters["ms_per_call"] = double(spent) / 1e6 / double(state.iterations());
}
BENCHMARK(makeBoardTaken)->Unit(benchmark::kMillisecond);

void runningBand(benchmark::State& state)
{
    // The band is measured against a finished board; regrouping the cards and making up the
    // sessions both happen before the timer starts.
    const ActiveWorkBoard board = ActiveWorkBoard::make(largeBoard(), now);
    const std::vector<UnifiedSession> sessions = manySessions();
    QElapsedTimer timer;
    timer.start();
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto band = RunningSessionEntry::make(sessions, hostID, board, now);
        // Kept for the counter, which shows how many entries the 2,000 sessions came to; a fast
        // time over an almost empty band would mean little.
        shown = band.size();
        benchmark::DoNotOptimize(band);
    }
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["entries"] = double(shown);
}
BENCHMARK(runningBand)->Unit(benchmark::kMillisecond);

// Each goal finds its measure by the benchmark's function name and the counter's key, both as
// text, so renaming either above means changing it here too.
const std::vector<Goal> goals = {
    Goal::below("ActiveWorkBoard::make over 8,192 cards (ms)", "makeBoard", "ms_per_call", 8),
    Goal::below("ActiveWorkBoard::make over 8,192 cards handed over (ms)", "makeBoardTaken", "ms_per_call", 8),
    Goal::below("the running band over 2,000 sessions (ms)", "runningBand", "ms_per_call", 4),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    // Comes first because the setting has to be in place before threads start and before the large
    // boards are allocated.
    pelorin::keepLargeBlocksForReuse();  // as the desk does
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
