/*
 * Pins the wording and numbers that Today's summary derives from a reading of the questions, a
 * reading of the work board, a count of sessions at work and an instant with its zone. Tables
 * carry literal inputs through the static functions under test, so rows stand alone and need no
 * order. Instants are made in the same fixed zone that is passed on for display; the two have to
 * stay paired, or greetings and clock times shift.
 */
#include "desktop/today/TodaySummary.h"

#include "tests/desktop/today/TodayFixtures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// The task id and title are fixed, so a board filled from one row holds many rows with the same
// id. boardWith(2, 1) has three such rows, and the summary still counts 3 tasks.
ActiveWorkRow boardRow(WorkBoardState state, const QString& project = u"app"_s)
{
    ActiveWorkRow row;
    row.projectId = project;
    row.projectName = project;
    row.card.taskId = u"t"_s;
    row.card.title = u"Task"_s;
    row.state = state;
    return row;
}

// The first two counts are rows that need the owner and go into the headline; the rest feed the
// line of counts. boardWith(0, 0, 2, 1, 0, 4) with 3 sessions at work reads 5 running, 1 stalled,
// 0 up next and 4 finished today.
ActiveWorkBoard boardWith(int needsYou, int mergedNotLive, int inProgress = 0, int stopped = 0, int queued = 0,
                          int finished = 0)
{
    ActiveWorkBoard board;
    board.needsYou.assign(needsYou, boardRow(WorkBoardState::waitingOnYou));
    board.mergedNotLive.assign(mergedNotLive, boardRow(WorkBoardState::mergedNotLive));
    board.inProgress.assign(inProgress, boardRow(WorkBoardState::working));
    board.stopped.assign(stopped, boardRow(WorkBoardState::stalled));
    board.queued.assign(queued, boardRow(WorkBoardState::queued));
    board.finished.assign(finished, boardRow(WorkBoardState::done));
    return board;
}

// A fixed zone two hours ahead of UTC, so the greeting never depends on the machine.
const QTimeZone plusTwo(2 * 3600);

