#pragma once

// The shipped desk with fifty busy computers of the double paired, as the benchmarks that drive it
// on their own Xvfb display start it: each computer a machine of its own with 200 more sessions in
// each feed, 20 more questions waiting and 400 more cards than the scripted computer, and a
// session's output on its live socket every second.

#include "benchmarks/DeskRunReport.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/desktop/try/TryDesk.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcessEnvironment>

#include <chrono>
#include <memory>

namespace pelorin {

inline constexpr test::GatewayDouble::Load busyLoad{.sessions = 200, .questions = 20, .cards = 400,
                                                    .eventEveryMs = 1000};

class BusyDesk {
public:
    // The desk started with `computers` busy computers and its start report (`extra` beside it),
    // once it shows Today with every computer read. None, with the benchmark skipped and saying
    // why, when this build's desk reports nothing, the display is not running or a part did not
    // start in time.
    static std::unique_ptr<BusyDesk> start(benchmark::State& state, test::XvfbDisplay& display, int computers,
                                           QProcessEnvironment extra = {})
    {
        using namespace std::chrono_literals;
        if (!PELORIN_DESK_START_MEASURABLE) {
            state.SkipWithError("this build's desk reports nothing; scripts/bench builds it with PELORIN_DESK_TEST_SETTINGS");
            return nullptr;
        }
        if (!display.isRunning()) {
            state.SkipWithError(display.error().toStdString().c_str());
            return nullptr;
        }
        auto desk = std::unique_ptr<BusyDesk>(new BusyDesk(display, computers));
        test::TryDesk& world = desk->world;
        if (!world.isReady()) {
            state.SkipWithError(world.error().toStdString().c_str());
            return nullptr;
        }
        extra.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), desk->report);
        if (!world.startDesk(QStringLiteral(PELORIN_DESKTOP_PROGRAM), extra)) {
            state.SkipWithError(world.error().toStdString().c_str());
            return nullptr;
        }
        if (!waitFor([&] { return DeskRunReport::read(desk->report).first("today") || !desk->running(); }, 300s) ||
            !desk->running()) {
            state.SkipWithError("the desk never showed Today with every computer read");
            world.endDesk();
            return nullptr;
        }
        return desk;
    }

    bool running() const { return world.desk() && world.desk()->state() == QProcess::Running; }

    test::TryDesk world;
    const QString report;  // the desk's start report

private:
    BusyDesk(test::XvfbDisplay& display, int computers)
        : world(test::TryDesk::Options{.computers = 1,
                                       .ownComputers = computers,
                                       .load = busyLoad,
                                       .display = display.display(),
                                       .xauthority = {},
                                       .probe = false,
                                       .quiet = true}),
          report(QDir(world.root()).filePath(QStringLiteral("start-report")))
    {
    }
};

} // namespace pelorin
