// The run detail bounds a run's output to its last 64,000 characters each time it reads it. A run
// can write far more than that; bounding 16 MiB of it must cost about what bounding 64,000
// characters costs, so the walk goes back from the end and never counts the whole text.

#include "BenchGoals.h"

#include "desktop/automation/DriverControlPresentation.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

namespace pelorin {
namespace {

constexpr qsizetype limit = 64'000;
constexpr qsizetype sixteenMiB = 16 * 1024 * 1024;
constexpr qsizetype chunkUnits = 4096;

const RuntimeIdentity identity{QStringLiteral("h"), QStringLiteral("driver-run"), QStringLiteral("run-1"),
                               QStringLiteral("boot-1")};

// `characters` user-perceived characters of output, lines of prose in chunks of about 4,096
// units; `accented` writes some vowels as a letter and a combining accent, two units for one
// character.
DriverRuntimeOutput outputOf(qsizetype characters, bool accented)
{
    const QStringList line = accented
        ? QStringList{QStringLiteral("C"), QStringLiteral("o"), QStringLiteral("m"), QStringLiteral("p"),
                      QStringLiteral("i"), QStringLiteral("l"), QStringLiteral("e\u0301"), QStringLiteral(" "),
                      QStringLiteral("v"), QStringLiteral("e\u0301"), QStringLiteral("r"), QStringLiteral("i"),
                      QStringLiteral("f"), QStringLiteral("i"), QStringLiteral("e\u0301"), QStringLiteral("d"),
                      QStringLiteral(" "), QStringLiteral("pa\u0301rt"), QStringLiteral("\n")}
        : QStringList{QStringLiteral("Compiling verification module part 0042 of 9000"), QStringLiteral("\n")};
    DriverRuntimeOutput output;
    output.identity = identity;
    QString chunk;
    qsizetype written = 0;  // characters, the line feeds between chunks included
    for (qsizetype piece = 0; written < characters; ++piece) {
        QString next = line[piece % line.size()];
        // Pieces of plain text are as many characters as units; accented pieces hold one
        // combined character plus plain letters.
        qsizetype count = next.size() - next.count(QChar(0x0301));
        if (written + count > characters) {
            next.truncate(characters - written);
            count = characters - written;
        }
        chunk += next;
        written += count;
        if (chunk.size() >= chunkUnits && written < characters) {
            output.chunks.push_back({chunk, std::nullopt, std::nullopt});
            chunk.clear();
            ++written;  // the line feed that joins this chunk to the next
        }
    }
    output.chunks.push_back({chunk, std::nullopt, std::nullopt});
    return output;
}

DriverRuntimeRun theRun()
{
    DriverRuntimeRun run;
    run.identity = identity;
    return run;
}

void bound(benchmark::State& state, const DriverRuntimeOutput& output)
{
    const DriverRuntimeRun run = theRun();
    QElapsedTimer timer;
    timer.start();
    bool truncated = false;
    for (auto _ : state) {
        const auto bounded = DriverControlPresentation::boundedOutput(output, run, limit);
        truncated = bounded && bounded->truncated;
        benchmark::DoNotOptimize(bounded);
    }
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["truncated"] = truncated ? 1 : 0;
}

// Just over the limit, so it is bounded rather than shown whole without counting.
void plain64k(benchmark::State& state) { bound(state, outputOf(limit + 1, false)); }
void plain16MiB(benchmark::State& state) { bound(state, outputOf(sixteenMiB, false)); }
// 64,000 characters in more units than that: counted to the start to learn that it fits.
void accented64k(benchmark::State& state) { bound(state, outputOf(limit, true)); }
void accented16MiB(benchmark::State& state) { bound(state, outputOf(sixteenMiB, true)); }

BENCHMARK(plain64k)->Unit(benchmark::kMillisecond);
BENCHMARK(plain16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(accented64k)->Unit(benchmark::kMillisecond);
BENCHMARK(accented16MiB)->Unit(benchmark::kMillisecond);

// Each ratio is the 64,000-character time over the 16 MiB time: at least 0.5 means 16 MiB takes
// at most twice as long.
const std::vector<Goal> goals = {
    Goal::atLeast("plain output: 64,000 characters against 16 MiB (ratio of times)", "plain64k", "plain16MiB",
                  "ms_per_call", 0.5),
    Goal::atLeast("accented output: 64,000 characters against 16 MiB (ratio of times)", "accented64k",
                  "accented16MiB", "ms_per_call", 0.5),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