// Turns a wall-clock time in plusTwo into the instant the summary takes: localTime(9, 0) is 07:00
// UTC, and localTime(0, 0) falls on the evening before in UTC.
NeedsYouItem::time_point localTime(int hour, int minute)
{
    const QDateTime local(QDate(2026, 12, 17), QTime(hour, minute), plusTwo);
    return NeedsYouItem::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// A usable name of an unchecked computer gives Partial; failing that, a missing read gives
// NotRead; what is left is Waiting with its count.
TEST(TodayQuestionsReading, Table)
{
    using Q = TodayQuestions;
    EXPECT_EQ(Q::reading(false, 3, {}).value(), Q::Value(Q::NotRead{}));
    EXPECT_EQ(Q::reading(true, 3, {}).value(), Q::Value(Q::Waiting{3}));
    // A negative count is raised to 0.
    EXPECT_EQ(Q::reading(true, -2, {}).value(), Q::Value(Q::Waiting{0}));
    // Blank and repeated names are dropped, so four entries leave A and B.
    EXPECT_EQ(Q::reading(true, 0, {u"A"_s, u""_s, u"A"_s, u"B"_s}).value(),
              Q::Value(Q::Partial{0, {u"A"_s, u"B"_s}}));
    // Unchecked names win even before the first completed read.
    EXPECT_EQ(Q::reading(false, -1, {u"B"_s}).value(), Q::Value(Q::Partial{0, {u"B"_s}}));
    // A list of nothing but blanks counts as no names, so the missing read decides.
    EXPECT_EQ(Q::reading(false, 2, {u""_s}).value(), Q::Value(Q::NotRead{}));
}

struct SummaryCase {
    // Also the suffix of the generated test's name, so it has to be unique in its table and made
    // of letters and digits.
    const char* name;
    TodayQuestions questions;
    TodayBoard board;
    // Added to the board's rows in progress for the running number; a negative value is taken as
    // 0.
    int sessionsAtWork;
    NeedsYouItem::time_point now;
    const char* headline;
    const char* counts;
    // True once a question or task waits or a computer couldn't be checked; a first read still
    // under way leaves it false.
    bool needsAttention;
    // Questions plus tasks, present only after a full read of the questions. With 3 tasks on the
    // board and the questions unread it stays empty, since 3 would leave out whatever is still to
    // be read.
    std::optional<int> needsYou;
};

class TodaySummaryMake : public testing::TestWithParam<SummaryCase> {};

TEST_P(TodaySummaryMake, Reads)
{
    const SummaryCase& c = GetParam();
    const TodaySummary summary = TodaySummary::make(c.questions, c.board, c.sessionsAtWork, c.now, plusTwo);
    // The expected texts hold ellipses, curly apostrophes and middle dots, so their bytes have to
    // be decoded as UTF-8.
    EXPECT_EQ(summary.headline, QString::fromUtf8(c.headline));
    EXPECT_EQ(summary.counts, QString::fromUtf8(c.counts));
    EXPECT_EQ(summary.needsAttention, c.needsAttention);
    EXPECT_EQ(summary.needsYou, c.needsYou);
}

// A count of 0 without a completed read differs from none: this one reads as still checking, the
// next as nothing waiting.
const auto notRead = TodayQuestions::reading(false, 0, {});
const auto none = TodayQuestions::reading(true, 0, {});
const auto one = TodayQuestions::reading(true, 1, {});
const auto three = TodayQuestions::reading(true, 3, {});

// The time rows sit on both sides of the greeting's edges: 11:59 is morning and 12:00 afternoon,
// 16:59 afternoon and 17:00 evening, and midnight is morning again. A greeting appears only once
// the questions are fully read and something waits. When a computer couldn't be checked, the
// headline names it and leaves the board's tasks out, even with two waiting. Sessions count only
// beside a board that was read: 2 rows and 3 sessions give 5 running, 1 row and -4 sessions give
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, TodaySummaryMake,
    testing::Values(
        SummaryCase{"firstRead", notRead, TodayBoard::checking(), 0, localTime(9, 0), "Checking for questions…",
                    "Reading the work board…", false, std::nullopt},
        SummaryCase{"firstReadWithTasks", notRead, TodayBoard::read(boardWith(2, 1)), 0, localTime(9, 0),
                    "3 tasks need you. Still checking for questions…", "0 running · 0 stalled · 0 up next · 0 finished today",
                    true, std::nullopt},
        SummaryCase{"nothing", none, TodayBoard::read(boardWith(0, 0)), 0, localTime(9, 0),
                    "Nothing needs you right now.", "0 running · 0 stalled · 0 up next · 0 finished today", false, 0},
        SummaryCase{"morning", one, TodayBoard::unavailable(), 0, localTime(9, 0),
                    "Good morning. 1 question needs you.",
                    "The work board couldn’t be checked. It will be tried again shortly.", true, 1},
        SummaryCase{"lateMorning", one, TodayBoard::checking(), 0, localTime(11, 59),
                    "Good morning. 1 question needs you.", "Reading the work board…", true, 1},
        SummaryCase{"noon", one, TodayBoard::checking(), 0, localTime(12, 0), "Good afternoon. 1 question needs you.",
                    "Reading the work board…", true, 1},
        SummaryCase{"lateAfternoon", one, TodayBoard::checking(), 0, localTime(16, 59),
                    "Good afternoon. 1 question needs you.", "Reading the work board…", true, 1},
        SummaryCase{"evening", one, TodayBoard::checking(), 0, localTime(17, 0), "Good evening. 1 question needs you.",
                    "Reading the work board…", true, 1},
        SummaryCase{"lateEvening", one, TodayBoard::checking(), 0, localTime(23, 59),
                    "Good evening. 1 question needs you.", "Reading the work board…", true, 1},
        SummaryCase{"midnight", one, TodayBoard::checking(), 0, localTime(0, 0), "Good morning. 1 question needs you.",
                    "Reading the work board…", true, 1},
        SummaryCase{"questionAndTask", one, TodayBoard::read(boardWith(1, 0)), 0, localTime(9, 0),
                    "Good morning. 1 question and 1 task need you.",
                    "0 running · 0 stalled · 0 up next · 0 finished today", true, 2},
        SummaryCase{"questionsAndTask", three, TodayBoard::read(boardWith(0, 1)), 0, localTime(9, 0),
                    "Good morning. 3 questions and 1 task need you.",
                    "0 running · 0 stalled · 0 up next · 0 finished today", true, 4},
        SummaryCase{"partial", TodayQuestions::reading(true, 0, {u"A"_s, u""_s, u"A"_s, u"B"_s}),
                    TodayBoard::unsupported(), 0, localTime(9, 0), "Questions couldn’t be checked on A and B.",
                    "This computer doesn’t report task states, so running and stalled work can’t be counted.", true,
                    std::nullopt},
        SummaryCase{"partialLastKnown", TodayQuestions::reading(true, 4, {u"A"_s, u"B"_s}),
                    TodayBoard::read(boardWith(2, 0)), 0, localTime(9, 0),
                    "Questions couldn’t be checked on A and B. Last known: 4 waiting.",
                    "0 running · 0 stalled · 0 up next · 0 finished today", true, std::nullopt},
        SummaryCase{"partialBeforeRead", TodayQuestions::reading(false, 0, {u"A"_s}), TodayBoard::checking(), 0,
                    localTime(9, 0), "Questions couldn’t be checked on A.", "Reading the work board…", true,
                    std::nullopt},
        SummaryCase{"checkingIgnoresSessions", none, TodayBoard::checking(), 3, localTime(9, 0),
                    "Nothing needs you right now.", "Reading the work board…", false, 0},
        SummaryCase{"counts", none, TodayBoard::read(boardWith(0, 0, 2, 1, 0, 4)), 3, localTime(9, 0),
                    "Nothing needs you right now.", "5 running · 1 stalled · 0 up next · 4 finished today", false, 0},
        SummaryCase{"negativeSessions", none, TodayBoard::read(boardWith(0, 0, 1, 0, 2, 0)), -4, localTime(9, 0),
                    "Nothing needs you right now.", "1 running · 0 stalled · 2 up next · 0 finished today", false,
                    0}),
    [](const testing::TestParamInfo<SummaryCase>& param) { return std::string(param.param.name); });

