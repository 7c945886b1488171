// The active work board as the Today screen builds and redraws it: the real ActiveWorkBoardView
// holding 2,000 rows (stopped, running, merged, queued and finished) in a shown scroll area on the
// offscreen platform at scale 1. Built and shown for the first time, it must paint within 100 ms,
// and the turns of the loop while the rest of its cards arrive must each fit in a frame.
// The screen draws it again every 30 seconds with the clock moved on and nothing else changed:
// that redraw must build no card and stay under 5 ms. When one row changes, only its card takes
// the change. Each measure is the main thread's whole work, the layout pass it causes included.

#include "BenchGoals.h"

#include "desktop/today/views/ActiveWorkBoardView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

constexpr int rowCount = 2'000;
constexpr int redraws = 60;  // 30 minutes of redraws, inside one hour of every age

// 2026-12-17T10:00:00Z.
const std::chrono::system_clock::time_point start{std::chrono::milliseconds(1'797'501'600'000)};

ActiveWorkRow rowOf(int index)
{
    static constexpr WorkBoardState states[] = {WorkBoardState::working, WorkBoardState::working,
                                                WorkBoardState::working, WorkBoardState::stalled,
                                                WorkBoardState::workerStopped, WorkBoardState::mergedNotLive,
                                                WorkBoardState::queued, WorkBoardState::done,
                                                WorkBoardState::dropped, WorkBoardState::unknown};
    ActiveWorkRow row;
    row.projectId = QStringLiteral("project-%1").arg(index % 24);
    row.projectName = QStringLiteral("Project %1").arg(index % 24);
    row.projectWeight = index % 5;
    row.state = states[index % 10];
    row.card.taskId = QStringLiteral("task-%1").arg(index);
    row.card.title = QStringLiteral("Make the importer resume after a dropped connection (%1)").arg(index);
    row.card.boardState = row.state;
    row.card.worker = QStringLiteral("codex");
    row.card.model = QStringLiteral("gpt-6");
    row.card.pct = (index * 7) % 120;
    // Two hours and ten minutes before the first redraw, so 30 minutes of redraws change no age.
    row.card.lastBeatAt = QStringLiteral("2026-12-17T07:50:00Z");
    row.card.mergedAt = QStringLiteral("2026-12-17T07:50:00.250Z");
    row.card.prUrl = QStringLiteral("https://git.example.invalid/pelorin/pull/%1").arg(index);
    row.card.evidence = std::vector<QString>{QStringLiteral("PR #%1 merged").arg(index)};
    row.card.dropReason = QStringLiteral("Superseded");
    return row;
}

ActiveWorkBoardInputs boardInputs()
{
    ActiveWorkBoardInputs inputs;
    inputs.board.generatedAt = 1'797'501'600'000.0;
    inputs.board.stallAfterSeconds = 1'800;
    inputs.now = start;
    inputs.waitingCount = 3;
    inputs.canAct = true;
    inputs.unfinishedCount = 12;
    for (int i = 0; i < rowCount; ++i) {
        ActiveWorkRow row = rowOf(i);
        switch (activeWorkSection(row.state)) {
        case ActiveWorkSection::needsYou:
            inputs.board.needsYou.push_back(std::move(row));
            break;
        case ActiveWorkSection::stopped:
            inputs.board.stopped.push_back(std::move(row));
            break;
        case ActiveWorkSection::inProgress:
            inputs.board.inProgress.push_back(std::move(row));
            break;
        case ActiveWorkSection::mergedNotLive:
            inputs.board.mergedNotLive.push_back(std::move(row));
            break;
        case ActiveWorkSection::queued:
            inputs.board.queued.push_back(std::move(row));
            break;
        case ActiveWorkSection::finished:
            inputs.board.finished.push_back(std::move(row));
            break;
        }
    }
    return inputs;
}

// One board, built and shown once for every measure.
struct Board {
    QScrollArea area;
    ActiveWorkBoardView* view = nullptr;
    ActiveWorkBoardInputs inputs;
    double buildMilliseconds = 0;  // until the first paint
    std::vector<double> turnMilliseconds;  // while the rest arrives
    double completeMilliseconds = 0;  // until every card is built

    Board()
    {
        inputs = boardInputs();
        QElapsedTimer timer;
        timer.start();
        view = new ActiveWorkBoardView({});
        view->setInputs(inputs);
        area.setWidget(view);
        area.setWidgetResizable(true);
        area.resize(640, 900);
        area.show();
        QApplication::processEvents();
        buildMilliseconds = double(timer.nsecsElapsed()) / 1e6;
        // The rest of the cards, one turn of the loop at a time, each with the layout pass and
        // the paint it causes.
        QElapsedTimer turn;
        while (!view->complete()) {
            if (timer.elapsed() > 60'000) {
                std::fprintf(stderr, "the board was still not complete after a minute\n");
                std::exit(1);
            }
            turn.start();
            QApplication::processEvents();
            turnMilliseconds.push_back(double(turn.nsecsElapsed()) / 1e6);
        }
        QApplication::processEvents();
        completeMilliseconds = double(timer.nsecsElapsed()) / 1e6;
    }

