/*
 * Checks the functions that turn a reading into what the Today view shows, without building a
 * widget. Some tests call a single TodayScreen helper; the others fill a TodayViewFacts, pass it
 * to TodayViewState::make and compare the sections that come out. The current time is passed in,
 * counted from the one fixed checkedAt, and tests that compare clock text also pass the locale and
 * zone, so those results don't hang on the machine's settings. Tables of named cases cover the
 * helpers with many outcomes.
 */
#include "desktop/today/views/TodayViewState.h"

#include "tests/desktop/today/TodaySamples.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::makeHost;

// The season matters: Berlin is one hour ahead of UTC in December, which turns 14:05 into the
// 15:05 expected below. A summer date would give 16:05.
const QDateTime checkedAt = QDateTime(QDate(2026, 12, 17), QTime(14, 5), Qt::UTC);
// This locale writes times on the 24-hour clock, which is why the expected texts say 14:05 and not
// 2:05 PM.
const QLocale english(QLocale::English, QLocale::UnitedKingdom);

// Gives a current reading by default; passing disconnectedAt makes it one kept from before the
// connection went. The host id is put in upper case because QUuid writes lower case, while the
// binding uses the upper-case form.
DashboardStore::Snapshot snapshotOf(const Host& host, std::optional<QDateTime> disconnectedAt = std::nullopt)
{
    DashboardStore::Snapshot snapshot;
    snapshot.host = host;
    snapshot.binding = TodayScreen::bindingID(host.id, 1);
    snapshot.hostId = host.id.toString(QUuid::WithoutBraces).toUpper();
    snapshot.access = u"owner"_s;
    snapshot.checkedAt = checkedAt;
    snapshot.disconnectedAt = disconnectedAt;
    return snapshot;
}

using test::sampleStudio;
using test::sampleAttic;

TEST(TodayBinding, NamesTheSelectedComputerAndTheConnectionRevision)
{
    EXPECT_EQ(TodayScreen::bindingID(std::nullopt, 0), u"none:0"_s);
    EXPECT_EQ(TodayScreen::bindingID(std::nullopt, 12), u"none:12"_s);
    // The id is written in upper case without braces, then a colon and the revision.
    EXPECT_EQ(TodayScreen::bindingID(sampleStudio.id, 3), u"6F1C1D2E-3A4B-4C5D-8E9F-0A1B2C3D4E5F:3"_s);
    EXPECT_NE(TodayScreen::bindingID(sampleStudio.id, 3), TodayScreen::bindingID(sampleAttic.id, 3));
    // The same computer under a new revision gets a new binding, so the two can be told apart
    // although the id is equal.
    EXPECT_NE(TodayScreen::bindingID(sampleStudio.id, 3), TodayScreen::bindingID(sampleStudio.id, 4));
}

// One row of the table: the reading and loading flag go in, with secondsLater added to checkedAt
// to make the current time; text and stale are what must come out.
struct CheckedCase {
    // Becomes the end of the test's name, so it has to be unique in its table and hold only
    // letters, digits or underscores.
    const char* name;
    std::optional<TodayScreen::CheckedReading> reading;
    bool loading;
    qint64 secondsLater;
    QString text;
    bool stale;
};

class TodayCheckedLine : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(TodayCheckedLine, SaysWhenTheReadingWasCheckedAndWhetherItIsStale)
{
    const CheckedCase& c = GetParam();
    const auto line =
        TodayScreen::checkedLine(c.reading, c.loading, checkedAt.addSecs(c.secondsLater), english, QTimeZone::utc());
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.stale, c.stale);
}