// Without a read board the four numbers are absent, not 0, even though three sessions are still
// passed in.
TEST(TodaySummaryNumbers, OnlyWithABoard)
{
    const TodaySummary read =
        TodaySummary::make(none, TodayBoard::read(boardWith(0, 0, 2, 1, 0, 4)), 3, localTime(9, 0), plusTwo);
    EXPECT_EQ(read.running, 5);
    EXPECT_EQ(read.stalled, 1);
    EXPECT_EQ(read.upNext, 0);
    EXPECT_EQ(read.finishedToday, 4);
    for (const TodayBoard& board : {TodayBoard::checking(), TodayBoard::unavailable(), TodayBoard::unsupported()}) {
        const TodaySummary summary = TodaySummary::make(none, board, 3, localTime(9, 0), plusTwo);
        EXPECT_EQ(summary.running, std::nullopt);
        EXPECT_EQ(summary.stalled, std::nullopt);
        EXPECT_EQ(summary.upNext, std::nullopt);
        EXPECT_EQ(summary.finishedToday, std::nullopt);
    }
}

// The verb follows the whole sentence: one question and one task together need you, while either
// alone needs you. A kind with 0 is left out, and 1000 is written without a group separator.
TEST(TodaySummaryNeedsLine, Table)
{
    const std::vector<std::tuple<int, int, QString>> cases{
        {0, 0, u"Nothing needs you right now."_s},
        {1, 0, u"1 question needs you."_s},
        {3, 0, u"3 questions need you."_s},
        {0, 1, u"1 task needs you."_s},
        {0, 2, u"2 tasks need you."_s},
        {1, 1, u"1 question and 1 task need you."_s},
        {3, 1, u"3 questions and 1 task need you."_s},
        {2, 5, u"2 questions and 5 tasks need you."_s},
        {1000, 0, u"1000 questions need you."_s},
    };
    for (const auto& [questions, tasks, text] : cases)
        EXPECT_EQ(TodaySummary::needsLine(questions, tasks), text) << questions << " " << tasks;
}

// No comma stands before the last name, and an empty list still yields a phrase that fits into a
// sentence.
TEST(TodaySummaryList, Table)
{
    EXPECT_EQ(TodaySummary::list({}), u"a computer"_s);
    EXPECT_EQ(TodaySummary::list({u"Tower"_s}), u"Tower"_s);
    EXPECT_EQ(TodaySummary::list({u"A"_s, u"B"_s}), u"A and B"_s);
    EXPECT_EQ(TodaySummary::list({u"A"_s, u"B"_s, u"C"_s}), u"A, B and C"_s);
    EXPECT_EQ(TodaySummary::list({u"A"_s, u"B"_s, u"C"_s, u"D"_s}), u"A, B, C and D"_s);
}

