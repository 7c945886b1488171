// The whole desk as the owner's computers grow: the shipped desk (a build that trusts the gateway
// double, run as an ordinary user on an Xvfb display of the benchmark's own) with 1, 10 and 50
// computers paired, each a busy machine of its own beside the double (its own identity, pinned
// certificate and token; 200 more sessions in each of the three feeds, 20 more questions waiting
// and 400 more cards on its work board than the scripted computer holds; a session's output on its
// live socket every second, the computers' events spread over the second). For each number, in a
// home of its own, the desk is started once to warm the machine's caches and leave its state as a
// desk opened before, then started again and measured:
//   - from the start of its process to the first paint of Today once every computer reads as
//     connected and Today holds the selected computer's reading and work board;
//   - the main loop's longest turn and its 95th percentile while the computers are read (from the
//     first paint to that paint) and over a minute untouched while the events arrive;
//   - the desk's CPU time over that minute, as a share of one core, and how it splits between
//     the main thread, the network threads and the rest;
//   - its resident memory two seconds after that first full read;
//   - a question raised on one computer (its socket's decisions delta) to the first paint of its
//     card on Today, twenty times over the computers, median and 95th percentile. The desk reads
//     a computer's questions once its socket has been quiet for a second after the delta (the
//     desk's coalescing of socket events), so that second is part of every figure, and the goal
//     is 250 ms beyond it.
// The request cadence the desk needs sets its CPU untouched and its start, so those two are held to
// a floor measured in the same run, once the desk has gone: a plain client (desk_requests_floor)
// makes the requests the double logged from the desk, to the same computers:
//   - those of the untouched minute, at the same moments from its start, beside the live socket of
//     each computer opened as the desk opened it: the desk's CPU against the floor's, read the same
//     way;
//   - those from the desk's start to Today, each computer's one after another in the desk's order,
//     every computer at once: the desk's start against the time until the slowest chain is done.
// Each figure at 50 computers is also given as a ratio to 1, from the same run. The machine's load
// average is shown beside them.

#include "benchmarks/BenchGoals.h"
#include "benchmarks/BusyDesk.h"
#include "benchmarks/DeskRunReport.h"
#include "benchmarks/OnceOnXvfb.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::TryDesk;

constexpr int raises = 20;
// The desk reads a computer's questions this long after its socket's last event.
constexpr double socketQuietMilliseconds = 1000;
constexpr auto untouched = 60s;
constexpr auto readLimit = 300s;

test::XvfbDisplay* display = nullptr;

struct Figures {
    double startMilliseconds = 0;
    LoopTurns reading;
    LoopTurns arriving;
    double cpuShare = 0;  // per cent of one core
    // Of it: the main thread's, the network threads' (Qt's: one for reads, one for writes), the
    // other threads'.
    double mainCpuShare = 0;
    double networkCpuShare = 0;
    double otherCpuShare = 0;
    double resident = 0;  // bytes
    std::vector<double> questionMilliseconds;
    double loadBefore = 0;
    double loadAfter = 0;
    // The floor client's: its CPU over the minute's requests (per cent of one core), and the time
    // until its slowest chain of the start's requests was done (ms); how many requests each made.
    double floorCpuShare = 0;
    int minuteRequests = 0;
    int minuteMessages = 0;
    double chainMilliseconds = 0;
    int startRequests = 0;
    // Where the start went: to the first paint, and to the first and the last of its requests'
    // arrival at a computer (ms from the start).
    double paintedMilliseconds = 0;
    double firstRequestMilliseconds = 0;
    double lastRequestMilliseconds = 0;
};

// What one run of the floor client took: its CPU time from its start to its end (s), its own
// clock over that span (ms), and the requests it made.
struct FloorRun {
    double cpuSeconds = 0;
    double milliseconds = 0;
    int requests = 0;
    int messages = 0;  // read on the live sockets
    // When the first and the last of the requests reached their computer, from `from` (ms).
    double firstAt = 0;
    double lastAt = 0;
};

