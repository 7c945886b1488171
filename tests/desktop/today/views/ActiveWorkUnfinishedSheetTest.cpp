// The unfinished-work sheet: what it shows of a reading as tables, and the sheet offscreen with
// its three contents, Done and "Try again".

#include "client/core/async/VirtualClock.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/today/views/ActiveWorkUnfinishedSheet.h"

#include <QAccessible>
#include <QDateTime>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

using State = ActiveWorkUnfinishedSheetState;
using Tone = PelorinChip::Tone;
using namespace std::chrono_literals;

// A fixed moment in UTC, so the ages below depend neither on the day of the run nor on the
// machine's zone.
const auto now = WallClock::time_point(std::chrono::milliseconds(
    QDateTime(QDate(2026, 12, 17), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch()));

// A stalled task last moved 90 seconds ago, which reads as "1m ago". Tests change just the field
// they are about.
WorkUnfinishedTask task(QString id, std::optional<double> ageSec = 90)
{
    WorkUnfinishedTask t;
    t.projectId = QStringLiteral("web");
    t.projectName = QStringLiteral("Website");
    t.taskId = std::move(id);
    t.title = QStringLiteral("Move the sign-in page");
    t.state = WorkBoardState::stalled;
    t.ageSec = ageSec;
    t.nextStep = QStringLiteral("Start a worker on it again.");
    return t;
}

// The defaults describe a complete reading from the board, which brings up no notice.
WorkUnfinished reading(std::vector<WorkUnfinishedTask> tasks, WorkUnfinishedSource source = WorkUnfinishedSource::board,
                       std::optional<WorkObligationsStatus> obligations = WorkObligationsStatus::available)
{
    WorkUnfinished u;
    u.source = source;
    u.obligations = obligations;
    u.tasks = std::move(tasks);
    return u;
}

TEST(ActiveWorkUnfinishedSheetState, ThreeContents)
{
    struct Case {
        const char* name;
        std::optional<WorkUnfinished> unfinished;
        bool retryGiven;
        QString title;
        State::Content content;
        bool offersRetry;
    };
    // No reading is unreadable, an empty reading is nothing left, and any task makes it a list.
    // Trying again is offered only for the unreadable one, and only if a retry was given: "nothing
    // left" has one and still does not offer it. The title counts 0 for both a missing and an
    // empty reading.
    const Case cases[] = {
        {"unreadable, no retry", std::nullopt, false, QStringLiteral("0 things aren\u2019t finished"),
         State::Content::unreadable, false},
        {"unreadable, retry", std::nullopt, true, QStringLiteral("0 things aren\u2019t finished"),
         State::Content::unreadable, true},
        {"nothing left", reading({}), true, QStringLiteral("0 things aren\u2019t finished"), State::Content::nothingLeft,
         false},
        {"one task", reading({task(QStringLiteral("t1"))}), true, QStringLiteral("1 thing isn\u2019t finished"),
         State::Content::tasks, false},
        {"two tasks", reading({task(QStringLiteral("t1")), task(QStringLiteral("t2"))}), false,
         QStringLiteral("2 things aren\u2019t finished"), State::Content::tasks, false},
    };
    for (const Case& c : cases) {
        const State s = State::make(c.unfinished, now, c.retryGiven);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.content, c.content) << c.name;
        EXPECT_EQ(s.offersRetry, c.offersRetry) << c.name;
        EXPECT_EQ(s.rows.size(), c.unfinished ? c.unfinished->tasks.size() : 0u) << c.name;
        // Without a reading there is no source or status to report on, so neither notice may
        // appear.
        if (!c.unfinished) {
            EXPECT_FALSE(s.obligationsOnlyNotice) << c.name;
            EXPECT_FALSE(s.staleNotice) << c.name;
        }
    }
}

