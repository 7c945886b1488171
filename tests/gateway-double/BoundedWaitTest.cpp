// The wait the live suites share: one that runs out of its bound says what it waited for, how the
// loop of the desk under test turned meanwhile (read from the run report the desk writes) and how
// busy the computer was; one whose condition comes says nothing.

#include "tests/support/BoundedWait.h"
#include "tests/support/DeskTurns.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>

namespace pelorin::test::boundedwait {

// What the desk's report holds: lines it wrote before the wait, and lines it writes while the
// test waits (stamped as they are written).
struct Case {
    const char* name;
    bool report = true;        // a desk ran with a report of its loop
    bool turnsBefore = false;  // it wrote a line just before the wait
    // The longest turn of each line it writes while the test waits; none: it writes none.
    std::optional<std::int64_t> longestTurn;
    bool comes = false;  // the condition holds after a few looks
    const char* loop = nullptr;  // what the failure says of the desk's loop
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class BoundedWaitTest : public testing::TestWithParam<Case> {};

TEST_P(BoundedWaitTest, OneThatRunsOutSaysWhatItAwaitedHowTheDesksLoopTurnedAndHowBusyTheComputerWas)
{
    const Case& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("run-report"));
    const auto append = [&](std::int64_t at, std::int64_t longest) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("place today " + QByteArray::number(qint64(at)) + "\n");
        file.write("turns " + QByteArray::number(qint64(at)) + " 12 " + QByteArray::number(qint64(longest)) + " " +
                   QByteArray::number(qint64(longest / 2)) + " 3:10 1999:2\n");
    };
    if (row.turnsBefore)
        append(monotonicNanoseconds() - 2'000'000'000, 9'000'000'000);
    const DeskTurns turns(row.report ? path : QString());

    BoundedWait wait(std::chrono::milliseconds(700), &turns);
    int looks = 0;
    const bool met = wait.until([&] {
        if (row.longestTurn)
            append(monotonicNanoseconds(), *row.longestTurn);
        return row.comes && ++looks >= 3;
    });
    ASSERT_EQ(met, row.comes);
    if (row.comes)
        return;
    const std::string failure = wait.failure("the control to show");
    EXPECT_THAT(failure, testing::StartsWith("the control to show: not within "));
    EXPECT_THAT(failure, testing::HasSubstr(row.loop));
    // The turns of the line written before the wait are not the wait's.
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr("9.00 s")));
    EXPECT_THAT(failure, testing::HasSubstr("this test's own pauses overran by at most "));
    EXPECT_THAT(failure, testing::ContainsRegex("the computer's load [0-9.]+ [0-9.]+ [0-9.]+ on [0-9]+ cores, "
                                                "[0-9]+ MiB of memory available$"));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, BoundedWaitTest,
    testing::Values(
        Case{"a condition that comes", true, false, 1'000'000, true},
        Case{"a desk that turns slowly", true, true, 2'500'000'000, false,
             "turns, the longest 2.50 s, the most CPU one took 1.25 s"},
        Case{"a desk that turns briskly", true, false, 3'000'000, false,
             "turns, the longest 3 ms, the most CPU one took 2 ms"},
        Case{"a desk whose loop stood still through the wait", true, true, std::nullopt, false,
             "the desk's loop noted no turns meanwhile (it writes a line a second while it turns), its last 2."},
        Case{"no desk ran", false, false, std::nullopt, false, "no desk ran with a report of its loop"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

} // namespace pelorin::test::boundedwait
