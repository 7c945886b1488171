// What a wait of the live suites says when it runs out of its bound, with the shipped desk running:
// what it waited for, how the desk's loop turned meanwhile (as the desk itself reports it) and how
// busy the computer was, so a reader tells a desk that turned briskly and never showed the thing
// from one that stood still.

#include "tests/desktop/app/LiveDesk.h"

#include <gmock/gmock.h>

#include <signal.h>

namespace pelorin::test::live {
namespace {

struct WaitCase {
    const char* name;
    bool deskStopped;  // the desk is stopped (SIGSTOP) through the wait
    const char* loop;  // what the failure says of the desk's loop
};

void PrintTo(const WaitCase& row, std::ostream* out)
{
    *out << row.name;
}

class LiveDeskWaitTest : public LiveDeskEndToEndTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(LiveDeskWaitTest, AWaitThatRunsOutSaysWhatItAwaitedHowTheDesksLoopTurnedAndHowBusyTheComputerWas)
{
    const WaitCase& row = GetParam();
    openHome();
    if (HasFatalFailure())
        return;
    start();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return shown().contains(QStringLiteral("desktop.unpaired.landing")); }))
        << "the desk never showed its landing";
    // Its loop has reported its turns since it showed the window.
    ASSERT_TRUE(eventually([&] {
        return DeskTurns(deskTurns.report()).seen(0, monotonicNanoseconds()).lines >= 2;
    })) << "the desk never reported how its loop turns to " << deskTurns.report().toStdString();
    if (row.deskStopped)
        ASSERT_EQ(::kill(pid_t(desk->processId()), SIGSTOP), 0);

    const testing::AssertionResult waited =
        eventually([&] { return shown().contains(QStringLiteral("no.such.control")); }, std::chrono::seconds(4));

    if (row.deskStopped)
        ASSERT_EQ(::kill(pid_t(desk->processId()), SIGCONT), 0);
    ASSERT_FALSE(waited);
    const std::string failure = waited.message();
    EXPECT_THAT(failure, testing::StartsWith("what was awaited: not within 4."));
    EXPECT_THAT(failure, testing::HasSubstr(row.loop));
    EXPECT_THAT(failure, testing::ContainsRegex("the computer's load [0-9.]+ [0-9.]+ [0-9.]+ on [0-9]+ cores, "
                                                "[0-9]+ MiB of memory available$"));
}

INSTANTIATE_TEST_SUITE_P(
    Desks, LiveDeskWaitTest,
    testing::Values(WaitCase{"turning", false, "the desk's loop meanwhile: "},
                    WaitCase{"stopped", true, "the desk's loop noted no turns meanwhile"}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelorin::test::live
