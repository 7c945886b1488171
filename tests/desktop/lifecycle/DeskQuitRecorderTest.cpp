// The quit line: why the desk quit, told from what was seen at the quit request and at
// termination, written exactly once per process and followed by the launch-record marking.

#include "desktop/lifecycle/DeskQuitRecorder.h"

#include <gmock/gmock.h>

#include <limits>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// The checks go from the parts to the whole: first the classification, the name cleaning and the
// uptime limits as plain functions, then a recorder driven by the calls a quit makes. The first
// call that reports a quit or a termination writes the line, and later ones add nothing. Power-off
// notes and starts write no line themselves but change what it says. Looped tests therefore build
// a fresh recorder for each case, and this fixed launch time lets the printed times be worked out
// by hand.
const WallClock::time_point launched = WallClock::time_point(std::chrono::seconds(1'738'314'902)); // 2025-01-31T09:15:02Z

TEST(DeskQuitReasonTest, ClassifiesFirstMatchWins)
{
    struct Case {
        const char* name;
        DeskQuitObservation observation;
        DeskQuitReason reason;
    };
    // The array of five is four characters and the closing null, so a code of any other length
    // does not compile.
    const auto code = [](const char(&text)[5]) { return std::optional<std::uint32_t>(fourCharCode(text)); };
    // The order of precedence shows in the mixed cases: a known code comes first, then a
    // power-off, then an event, then a plain request. With an event, a power-off and "shut" the
    // answer is shutdown; "abcd" is not known, so the event behind it decides.
    const std::vector<Case> cases{
        {"menu", {true, false, {}, {}, {}, false}, DeskQuitReason::userQuit},
        {"event", {true, true, {}, 812, QStringLiteral("Terminal"), false}, DeskQuitReason::quitEvent},
        {"logo", {true, true, code("logo"), 812, {}, false}, DeskQuitReason::logout},
        {"rlgo", {true, false, code("rlgo"), {}, {}, false}, DeskQuitReason::logout},
        {"rest", {true, false, code("rest"), {}, {}, false}, DeskQuitReason::restart},
        {"rrst", {true, false, code("rrst"), {}, {}, false}, DeskQuitReason::restart},
        {"shut", {true, false, code("shut"), {}, {}, false}, DeskQuitReason::shutdown},
        {"rsdn", {true, false, code("rsdn"), {}, {}, false}, DeskQuitReason::shutdown},
        {"code wins over power-off", {true, true, code("shut"), {}, {}, true}, DeskQuitReason::shutdown},
        {"unknown code falls through", {true, true, code("abcd"), {}, {}, false}, DeskQuitReason::quitEvent},
        {"event while powering off", {true, true, {}, 812, {}, true}, DeskQuitReason::systemQuit},
        {"termination alone", {false, false, {}, {}, {}, false}, DeskQuitReason::unknown},
        {"termination while powering off", {false, false, {}, {}, {}, true}, DeskQuitReason::systemQuit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeskQuitObservation::classify(c.observation), c.reason);
    }
    // The first character lands in the highest byte: l is 6c, o is 6f, g is 67 and o is 6f again.
    EXPECT_EQ(fourCharCode("logo"), 0x6c6f676fu);
}

TEST(DeskQuitLogLineTest, PrintableNames)
{
    struct Case {
        QString name;
        std::optional<QString> printable;
    };
    // The name is written between quotes on a single line, so quotes and backslashes are dropped
    // and tabs and newlines become spaces. Characters outside ASCII go too, which turns "Ärger"
    // into "rger". The ends are trimmed and the length stops at 64. A name with nothing left gives
    // no value rather than an empty one.
    const std::vector<Case> cases{
        {QStringLiteral("Terminal"), QStringLiteral("Terminal")},
        {QStringLiteral("  My \"odd\\\" app  "), QStringLiteral("My odd app")},
        {QStringLiteral("tab\tnew\nline"), QStringLiteral("tab new line")},
        {QStringLiteral("Ärger"), QStringLiteral("rger")},
        {QStringLiteral("日本語"), std::nullopt},
        {QStringLiteral("\"\\ "), std::nullopt},
        {QString(), std::nullopt},
        {QString(100, QLatin1Char('x')), QString(64, QLatin1Char('x'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(DeskQuitLogLine::printableName(c.name), c.printable);
    }
}

TEST(DeskQuitLogLineTest, UptimeIsWholeSecondsWithinAYear)
{
    // Fractions are cut, not rounded, and the cap is 365 days of 86,400 seconds. Infinity gives 0
    // and not the cap, so values that are not finite have to be caught before the limits are
    // applied.
    EXPECT_EQ(DeskQuitLogLine::uptimeSeconds(5423.9), 5423);
    EXPECT_EQ(DeskQuitLogLine::uptimeSeconds(-3), 0);
    EXPECT_EQ(DeskQuitLogLine::uptimeSeconds(4e7), 31'536'000);
    EXPECT_EQ(DeskQuitLogLine::uptimeSeconds(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(DeskQuitLogLine::uptimeSeconds(std::numeric_limits<double>::infinity()), 0);
}

class DeskQuitRecorderTest : public testing::Test {
protected:
    // The callbacks reach lines and marks, which are declared after the recorder and so are built
    // later; they may run only once the fixture is complete, not from the recorder's constructor.
    DeskQuitRecorder recorder{DeskQuitRecorder::Options{913, QStringLiteral("0c4e9fa"),
                                                        [this](const QString& line) { lines.push_back(line); },
                                                        [this] { ++marks; }}};
    std::vector<QString> lines;
    int marks = 0;
};

TEST_F(DeskQuitRecorderTest, TheOwnersQuitWritesTheOnlyLine)
{
    recorder.start(launched);
    // The request writes the line, so the uptime is 5423 s and not the 5424 s of the termination.
    // That is 1 h 30 min 23 s, which takes 09:15:02 to 10:45:25.
    recorder.recordQuitRequest(QStringLiteral("menu"), launched + 5423s);
    recorder.recordTermination(launched + 5424s);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral(
                           "quit reason=user-quit pid=913 build=0c4e9fa uptime=5423s at=2025-01-31T10:45:25Z")));
    EXPECT_EQ(marks, 1);
}

TEST_F(DeskQuitRecorderTest, ASignalIsAQuitEventNamingItsSender)
{
    recorder.start(launched);
    // The event comes before the request because it carries the sender and the request does not;
    // once it has written the line, the two later calls change neither the line nor the count of
    // marks.
    recorder.recordQuitEvent(DeskQuitEvent{812, QStringLiteral("systemd")}, launched + 2s);
    recorder.recordQuitRequest(QStringLiteral("signal"), launched + 2s);
    recorder.recordTermination(launched + 2s);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("quit reason=quit-event sender=\"systemd\" sender_pid=812 pid=913 "
                                                  "build=0c4e9fa uptime=2s at=2025-01-31T09:15:04Z")));
    EXPECT_EQ(marks, 1);
}

TEST_F(DeskQuitRecorderTest, SenderFieldsAppearOnlyWhenKnown)
{
    struct Case {
        DeskQuitEvent event;
        const char* fields;
    };
    // A name that cannot be printed drops only the name and keeps the process number. A process
    // number of 0 drops both fields, even though "kernel" is printable.
    const std::vector<Case> cases{
        {{812, std::nullopt}, " sender_pid=812 pid="},
        {{812, QStringLiteral("日本")}, " sender_pid=812 pid="},
        {{0, QStringLiteral("kernel")}, " pid="},
        {{std::nullopt, std::nullopt}, " pid="},
    };
    for (const Case& c : cases) {
        DeskQuitRecorder fresh(DeskQuitRecorder::Options{913, QStringLiteral("b"),
                                                         [this](const QString& line) { lines.push_back(line); },
                                                         {}});
        // Each fresh recorder writes into the fixture's list, so the line of the case before has
        // to go first. The empty second callback shows that marking is optional.
        lines.clear();
        fresh.recordQuitEvent(c.event, launched);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("quit reason=quit-event") + QLatin1StringView(c.fields)))
            << lines[0].toStdString();
    }
}

TEST_F(DeskQuitRecorderTest, TheSessionAskingIsALogoutWithoutSenderFields)
{
    // The word "session" is enough for a logout, with no reason code given. The recorder was never
    // started here, which yields an uptime of 0.
    recorder.recordQuitRequest(QStringLiteral("session"), launched);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("quit reason=logout pid=913 build=0c4e9fa uptime=0s "
                                                  "at=2025-01-31T09:15:02Z")));
}