class ScaleRun {
public:
    ScaleRun(benchmark::State& state, int computers) : state_(state), computers_(computers) {}

    std::optional<Figures> measure()
    {
        world_ = std::make_unique<TryDesk>(TryDesk::Options{.computers = 1,
                                                            .ownComputers = computers_,
                                                            .load = busyLoad,
                                                            .display = display->display(),
                                                            .xauthority = {},
                                                            .probe = false,
                                                            .quiet = true});
        if (!world_->isReady())
            return failed(world_->error());
        report_ = QDir(world_->root()).filePath(QStringLiteral("start-report"));

        // The first start warms the caches and leaves the desk's state as it is after any start.
        if (!startUntilRead())
            return std::nullopt;
        world_->endDesk();

        Figures figures;
        const qint64 spawned = DeskFirstPaint::monotonicNanoseconds();
        // The double logs its arrivals by the real-time clock.
        const qint64 spawnedWall = QDateTime::currentMSecsSinceEpoch();
        if (!startUntilRead())
            return std::nullopt;
        DeskRunReport seen = DeskRunReport::read(report_);
        const qint64 painted = *seen.first("painted");
        const qint64 today = *seen.first("today");
        figures.startMilliseconds = double(today - spawned) / 1e6;
        figures.paintedMilliseconds = double(painted - spawned) / 1e6;
        figures.reading = seen.turnsBetween(painted, today);
        const qint64 pid = world_->desk()->processId();

        QThread::msleep(2000);
        figures.resident = residentBytes(pid);
        // What the first read started (the dashboard's own reads, the first socket greetings) ends.
        QThread::msleep(3000);

        figures.loadBefore = loadAverage();
        const auto cpuBefore = cpuSeconds(pid);
        const auto threadsBefore = threadCpuSeconds(pid);
        const qint64 from = DeskFirstPaint::monotonicNanoseconds();
        const qint64 fromWall = QDateTime::currentMSecsSinceEpoch();
        QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(untouched).count());
        const auto cpuAfter = cpuSeconds(pid);
        const auto threadsAfter = threadCpuSeconds(pid);
        const qint64 to = DeskFirstPaint::monotonicNanoseconds();
        const qint64 toWall = QDateTime::currentMSecsSinceEpoch();
        figures.loadAfter = loadAverage();
        if (!running() || !cpuBefore || !cpuAfter)
            return failed(QStringLiteral("the desk ended while it was left untouched"));
        const double minute = double(to - from) / 1e9;
        figures.cpuShare = 100.0 * (*cpuAfter - *cpuBefore) / minute;
        // A thread that began or ended within the minute counts with the others.
        for (const auto& [tid, after] : threadsAfter) {
            const auto before = threadsBefore.find(tid);
            if (before == threadsBefore.end())
                continue;
            const double share = 100.0 * (after.seconds - before->second.seconds) / minute;
            if (tid == pid)
                figures.mainCpuShare += share;
            else if (after.name.startsWith("QNetworkAccess"))
                figures.networkCpuShare += share;
        }
        figures.otherCpuShare = figures.cpuShare - figures.mainCpuShare - figures.networkCpuShare;
        // The turns written after the minute began until it ended; a line counts the second before it.
        figures.arriving = DeskRunReport::read(report_).turnsBetween(from + 1'000'000'000, to);

        for (int i = 0; i < raises; ++i) {
            const auto latency = raiseOne(i);
            if (!latency)
                return std::nullopt;
            figures.questionMilliseconds.push_back(*latency);
        }
        world_->endDesk();

        // The floors, with the desk gone and the computers as busy as they were.
        const auto minuteFloor = replay("moments", fromWall, toWall, untouched + 60s);
        if (!minuteFloor)
            return std::nullopt;
        figures.floorCpuShare = 100.0 * minuteFloor->cpuSeconds / (minuteFloor->milliseconds / 1e3);
        figures.minuteRequests = minuteFloor->requests;
        figures.minuteMessages = minuteFloor->messages;
        const auto startFloor = replay("chains", spawnedWall, spawnedWall + (today - spawned) / 1'000'000, readLimit);
        if (!startFloor)
            return std::nullopt;
        figures.chainMilliseconds = startFloor->milliseconds;
        figures.startRequests = startFloor->requests;
        figures.firstRequestMilliseconds = startFloor->firstAt;
        figures.lastRequestMilliseconds = startFloor->lastAt;
        return figures;
    }

private:
    std::nullopt_t failed(const QString& why)
    {
        if (world_)
            world_->endDesk();
        state_.SkipWithError(why.toStdString().c_str());
        return std::nullopt;
    }

