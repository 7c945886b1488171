// How far an agent's start has come, as a line the desk reads: what reads back, and that only a
// pipe is told anything.

#include "companion/protocol/CompanionStartStages.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pelorin {
namespace {

TEST(CompanionStartStages, EachStageReadsBackAndNothingElseDoes)
{
    for (const auto stage : {CompanionStartStage::claimed, CompanionStartStage::packageVerified,
                             CompanionStartStage::packageRefused, CompanionStartStage::listening}) {
        // The time needs more than 32 bits, so a narrowed value would not read back equal.
        const CompanionStartMark mark{stage, 1234567890123};
        const std::string line = mark.encode();
        ASSERT_EQ(line.back(), '\n');
        // Encoding ends the line with a newline, but decoding expects it already cut off.
        EXPECT_EQ(CompanionStartMark::decode(std::string_view(line).substr(0, line.size() - 1)), mark) << line;
    }
    const CompanionStartMark verified{CompanionStartStage::packageVerified, 5};
    EXPECT_EQ(verified.encode(), "package-verified 5\n");
    // The number must be there, unsigned, within range and last on the line: twenty nines do not
    // fit in 64 bits, and even a carriage return after the 5 is refused. Stage names match by
    // exact case.
    for (const char* line : {"", "claimed", "claimed ", "claimed -1", "claimed 12x", "claimed 1 2", "Claimed 5",
                             "started 5", " claimed 5", "claimed 99999999999999999999", "claimed 5\r"}) {
        EXPECT_EQ(CompanionStartMark::decode(line), std::nullopt) << '"' << line << '"';
    }
}

// What the agent's standard output is decides whether it tells anything at all.
TEST(CompanionStartStages, OnlyAPipeIsToldEachStageOnce)
{
    char pattern[] = "/tmp/pelorin-stages-XXXXXX";
    const UniqueFd file(::mkstemp(pattern));
    ASSERT_TRUE(file);
    ::unlink(pattern);
    const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    int ends[2];
    // With a non-blocking read end, the read below fails at once if nothing was written, where it
    // would otherwise hang.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd readEnd(ends[0]);
    const UniqueFd writeEnd(ends[1]);

    const std::int64_t before = companionMonotonicNow();
    // Each descriptor gets its own object, so what one has already told does not silence the next.
    // Of the four, only writeEnd is a pipe.
    for (const int fd : {file.get(), null.get(), writeEnd.get(), -1}) {
        CompanionStartStages stages(fd);
        stages.reached(CompanionStartStage::claimed);
        stages.reached(CompanionStartStage::claimed);
        stages.reached(CompanionStartStage::listening);
    }
    const std::int64_t after = companionMonotonicNow();

    // Seeking to the end returns the file's size, so 0 means that nothing was written.
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_END), 0) << "a file was told";
    char buffer[256];
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    std::vector<CompanionStartMark> marks;
    std::string text(buffer, static_cast<std::size_t>(n));
    // Takes one line per pass: for "claimed 5\n" feed is 9, the mark is read from the first 9
    // characters, and 10 are erased.
    for (std::size_t feed; (feed = text.find('\n')) != std::string::npos; text.erase(0, feed + 1)) {
        const auto mark = CompanionStartMark::decode(std::string_view(text).substr(0, feed));
        ASSERT_TRUE(mark) << text;
        marks.push_back(*mark);
    }
    EXPECT_TRUE(text.empty()) << "a line without its end: " << text;
    // Three calls leave two marks, because the repeated claimed is dropped.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].stage, CompanionStartStage::claimed);
    EXPECT_EQ(marks[1].stage, CompanionStartStage::listening);
    // On the clock every process reads alike.
    EXPECT_LE(before, marks[0].at);
    EXPECT_LE(marks[0].at, marks[1].at);
    EXPECT_LE(marks[1].at, after);
}

} // namespace
} // namespace pelorin