TEST(ActiveWorkUnfinishedSheetState, NoticesFollowTheSourceAndTheObligations)
{
    using Source = WorkUnfinishedSource;
    using Obligations = WorkObligationsStatus;
    struct Case {
        Source source;
        std::optional<Obligations> obligations;
        bool obligationsOnly;
        bool stale;
    };
    // The two notices are independent: the first follows the source alone, the second a stale
    // obligations status alone, and the last row raises both. An unavailable or unknown status
    // raises neither.
    const Case cases[] = {
        {Source::board, std::nullopt, false, false},
        {Source::board, Obligations::available, false, false},
        {Source::unknown, Obligations::unavailable, false, false},
        {Source::board, Obligations::unknown, false, false},
        {Source::board, Obligations::stale, false, true},
        {Source::obligationsOnly, Obligations::available, true, false},
        {Source::obligationsOnly, Obligations::stale, true, true},
    };
    for (const Case& c : cases) {
        // Each row runs with and without a task, because the notices must not depend on the list
        // having anything in it.
        for (const bool empty : {true, false}) {
            std::vector<WorkUnfinishedTask> tasks;
            if (!empty)
                tasks.push_back(task(QStringLiteral("t1")));
            const State s = State::make(reading(tasks, c.source, c.obligations), now, true);
            EXPECT_EQ(s.obligationsOnlyNotice, c.obligationsOnly) << int(c.source) << " empty " << empty;
            EXPECT_EQ(s.staleNotice, c.stale) << int(c.source) << " empty " << empty;
        }
    }
}