    bool running() const { return world_->desk() && world_->desk()->state() == QProcess::Running; }

    // Starts the desk and waits for Today with every computer read.
    bool startUntilRead()
    {
        QFile::remove(report_);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PELORIN_TEST_START_REPORT"), report_);
        if (!world_->startDesk(QStringLiteral(PELORIN_DESKTOP_PROGRAM), extra)) {
            failed(world_->error());
            return false;
        }
        DeskRunReport seen;
        const bool read =
            waitFor([&] { return (seen = DeskRunReport::read(report_)).first("today") || !running(); }, readLimit);
        if (!read || !seen.first("today") || !seen.first("painted")) {
            failed(QStringLiteral("the desk never showed Today with all %1 computers read (%2 read as connected)")
                       .arg(computers_)
                       .arg(seen.count("connected")));
            return false;
        }
        return true;
    }

    // The floor client's run of the desk's requests that reached the computers in [from, to] (ms
    // since 1970): at their moments from `from`, each computer's live socket open beside them, as
    // the desk's last upgrade asked for it ("moments"); or one after another ("chains"), where the
    // sockets are left out: the desk opens them as it reads, and the reads alone are the chain.
    std::optional<FloorRun> replay(const char* mode, qint64 from, qint64 to, std::chrono::milliseconds limit)
    {
        const bool moments = QByteArrayView(mode) == "moments";
        FloorRun run{.firstAt = double(to - from)};
        QJsonArray computers;
        for (const GatewayDouble::Computer& computer : world_->ownComputers()) {
            QJsonArray requests;
            QJsonObject socket;
            for (const QJsonValue& logged : world_->gateway().requests(computer)) {
                const QJsonObject request = logged.toObject();
                if (request.value(QLatin1StringView("upgrade")).toBool()) {
                    socket = {{QStringLiteral("url"), request.value(QLatin1StringView("url"))},
                              {QStringLiteral("headers"), request.value(QLatin1StringView("headers"))}};
                    continue;
                }
                const auto at = qint64(request.value(QLatin1StringView("at")).toDouble());
                if (at < from || at > to)
                    continue;
                run.firstAt = std::min(run.firstAt, double(at - from));
                run.lastAt = std::max(run.lastAt, double(at - from));
                requests.append(QJsonObject{
                    {QStringLiteral("atMs"), double(at - from)},
                    {QStringLiteral("method"), request.value(QLatin1StringView("method"))},
                    {QStringLiteral("url"), computer.origin + request.value(QLatin1StringView("url")).toString()},
                    {QStringLiteral("authorization"), test::loggedHeader(request, QStringLiteral("authorization"))},
                    {QStringLiteral("body"), request.value(QLatin1StringView("body"))},
                });
            }
            run.requests += int(requests.size());
            QJsonObject planned{{QStringLiteral("origin"), computer.origin},
                                {QStringLiteral("certificate"), QString::fromLatin1(computer.certificate.toBase64())},
                                {QStringLiteral("requests"), requests}};
            if (moments)
                planned.insert(QStringLiteral("socket"), socket);
            computers.append(planned);
        }
        const QString plan = QDir(world_->root()).filePath(QStringLiteral("requests-plan.json"));
        QFile file(plan);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(QJsonDocument(QJsonObject{{QStringLiteral("mode"), QString::fromLatin1(mode)},
                                                 {QStringLiteral("lengthMs"), double(to - from)},
                                                 {QStringLiteral("computers"), computers}})
                           .toJson(QJsonDocument::Compact)) < 0) {
            failed(QStringLiteral("the floor client's plan could not be written to ") + plan);
            return std::nullopt;
        }
        file.close();

