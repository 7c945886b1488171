/*
 * Runs the gateway child's bootstrap attempt with a replaced clock, sleep, package lookup and
 * execution, and checks which error ends it and after how many polls. The journal and its lock are
 * real files in a fixture home, and each outcome comes back from fixture.run as one line of text.
 */
#include "companion/agent/LocalGatewayChildBootstrap.h"

#include "JournalLiveLaunch.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace pelorin {
namespace gateway_child_bootstrap_test {

using Bootstrap = LocalGatewayChildBootstrap;

// The child's steps on a virtual clock: every sleep moves it on, nothing waits for real.
Bootstrap::Surroundings virtualSurroundings(std::uint64_t& now, int& sleeps)
{
    Bootstrap::Surroundings s;
    // Package selection succeeds with an empty selection, so it is not what ends an attempt here.
    s.package = [] { return LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Selection>({}); };
    s.uptime = [&now] { return now; };
    s.sleep = [&now, &sleeps](std::uint64_t nanoseconds) {
        now += nanoseconds;
        ++sleeps;
    };
    // Reports failure instead of replacing the process, so an attempt that got this far would show
    // up under its own error name.
    s.execute = [](const Bootstrap::ExecutionParameters&) { return Bootstrap::Error{Bootstrap::Failure::executionFailed}; };
    return s;
}

std::string errorText(const Bootstrap::Error& error)
{
    return std::visit(
        [](auto failure) {
            // The variant holds failures of different types, and each type has its own function
            // for its name.
            if constexpr (std::is_same_v<decltype(failure), CompanionFailure>)
                return std::string(wireName(failure));
            else
                return std::string(failureName(failure));
        },
        error);
}

TEST(GatewayChildBootstrap, AJournalBusyAtEveryAttemptEndsAtTheDeadline)
{
    test::JournalFixture fixture;
    const auto live = test::layOutLiveLaunch(fixture, "A");
    // Another process holds the journal lock throughout.
    const UniqueFd held(::open((live.root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    // The lock belongs to this open file, so it lasts until held is closed at the end of the test.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    const auto outcome = fixture.run([&] {
        std::uint64_t now = 1'000;
        int sleeps = 0;
        const auto error = Bootstrap::attempt(live.launch.intent.operationID, fixture.state(),
                                              virtualSurroundings(now, sleeps));
        return errorText(error) + " after " + std::to_string(sleeps) + " polls";
    });
    // Time moves only through sleep, so the count is exact and does not depend on the machine's
    // speed.
    EXPECT_EQ(outcome.output, "timedOut after 600 polls");
}

TEST(GatewayChildBootstrap, AChildOfAnotherOperationIsNotAdmitted)
{
    test::JournalFixture fixture;
    const auto live = test::layOutLiveLaunch(fixture, "A");
    const auto outcome = fixture.run([&] {
        std::uint64_t now = 1'000;
        int sleeps = 0;
        const auto error = Bootstrap::attempt(*Uuid::parse("0f6c2a8e-1d3b-4a5c-8e7f-9a0b1c2d3e4f"), fixture.state(),
                                              virtualSurroundings(now, sleeps));
        return errorText(error) + " after " + std::to_string(sleeps) + " polls";
    });
    // Zero polls: a wrong operation is refused at once, unlike a busy journal.
    EXPECT_EQ(outcome.output, "notAdmitted after 0 polls");
}

} // namespace gateway_child_bootstrap_test
} // namespace pelorin