TEST_F(DeskQuitRecorderTest, TerminationAloneIsUnknownOrTheSystemsWithinFiveMinutesOfAPowerOff)
{
    struct Case {
        std::optional<std::chrono::seconds> powerOffBefore;
        const char* reason;
    };
    // The window is open at its far end: 299 s still counts as the system's quit and 300 s no
    // longer does. A negative value puts the announcement after the termination, and that counts
    // as inside the window.
    const std::vector<Case> cases{
        {std::nullopt, "reason=unknown"},
        {20s, "reason=system-quit"},
        {299s, "reason=system-quit"},
        {300s, "reason=unknown"},
        // The clock was set back since the announcement.
        {-30s, "reason=system-quit"},
    };
    for (const Case& c : cases) {
        DeskQuitRecorder fresh(DeskQuitRecorder::Options{913, QStringLiteral("b"),
                                                         [this](const QString& line) { lines.push_back(line); },
                                                         {}});
        lines.clear();
        if (c.powerOffBefore)
            fresh.notePowerOff(launched - *c.powerOffBefore);
        fresh.recordTermination(launched);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("quit ") + QLatin1StringView(c.reason)))
            << lines[0].toStdString();
    }
}

TEST_F(DeskQuitRecorderTest, AQuitEventDuringPowerOffIsTheSystemsWithoutSenderFields)
{
    // At 120 s the power-off is inside the window and outweighs the event. The sender fields are
    // left out although both the number and the name could be printed.
    recorder.notePowerOff(launched - 120s);
    recorder.recordQuitEvent(DeskQuitEvent{1, QStringLiteral("systemd")}, launched);
    EXPECT_THAT(lines, ElementsAre(QStringLiteral("quit reason=system-quit pid=913 build=0c4e9fa uptime=0s "
                                                  "at=2025-01-31T09:15:02Z")));
}

TEST_F(DeskQuitRecorderTest, UptimeCountsFromTheFirstStart)
{
    recorder.start(launched);
    // Were the second start to replace the first, the uptime would read 300 s.
    recorder.start(launched + 100s);
    recorder.recordTermination(launched + 400s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].toStdString(), testing::HasSubstr(" uptime=400s "));
}

TEST_F(DeskQuitRecorderTest, AStartInTheFutureGivesNoUptime)
{
    // The difference is minus 60 s, which is raised to 0 instead of being printed as a negative
    // uptime.
    recorder.start(launched + 60s);
    recorder.recordTermination(launched);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].toStdString(), testing::HasSubstr(" uptime=0s "));
}

} // namespace
} // namespace pelorin::test
