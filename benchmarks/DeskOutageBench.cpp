// The shipped desk (a build that trusts the gateway double, on an Xvfb display of the benchmark's
// own) with fifty busy computers of the double paired, through an outage of every computer: the
// double's process is stopped (every computer frozen, as a network that drops everything) and
// continued. Measured: the desk's resident and anonymous memory before the outage and after the
// computers answer again, and the slope of its resident memory over the untouched minutes after,
// sampled every 30 s. Goals: after the outage within 5 % of before; the slope under 5 MiB an hour.
//
// PELORIN_BENCH_OUTAGE_SECONDS and PELORIN_BENCH_UNTOUCHED_MINUTES set the outage and the minutes
// after it; the defaults (a two-minute outage, three untouched minutes) are the short form, and
// the long run gives its minutes (scripts/bench says how).

#include "benchmarks/BenchGoals.h"
#include "benchmarks/DeskRunReport.h"
#include "benchmarks/OnceOnXvfb.h"
#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <signal.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::TryDesk;

constexpr GatewayDouble::Load busyLoad{.sessions = 200, .questions = 20, .cards = 400, .eventEveryMs = 1000};
constexpr int computers = 50;
constexpr auto readLimit = 300s;
constexpr auto sampleEvery = 30s;
// The desk reads every computer every 10 s while its window is shown; after the double answers
// again this long is three such reads beyond the 30 s every computer has to come back in.
constexpr auto backWithin = 60s;

test::XvfbDisplay* display = nullptr;
int outageSeconds = 120;
int untouchedMinutes = 3;

// A field of /proc/<pid>/status in bytes (its value is in kB); NaN when it cannot be read.
double statusBytes(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble() * 1024.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

constexpr double mebibyte = 1024.0 * 1024.0;

void deskOutage(benchmark::State& state)
{
    if (!PELORIN_DESK_START_MEASURABLE) {
        state.SkipWithError("this build's desk reports nothing; scripts/bench builds it with PELORIN_DESK_TEST_SETTINGS");
        return;
    }
    if (!display->isRunning()) {
        state.SkipWithError(display->error().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        TryDesk world(TryDesk::Options{.computers = 1,
                                       .ownComputers = computers,
                                       .load = busyLoad,
                                       .display = display->display(),
                                       .xauthority = {},
                                       .probe = false,
                                       .quiet = true});
        if (!world.isReady()) {
            state.SkipWithError(world.error().toStdString().c_str());
            return;
        }
        const QString report = QDir(world.root()).filePath(QStringLiteral("start-report"));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), report);
        if (!world.startDesk(QStringLiteral(PELORIN_DESKTOP_PROGRAM), extra)) {
            state.SkipWithError(world.error().toStdString().c_str());
            return;
        }
        const auto running = [&] { return world.desk() && world.desk()->state() == QProcess::Running; };
        if (!waitFor([&] { return DeskRunReport::read(report).first("today") || !running(); }, readLimit) ||
            !running()) {
            state.SkipWithError("the desk never showed Today with every computer read");
            world.endDesk();
            return;
        }
        const qint64 pid = world.desk()->processId();
        // What the first read started settles over a few reads.
        QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(backWithin).count());
        const double residentBefore = statusBytes(pid, "VmRSS");
        const double anonymousBefore = statusBytes(pid, "RssAnon");

        const qint64 gateway = world.gateway().processId();
        if (gateway <= 0 || ::kill(pid_t(gateway), SIGSTOP) != 0) {
            state.SkipWithError("the double's process could not be stopped");
            world.endDesk();
            return;
        }
        QThread::sleep(outageSeconds);
        ::kill(pid_t(gateway), SIGCONT);
        QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(backWithin).count());
        if (!running()) {
            state.SkipWithError("the desk ended during the outage");
            world.endDesk();
            return;
        }
        const double residentAfter = statusBytes(pid, "VmRSS");
        const double anonymousAfter = statusBytes(pid, "RssAnon");

        // The untouched minutes: a least-squares line through the samples.
        std::vector<std::pair<double, double>> samples;  // hours, MiB
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::minutes(untouchedMinutes);
        while (std::chrono::steady_clock::now() <= end) {
            const double hours =
                std::chrono::duration<double, std::ratio<3600>>(std::chrono::steady_clock::now() - start).count();
            samples.emplace_back(hours, statusBytes(pid, "VmRSS") / mebibyte);
            QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(sampleEvery).count());
        }
        world.endDesk();
        double meanX = 0;
        double meanY = 0;
        for (const auto& [x, y] : samples) {
            meanX += x / double(samples.size());
            meanY += y / double(samples.size());
        }
        double covariance = 0;
        double variance = 0;
        for (const auto& [x, y] : samples) {
            covariance += (x - meanX) * (y - meanY);
            variance += (x - meanX) * (x - meanX);
        }
        auto& c = state.counters;
        c["rss_before_mib"] = residentBefore / mebibyte;
        c["rss_after_mib"] = residentAfter / mebibyte;
        c["rss_after_percent"] = 100.0 * residentAfter / residentBefore;
        c["anon_before_mib"] = anonymousBefore / mebibyte;
        c["anon_after_mib"] = anonymousAfter / mebibyte;
        c["rss_slope_mib_per_hour"] = variance > 0 ? covariance / variance : 0;
        state.SetIterationTime(double(outageSeconds));
    }
}
BENCHMARK(deskOutage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

const std::string run = "deskOutage/iterations:1/manual_time";

std::vector<Goal> goals()
{
    return {
        Goal::noneSet("50 computers: resident memory before the outage (MiB)", run, "rss_before_mib"),
        Goal::noneSet("... after every computer answered again (MiB)", run, "rss_after_mib"),
        Goal::below("... after against before (per cent)", run, "rss_after_percent", 105),
        Goal::noneSet("... anonymous memory before the outage (MiB)", run, "anon_before_mib"),
        Goal::noneSet("... anonymous memory after (MiB)", run, "anon_after_mib"),
        Goal::below("... resident memory's slope over the untouched minutes (MiB an hour)", run,
                    "rss_slope_mib_per_hour", 5),
    };
}

int fromEnvironment(const char* name, int absent)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : absent;
}

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    pelorin::outageSeconds = pelorin::fromEnvironment("PELORIN_BENCH_OUTAGE_SECONDS", pelorin::outageSeconds);
    pelorin::untouchedMinutes = pelorin::fromEnvironment("PELORIN_BENCH_UNTOUCHED_MINUTES", pelorin::untouchedMinutes);
    return pelorin::runOnceOnXvfb(argc, argv, pelorin::display, pelorin::goals());
}