struct CopyCase {
    const char* name;
    WorkBoardState state;
    // A timestamp as text. It counts only with a valid date, a time with seconds, and a zone;
    // otherwise it is passed over and mergedAt gets its turn.
    std::optional<QString> liveAt;
    std::optional<QString> mergedAt;
    const char* chip;
    std::optional<QString> when;
};

class TodayCopyRow : public testing::TestWithParam<CopyCase> {};

TEST_P(TodayCopyRow, ChipAndPhrase)
{
    ActiveWorkRow row = boardRow(GetParam().state);
    row.card.liveAt = GetParam().liveAt;
    row.card.mergedAt = GetParam().mergedAt;
    EXPECT_EQ(TodayCopy::finishedChip(row), QString::fromUtf8(GetParam().chip));
    // The locale is fixed as well as the zone, because it decides between 3:41 PM and a 24-hour
    // form.
    EXPECT_EQ(TodayCopy::finishedWhen(row, QLocale(QLocale::English, QLocale::UnitedStates), plusTwo),
              GetParam().when);
}

// Times are shown in plusTwo: 13:41 UTC becomes 3:41 PM, 13:41 at +01:00 is 12:41 UTC and becomes
// 2:41 PM, and 08:05:09 at -00:30 is 08:35:09 UTC and becomes 10:35 AM. A done card is Live if
// liveAt can be read, else Merged if mergedAt can, else Done. A queued card keeps its own chip,
// yet its phrase still goes by liveAt.
INSTANTIATE_TEST_SUITE_P(
    Table, TodayCopyRow,
    testing::Values(
        CopyCase{"live", WorkBoardState::done, u"2026-12-17T13:41:00Z"_s, u"2026-12-17T12:00:00Z"_s, "Live",
                 u"Live 3:41 PM"_s},
        CopyCase{"liveFraction", WorkBoardState::done, u"2026-12-17T13:41:00.250+01:00"_s, std::nullopt, "Live",
                 u"Live 2:41 PM"_s},
        CopyCase{"merged", WorkBoardState::done, u""_s, u"2026-12-17T08:05:09Z"_s, "Merged",
                 u"Merged 10:05 AM"_s},
        CopyCase{"mergedUnreadableLive", WorkBoardState::done, u"yesterday"_s, u"2026-12-17T08:05:09-00:30"_s,
                 "Merged", u"Merged 10:35 AM"_s},
        CopyCase{"done", WorkBoardState::done, std::nullopt, std::nullopt, "Done", std::nullopt},
        CopyCase{"noSeconds", WorkBoardState::done, u"2026-12-17T13:41Z"_s, std::nullopt, "Done", std::nullopt},
        CopyCase{"noZone", WorkBoardState::done, u"2026-12-17T13:41:00"_s, std::nullopt, "Done", std::nullopt},
        CopyCase{"dateOnly", WorkBoardState::done, u"2026-12-17"_s, std::nullopt, "Done", std::nullopt},
        CopyCase{"badMonth", WorkBoardState::done, u"2026-13-17T13:41:00Z"_s, std::nullopt, "Done", std::nullopt},
        CopyCase{"queuedStillLive", WorkBoardState::queued, u"2026-12-17T13:41:00Z"_s, std::nullopt, "Queued",
                 u"Live 3:41 PM"_s},
        CopyCase{"dropped", WorkBoardState::dropped, std::nullopt, std::nullopt, "Dropped", std::nullopt},
        CopyCase{"mergedNotLive", WorkBoardState::mergedNotLive, std::nullopt, std::nullopt,
                 "Finished, not released yet", std::nullopt},
        CopyCase{"waitingOnYou", WorkBoardState::waitingOnYou, std::nullopt, std::nullopt, "Waiting on you",
                 std::nullopt},
        CopyCase{"workerStopped", WorkBoardState::workerStopped, std::nullopt, std::nullopt, "Worker stopped",
                 std::nullopt},
        CopyCase{"stalled", WorkBoardState::stalled, std::nullopt, std::nullopt, "Stalled", std::nullopt},
        CopyCase{"working", WorkBoardState::working, std::nullopt, std::nullopt, "Working", std::nullopt},
        CopyCase{"unknown", WorkBoardState::unknown, std::nullopt, std::nullopt, "Needs checking", std::nullopt}),
    [](const testing::TestParamInfo<CopyCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace pelorin::test
