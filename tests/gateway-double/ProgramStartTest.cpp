// The wait for a started program's first line that the doubles' fixtures share: the line of a
// program that writes it, however it comes, and for one that never does, a failure that says how
// the program stands and how busy the computer was.

#include "tests/support/ProgramStart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace pelorin::test::programstart {

struct Case {
    const char* name;
    QString program;
    QString script;
    std::optional<QByteArray> line;
    // What the failure says, beside the computer's load, when no line came.
    const char* failure = nullptr;
    bool cpuRead = false;
    std::chrono::milliseconds within = ProgramStart::bound;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

class ProgramStartTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramStartTest, GivesTheFirstLineOrSaysHowTheProgramStands)
{
    const Case& row = GetParam();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(row.program, row.script.isEmpty() ? QStringList() : QStringList{QStringLiteral("-c"), row.script});
    ProgramStart start(process, QStringLiteral("the program"), row.within);
    const std::optional<QByteArray> line = start.firstLine();
    EXPECT_EQ(line, row.line);
    if (row.failure) {
        const std::string failure = start.failure(QStringLiteral("no line came")).toStdString();
        EXPECT_THAT(failure, testing::StartsWith(std::string("no line came: the program ") + row.failure));
        EXPECT_THAT(failure, testing::HasSubstr("no loop of a program under test watched; this test's own pauses"));
        EXPECT_THAT(failure, testing::HasSubstr(" cores, "));
        EXPECT_THAT(failure, testing::HasSubstr(" MiB of memory available"));
        if (row.cpuRead)
            EXPECT_THAT(failure, testing::ContainsRegex("having had [0-9]+\\.[0-9] s of CPU"));
    }
    process.kill();
    process.waitForFinished(-1);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramStartTest,
    testing::Values(
        Case{"a program that writes its line", QStringLiteral("sh"), QStringLiteral("echo ready; exec sleep 30"),
             QByteArray("ready\n")},
        Case{"a program that writes its line in two pieces", QStringLiteral("sh"),
             QStringLiteral("printf re; sleep 0.2; echo ady; exec sleep 30"), QByteArray("ready\n")},
        Case{"a program that ends without a line", QStringLiteral("sh"), QStringLiteral("printf half; exit 3"),
             std::nullopt, "exited with 3 after "},
        Case{"a program ended by a signal", QStringLiteral("sh"), QStringLiteral("kill -9 $$"), std::nullopt,
             "was ended by a signal after "},
        Case{"a program that cannot be started", QStringLiteral("/nonexistent/pelorin-program"), QString(),
             std::nullopt, "could not be started: "},
        // Its CPU time is read while it runs: a computer too busy to run it reads apart from a hang.
        Case{"a program that runs on without a line past the bound", QStringLiteral("sh"),
             QStringLiteral("exec sleep 600"), std::nullopt, "still ran after ", true, std::chrono::seconds(1)}));

} // namespace pelorin::test::programstart