        QProcess floor;
        floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        floor.start(QStringLiteral(PELORIN_DESK_REQUESTS_FLOOR), {plan});
        const auto lineWithin = [&floor](std::chrono::milliseconds wait) {
            const QDeadlineTimer deadline(wait);
            while (!floor.canReadLine() && floor.waitForReadyRead(int(deadline.remainingTime()))) {
            }
            return floor.readLine().trimmed();
        };
        const auto end = [&floor] {
            floor.closeWriteChannel();
            if (!floor.waitForFinished(10000)) {
                floor.kill();
                floor.waitForFinished();
            }
        };
        if (!floor.waitForStarted() || lineWithin(30s) != "ready") {
            end();
            failed(QStringLiteral("the floor client never got ready for its %1").arg(QString::fromLatin1(mode)));
            return std::nullopt;
        }
        const auto cpuBefore = cpuSeconds(floor.processId());
        floor.write("go\n");
        floor.waitForBytesWritten();
        const QList<QByteArray> done = lineWithin(limit).split(' ');
        const auto cpuAfter = cpuSeconds(floor.processId());
        end();
        if (done.size() != 4 || done[0] != "done" || !cpuBefore || !cpuAfter) {
            failed(QStringLiteral("the floor client never finished its %1 of %2 requests")
                       .arg(QString::fromLatin1(mode))
                       .arg(run.requests));
            return std::nullopt;
        }
        if (done[2] != "0") {
            failed(QStringLiteral("%1 of the floor client's %2 requests and sockets (%3) had no answer or no JSON")
                       .arg(QString::fromLatin1(done[2]))
                       .arg(run.requests)
                       .arg(QString::fromLatin1(mode)));
            return std::nullopt;
        }
        run.cpuSeconds = *cpuAfter - *cpuBefore;
        run.milliseconds = done[1].toDouble();
        run.messages = done[3].toInt();
        return run;
    }

    // A question raised on one computer, to the first paint of its card on Today (ms). Each
    // expires sooner than the one before, so it heads the list.
    std::optional<double> raiseOne(int i)
    {
        const GatewayDouble::Computer& computer =
            world_->ownComputers()[std::size_t(i * 7) % world_->ownComputers().size()];
        const qint64 raised = DeskFirstPaint::monotonicNanoseconds();
        // Named for the computer too: each computer numbers its own questions from one.
        const QString id = world_->gateway().raiseQuestion(
            computer, QStringLiteral("q-raised-%1-%2").arg(computer.index).arg(i + 1), std::chrono::minutes(60 - i));
        if (id.isEmpty()) {
            failed(QStringLiteral("no question was raised: ") + world_->gateway().error());
            return std::nullopt;
        }
        const QByteArray part = '|' + id.toUtf8() + '|';
        std::optional<qint64> shown;
        if (!waitFor([&] { return (shown = DeskRunReport::read(report_).cardHolding(part)) || !running(); }, 60s) ||
            !shown) {
            failed(QStringLiteral("the card of question %1 raised on %2 was never painted on Today").arg(id, computer.name));
            return std::nullopt;
        }
        // The next question comes once this one's read has settled.
        QThread::msleep(500);
        return double(*shown - raised) / 1e6;
    }

    benchmark::State& state_;
    const int computers_;
    std::unique_ptr<TryDesk> world_;
    QString report_;
};

