/*
 * Measures how long it takes to turn a large work board's JSON into a WorkBoard, once from text
 * and once from an already parsed document. Both benchmarks build the same board through
 * largeBoard, which fills its lanes with card, and do so before their timed loops, so building the
 * input is not counted. The difference between the two times is roughly the cost of parsing the
 * text. Only the run from text has a goal, which main hands to runWithGoals together with the
 * command line.
 */
#include "benchmarks/BenchGoals.h"
#include "client/models/WorkBoard.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

// A busy computer: 50 projects, each with 20 cards in every lane, every card fully filled in.
constexpr int projectCount = 50;
constexpr int cardsPerLane = 20;

// Values vary with index so that cards differ: index 7 gives lane-1, worker zorevu, pct 31.5 and
// boardState working. The id joins all three numbers, so no two cards on the board share one.
QJsonObject card(int project, int lane, int index)
{
    const QString id = QStringLiteral("task-%1-%2-%3").arg(project).arg(lane).arg(index);
    return QJsonObject{
        {"taskStatus", "in_progress"},
        {"taskId", id},
        {"title", QStringLiteral("Make the importer resume after a dropped connection (%1)").arg(id)},
        {"priority", "P1"},
        {"laneId", QStringLiteral("lane-%1").arg(index % 6)},
        {"worker", index % 2 ? "zorevu" : "codex"},
        {"model", index % 2 ? "opus-5.5" : "gpt-6-velka"},
        {"account", "team@example.invalid"},
        {"pct", index * 4.5},
        {"heartbeatAt", "2026-08-16T09:12:00.250Z"},
        {"heartbeatAgeSec", 12.5},
        {"prUrl", QStringLiteral("https://git.example.invalid/pelorin/pull/%1").arg(project * 100 + index)},
        {"blocker", "waiting for the staging database"},
        {"boardState", index % 3 ? "working" : "waiting-on-you"},
        {"owner", QJsonObject{{"lane", "lane-1"}, {"worker", "zorevu"}, {"model", "ondrel-5.1"}}},
        {"lastBeatAt", "2026-08-16T09:11:00Z"},
        {"workerStoppedAt", "2026-08-16T09:13:00+02:00"},
        {"workerStoppedCause", "lane_dead"},
        {"mergedAt", "2026-08-16T10:00:00Z"},
        {"liveAt", "2026-08-16T11:00:00Z"},
        {"evidence", QJsonArray{"tests pass", "deployed to staging"}},
        {"dropReason", "superseded"},
        {"activeSinceClosed", false},
    };
}

// Four lanes of 20 cards in each of 50 projects make 4,000 cards. Every fifth project, starting
// with project 0, is disabled but still carries its full lanes.
QByteArray largeBoard()
{
    QJsonArray projects;
    for (int p = 0; p < projectCount; ++p) {
        QJsonObject lanes;
        int laneIndex = 0;
        for (const char* key : {"inFlight", "blocked", "ready", "doneToday"}) {
            QJsonArray cards;
            for (int c = 0; c < cardsPerLane; ++c)
                cards.append(card(p, laneIndex, c));
            // QJsonObject stores the array by value, so the lane is inserted only once its cards
            // are complete; a card appended to the local array afterwards would not reach the
            // board.
            lanes.insert(QLatin1StringView(key), cards);
            ++laneIndex;
        }
        projects.append(QJsonObject{{"id", QStringLiteral("project-%1").arg(p)},
                                    {"name", QStringLiteral("Project %1").arg(p)},
                                    {"weight", 1.0 + p / 10.0},
                                    {"enabled", p % 5 != 0},
                                    {"lanes", lanes}});
    }
    const QJsonObject board{{"generatedAt", 1786871520000.0},
                            {"projects", projects},
                            {"source", "ledger"},
                            {"obligations", "available"},
                            {"stallAfterSeconds", 900}};
    return QJsonDocument(board).toJson(QJsonDocument::Compact);
}

// What a reader pays for a GET work reply: parsing the text and decoding the records.
void decodeWorkBoardText(benchmark::State& state)
{
    const QByteArray text = largeBoard();
    for (auto _ : state) {
        auto board = decodeJson<WorkBoard>(text);
        if (!board) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(board.error().message().toStdString().c_str());
            break;
        }
        // Keeps the optimizer from dropping a decode whose result is otherwise unused.
        benchmark::DoNotOptimize(board);
    }
    // One item is a whole board, not a card.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["cards"] = projectCount * 4 * cardsPerLane;
}
BENCHMARK(decodeWorkBoardText)->Unit(benchmark::kMillisecond);

// The record codec's share alone, from an already parsed document.
void decodeWorkBoardParsed(benchmark::State& state)
{
    const QByteArray text = largeBoard();
    // Parsed once, outside the timed loop, so that only decode is measured.
    const QJsonValue parsed = QJsonDocument::fromJson(text).object();
    for (auto _ : state) {
        auto board = decode<WorkBoard>(parsed);
        if (!board) {
            state.SkipWithError(board.error().message().toStdString().c_str());
            break;
        }
        benchmark::DoNotOptimize(board);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the size of the source text although no text is read in the loop, which lets this
    // byte rate be compared with decodeWorkBoardText's.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(decodeWorkBoardParsed)->Unit(benchmark::kMillisecond);

// A busy computer's board is decoded off the main thread, but the owner waits for it as the board
// comes: it takes a small share of the 100 ms in which a read feels immediate.
const std::vector<Goal> goals = {
    Goal::below("decoding a work board of 50 projects and 4,000 cards from its text (ms)", "decodeWorkBoardText",
                "real_ms", 30),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