TEST(ActiveWorkUnfinishedSheetState, TheAgeOfATask)
{
    // Seconds between the start of the year 2000 in UTC and now. An age this large or larger puts
    // the last move at or before that start, which is treated as no real time.
    const double sinceEpoch2000 =
        double(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) - 946'684'800.0;
    struct Case {
        std::optional<double> ageSec;
        QString age;
    };
    // Ages are rounded down to one unit: 200,000 / 86,400 is 2.3 and gives 2d. One second below
    // the limit is still written in days, 9847 of them, and the limit itself is "not observed", as
    // is the finite but enormous 1e300. Missing, negative, infinite and NaN ages share the "No
    // sign" text.
    const Case cases[] = {
        {0, QStringLiteral("Last moved just now")},
        {30, QStringLiteral("Last moved just now")},
        {90, QStringLiteral("Last moved 1m ago")},
        {7'200, QStringLiteral("Last moved 2h ago")},
        {200'000, QStringLiteral("Last moved 2d ago")},
        {sinceEpoch2000 - 1, QStringLiteral("Last moved %1d ago").arg(qint64((sinceEpoch2000 - 1) / 86'400))},
        {sinceEpoch2000, QStringLiteral("Last moved not observed")},
        {1e300, QStringLiteral("Last moved not observed")},
        {std::nullopt, QStringLiteral("No sign of when it last moved")},
        {-1, QStringLiteral("No sign of when it last moved")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("No sign of when it last moved")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("No sign of when it last moved")},
    };
    // The -999 just labels the row without an age in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(State::age(task(QStringLiteral("t"), c.ageSec), now), c.age) << c.ageSec.value_or(-999);
}

TEST(ActiveWorkUnfinishedSheetState, TheChipOfEachState)
{
    struct Case {
        WorkBoardState state;
        QString text;
        Tone tone;
    };
    // Attention is kept for the three states where work has stopped or waits on the owner; the
    // other six are neutral, including the unknown state.
    const Case cases[] = {
        {WorkBoardState::dropped, QStringLiteral("Dropped"), Tone::neutral},
        {WorkBoardState::done, QStringLiteral("Done"), Tone::neutral},
        {WorkBoardState::mergedNotLive, QStringLiteral("Finished, not released yet"), Tone::neutral},
        {WorkBoardState::waitingOnYou, QStringLiteral("Waiting on you"), Tone::attention},
        {WorkBoardState::workerStopped, QStringLiteral("Worker stopped"), Tone::attention},
        {WorkBoardState::stalled, QStringLiteral("Stalled"), Tone::attention},
        {WorkBoardState::working, QStringLiteral("Working"), Tone::neutral},
        {WorkBoardState::queued, QStringLiteral("Queued"), Tone::neutral},
        {WorkBoardState::unknown, QStringLiteral("Needs checking"), Tone::neutral},
    };
    for (const Case& c : cases) {
        auto t = task(QStringLiteral("t"));
        // Replaces the stalled state that task() sets, so the chip can come from nothing but the
        // table.
        t.state = c.state;
        const State s = State::make(reading({t}), now, false);
        ASSERT_EQ(s.rows.size(), 1u);
        EXPECT_EQ(s.rows[0].chip, c.text);
        EXPECT_EQ(s.rows[0].tone, c.tone) << c.text.toStdString();
    }
}

TEST(ActiveWorkUnfinishedSheetState, RowsKeepTheReadingsOrderAndFillTheirGaps)
{
    auto plain = task(QStringLiteral("t1"));
    auto noName = task(QStringLiteral("t2"), std::nullopt);
    // A missing project name falls back to the project id, "web", and a missing title to "Untitled
    // task".
    noName.projectName.reset();
    noName.title.reset();
    // Has the same id as the first task on purpose: rows are not merged by id, and both must
    // appear in their places.
    auto emptyName = task(QStringLiteral("t1"), 7'200);
    // A name that is present but empty is not replaced, so its line starts with the separator. An
    // empty title is treated like a missing one.
    emptyName.projectName = QString();
    emptyName.title = QString();
    // The row keeps the tags as plain characters; nothing is stripped or escaped at this stage.
    emptyName.nextStep = QStringLiteral("<b>Merge</b> it");
    const State s = State::make(reading({plain, noName, emptyName}), now, false);
    using Row = State::Row;
    EXPECT_THAT(s.rows,
                ::testing::ElementsAre(
                    Row{QStringLiteral("t1"), QStringLiteral("Move the sign-in page"), QStringLiteral("Stalled"),
                        Tone::attention, QStringLiteral("Website \u00b7 Last moved 1m ago"),
                        QStringLiteral("Start a worker on it again.")},
                    Row{QStringLiteral("t2"), QStringLiteral("Untitled task"), QStringLiteral("Stalled"), Tone::attention,
                        QStringLiteral("web \u00b7 No sign of when it last moved"),
                        QStringLiteral("Start a worker on it again.")},
                    Row{QStringLiteral("t1"), QStringLiteral("Untitled task"), QStringLiteral("Stalled"), Tone::attention,
                        QStringLiteral(" \u00b7 Last moved 2h ago"), QStringLiteral("<b>Merge</b> it")}));
}

// A read of the list again that the test ends by moving the clock.
QCoro::Task<> slowRead(VirtualClock* clock, int* reads)
{
    // Counted before the first wait, so reads gives the reads started, not those finished.
    ++*reads;
    // Waits on the virtual clock, so the read stays open until a test advances it by a second.
    co_await clock->continuous().sleepFor(1s, CancellationToken());
}

// The sheet's callbacks point at members of this fixture. Each test holds its sheet in a local
// variable, so the sheet goes before the clock and counters do.
class UnfinishedSheet : public ::testing::Test {
protected:
    std::unique_ptr<ActiveWorkUnfinishedSheet> make(bool withRetry)
    {
        // Stays empty when no retry is wanted. The state passed to the sheet has its own retry
        // flag, and the tests give both the same value.
        ActiveWorkUnfinishedSheet::Retry retry;
        if (withRetry)
            retry = [this] { return slowRead(&clock, &reads); };
        auto sheet = std::make_unique<ActiveWorkUnfinishedSheet>([this] { ++dismissals; }, retry);
        sheet->resize(ActiveWorkUnfinishedSheet::sheetSize);
        return sheet;
    }

    static QStringList texts(const QWidget* widget)
    {
        QStringList shown;
        // Gathers PelorinText only, so the words on buttons and in chips are left out. isVisibleTo
        // the window skips texts hidden inside it without asking whether the window itself is
        // shown.
        for (const auto* text : widget->findChildren<PelorinText*>())
            if (text->isVisibleTo(widget->window()))
                shown << text->text();
        return shown;
    }

    VirtualClock clock;
    int reads = 0;
    int dismissals = 0;
};

TEST_F(UnfinishedSheet, ShowsEachTaskAsACardNamedByItsTask)
{
    auto sheet = make(true);
    auto second = task(QStringLiteral("t2"));
    second.state = WorkBoardState::queued;
    second.title = QStringLiteral("Write the release note");
    // An obligationsOnly source with a stale status brings up both notices, which are checked in
    // order below.
    sheet->setState(State::make(reading({task(QStringLiteral("t1")), second}, WorkUnfinishedSource::obligationsOnly,
                                        WorkObligationsStatus::stale),
                                now, true));
    sheet->show();
    EXPECT_EQ(sheet->objectName(), QStringLiteral("work.unfinished.sheet"));
    EXPECT_EQ(sheet->title()->text(), QStringLiteral("2 things aren\u2019t finished"));
    ASSERT_NE(sheet->card(1), nullptr);
    EXPECT_EQ(sheet->card(0)->objectName(), QStringLiteral("work.unfinished.t1"));
    EXPECT_EQ(sheet->card(1)->objectName(), QStringLiteral("work.unfinished.t2"));
    // An index past the last card gives null, which is how the tests see that there are no more.
    EXPECT_EQ(sheet->card(2), nullptr);
    EXPECT_THAT(texts(sheet->card(1)), ::testing::ElementsAre(QStringLiteral("Write the release note"),
                                                             QStringLiteral("Website \u00b7 Last moved 1m ago"),
                                                             QStringLiteral("Start a worker on it again.")));
    // A screen reader reads each card as one element.
    const auto* card = sheet->card(1);
    // Qt takes a non-const object here; the card is just read.
    const auto accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(card));
    ASSERT_NE(accessible, nullptr);
    // No accessible children means the texts inside are not offered one by one; the card's
    // combined text, beginning with the title, stands for them.
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_TRUE(combinedAccessibleText(card).startsWith(QStringLiteral("Write the release note")))
        << combinedAccessibleText(card).toStdString();
    const auto chips = sheet->card(1)->findChildren<PelorinChip*>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Queued"));
    const auto notices = sheet->findChildren<PelorinNotice*>();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0]->message(), QStringLiteral("This computer couldn\u2019t read its task board, so only stopped "
                                                    "work and merges waiting to go live are listed."));
    EXPECT_EQ(notices[1]->message(),
              QStringLiteral("This list is from the computer\u2019s last complete reading of its record of tasks."));
    // A retry was given, but the list could be read, so there is nothing to try again.
    EXPECT_EQ(sheet->tryAgain(), nullptr);
}

TEST_F(UnfinishedSheet, NothingLeftAndUnreadableSayWhy)
{
    struct Case {
        const char* name;
        std::optional<WorkUnfinished> unfinished;
        bool withRetry;
        QString line;
        bool button;
    };
    // The same missing reading appears with and without a retry, so the button is the one thing
    // that may differ between the last two rows.
    const Case cases[] = {
        {"nothing left", reading({}), true, QStringLiteral("Everything is finished."), false},
        {"unreadable, retry", std::nullopt, true, QStringLiteral("The unfinished list couldn\u2019t be read."), true},
        {"unreadable, none", std::nullopt, false, QStringLiteral("The unfinished list couldn\u2019t be read."), false},
    };
    for (const Case& c : cases) {
        auto sheet = make(c.withRetry);
        sheet->setState(State::make(c.unfinished, now, c.withRetry));
        sheet->show();
        // Exactly two texts, the title and the reason, so no row or notice text may be left in the
        // sheet.
        EXPECT_THAT(texts(sheet.get()), ::testing::ElementsAre(QStringLiteral("0 things aren\u2019t finished"), c.line))
            << c.name;
        EXPECT_EQ(sheet->tryAgain() != nullptr, c.button) << c.name;
        EXPECT_EQ(sheet->card(0), nullptr) << c.name;
        EXPECT_TRUE(sheet->findChildren<PelorinNotice*>().isEmpty()) << c.name;
    }
}

TEST_F(UnfinishedSheet, DoneAndReturnClose)
{
    auto sheet = make(false);
    sheet->setState(State::make(reading({task(QStringLiteral("t1"))}), now, false));
    sheet->show();
    EXPECT_EQ(sheet->done()->text(), QStringLiteral("Done"));
    QTest::mouseClick(sheet->done(), Qt::LeftButton);
    // The key goes to the sheet itself and not to the button. The dismiss callback merely counts,
    // so the sheet is still there after the first click and this can be the second dismissal.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_EQ(dismissals, 2);
}

TEST_F(UnfinishedSheet, TryAgainIsDisabledWhileTheReadRuns)
{
    auto sheet = make(true);
    sheet->setState(State::make(std::nullopt, now, true));
    sheet->show();
    QPushButton* button = sheet->tryAgain();
    ASSERT_NE(button, nullptr);
    // Starts slowRead, which then waits on the clock, so everything up to the advance happens
    // during the read.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(sheet->retrying());
    EXPECT_FALSE(button->isEnabled());
    // A disabled button ignores the click, so no second read starts and the count stays at 1.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(reads, 1);
    // The presenter redraws meanwhile with the same failed reading: still disabled.
    sheet->setState(State::make(std::nullopt, now + 1s, true));
    // Asked for afresh, so the test does not rely on setState keeping the same button. The
    // disabled look has to come from the running read, not from the state, which again offers a
    // retry.
    ASSERT_NE(sheet->tryAgain(), nullptr);
    EXPECT_FALSE(sheet->tryAgain()->isEnabled());
    // Ends the read. The state is still the failed one, so the button stays and can be used again.
    clock.advance(1s);
    EXPECT_FALSE(sheet->retrying());
    EXPECT_TRUE(sheet->tryAgain()->isEnabled());
}

TEST_F(UnfinishedSheet, AReadingThatArrivesReplacesTheFailedOne)
{
    auto sheet = make(true);
    sheet->setState(State::make(std::nullopt, now, true));
    sheet->show();
    QTest::mouseClick(sheet->tryAgain(), Qt::LeftButton);
    // The list arrives while the read is still waiting, which takes the button away before the
    // read ends.
    sheet->setState(State::make(reading({task(QStringLiteral("t1"))}), now, true));
    // The read now ends with no button left to enable; it must clear the retrying flag and leave
    // the new content as it is.
    clock.advance(1s);
    EXPECT_FALSE(sheet->retrying());
    EXPECT_EQ(sheet->tryAgain(), nullptr);
    EXPECT_NE(sheet->card(0), nullptr);
}

TEST_F(UnfinishedSheet, ASheetClosedWhileTheReadRunsIsLeftAlone)
{
    auto sheet = make(true);
    sheet->setState(State::make(std::nullopt, now, true));
    sheet->show();
    QTest::mouseClick(sheet->tryAgain(), Qt::LeftButton);
    // Destroys the sheet while slowRead is waiting. The read's own pointers lead to the fixture,
    // so they stay valid.
    sheet.reset();
    // Passes the moment the read would end; whatever still runs then must not touch the sheet.
    clock.advance(1s);
    EXPECT_EQ(reads, 1);
}

TEST(ActiveWorkUnfinishedSheetBinder, ShowsThePresentersListOnTheTurnAfterAChange)
{
    VirtualClock clock;
    // Declared before the sheet, as is reads, because the binder's closure refers to both whenever
    // it reads.
    std::optional<WorkUnfinished> current;
    int reads = 0;
    auto sheet = std::make_unique<ActiveWorkUnfinishedSheet>([] {}, ActiveWorkUnfinishedSheet::Retry());
    // Building the binder reads the list at once and sets the sheet's first state, unreadable here
    // because current is still empty. The test never deletes the binder itself.
    auto* binder = new ActiveWorkUnfinishedSheetBinder(
        *sheet,
        [&] {
            ++reads;
            return current;
        },
        false, clock.wall());
    EXPECT_EQ(sheet->state().content, State::Content::unreadable);

    current = reading({task(QStringLiteral("t1"), 30)});
    binder->scheduleUpdate();
    binder->scheduleUpdate();
    binder->scheduleUpdate();
    // The requests only mark an update as due; the sheet keeps its old state until the loop turns.
    EXPECT_EQ(sheet->state().content, State::Content::unreadable);
    clock.settle();
    EXPECT_EQ(reads, 2);  // at the start, and once for the three changes
    ASSERT_EQ(sheet->state().rows.size(), 1u);
    EXPECT_EQ(sheet->state().rows[0].projectLine, QStringLiteral("Website \u00b7 Last moved just now"));

    // An update is left waiting when the sheet is destroyed. It must be dropped: the read count
    // stays at 2 after the loop has settled.
    binder->scheduleUpdate();
    sheet.reset();
    EXPECT_TRUE(clock.settle());
    EXPECT_EQ(reads, 2);
}

} // namespace
} // namespace pelorin
