// What a dashboard pass costs on the UI thread every 15 seconds: decoding the largest work board a
// computer may send (8,192 cards in 1 MiB, the client's reply cap) and a full overview with its
// acceptance rules, and the whole board pass: decoding, the store's limits and the board built
// from it. Goal: each under 20 ms.

#include "benchmarks/BenchGoals.h"
#include "benchmarks/GatewayDocuments.h"
#include "client/models/DashboardAcceptance.h"
#include "client/models/DashboardOverview.h"
#include "client/models/WorkBoard.h"
#include "client/store/DashboardStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

using bench::boardProjects;
using bench::largestBoard;
// Read only by the board_bytes goal, which ties the timings to a board the client could really
// receive.
constexpr qsizetype replyCap = bench::boardReplyCap;

// Called once per benchmark run, before the timed loop, so making the JSON does not count as
// decoding. The 128 computers and 32 rows are repeated in a goal's title, so a change here has to
// be made there too.
QByteArray fullOverview()
{
    // decodeAndAcceptOverview passes this same id to the acceptance rules. The two literals must
    // stay equal, or the rows would name another execution host than the one the overview is
    // judged for.
    const QString host = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
    QJsonArray computers;
    for (int i = 0; i < 128; ++i) {
        // The index is padded to twelve digits, so computer 7 ends in 000000000007: each id keeps
        // the length of a UUID and differs from the others.
        computers.append(QJsonObject{
            {"id", QStringLiteral("11111111-2222-4333-8444-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {"revision", i + 1},
            {"label", QStringLiteral("Computer %1").arg(i)},
            {"platform", "linux"},
            {"machineClass", "vps"},
            {"disposition", QJsonObject{{"kind", "available"}}},
            {"capacity", QJsonObject{{"declared", QJsonObject{{"cpuCores", 4}, {"memoryGb", 16}, {"diskGb", 200}}}}},
            {"observations", QJsonObject{{"sshAt", "2026-12-16T09:12:00Z"}}},
            {"readiness", QJsonObject{{"eligible", true}, {"reasons", QJsonArray{}}}}});
    }
    QJsonArray rows;
    for (int i = 0; i < 32; ++i) {
        rows.append(QJsonObject{{"id", QStringLiteral("run-%1").arg(i)},
                                {"kind", "native-run"},
                                {"status", "running"},
                                {"taskId", QStringLiteral("task-%1").arg(i)},
                                {"sourceAt", 1765000000000.0 + i},
                                {"executionHost", QJsonObject{{"id", host}, {"label", "Here"}}},
                                {"evidenceCurrent", true}});
    }
    const QJsonObject spend{{"schemaVersion", 1}, {"status", "available"},
                            {"window", QJsonObject{{"start", 1.7e12}, {"end", 1.8e12}}}, {"currency", "USD"},
                            {"source", "usage-log"}, {"byProvider", QJsonObject{}}, {"byAccount", QJsonObject{}}};
    return QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                     {"generatedAt", 1.7e12},
                                     {"spend", spend},
                                     {"computers", QJsonObject{{"status", "available"}, {"rows", computers}}},
                                     {"work", QJsonObject{{"status", "available"}, {"rows", rows}}}})
        .toJson(QJsonDocument::Compact);
}

// Keeps its own timer around the decode alone. The check, and the destruction of the board at the
// end of each pass, fall outside ms_per_board, though the library's own time includes them.
void decodeLargestBoard(benchmark::State& state)
{
    const QByteArray text = largestBoard();
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto board = decodeJson<WorkBoard>(text);
        totalMs += timer.nsecsElapsed() / 1e6;
        // A failed or partial decode would do less work and look fast, so it ends the run with an
        // error. SkipWithError does not leave the loop by itself, hence the break.
        if (!board || board->projects.size() != size_t(boardProjects)) {
            state.SkipWithError("the board did not decode whole");
            break;
        }
        benchmark::DoNotOptimize(board);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["board_bytes"] = double(text.size());
    // kAvgIterations divides the sum by the iteration count: 300 ms over 20 passes is reported as
    // 15, which meets the goal of 20.
    state.counters["ms_per_board"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(decodeLargestBoard)->Unit(benchmark::kMillisecond);

// What the store does with one board answer: decode it, check its limits, build the board.
void boardPass(benchmark::State& state)
{
    const QByteArray text = largestBoard();
    // A fixed moment, so the board is built from the same inputs whatever day the benchmark runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC);
    double totalMs = 0;
    double acceptMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto board = decodeJson<WorkBoard>(text);
        // Splits the one running timer: if decoding ends at 12 ms and the check at 13.5 ms,
        // acceptMs grows by 1.5 while totalMs later takes the whole span.
        const qint64 decoded = timer.nsecsElapsed();
        const bool accepted = board && DashboardStore::acceptable(*board);
        acceptMs += (timer.nsecsElapsed() - decoded) / 1e6;
        if (!accepted) {
            state.SkipWithError("the board was not accepted");
            break;
        }
        // Hands the decoded board over, so nothing below may read it. The build ends before
        // totalMs is taken, and destroying the result is not counted.
        const ActiveWorkBoard made = ActiveWorkBoard::make(std::move(*board), now);
        totalMs += timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(made);
    }
    state.counters["ms_per_pass"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
    // No goal reads this one; it shows how much of ms_per_pass went to the limits.
    state.counters["ms_accepting"] = benchmark::Counter(acceptMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(boardPass)->Unit(benchmark::kMillisecond);

void decodeAndAcceptOverview(benchmark::State& state)
{
    const QByteArray text = fullOverview();
    const QString host = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto overview = decodeJson<DashboardOverview>(text);
        const bool accepted = overview && DashboardAcceptance::overview(*overview, host);
        totalMs += timer.nsecsElapsed() / 1e6;
        if (!accepted) {
            state.SkipWithError("the overview was not accepted");
            break;
        }
        benchmark::DoNotOptimize(overview);
    }
    state.counters["ms_per_overview"] = benchmark::Counter(totalMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(decodeAndAcceptOverview)->Unit(benchmark::kMillisecond);

// Goals find their figures by text: the benchmark's name, then the counter's. Renaming a function
// or a counter above means changing it here as well.
const std::vector<Goal> goals = {
    Goal::below("decoding a 1 MiB board of 8,192 cards (ms)", "decodeLargestBoard", "ms_per_board", 20),
    Goal::below("decoding and accepting an overview of 128 computers and 32 rows (ms)", "decodeAndAcceptOverview",
                "ms_per_overview", 20),
    Goal::below("decoding, accepting and building a board of 8,192 cards (ms)", "boardPass", "ms_per_pass", 20),
    Goal::atMost("the board's size against the reply cap (bytes)", "decodeLargestBoard", "board_bytes",
                 double(replyCap)),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
