// What Today notes of each new unfinished-work list: the count for the notice at quit, and the
// once-a-day notice, in the owner's own calendar days.

#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/today/UnfinishedNote.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QDateTime>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// One hour east of UTC: a day there is not a day in UTC.
const QTimeZone zone(3600);

// The text has no offset, so Qt parses it in the machine's own zone. Taking the bare date and time
// and stamping them with the test zone removes that dependence: 00:20 on the 17th becomes 23:20
// UTC on the 16th.
WallClock::time_point local(const QString& text)
{
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    return WallClock::time_point(std::chrono::milliseconds(QDateTime(date.date(), date.time(), zone).toMSecsSinceEpoch()));
}

// Builds a board list with the given number of tasks, with ids counting from 0 in one project. A
// count of 0 is a list that is present but empty, unlike the absent list in the table below.
WorkUnfinished listOf(int tasks)
{
    WorkUnfinished list;
    list.source = WorkUnfinishedSource::board;
    for (int i = 0; i < tasks; ++i) {
        WorkUnfinishedTask task;
        task.projectId = QStringLiteral("p");
        task.taskId = QString::number(i);
        list.tasks.push_back(task);
    }
    return list;
}

TEST(NoteUnfinished, RecordsTheCountAndDecidesTheNotice)
{
    struct Case {
        const char* name;
        // In order: whether this is the fixture, whether there is a board, and the count of a
        // notice already on screen.
        UnfinishedNoteScreen screen;
        std::optional<int> tasks;  // none: the list is absent
        std::optional<QString> lastShown;
        // What the summary must hold afterwards. It starts at 99, so 99 means untouched, none
        // means cleared, and 0 is a real count.
        std::optional<std::int64_t> latestCount;
        std::optional<std::int64_t> notice;
        bool stored;
    };
    const auto yesterday = QStringLiteral("2026-12-16T21:00:00");
    const auto thisMorning = QStringLiteral("2026-12-17T08:00:00");
    // A notice needs a board, at least one task and a last showing on another calendar day.
    // Another day is enough, it need not be earlier, so a date of tomorrow does not silence the
    // notice. One already showing 3 stays at 3 while the stored count moves to 5, and its date is
    // not written again.
    const Case cases[] = {
        {"fixture", {true, true, std::nullopt}, 3, std::nullopt, 99, std::nullopt, false},
        {"no board", {false, false, std::nullopt}, 3, std::nullopt, std::nullopt, std::nullopt, false},
        {"no list", {false, true, std::nullopt}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"nothing unfinished", {false, true, std::nullopt}, 0, std::nullopt, 0, std::nullopt, false},
        {"never shown", {false, true, std::nullopt}, 3, std::nullopt, 3, 3, true},
        {"shown yesterday", {false, true, std::nullopt}, 3, yesterday, 3, 3, true},
        {"shown this morning", {false, true, std::nullopt}, 3, thisMorning, 3, std::nullopt, false},
        {"shown tomorrow (clock set back)", {false, true, std::nullopt}, 3, QStringLiteral("2026-12-18T09:00:00"), 3, 3,
         true},
        {"notice already showing 3", {false, true, 3}, 5, std::nullopt, 5, 3, false},
        {"no board keeps a showing notice", {false, false, 3}, 5, std::nullopt, std::nullopt, 3, false},
    };
    const auto now = local(QStringLiteral("2026-12-17T15:00:00"));
    for (const Case& c : cases) {
        // The last-shown date lives in the preferences, so each case needs its own store to start
        // without the one before.
        InMemoryPreferencesStore preferences;
        DeskUnfinishedSummary summary(&preferences);
        summary.setLatestCount(99);
        if (c.lastShown)
            summary.storeLastShown(local(*c.lastShown));
        // Read back after storing, so the unchanged cases compare with what the summary itself
        // returns.
        const auto before = summary.lastShown();
        std::optional<WorkUnfinished> list;
        if (c.tasks)
            list = listOf(*c.tasks);
        const auto notice = noteUnfinished(summary, list, c.screen, now, zone);
        EXPECT_EQ(notice, c.notice) << c.name;
        EXPECT_EQ(summary.latestCount(), c.latestCount) << c.name;
        EXPECT_EQ(summary.lastShown(), c.stored ? std::optional(now) : before) << c.name;
    }
}

