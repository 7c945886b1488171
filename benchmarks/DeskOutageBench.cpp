// The shipped desk (a build that trusts the gateway double, on an Xvfb display of the benchmark's
// own) with fifty busy computers of the double paired, through outages of every computer: the
// double's process is stopped (every computer frozen, as a network that drops everything) and
// continued. Measured:
//   - place switches (Today, Work, a computer chosen in the sidebar: its connection in Settings,
//     Settings), each from its key press or click (the chord's last key or the button going down,
//     sent by the benchmark through XTest) to the screen's last change for it, and the longest
//     turn of the main loop under way in the 3.2 s after the press, once Today has read every
//     computer and again at the end of the run;
//   - for each outage, how long after the double answers again every computer reads as connected
//     again, and the desk's resident and anonymous memory before it and after every computer is
//     back;
//   - the slope of its resident and anonymous memory over the untouched minutes after the
//     outages, sampled every 30 s, once they are enough minutes to show a trend.
// Goals: every switch under 100 ms with no turn over 16 ms; after each outage within 5 % of before;
// the slope under 5 MiB an hour.
//
// PELORIN_BENCH_OUTAGES, PELORIN_BENCH_OUTAGE_SECONDS and PELORIN_BENCH_UNTOUCHED_MINUTES set the
// outages, their length and the minutes after them; PELORIN_BENCH_SWITCH_MINUTES how long after
// the first switches the later ones come at the earliest (they come after the untouched minutes
// in any case). The defaults (one two-minute outage, three untouched minutes, five) are the short
// form, and the long run gives its own (scripts/bench says how).

#include "benchmarks/BenchGoals.h"
#include "benchmarks/BusyDesk.h"
#include "benchmarks/DeskRunReport.h"
#include "benchmarks/OnceOnXvfb.h"
#include "benchmarks/XTestPress.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::TryDesk;

constexpr int computers = 50;
constexpr auto readLimit = 300s;
constexpr auto sampleEvery = 30s;
// What the first read started settles over a few of the desk's reads (every 10 s while shown).
constexpr auto settle = 60s;
// Only a guard against a desk that never gets every computer back; the figure is the time taken.
constexpr auto backLimit = 300s;
// A switch's paints follow one another closer than this; a paint later than that after the last
// is the desk's own (a computer's event), not the switch's.
constexpr qint64 switchPaintGap = 100'000'000;
// The report notes the paints of the 3 s after a switch; its turns are counted once a second.
constexpr qint64 switchNoted = 3'200'000'000;

test::XvfbDisplay* display = nullptr;
int outageSeconds = 120;
int outages = 1;
int untouchedMinutes = 3;
int switchMinutes = 5;

// xdotool on the benchmark's display: its output, or none when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display->display());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(10000) || !tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

struct Switched {
    // To the switch's last paint; not measured when nothing was painted in the seconds noted.
    double milliseconds = std::numeric_limits<double>::quiet_NaN();
    double longestTurnMilliseconds = std::numeric_limits<double>::quiet_NaN();
};

// A place switch: from the press to the last paint of the burst that follows it, and the longest
// turn of the loop under way in the seconds noted after it.
std::optional<Switched> switchPlace(const QString& report, const QByteArray& place,
                                    const std::function<std::optional<qint64>()>& press)
{
    const std::optional<qint64> pressed = press();
    if (!pressed)
        return std::nullopt;
    std::optional<qint64> counted;
    if (!waitFor([&] { return (counted = DeskRunReport::read(report).turnsCountedAfter(*pressed + switchNoted)).has_value(); },
                 readLimit))
        return std::nullopt;
    const DeskRunReport seen = DeskRunReport::read(report);
    Switched switched;
    std::optional<qint64> last;
    for (const DeskRunReport::Line& line : seen.lines) {
        if (line.word != "place" || line.subject != place || line.at <= *pressed || line.at > *pressed + switchNoted)
            continue;
        if (last && line.at - *last > switchPaintGap)
            break;
        last = line.at;
    }
    if (last)
        switched.milliseconds = double(*last - *pressed) / 1e6;
    switched.longestTurnMilliseconds = seen.longestTurnUnderWay(*pressed, *pressed + switchNoted, *counted);
    return switched;
}