// The five-minute limit is inclusive: at 300 seconds a full reading is still current, at 301 it is
// stale. A partial reading is marked stale even within the limit but keeps its own wording; past
// the limit the wording for age wins. A reading kept while disconnected is stale after only 10
// seconds, even with a new one loading.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodayCheckedLine,
    ::testing::Values(
        CheckedCase{"NoReadingWhileLoading", std::nullopt, true, 0, u"Reading\u2026"_s, false},
        CheckedCase{"NoReadingAtRest", std::nullopt, false, 0, u"Not read yet"_s, false},
        CheckedCase{"ExactlyFiveMinutes", TodayScreen::CheckedReading{checkedAt, false, false}, false, 300,
                    u"Checked 14:05"_s, false},
        CheckedCase{"OneSecondMore", TodayScreen::CheckedReading{checkedAt, false, false}, false, 301,
                    u"Last reading 14:05 \u00B7 stale"_s, true},
        CheckedCase{"PartialWithinFiveMinutes", TodayScreen::CheckedReading{checkedAt, false, true}, false, 300,
                    u"Partially checked 14:05"_s, true},
        CheckedCase{"PartialAndOld", TodayScreen::CheckedReading{checkedAt, false, true}, false, 301,
                    u"Last reading 14:05 \u00B7 stale"_s, true},
        CheckedCase{"KeptWhileDisconnected", TodayScreen::CheckedReading{checkedAt, true, false}, true, 10,
                    u"Last reading 14:05 \u00B7 stale"_s, true}),
    [](const ::testing::TestParamInfo<CheckedCase>& param) { return std::string(param.param.name); });

// The table's tests register under the prefix Cases/, so this plain test can use the same suite
// name without clashing with the fixture class.
TEST(TodayCheckedLine, ShowsTheTimeOfDayInTheGivenZone)
{
    const auto line = TodayScreen::checkedLine(TodayScreen::CheckedReading{checkedAt, false, false}, false,
                                               checkedAt, english, QTimeZone("Europe/Berlin"));
    EXPECT_EQ(line.text, u"Checked 15:05"_s);
}

TEST(TodayRefreshEnd, ReadsAgainOnlyWhenTheReadingIsTenSecondsOld)
{
    const QDateTime now = checkedAt;
    // The limit is inclusive here too: 9,900 ms is too recent, 10,000 ms is old enough.
    EXPECT_FALSE(TodayScreen::readsAfterCoordinatorRefresh(false, true, now.addMSecs(-9900), now));
    EXPECT_TRUE(TodayScreen::readsAfterCoordinatorRefresh(false, true, now.addMSecs(-10000), now));
    // No earlier reading counts as old enough, so the first one is never held back by age.
    EXPECT_TRUE(TodayScreen::readsAfterCoordinatorRefresh(false, true, std::nullopt, now));
    // Not while the store reads, nor while no window shows.
    EXPECT_FALSE(TodayScreen::readsAfterCoordinatorRefresh(true, true, std::nullopt, now));
    // A reading 60 seconds old would be due, so only the missing window can turn this down.
    EXPECT_FALSE(TodayScreen::readsAfterCoordinatorRefresh(false, false, now.addSecs(-60), now));
}

TEST(TodayLocalHost, IsThisComputerOnlyAmongThePairedOnes)
{
    // The id is looked up in the list and the whole host comes back; an unset id or one not in the
    // list gives nothing.
    EXPECT_EQ(TodayScreen::localHost({sampleStudio, sampleAttic}, sampleAttic.id), sampleAttic);
    EXPECT_EQ(TodayScreen::localHost({sampleStudio, sampleAttic}, std::nullopt), std::nullopt);
    // The sample computer is saved but never paired.
    EXPECT_EQ(TodayScreen::localHost({sampleStudio}, Host::demo().id), std::nullopt);
}

TEST(TodayLaunchHost, PresetsTheOnlyComputerElseThisOne)
{
    const Host third = makeHost("8b3c4d5e-6f7a-4b2c-8d3e-4f5a6b7c8d9e", "Third", "https://third.example:8443");
    // A single paired computer is preset even though it isn't known which computer this is.
    EXPECT_EQ(TodayScreen::launchHost({sampleStudio}, std::nullopt), sampleStudio.id);
    EXPECT_EQ(TodayScreen::launchHost({sampleStudio, sampleAttic}, sampleAttic.id), sampleAttic.id);
    // With two to choose from, an id that belongs to neither presets nothing; it doesn't fall back
    // to the first.
    EXPECT_EQ(TodayScreen::launchHost({sampleStudio, sampleAttic}, third.id), std::nullopt);
    EXPECT_EQ(TodayScreen::launchHost({}, std::nullopt), std::nullopt);
}