    // Draws the board with the given inputs and lets the layout pass it asked for run.
    qint64 redraw(const ActiveWorkBoardInputs& next)
    {
        QElapsedTimer timer;
        timer.start();
        view->setInputs(next);
        QApplication::processEvents();
        return timer.nsecsElapsed();
    }
};

std::unique_ptr<Board> sharedBoard;

Board& board()
{
    if (!sharedBoard)
        sharedBoard = std::make_unique<Board>();
    return *sharedBoard;
}

// The board of a busy computer built and shown for the first time: the main thread's time until
// its first paint.
void firstBuild(benchmark::State& state)
{
    IterationSamples samples;
    std::vector<double> turns;
    double complete = 0;
    for (auto _ : state) {
        const Board fresh;
        samples.add(state, qint64(fresh.buildMilliseconds * 1e6));
        turns.insert(turns.end(), fresh.turnMilliseconds.begin(), fresh.turnMilliseconds.end());
        complete = std::max(complete, fresh.completeMilliseconds);
    }
    samples.report(state);
    std::sort(turns.begin(), turns.end());
    if (!turns.empty()) {
        state.counters["turn_p95_ms"] = turns[std::size_t(0.95 * double(turns.size() - 1) + 0.5)];
        state.counters["longest_turn_ms"] = turns.back();
    }
    state.counters["turns"] = double(turns.size());
    state.counters["complete_ms"] = complete;
}
BENCHMARK(firstBuild)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void redrawAfterThirtySeconds(benchmark::State& state)
{
    Board& b = board();
    ActiveWorkBoardInputs inputs = b.inputs;
    b.redraw(inputs);
    const std::int64_t built = b.view->cardsBuilt();
    const std::int64_t updated = b.view->cardsUpdated();
    IterationSamples samples;
    for (auto _ : state) {
        inputs.now += 30s;
        samples.add(state, b.redraw(inputs));
    }
    b.redraw(b.inputs);
    samples.report(state);
    state.counters["cards_built"] = double(b.view->cardsBuilt() - built);
    state.counters["cards_updated"] = double(b.view->cardsUpdated() - updated);
}
BENCHMARK(redrawAfterThirtySeconds)->UseManualTime()->Iterations(redraws)->Unit(benchmark::kMillisecond);

void redrawWithOneRowChanged(benchmark::State& state)
{
    Board& b = board();
    ActiveWorkBoardInputs inputs = b.inputs;
    b.redraw(inputs);
    const std::int64_t built = b.view->cardsBuilt();
    const std::int64_t updated = b.view->cardsUpdated();
    IterationSamples samples;
    double step = 0;
    for (auto _ : state) {
        // The same running row moves on by one per cent each time.
        inputs.board.inProgress[inputs.board.inProgress.size() / 2].card.pct = ++step;
        samples.add(state, b.redraw(inputs));
    }
    b.redraw(b.inputs);
    samples.report(state);
    const double iterations = double(state.iterations());
    state.counters["cards_built"] = double(b.view->cardsBuilt() - built);
    // Each redraw, and the one back to the shared board at the end.
    state.counters["cards_updated_per_redraw"] = double(b.view->cardsUpdated() - updated - 1) / iterations;
}
BENCHMARK(redrawWithOneRowChanged)->UseManualTime()->Iterations(redraws)->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("a board of 2,000 rows built and shown for the first time: to the first paint (ms)",
                "firstBuild/iterations:1/manual_time", "median_ms", 100),
    Goal::below("the same board: a turn of the loop while the rest of it arrives, 95th percentile (ms)",
                "firstBuild/iterations:1/manual_time", "turn_p95_ms", 16),
    Goal::below("the same board: every such turn, the longest (ms)", "firstBuild/iterations:1/manual_time",
                "longest_turn_ms", 16),
    Goal::noneSet("the same board: until every card is built (ms)", "firstBuild/iterations:1/manual_time",
                  "complete_ms"),
    Goal::below("redraw 30 s later, nothing changed, median (ms)",
                "redrawAfterThirtySeconds/iterations:60/manual_time", "median_ms", 5),
    Goal::atMost("redraw 30 s later, nothing changed: cards built",
                 "redrawAfterThirtySeconds/iterations:60/manual_time", "cards_built", 0),
    Goal::atMost("redraw 30 s later, nothing changed: cards updated",
                 "redrawAfterThirtySeconds/iterations:60/manual_time", "cards_updated", 0),
    Goal::atMost("one row changed: cards built", "redrawWithOneRowChanged/iterations:60/manual_time", "cards_built",
                 0),
    Goal::atMost("one row changed: cards updated per redraw", "redrawWithOneRowChanged/iterations:60/manual_time",
                 "cards_updated_per_redraw", 1),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    // The goals hold offscreen at scale 1.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    const int code = pelorin::runWithGoals(argc, argv, pelorin::goals);
    pelorin::sharedBoard.reset();
    return code;
}