TEST(NoteUnfinished, TheDayIsTheOwnersCalendarDayNotUtcs)
{
    // 23:50 and 00:20 the next day here are both 16 December in UTC.
    InMemoryPreferencesStore preferences;
    DeskUnfinishedSummary summary(&preferences);
    // In UTC this is 22:50 on the 16th and the moment below is 23:20 on the 16th; a comparison in
    // UTC would find one day and give no notice.
    summary.storeLastShown(local(QStringLiteral("2026-12-16T23:50:00")));
    const auto afterMidnight = local(QStringLiteral("2026-12-17T00:20:00"));
    EXPECT_EQ(noteUnfinished(summary, listOf(2), {false, true, std::nullopt}, afterMidnight, zone), 2);

    // Replaces the date the call above stored. 00:05 and 00:20 fall on the same day here, so this
    // time nothing is shown.
    summary.storeLastShown(local(QStringLiteral("2026-12-17T00:05:00")));
    EXPECT_EQ(noteUnfinished(summary, listOf(2), {false, true, std::nullopt}, afterMidnight, zone), std::nullopt);
}

TEST(NoteUnfinished, ADismissedNoticeStaysAwayUntilTheNextDay)
{
    InMemoryPreferencesStore preferences;
    DeskUnfinishedSummary summary(&preferences);
    // No count on screen is how a dismissed notice looks to noteUnfinished; what holds it back is
    // the date stored by the first call.
    const UnfinishedNoteScreen screen{false, true, std::nullopt};
    EXPECT_EQ(noteUnfinished(summary, listOf(3), screen, local(QStringLiteral("2026-12-17T10:00:00")), zone), 3);
    // "Dismiss" clears the count; the date stays.
    EXPECT_EQ(noteUnfinished(summary, listOf(4), screen, local(QStringLiteral("2026-12-17T23:59:00")), zone),
              std::nullopt);
    // The count for the notice at quit is still brought up to date while the notice itself is held
    // back.
    EXPECT_EQ(summary.latestCount(), 4);
    // Two minutes after the previous call, but past midnight, so the notice is due again.
    EXPECT_EQ(noteUnfinished(summary, listOf(4), screen, local(QStringLiteral("2026-12-18T00:01:00")), zone), 4);
}

TEST(NoteUnfinished, ANoticeAtQuitEarlierTodayCountsAsTheDaysShowingOnlyOnceTheServiceTookIt)
{
    for (const bool taken : {true, false}) {
        InMemoryPreferencesStore preferences;
        // The closure stands for the notification service, and its result says whether the service
        // took the notice.
        DeskUnfinishedSummary summary(&preferences, [taken](const DeskUnfinishedSummary::Request&) { return taken; });
        summary.setLatestCount(2);
        // Stores today as the last showing only when the closure returned true.
        summary.postAtQuit(local(QStringLiteral("2026-12-17T09:00:00")));
        // The next launch, later the same day.
        DeskUnfinishedSummary relaunched(&preferences);
        // The new summary shares nothing with the first but the preferences, so the stored date
        // alone decides. Taken at 9:00 means no notice at 14:00; not taken means the 2 is still
        // shown.
        const auto notice = noteUnfinished(relaunched, listOf(2), {false, true, std::nullopt},
                                           local(QStringLiteral("2026-12-17T14:00:00")), zone);
        EXPECT_EQ(notice, taken ? std::nullopt : std::optional<std::int64_t>(2)) << "taken " << taken;
    }
}

} // namespace
} // namespace pelorin
