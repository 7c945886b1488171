// The shipped desk (a build that trusts the gateway double, on an Xvfb display of the benchmark's
// own) with fifty busy computers of the double paired, about 1,100 questions waiting among them.
// The owner answers three questions one after another, as an owner goes through the queue: Answer
// on Today's first question (the sheet opens on it), its first choice, then Send answer, each
// clicked through XTest. Measured, for each answer:
//   - from the click on Answer to the question's first choice painted in the sheet, and the
//     longest turn of the main loop meanwhile (the first opening builds the sheet);
//   - from the click on Send answer to the answer's arrival at its computer (the double's own
//     log), and the longest turn of the loop under way from the click until 3 s after it arrived,
//     which holds what the answer set going on its way and once it was read back.
// Goals: the answer on its computer within a second of the click, no turn over 16 ms; the sheet
// open within 100 ms.

#include "benchmarks/BenchGoals.h"
#include "benchmarks/BusyDesk.h"
#include "benchmarks/DeskRunReport.h"
#include "benchmarks/OnceOnXvfb.h"
#include "benchmarks/XTestPress.h"
#include "desktop/testing/DeskFirstPaint.h"
#include "tests/desktop/try/TryDesk.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::TryDesk;

constexpr int computers = 50;
constexpr int answers = 3;
// What the first read started settles over a few of the desk's reads (every 10 s while shown).
constexpr auto settle = 30s;
// Only guards against a desk that never shows or sends; the figures are the times taken.
constexpr auto stepLimit = 60s;
// The turns after an answer arrived that still belong to it: the desk's read of it back.
constexpr qint64 afterArrival = 3'000'000'000;

const QByteArray answerPrefix = "today.question.answer.";
const QByteArray firstChoice = "question.option.choice-0";
const QByteArray sendControl = "question.send";

test::XvfbDisplay* display = nullptr;

// A control's place: its X window and the centre of it there.
struct Place {
    std::uint32_t window = 0;
    int x = 0;
    int y = 0;
};

// Where a control shown now is, from its last line: of those whose names start with `prefix`, the
// topmost (the first question of a list).
std::optional<Place> shownNow(const DeskRunReport& report, const QByteArray& prefix)
{
    std::map<QByteArray, std::optional<Place>> last;
    for (const DeskRunReport::Line& line : report.lines) {
        if (line.word != "control" || !line.subject.startsWith(prefix))
            continue;
        const QList<QByteArray> area = line.rest.split(' ');
        last[line.subject] = area.size() < 5 ? std::nullopt
                                             : std::optional(Place{area[0].toUInt(), area[1].toInt() + area[3].toInt() / 2,
                                                                   area[2].toInt() + area[4].toInt() / 2});
    }
    std::optional<Place> top;
    for (const auto& [name, place] : last) {
        if (place && (!top || place->y < top->y))
            top = place;
    }
    return top;
}

std::optional<qint64> paintedAfter(const DeskRunReport& report, const QByteArray& name, qint64 from)
{
    for (const DeskRunReport::Line& line : report.lines) {
        if (line.word == "control" && line.subject == name && line.at > from && line.rest != "gone")
            return line.at;
    }
    return std::nullopt;
}

qint64 realtimeNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The arrival of the first answer any computer received after `since` (ms since 1970).
std::optional<double> answerArrived(const TryDesk& world, double since)
{
    std::optional<double> first;
    for (const GatewayDouble::Computer& computer : world.ownComputers()) {
        for (const QJsonValue entry : world.gateway().requests(computer)) {
            const QJsonObject request = entry.toObject();
            const double at = request.value("at").toDouble();
            if (at >= since && request.value("method").toString() == QStringLiteral("POST") &&
                QUrl(request.value("url").toString()).path().endsWith(QStringLiteral("/answer")))
                first = std::min(first.value_or(at), at);
        }
    }
    return first;
}