// An unset notice means that nothing is said for that kind of work.
struct WorkNoticeCase {
    const char* name;
    DashboardStore::ActiveWork work;
    std::optional<QString> notice;
};

class TodayWorkNotice : public ::testing::TestWithParam<WorkNoticeCase> {};

TEST_P(TodayWorkNotice, SaysWhyTheBoardIsMissing)
{
    EXPECT_EQ(TodayScreen::workNotice(GetParam().work), GetParam().notice);
}

// Of the legacy states, only stale and unavailable get a sentence. Available, unknown and a
// missing status stay silent, and so does work that was not read at all; that keeps a failed read
// apart from one that hasn't happened.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodayWorkNotice,
    ::testing::Values(
        WorkNoticeCase{"LegacyStale", DashboardStore::Legacy{WorkObligationsStatus::stale},
                       u"This computer couldn\u2019t read its record of tasks just now, so these states are from its "
                       u"last reading."_s},
        WorkNoticeCase{"LegacyUnavailable", DashboardStore::Legacy{WorkObligationsStatus::unavailable},
                       u"This computer hasn\u2019t read its record of tasks yet, so stopped and stalled work can\u2019t "
                       u"be shown."_s},
        WorkNoticeCase{"LegacyAvailable", DashboardStore::Legacy{WorkObligationsStatus::available}, std::nullopt},
        WorkNoticeCase{"LegacyUnknown", DashboardStore::Legacy{WorkObligationsStatus::unknown}, std::nullopt},
        WorkNoticeCase{"LegacyWithoutObligations", DashboardStore::Legacy{std::nullopt}, std::nullopt},
        WorkNoticeCase{"NotRead", DashboardStore::NotRead{}, std::nullopt},
        WorkNoticeCase{"Unavailable", DashboardStore::Unavailable{},
                       u"This computer\u2019s work board couldn\u2019t be read. It will be tried again shortly."_s}),
    [](const ::testing::TestParamInfo<WorkNoticeCase>& param) { return std::string(param.param.name); });

// The sections a render shows for each state of the store's reading.
struct SectionsCase {
    const char* name;
    bool snapshot;
    // Looked at only when snapshot is true, since the disconnection time is part of the snapshot.
    bool disconnected;
    bool loading;
    std::optional<QString> message;
    bool fixture;
    // From here on the fields are the expected outcome, apart from the facts above that are fed
    // in.
    bool showsLoading;
    std::optional<TodayViewState::Problem> problem;
    std::optional<QString> placeholder;
    bool showsWork;
};

class TodaySections : public ::testing::TestWithParam<SectionsCase> {};

TEST_P(TodaySections, FollowTheStateOfTheReading)
{
    const SectionsCase& c = GetParam();
    TodayViewFacts facts;
    facts.pairedHosts = {sampleStudio};
    facts.selectedHostId = sampleStudio.id;
    facts.fixture = c.fixture;
    if (c.snapshot)
        facts.snapshot = snapshotOf(sampleStudio, c.disconnected ? std::optional(checkedAt) : std::nullopt);
    facts.loading = c.loading;
    facts.message = c.message;
    facts.now = checkedAt;
    const TodayViewState state = TodayViewState::make(facts, english, QTimeZone::utc());
    EXPECT_EQ(state.loading, c.showsLoading);
    EXPECT_EQ(state.problem, c.problem);
    EXPECT_EQ(state.placeholder, c.placeholder);
    // Either section counts as showing work, so this table doesn't care which one appears; later
    // tests tell them apart.
    EXPECT_EQ(state.questions.has_value() || state.board.has_value(), c.showsWork);
}

using Kind = TodayViewState::NoticeKind;
const QString failed = u"The computer didn\u2019t answer."_s;