// Work, Today, Work again, a computer (the second row of the sidebar, which opens its connection in
// Settings), Today, Settings and Today again.
bool switchPlaces(benchmark::State& state, const QString& report, const std::string& when)
{
    const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QStringLiteral("^Pelorin Desk$")})
                               .value_or(QString())
                               .section(QLatin1Char('\n'), 0, 0);
    std::vector<DeskRunReport::Line> rows;
    for (const DeskRunReport::Line& line : DeskRunReport::read(report).lines) {
        if (line.word == "row")
            rows.push_back(line);
    }
    const std::unique_ptr<XTestPress> input = XTestPress::open(display->display());
    if (window.isEmpty() || rows.size() < 2 || !input ||
        !xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}))
        return false;
    const QList<QByteArray> area = rows[1].rest.split(' ');
    if (area.size() < 4)
        return false;
    const int rowX = area[0].toInt() + area[2].toInt() / 2;
    const int rowY = area[1].toInt() + area[3].toInt() / 2;
    const std::uint32_t windowId = window.toUInt();
    // Control, Alt and a digit, as the desk's place shortcuts.
    const auto key = [&input](char digit) {
        return [&input, digit] { return input->chord({0xffe3, 0xffe9}, std::uint32_t(digit)); };
    };
    const struct {
        const char* name;
        QByteArray place;
        std::function<std::optional<qint64>()> press;
    } switches[] = {
        {"work", "Work", key('2')},
        {"today", "Today", key('1')},
        {"back_to_work", "Work", key('2')},
        {"computer", "Settings", [&] { return input->click(windowId, rowX, rowY); }},
        {"today_from_computer", "Today", key('1')},
        {"settings", "Settings", key('3')},
        {"today_from_settings", "Today", key('1')},
    };
    for (const auto& one : switches) {
        const std::optional<Switched> switched = switchPlace(report, one.place, one.press);
        if (!switched)
            return false;
        state.counters[when + "_" + one.name + "_ms"] = switched->milliseconds;
        state.counters[when + "_" + one.name + "_turn_ms"] = switched->longestTurnMilliseconds;
    }
    return true;
}

// Every computer that read as disconnected since `from` reads as connected again: when the last
// came back, if all have.
std::optional<qint64> everyComputerBack(const QString& report, qint64 from)
{
    QSet<QByteArray> away;
    qint64 last = from;
    for (const DeskRunReport::Line& line : DeskRunReport::read(report).lines) {
        if (line.at <= from)
            continue;
        if (line.word == "disconnected")
            away.insert(line.subject);
        else if (line.word == "connected" && away.remove(line.subject))
            last = line.at;
    }
    if (!away.isEmpty())
        return std::nullopt;
    return last;
}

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
// The fewest untouched minutes whose memory slope is reported.
constexpr int slopeMinutes = 20;

// The least-squares slope through (x, y) samples.
double slope(const std::vector<std::pair<double, double>>& samples)
{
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
    return variance > 0 ? covariance / variance : 0;
}