void deskAnswer(benchmark::State& state)
{
    for (auto _ : state) {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PELORIN_TEST_REPORT_CONTROLS"),
                     QString::fromLatin1(answerPrefix + ',' + firstChoice + ',' + sendControl));
        const std::unique_ptr<BusyDesk> desk = BusyDesk::start(state, *display, computers, extra);
        if (!desk)
            return;
        TryDesk& world = desk->world;
        const QString& file = desk->report;
        const auto running = [&] { return desk->running(); };
        const auto fail = [&state, &world](const char* why) {
            state.SkipWithError(why);
            world.endDesk();
        };
        QThread::sleep(std::chrono::duration_cast<std::chrono::seconds>(settle).count());
        const std::unique_ptr<XTestPress> input = XTestPress::open(display->display());
        if (!input)
            return fail("the display's XTest could not be reached");

        double openMs = 0, openTurnMs = 0, sendMs = 0, sendTurnMs = 0;
        double firstOpenMs = 0, firstOpenTurnMs = 0;
        for (int round = 0; round < answers; ++round) {
            std::optional<Place> answer;
            if (!waitFor([&] { return (answer = shownNow(DeskRunReport::read(file), answerPrefix)).has_value(); },
                         stepLimit))
                return fail("Today showed no question to answer");
            const std::optional<qint64> opened = input->click(answer->window, answer->x, answer->y);
            std::optional<qint64> shown;
            if (!opened || !waitFor([&] { return (shown = paintedAfter(DeskRunReport::read(file), firstChoice, *opened)).has_value(); },
                                    stepLimit))
                return fail("Answer never showed the question's choices");
            std::optional<qint64> counted;
            waitFor([&] { return (counted = DeskRunReport::read(file).turnsCountedAfter(*shown)).has_value(); }, stepLimit);
            const DeskRunReport afterOpen = DeskRunReport::read(file);
            const double open = double(*shown - *opened) / 1e6;
            const double openTurn = afterOpen.longestTurnUnderWay(*opened, *shown, counted.value_or(*shown));
            if (round == 0) {
                firstOpenMs = open;
                firstOpenTurnMs = openTurn;
            } else {
                openMs = std::max(openMs, open);
                openTurnMs = std::max(openTurnMs, openTurn);
            }

            const std::optional<Place> choice = shownNow(afterOpen, firstChoice);
            if (!choice || !input->click(choice->window, choice->x, choice->y))
                return fail("the first choice could not be clicked");
            // The choice enables Send answer: a count of the loop's turns after the click says the
            // desk has taken it.
            const qint64 chosen = DeskFirstPaint::monotonicNanoseconds();
            waitFor([&] { return DeskRunReport::read(file).turnsCountedAfter(chosen).has_value() || !running(); },
                    stepLimit);
            const std::optional<Place> send = shownNow(DeskRunReport::read(file), sendControl);
            if (!send)
                return fail("the sheet showed no Send answer");
            const double wallAtClick = double(realtimeNanoseconds()) / 1e6;
            const std::optional<qint64> sent = input->click(send->window, send->x, send->y);
            const double clockGap = double(realtimeNanoseconds() - DeskFirstPaint::monotonicNanoseconds());
            // The double stamps each request as it arrives, so its logs are read seldom: each read
            // asks every computer, and a busy double would answer the desk later.
            std::optional<double> arrived;
            const QDeadlineTimer arrivalLimit(stepLimit);
            while (sent && !(arrived = answerArrived(world, wallAtClick - 50)) && !arrivalLimit.hasExpired())
                QThread::msleep(250);
            if (!arrived)
                return fail("no answer reached a computer");
            const qint64 arrivedMonotonic = qint64(*arrived * 1e6 - clockGap);
            const qint64 until = std::max(arrivedMonotonic, *sent) + afterArrival;
            while (DeskFirstPaint::monotonicNanoseconds() < until)
                QThread::msleep(50);
            if (!waitFor([&] { return (counted = DeskRunReport::read(file).turnsCountedAfter(until)).has_value(); }, stepLimit))
                return fail("the desk's loop stopped counting its turns");
            sendMs = std::max(sendMs, double(arrivedMonotonic - *sent) / 1e6);
            sendTurnMs = std::max(sendTurnMs, DeskRunReport::read(file).longestTurnUnderWay(*sent, until, *counted));
            // The sheet closes on its own once the last is answered, or stays on the next: Escape
            // leaves it either way, for the next round's Answer on Today.
            input->chord({}, 0xff1b);
            QThread::sleep(2);
        }
        world.endDesk();
        auto& c = state.counters;
        c["first_open_ms"] = firstOpenMs;
        c["first_open_turn_ms"] = firstOpenTurnMs;
        c["open_ms"] = openMs;
        c["open_turn_ms"] = openTurnMs;
        c["answer_ms"] = sendMs;
        c["answer_turn_ms"] = sendTurnMs;
        state.SetIterationTime(sendMs / 1e3);
    }
}
BENCHMARK(deskAnswer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::string run = "deskAnswer/iterations:1/manual_time";

std::vector<Goal> goals()
{
    return {
        Goal::below("answer a question at 50 computers: click to the answer on its computer (ms, the slowest of 3)",
                    run, "answer_ms", 1000),
        Goal::below("... and the longest turn (ms)", run, "answer_turn_ms", 16),
        Goal::below("the questions sheet at 50 computers, first opened: click to the question shown (ms)", run,
                    "first_open_ms", 100),
        Goal::below("... its longest turn (ms)", run, "first_open_turn_ms", 16),
        Goal::below("... opened again after an answer: click to the question shown (ms)", run, "open_ms", 100),
        Goal::below("... its longest turn (ms)", run, "open_turn_ms", 16),
    };
}

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return pelorin::runOnceOnXvfb(argc, argv, pelorin::display, pelorin::goals());
}