void deskScale(benchmark::State& state)
{
    if (!PELORIN_DESK_START_MEASURABLE) {
        state.SkipWithError("this build's desk reports nothing; scripts/bench builds it with PELORIN_DESK_TEST_SETTINGS");
        return;
    }
    if (!display->isRunning()) {
        state.SkipWithError(display->error().toStdString().c_str());
        return;
    }
    std::optional<Figures> figures;
    for (auto _ : state) {
        figures = ScaleRun(state, int(state.range(0))).measure();
        if (!figures)
            return;
        state.SetIterationTime(figures->startMilliseconds / 1e3);
    }
    if (figures->reading.empty() || figures->arriving.empty()) {
        state.SkipWithError("the desk's report holds no turns of its loop (it does not run on glib's main context)");
        return;
    }
    auto& c = state.counters;
    c["start_ms"] = figures->startMilliseconds;
    c["read_longest_ms"] = figures->reading.longestMilliseconds();
    c["read_longest_cpu_ms"] = figures->reading.longestCpuMilliseconds();
    c["read_p95_ms"] = figures->reading.quantileMilliseconds(0.95);
    c["events_longest_ms"] = figures->arriving.longestMilliseconds();
    c["events_longest_cpu_ms"] = figures->arriving.longestCpuMilliseconds();
    c["events_p95_ms"] = figures->arriving.quantileMilliseconds(0.95);
    c["events_turns_per_s"] = double(figures->arriving.count()) / double(untouched.count());
    c["cpu_percent"] = figures->cpuShare;
    c["cpu_main_percent"] = figures->mainCpuShare;
    c["cpu_network_percent"] = figures->networkCpuShare;
    c["cpu_other_percent"] = figures->otherCpuShare;
    c["rss_mib"] = figures->resident / (1024.0 * 1024.0);
    std::vector<double> questions = figures->questionMilliseconds;
    std::sort(questions.begin(), questions.end());
    c["question_median_ms"] = IterationSamples::quantile(questions, 0.5);
    c["question_p95_ms"] = IterationSamples::quantile(questions, 0.95);
    c["question_p95_beyond_quiet_ms"] = IterationSamples::quantile(questions, 0.95) - socketQuietMilliseconds;
    c["load_before"] = figures->loadBefore;
    c["load_after"] = figures->loadAfter;
    c["floor_cpu_percent"] = figures->floorCpuShare;
    c["cpu_against_floor"] = figures->cpuShare / figures->floorCpuShare;
    c["floor_minute_requests"] = figures->minuteRequests;
    c["floor_minute_messages"] = figures->minuteMessages;
    c["floor_chain_ms"] = figures->chainMilliseconds;
    c["start_against_chain"] = figures->startMilliseconds / figures->chainMilliseconds;
    c["floor_start_requests"] = figures->startRequests;
    c["painted_ms"] = figures->paintedMilliseconds;
    c["start_first_request_ms"] = figures->firstRequestMilliseconds;
    c["start_last_request_ms"] = figures->lastRequestMilliseconds;
}
BENCHMARK(deskScale)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::string one = "deskScale/1/iterations:1/manual_time";
const std::string ten = "deskScale/10/iterations:1/manual_time";
const std::string fifty = "deskScale/50/iterations:1/manual_time";

// Each figure at 1, 10 and 50 computers, then at 50 against 1.
std::vector<Goal> figureRows(const std::string& what, const std::string& counter)
{
    return {Goal::noneSet(what + ", 1 computer", one, counter), Goal::noneSet(what + ", 10 computers", ten, counter),
            Goal::noneSet(what + ", 50 computers", fifty, counter),
            Goal::ratioNoneSet(what + ", 50 computers against 1", fifty, one, counter)};
}