void deskOutage(benchmark::State& state)
{
    for (auto _ : state) {
        const std::unique_ptr<BusyDesk> desk = BusyDesk::start(state, *display, computers);
        if (!desk)
            return;
        TryDesk& world = desk->world;
        const QString& report = desk->report;
        const auto running = [&] { return desk->running(); };
        const qint64 pid = world.desk()->processId();
        const auto firstSwitches = std::chrono::steady_clock::now();
        if (!switchPlaces(state, report, "start")) {
            state.SkipWithError("the places could not be switched (xdotool, or the desk's report)");
            world.endDesk();
            return;
        }
        QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(settle).count());
        auto& c = state.counters;
        for (int outage = 1; outage <= outages; ++outage) {
            const std::string name = "outage" + std::to_string(outage) + "_";
            const double residentBefore = statusBytes(pid, "VmRSS");
            const double anonymousBefore = statusBytes(pid, "RssAnon");
            const qint64 gateway = world.gateway().processId();
            if (gateway <= 0 || ::kill(pid_t(gateway), SIGSTOP) != 0) {
                state.SkipWithError("the double's process could not be stopped");
                world.endDesk();
                return;
            }
            const qint64 stopped = DeskFirstPaint::monotonicNanoseconds();
            QThread::sleep(outageSeconds);
            ::kill(pid_t(gateway), SIGCONT);
            const qint64 continued = DeskFirstPaint::monotonicNanoseconds();
            std::optional<qint64> back;
            if (!waitFor([&] { return (back = everyComputerBack(report, stopped)).has_value() || !running(); },
                         backLimit) ||
                !running()) {
                state.SkipWithError(running() ? "not every computer read as connected again after the outage"
                                              : "the desk ended during the outage");
                world.endDesk();
                return;
            }
            int wentAway = 0;
            for (const DeskRunReport::Line& line : DeskRunReport::read(report).lines)
                wentAway += line.word == "disconnected" && line.at > stopped && line.at <= continued;
            c[name + "offline"] = wentAway;
            c[name + "back_after_s"] = double(std::max(*back, continued) - continued) / 1e9;
            // What the return started settles as the first read did.
            QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(settle).count());
            const double residentAfter = statusBytes(pid, "VmRSS");
            const double anonymousAfter = statusBytes(pid, "RssAnon");
            c[name + "rss_before_mib"] = residentBefore / mebibyte;
            c[name + "rss_after_mib"] = residentAfter / mebibyte;
            c[name + "rss_after_percent"] = 100.0 * residentAfter / residentBefore;
            c[name + "anon_before_mib"] = anonymousBefore / mebibyte;
            c[name + "anon_after_mib"] = anonymousAfter / mebibyte;
            c[name + "anon_after_percent"] = 100.0 * anonymousAfter / anonymousBefore;
        }

        // The untouched minutes: a least-squares line through the samples.
        std::vector<std::pair<double, double>> resident;  // hours, MiB
        std::vector<std::pair<double, double>> anonymous;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::minutes(untouchedMinutes);
        while (std::chrono::steady_clock::now() <= end) {
            const double hours =
                std::chrono::duration<double, std::ratio<3600>>(std::chrono::steady_clock::now() - start).count();
            resident.emplace_back(hours, statusBytes(pid, "VmRSS") / mebibyte);
            anonymous.emplace_back(hours, statusBytes(pid, "RssAnon") / mebibyte);
            QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(sampleEvery).count());
        }
        const auto later = firstSwitches + std::chrono::minutes(switchMinutes);
        if (std::chrono::steady_clock::now() < later)
            QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(later - std::chrono::steady_clock::now()).count() + 1);
        state.counters["later_minutes"] =
            std::chrono::duration<double, std::ratio<60>>(std::chrono::steady_clock::now() - firstSwitches).count();
        const bool switchedLater = running() && switchPlaces(state, report, "later");
        world.endDesk();
        if (!switchedLater) {
            state.SkipWithError("the places could not be switched at the end");
            return;
        }
        // A slope over a few minutes is the noise of a few reads, not a trend: only a long stretch
        // measures one.
        const bool measured = untouchedMinutes >= slopeMinutes;
        c["untouched_minutes"] = untouchedMinutes;
        c["rss_slope_mib_per_hour"] = measured ? slope(resident) : std::numeric_limits<double>::quiet_NaN();
        c["anon_slope_mib_per_hour"] = measured ? slope(anonymous) : std::numeric_limits<double>::quiet_NaN();
        state.SetIterationTime(double(outageSeconds));
    }
}
BENCHMARK(deskOutage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

const std::string run = "deskOutage/iterations:1/manual_time";

std::vector<Goal> goals()
{
    std::vector<Goal> all;
    for (const auto& [when, said] : {std::pair{"start", "at the start"}, std::pair{"later", "at the end"}}) {
        for (const auto& [name, to] :
             {std::pair{"work", "Today to Work"}, std::pair{"today", "Work to Today"},
              std::pair{"back_to_work", "Today to Work again"}, std::pair{"computer", "Work to a computer"},
              std::pair{"today_from_computer", "a computer to Today"}, std::pair{"settings", "Today to Settings"},
              std::pair{"today_from_settings", "Settings to Today"}}) {
            const std::string counter = std::string(when) + "_" + name;
            all.push_back(Goal::below(std::string("50 computers, ") + said + ": " + to + ", press to last change (ms)",
                                      run, counter + "_ms", 100));
            all.push_back(Goal::below("... its longest turn (ms)", run, counter + "_turn_ms", 16));
        }
    }
    all.push_back(Goal::noneSet("... the later switches, minutes after the first", run, "later_minutes"));
    for (int outage = 1; outage <= outages; ++outage) {
        const std::string name = "outage" + std::to_string(outage) + "_";
        const std::string said = "outage " + std::to_string(outage) + " of " + std::to_string(outages) + ": ";
        for (Goal& goal : std::vector<Goal>{
                 Goal::noneSet(said + "computers read as disconnected", run, name + "offline"),
                 Goal::below("... every computer connected again, after the double answers (s)", run,
                             name + "back_after_s", 30),
                 Goal::noneSet("... resident memory before (MiB)", run, name + "rss_before_mib"),
                 Goal::noneSet("... after every computer answered again (MiB)", run, name + "rss_after_mib"),
                 Goal::below("... after against before (per cent)", run, name + "rss_after_percent", 105),
                 Goal::noneSet("... anonymous memory before (MiB)", run, name + "anon_before_mib"),
                 Goal::noneSet("... after (MiB)", run, name + "anon_after_mib"),
                 Goal::noneSet("... after against before (per cent)", run, name + "anon_after_percent"),
             })
            all.push_back(std::move(goal));
    }
    all.push_back(Goal::noneSet("50 computers: the untouched minutes after the outages", run, "untouched_minutes"));
    all.push_back(Goal::below("... resident memory's slope over them (MiB an hour; measured over " +
                                  std::to_string(slopeMinutes) + " minutes or more)",
                              run, "rss_slope_mib_per_hour", 5));
    all.push_back(Goal::noneSet("... anonymous memory's slope (MiB an hour)", run, "anon_slope_mib_per_hour"));
    return all;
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
    pelorin::outages = pelorin::fromEnvironment("PELORIN_BENCH_OUTAGES", pelorin::outages);
    pelorin::untouchedMinutes = pelorin::fromEnvironment("PELORIN_BENCH_UNTOUCHED_MINUTES", pelorin::untouchedMinutes);
    pelorin::switchMinutes = pelorin::fromEnvironment("PELORIN_BENCH_SWITCH_MINUTES", pelorin::switchMinutes);
    return pelorin::runOnceOnXvfb(argc, argv, pelorin::display, pelorin::goals());
}
