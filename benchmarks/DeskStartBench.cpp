// The desk's cold start to its first painted window, and its resident memory after the first full
// read of two computers (the gateway double's scripted computer, paired twice), each beside a plain
// Qt Widgets program that opens one window (desk_start_floor), on one Xvfb display of the
// benchmark's own. Every start is a new process, on a page cache the first start warmed; the desk
// keeps its scratch home from one start to the next, as a desk opened again does. A start is timed
// from just before the fork to the first paint the program reports (DeskFirstPaint); the memory is
// VmRSS two seconds after the last computer's first full read (the floor's: two seconds after its
// paint). Goals: the start within 2x and the memory within 3x of the floor.

#include "benchmarks/BenchGoals.h"
#include "benchmarks/DeskRunReport.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <memory>
#include <optional>

namespace pelorin {
namespace {

using test::TryDesk;

struct Stage {
    test::XvfbDisplay display;
    std::unique_ptr<TryDesk> world;
};
Stage* stage = nullptr;

// One start of `program` in the desk's world: the time to its first paint, and its memory once it
// has read `computers` computers (none for the floor) and two seconds have passed.
std::optional<std::pair<qint64, double>> startOnce(benchmark::State& state, const QString& program, int computers)
{
    TryDesk& world = *stage->world;
    const QString report = QDir(world.root()).filePath(QStringLiteral("start-report"));
    QFile::remove(report);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), report);
    const qint64 spawned = DeskFirstPaint::monotonicNanoseconds();
    if (!world.startDesk(program, extra)) {
        state.SkipWithError(world.error().toStdString().c_str());
        return std::nullopt;
    }
    const auto running = [&] { return world.desk()->state() == QProcess::Running; };
    DeskRunReport seen;
    if (!waitFor([&] { return (seen = DeskRunReport::read(report)).first("painted") || !running(); },
                 std::chrono::seconds(60)) ||
        !seen.first("painted")) {
        world.endDesk();
        state.SkipWithError("the program never reported its first paint");
        return std::nullopt;
    }
    if (!waitFor([&] { return (seen = DeskRunReport::read(report)).count("connected") >= computers || !running(); },
                 std::chrono::seconds(60)) ||
        seen.count("connected") < computers) {
        world.endDesk();
        state.SkipWithError("the desk never read both computers");
        return std::nullopt;
    }
    QThread::msleep(2000);
    const double resident = residentBytes(world.desk()->processId());
    world.endDesk();
    return std::pair{*seen.first("painted") - spawned, resident};
}

void measureStarts(benchmark::State& state, const QString& program, int computers)
{
    if (!PELORIN_DESK_START_MEASURABLE) {
        state.SkipWithError("this build's desk reports no start; scripts/bench builds it with PELORIN_DESK_TEST_SETTINGS");
        return;
    }
    if (!stage->display.isRunning() || !stage->world->isReady()) {
        state.SkipWithError((stage->display.error() + stage->world->error()).toStdString().c_str());
        return;
    }
    IterationSamples samples;
    std::vector<double> resident;
    for (auto _ : state) {
        const auto start = startOnce(state, program, computers);
        if (!start)
            return;
        samples.add(state, start->first);
        resident.push_back(start->second);
    }
    samples.report(state);
    std::sort(resident.begin(), resident.end());
    state.counters["rss_mib"] = resident[resident.size() / 2] / (1024.0 * 1024.0);
}

void deskStart(benchmark::State& state)
{
    measureStarts(state, QStringLiteral(PELORIN_DESKTOP_PROGRAM), 2);
}
BENCHMARK(deskStart)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void floorStart(benchmark::State& state)
{
    measureStarts(state, QStringLiteral(PELORIN_DESK_START_FLOOR), 0);
}
BENCHMARK(floorStart)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::ratioAtMost("cold start to the first painted window, against a plain Qt Widgets window",
                      "deskStart/iterations:2/manual_time", "floorStart/iterations:2/manual_time", "median_ms", 2),
    Goal::ratioAtMost("resident memory after the first full read of two computers, against it",
                      "deskStart/iterations:2/manual_time", "floorStart/iterations:2/manual_time", "rss_mib", 3),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int code = 0;
    {
        pelorin::Stage stage;
        stage.world = std::make_unique<pelorin::test::TryDesk>(pelorin::test::TryDesk::Options{
            .computers = 2, .ownComputers = 0, .load = {}, .display = stage.display.display(), .xauthority = {},
            .probe = false, .quiet = true});
        pelorin::stage = &stage;
        code = pelorin::runWithGoals(argc, argv, pelorin::goals);
        pelorin::stage = nullptr;
    }
    return code;
}
