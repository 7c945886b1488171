// The main loop's turns as the test build reports them and the benchmarks read them: each long turn
// stamped with its start, and the longest turn under way after a press told from those before it.

#include "benchmarks/DeskRunReport.h"
#include "desktop/testing/DeskLoopTurns.h"
#include "desktop/testing/DeskFirstPaint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

TEST(DeskLoopTurnsTest, ATurnOfTheLongOnesIsKeptWithItsStartAndAShortOneIsNot)
{
    ASSERT_TRUE(DeskLoopTurns::watch()) << "the loop does not poll through glib here";
    DeskLoopTurns::takeLong();
    const qint64 before = DeskFirstPaint::monotonicNanoseconds();
    bool longDone = false;
    bool shortDone = false;
    QTimer::singleShot(0, [&] {
        std::this_thread::sleep_for(6ms);
        longDone = true;
        // On a turn of its own, after the long one.
        QTimer::singleShot(1, [&] { shortDone = true; });
    });
    const QDeadlineTimer limit(10s);
    while (!shortDone && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(shortDone) << "the timers never ran";
    // The turn that ran the short timer ends at the next poll.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    const std::vector<DeskLoopTurns::Long> kept = DeskLoopTurns::takeLong();
    ASSERT_TRUE(longDone);
    ASSERT_FALSE(kept.empty());
    std::int64_t slept = 0;
    for (const DeskLoopTurns::Long& turn : kept) {
        EXPECT_GE(turn.wall, DeskLoopTurns::longNanoseconds);
        EXPECT_GE(turn.wokeAt, before);
        slept = std::max(slept, turn.wall);
    }
    EXPECT_GE(slept, 6'000'000);
    EXPECT_TRUE(DeskLoopTurns::takeLong().empty()) << "taken once";
}

// A report of a desk whose press came at 10 s: a long turn before it, others around it, and the
// count of the second after the press, which holds the turns before the press too.
DeskRunReport reportOf(const QByteArray& text)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    return DeskRunReport::read(path);
}

constexpr qint64 second = 1'000'000'000;
constexpr qint64 millisecond = 1'000'000;
constexpr qint64 pressed = 10 * second;

struct TurnsCase {
    const char* name;
    QByteArray report;
    double longest;
};

class LongestTurnUnderWayTest : public ::testing::TestWithParam<TurnsCase> {};

QByteArray longLine(qint64 at, qint64 wall)
{
    return "long " + QByteArray::number(at) + ' ' + QByteArray::number(wall) + '\n';
}

// The count at 10.5 s holds every turn since 9.5 s; the one at 13.5 s ends the seconds noted.
QByteArray counts(qint64 longestBefore)
{
    return "turns " + QByteArray::number(pressed + second / 2) + " 40 " + QByteArray::number(longestBefore) +
           " 1000 0:40\n" + "turns " + QByteArray::number(pressed + 3 * second + second / 2) + " 90 3000000 900 0:90\n";
}

const TurnsCase turnsCases[] = {
    {"a long turn ended before the press is not the switch's",
     longLine(pressed - 200 * millisecond, 21 * millisecond) + longLine(pressed + 30 * millisecond, 9 * millisecond) +
         counts(21 * millisecond),
     9.0},
    {"a turn under way at the press holds its key",
     longLine(pressed - 5 * millisecond, 12 * millisecond) + longLine(pressed + 30 * millisecond, 9 * millisecond) +
         counts(12 * millisecond),
     12.0},
    {"a turn that began after the seconds noted is not counted",
     longLine(pressed + 40 * millisecond, 6 * millisecond) + longLine(pressed + 3300 * millisecond, 30 * millisecond) +
         counts(6 * millisecond),
     6.0},
    {"no long turn after the press: the counts, shorter than the long ones",
     longLine(pressed - 300 * millisecond, 25 * millisecond) + counts(25 * millisecond),
     double(DeskLoopTurns::longNanoseconds) / 1e6},
    {"no long turn at all: the longest of the counts", counts(3 * millisecond), 3.0},
};

TEST_P(LongestTurnUnderWayTest, CountsOnlyTheTurnsOfTheSecondsNoted)
{
    const TurnsCase& one = GetParam();
    const DeskRunReport report = reportOf(one.report);
    const std::optional<qint64> counted = report.turnsCountedAfter(pressed + 3200 * millisecond);
    ASSERT_TRUE(counted);
    EXPECT_DOUBLE_EQ(report.longestTurnUnderWay(pressed, pressed + 3200 * millisecond, *counted), one.longest)
        << one.name;
}

INSTANTIATE_TEST_SUITE_P(Reports, LongestTurnUnderWayTest, ::testing::ValuesIn(turnsCases));

} // namespace
} // namespace pelorin::test