// Without a snapshot a failure is an error, and try again is offered unless a reading is already
// under way. With a snapshot it drops to a warning, and try again is offered only when that
// snapshot is a kept one. Loading shows only while there is no snapshot, so reading again leaves
// the work on screen. The placeholder needs all three absent: snapshot, loading and message.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodaySections,
    ::testing::Values(
        SectionsCase{"FirstReadingUnderWay", false, false, true, std::nullopt, false, true, std::nullopt,
                     std::nullopt, false},
        SectionsCase{"FailedWithNothingToShow", false, false, false, failed, false, false,
                     TodayViewState::Problem{failed, Kind::error, true}, std::nullopt, false},
        SectionsCase{"FailedAndReadingAgain", false, false, true, failed, false, true,
                     TodayViewState::Problem{failed, Kind::error, false}, std::nullopt, false},
        SectionsCase{"KeptOlderReading", true, true, false, failed, false, false,
                     TodayViewState::Problem{failed, Kind::warning, true}, std::nullopt, true},
        SectionsCase{"CurrentReadingWithAWarning", true, false, false, failed, false, false,
                     TodayViewState::Problem{failed, Kind::warning, false}, std::nullopt, true},
        SectionsCase{"ReadingAgainOverAReading", true, false, true, std::nullopt, false, false, std::nullopt,
                     std::nullopt, true},
        SectionsCase{"NothingRead", false, false, false, std::nullopt, false, false, std::nullopt,
                     u"Choose a connected computer to see current readings."_s, false},
        SectionsCase{"NothingReadInTheFixture", false, false, false, std::nullopt, true, false, std::nullopt,
                     u"Offline fixture: no computer readings are made."_s, false}),
    [](const ::testing::TestParamInfo<SectionsCase>& param) { return std::string(param.param.name); });

TEST(TodaySections, TheAssistantNoticeNeedsAReportThatItCannotRun)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    // Not being able to run is not enough by itself: until a report has come, the false below is
    // just an absence of news and must not raise the notice.
    facts.assistantReported = false;
    facts.assistantCanRun = false;
    EXPECT_FALSE(TodayViewState::make(facts).assistantSetup);
    facts.assistantReported = true;
    EXPECT_TRUE(TodayViewState::make(facts).assistantSetup);
    facts.assistantCanRun = true;
    EXPECT_FALSE(TodayViewState::make(facts).assistantSetup);
}

TEST(TodaySections, WithoutABoardNeedsYouSaysWhyNoCardShows)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    facts.snapshot = snapshotOf(sampleStudio);
    // Work that is not a board leaves state.board out, and the questions section takes its place
    // and carries the reason.
    facts.activeWork = DashboardStore::Unavailable{};

    // False as the first argument withholds the claim that nothing is waiting. Only a completed
    // check with an empty list, as in the second case, may say so.
    facts.questions = TodayQuestions::reading(false, 0, {});
    auto state = TodayViewState::make(facts);
    // Stops the test here if the section is missing, since reading through an empty optional is
    // undefined.
    ASSERT_TRUE(state.questions);
    EXPECT_EQ(state.questions->emptyLine, u"Questions couldn\u2019t all be checked."_s);
    EXPECT_EQ(state.questions->notice,
              u"This computer\u2019s work board couldn\u2019t be read. It will be tried again shortly."_s);

    facts.questions = TodayQuestions::reading(true, 0, {});
    state = TodayViewState::make(facts);
    EXPECT_EQ(state.questions->emptyLine, u"No questions waiting."_s);

    // One computer in the list is enough to withhold the claim, whatever the count of 2 says.
    facts.questions = TodayQuestions::reading(true, 2, {u"Attic"_s});
    state = TodayViewState::make(facts);
    EXPECT_EQ(state.questions->emptyLine, u"Questions couldn\u2019t all be checked."_s);
}

ActiveWorkBoard emptyBoard()
{
    return ActiveWorkBoard::make(WorkBoard{}, checkedAt);
}