std::vector<Goal> goals()
{
    std::vector<Goal> all;
    const auto add = [&all](std::vector<Goal> rows) { all.insert(all.end(), rows.begin(), rows.end()); };
    add(figureRows("start to Today with every computer read (ms)", "start_ms"));
    add(figureRows("while the computers are read: the longest turn of the loop (ms)", "read_longest_ms"));
    add(figureRows("... the most CPU time the main thread spent in one turn (ms)", "read_longest_cpu_ms"));
    add(figureRows("... the 95th-percentile turn (ms)", "read_p95_ms"));
    add(figureRows("a minute untouched, the events arriving: the longest turn (ms)", "events_longest_ms"));
    add(figureRows("... the most CPU time the main thread spent in one turn (ms)", "events_longest_cpu_ms"));
    add(figureRows("... the 95th-percentile turn (ms)", "events_p95_ms"));
    add(figureRows("... turns of the loop a second", "events_turns_per_s"));
    add(figureRows("... the desk's CPU, per cent of one core", "cpu_percent"));
    add(figureRows("...... of it the main thread's", "cpu_main_percent"));
    add(figureRows("...... of it the network threads' (TLS and HTTP)", "cpu_network_percent"));
    add(figureRows("...... of it the other threads'", "cpu_other_percent"));
    add(figureRows("resident memory after the first full read (MiB)", "rss_mib"));
    add(figureRows("a question raised to its card on Today, median (ms)", "question_median_ms"));
    add(figureRows("... 95th percentile (ms)", "question_p95_ms"));
    add(figureRows("the floor client, the minute's requests at their moments and the live sockets: its CPU, "
                   "per cent of one core",
                   "floor_cpu_percent"));
    add(figureRows("... the desk's CPU untouched against it", "cpu_against_floor"));
    add(figureRows("the floor client, the start's requests in chains: until the slowest is done (ms)",
                   "floor_chain_ms"));
    add(figureRows("... the desk's start to Today against it", "start_against_chain"));
    add({
        Goal::below("50 computers: the longest turn while they are read (ms)", fifty, "read_longest_ms", 16),
        Goal::below("50 computers: the 95th-percentile turn while they are read (ms)", fifty, "read_p95_ms", 8),
        Goal::below("50 computers: the longest turn while the events arrive (ms)", fifty, "events_longest_ms", 16),
        Goal::below("50 computers: the 95th-percentile turn while the events arrive (ms)", fifty, "events_p95_ms", 8),
        Goal::below("50 computers: a question's card, 95th percentile beyond the desk's quiet second (ms)", fifty,
                    "question_p95_beyond_quiet_ms", 250),
        Goal::ratioBelow("resident memory, 50 computers against 1", fifty, one, "rss_mib", 2),
        // Bounds of the desk's CPU and start by themselves held the requests' own cost against it.
        Goal::noneSet("50 computers: the desk's CPU untouched, per cent of one core", fifty, "cpu_percent"),
        Goal::atMost("... against the floor client's making the minute's requests at their moments beside the "
                     "live sockets (x)",
                     fifty,
                     "cpu_against_floor", 1.5),
        Goal::ratioNoneSet("start to Today with every computer read, 50 computers against 1", fifty, one, "start_ms"),
        Goal::atMost("50 computers: start to Today against the floor client's slowest computer's chain of the "
                     "start's requests (x)",
                     fifty, "start_against_chain", 1.5),
    });
    // The machine's load beside the figures: each run's own, as its minute began and ended.
    for (const auto& [run, name] : {std::pair{one, "1 computer"}, {ten, "10 computers"}, {fifty, "50 computers"}}) {
        all.push_back(Goal::noneSet(std::string("the machine's load average as the minute began, ") + name, run,
                                    "load_before"));
        all.push_back(Goal::noneSet("... as it ended", run, "load_after"));
    }
    return all;
}

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return pelorin::runOnceOnXvfb(argc, argv, pelorin::display, pelorin::goals());
}
