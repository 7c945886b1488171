#include "helper/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace pelorin {
namespace {

namespace PI = ProcessIdentity;

TEST(ProcessIdentityTest, EvaluateTakesOnlyACompleteRecordOfThatProcess)
{
    const struct {
        const char* name;
        std::int32_t pid, read, expected;
        std::uint32_t reported;
        std::uint64_t seconds, micros;
        std::optional<std::string> text;
    } cases[] = {
        {"complete", 123, 22, 22, 123, 900, 5, "kernel:123:900:5"},
        {"one field short", 123, 21, 22, 123, 900, 5, std::nullopt},
        {"another process's record", 123, 22, 22, 124, 900, 5, std::nullopt},
        {"start second 0", 123, 22, 22, 123, 0, 5, std::nullopt},
        {"microseconds 1000000", 123, 22, 22, 123, 900, 1'000'000, std::nullopt},
        {"microseconds 999999", 123, 22, 22, 123, 900, 999'999, "kernel:123:900:999999"},
        {"pid 0", 0, 22, 22, 0, 900, 5, std::nullopt},
        {"nothing expected", 123, 0, 0, 123, 900, 5, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PI::evaluate(c.pid, c.read, c.expected, c.reported, c.seconds, c.micros), c.text) << c.name;
}

TEST(ProcessIdentityTest, ParseStatFindsTheStartTimeBehindAnyCommandName)
{
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 98765 4096 7\n";
    const struct {
        const char* name;
        std::string line;
        std::int32_t read;
        std::uint64_t ticks;
    } cases[] = {
        {"plain", "321 (sleep)" + tail, 22, 98765},
        {"name with spaces and parentheses", "321 (a) (b c))" + tail, 22, 98765},
        {"cut short", "321 (sleep) S 1 2 3", 6, 0},
        {"no name", "321 sleep S", 0, 0},
        {"start time not a number", "321 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 soon 1", 21, 0},
    };
    for (const auto& c : cases) {
        const auto record = PI::parseStat(c.line);
        EXPECT_EQ(record.fieldsRead, c.read) << c.name;
        EXPECT_EQ(record.startTicks, c.ticks) << c.name;
        if (c.read > 0) {
            EXPECT_EQ(record.pid, 321u) << c.name;
        }
    }
}

TEST(ProcessIdentityTest, KernelBirthOfRealProcesses)
{
    EXPECT_EQ(PI::kernelBirth(0), std::nullopt);
    EXPECT_EQ(PI::kernelBirth(-5), std::nullopt);
    const auto own = PI::kernelBirth(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->rfind("kernel:" + std::to_string(::getpid()) + ":", 0), 0u) << *own;
    EXPECT_EQ(PI::kernelBirth(::getpid()), own);

    // A child that has ended and been reaped has no identity any more.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(PI::kernelBirth(child), std::nullopt);
}

TEST(ProcessIdentityTest, MatchesNeedsTwoEqualPresentTexts)
{
    const struct {
        std::optional<std::string> a, b;
        bool match;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {"", "", false},
        {"kernel:1:2:3", std::nullopt, false},
        {"kernel:1:2:3", "kernel:1:2:3", true},
        {"kernel:1:2:3", "kernel:1:2:4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PI::matches(c.a, c.b), c.match) << c.a.value_or("(absent)") << " / " << c.b.value_or("(absent)");
}

} // namespace
} // namespace pelorin