TEST(TodaySections, TheBoardTakesTheWaitingCountOnlyWhenEveryComputerWasChecked)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    facts.snapshot = snapshotOf(sampleStudio);
    facts.activeWork = emptyBoard();
    facts.endOfDayCount = 3;

    facts.questions = TodayQuestions::reading(true, 2, {});
    auto state = TodayViewState::make(facts);
    ASSERT_TRUE(state.board);
    // With a board there is no separate questions section; the waiting count moves onto the board
    // instead.
    EXPECT_FALSE(state.questions);
    EXPECT_EQ(state.board->waitingCount, 2);
    EXPECT_EQ(state.endOfDayCount, 3);

    // The count of 2 is known to be incomplete once a computer is listed as unchecked, so the
    // board shows no number rather than one that is too low.
    facts.questions = TodayQuestions::reading(true, 2, {u"Attic"_s});
    EXPECT_EQ(TodayViewState::make(facts).board->waitingCount, std::nullopt);
    facts.questions = TodayQuestions::reading(false, 0, {});
    EXPECT_EQ(TodayViewState::make(facts).board->waitingCount, std::nullopt);
}

TEST(TodaySections, TheUnfinishedCountNeedsTheComputerToReportIt)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    facts.snapshot = snapshotOf(sampleStudio);
    facts.activeWork = emptyBoard();
    WorkUnfinished unfinished;
    // Two default tasks are enough, as the expected count is simply the number of tasks.
    unfinished.tasks.resize(2);
    facts.unfinished = unfinished;

    // An unset answer and a plain no are treated alike: the two tasks are there, but no count is
    // shown until the computer says it supports them.
    for (const std::optional<bool> supported : {std::optional<bool>(), std::optional<bool>(false)}) {
        facts.unfinishedSupported = supported;
        EXPECT_EQ(TodayViewState::make(facts).board->unfinishedCount, std::nullopt);
    }
    facts.unfinishedSupported = true;
    EXPECT_EQ(TodayViewState::make(facts).board->unfinishedCount, 2);
    // Supported but without data gives no count, which is not the same as a count of zero.
    facts.unfinished.reset();
    EXPECT_EQ(TodayViewState::make(facts).board->unfinishedCount, std::nullopt);
}

TEST(TodaySections, TheBoardIsStaleWhenItsReadFailedOrTheReadingIsKept)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    facts.snapshot = snapshotOf(sampleStudio);
    facts.activeWork = emptyBoard();
    EXPECT_FALSE(TodayViewState::make(facts).board->stale);
    facts.activeWorkStale = true;
    EXPECT_TRUE(TodayViewState::make(facts).board->stale);
    // Cleared again so that only the disconnected snapshot below can make the board stale.
    facts.activeWorkStale = false;
    facts.snapshot = snapshotOf(sampleStudio, checkedAt);
    EXPECT_TRUE(TodayViewState::make(facts).board->stale);
}

TEST(TodaySections, ThePickerListsThePairedComputersAndShowsTheSelection)
{
    TodayViewFacts facts;
    facts.now = checkedAt;
    facts.pairedHosts = {sampleStudio, sampleAttic};
    facts.selectedHostId = sampleAttic.id;
    const auto state = TodayViewState::make(facts);
    // ElementsAre checks the order as well, so selecting the second computer must not move it to
    // the front.
    EXPECT_THAT(state.computers, ::testing::ElementsAre(TodayViewState::Choice{sampleStudio.id, u"Studio"_s},
                                                        TodayViewState::Choice{sampleAttic.id, u"Attic"_s}));
    EXPECT_EQ(state.selectedComputer, sampleAttic.id);
}

TEST(TodayRunningSessions, NeedABoardAndAReading)
{
    UnifiedSession session;
    session.host = sampleStudio;
    // Each call leaves out one of the two needs and keeps the other, with a session on a paired
    // computer, so the empty result can only come from what is left out. Here the snapshot is
    // present but there is no board.
    EXPECT_TRUE(TodayScreen::runningSessions(DashboardStore::NotRead{}, snapshotOf(sampleStudio), {session}, {sampleStudio},
                                             checkedAt)
                    .empty());
    // Here it is the other way round: a board, but no snapshot.
    EXPECT_TRUE(TodayScreen::runningSessions(emptyBoard(), std::nullopt, {session}, {sampleStudio}, checkedAt).empty());
}

} // namespace
} // namespace pelorin
