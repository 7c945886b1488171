// The shell's pure state functions, as tables: what the sidebar, the window, the menus and the
// start-up screen show for what the coordinator holds.

#include "desktop/shell/DeskCommandState.h"
#include "desktop/shell/DeskSidebarState.h"
#include "desktop/shell/DesktopRootState.h"
#include "desktop/shell/DesktopStartupScreen.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using time_point = DeskShellCoordinator::time_point;

// Readings and the current time are given as offsets from this fixed instant, so a case can sit
// exactly on a limit, such as 30 s after a reading, without waiting or reading a real clock.
const time_point t0 = time_point(std::chrono::seconds(1'700'000'000));
// The plus sign in the name and the lower-case letters in the id are both needed: the row title
// shows the name with a space instead, and the row's identifier spells the id in capitals. A
// plainer name or an id of digits alone would let those checks pass without any conversion.
const Host plusStudio = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Studio+Mac", "https://studio.example");

// ---- sidebar -------------------------------------------------------------------------------

struct LabelCase {
    // Becomes the suffix of the test's name through the lambda at the end of the table, so it must
    // be unique there and hold only letters, digits and underscores.
    const char* name;
    // Empty stands for no completed read yet. That state wins over `answering`: the first case has
    // a computer that answers and still expects "Connecting…".
    std::optional<time_point> lastUpdated;
    bool answering;
    // Handed to make() as the current time. It may lie before `lastUpdated`, which is how a clock
    // that was set back is tried.
    time_point now;
    const char* label;
    const char* symbol;
};

class SidebarLabelTest : public testing::TestWithParam<LabelCase> {};

// The fake holds one computer, so the case decides the whole result. The same label must come out
// in two places, the row and the map keyed by id, since other code can look up a computer's label
// without going through the rows.
TEST_P(SidebarLabelTest, EachComputerShowsItsConnection)
{
    const LabelCase& c = GetParam();
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {plusStudio};
    coordinator.lastUpdated_ = c.lastUpdated;
    if (c.answering)
        coordinator.answering_.insert(plusStudio.id);

    const auto state = DeskSidebarState::make(coordinator, c.now);
    // Stops the test when the count is wrong, because front() on an empty list is undefined.
    ASSERT_EQ(state.computers.size(), 1u);
    const auto& row = state.computers.front();
    EXPECT_EQ(row.label, QString::fromUtf8(c.label));
    EXPECT_EQ(row.symbol, QString::fromLatin1(c.symbol));
    EXPECT_EQ(state.labels.at(plusStudio.id), QString::fromUtf8(c.label));
    // The expected flag is worked out from the label instead of having its own column, so the
    // table cannot contradict itself. The colour below hangs on the same flag.
    EXPECT_EQ(row.connected, QString::fromUtf8(c.label) == QLatin1String("Connected"));
    EXPECT_EQ(row.symbolColor,
              row.connected ? PelorinColorRole::success : PelorinColorRole::textSecondary);
}

// A reading counts as fresh up to and including 30 s: at t0 + 30s the label is still "Connected",
// at t0 + 30.5s it is not. Freshness alone is not enough, as "notAnswering" shows one second after
// a reading, and a reading from the future (now = t0 - 1s) does not count as fresh either.
INSTANTIATE_TEST_SUITE_P(
    Labels, SidebarLabelTest,
    testing::Values(
        LabelCase{"beforeFirstRead", std::nullopt, true, t0, "Connecting…", "circle.dotted"},
        LabelCase{"answered", t0, true, t0 + 10s, "Connected", "checkmark.circle.fill"},
        LabelCase{"lastMomentOfFreshness", t0, true, t0 + 30s, "Connected", "checkmark.circle.fill"},
        LabelCase{"stale", t0, true, t0 + 30s + 500ms, "Not connected", "circle.dotted"},
        LabelCase{"notAnswering", t0, false, t0 + 1s, "Not connected", "circle.dotted"},
        LabelCase{"clockBeforeReading", t0, true, t0 - 1s, "Not connected", "circle.dotted"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SidebarStateTest, ComputerRowsUseTheDisplayNameForTheTitleAndTheSavedNameElsewhere)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {plusStudio, laptop};
    coordinator.lastUpdated_ = t0;
    // Only the first computer answers, so one state yields both a connected row and an unconnected
    // one and both wordings of the hint can be compared.
    coordinator.answering_ = {plusStudio.id};

    const auto state = DeskSidebarState::make(coordinator, t0 + 1s);
    ASSERT_EQ(state.computers.size(), 2u);
    const auto& first = state.computers[0];
    EXPECT_EQ(first.title, QStringLiteral("Studio Mac"));
    EXPECT_EQ(first.tooltip, QStringLiteral("Studio+Mac"));
    // The spoken name is the saved name, a comma and the connection label, so it keeps the plus
    // sign that the title drops.
    EXPECT_EQ(first.accessibleName, QStringLiteral("Studio+Mac, Connected"));
    EXPECT_EQ(first.accessibleHint, QStringLiteral("Opens Settings › Computers & connection."));
    EXPECT_EQ(first.identifier, QStringLiteral("desktop.hostRow.AAAAAAAA-0000-4000-8000-000000000001"));
    const auto& second = state.computers[1];
    EXPECT_EQ(second.accessibleName, QStringLiteral("Laptop, Not connected"));
    EXPECT_EQ(second.accessibleHint,
              QStringLiteral("Opens Settings › Computers & connection to check this computer's service."));
}

TEST(SidebarStateTest, PlacesMirrorThePlaceAndTodayCarriesTheConfirmedQuestions)
{
    struct Case {
        DeskPlace place;
        int confirmed;
    };
    // The selected place and the count vary independently. With Work selected and 3 questions the
    // count must still appear on Today, which shows that it does not follow the selection.
    for (const Case c : {Case{DeskPlace::today, 0}, Case{DeskPlace::work, 3}, Case{DeskPlace::settings, 1}}) {
        FakeShellCoordinator coordinator;
        coordinator.place_ = c.place;
        coordinator.confirmed_ = c.confirmed;
        const auto state = DeskSidebarState::make(coordinator, t0);
        ASSERT_EQ(state.places.size(), 3u);
        QStringList ids;
        for (const auto& row : state.places) {
            ids << row.identifier;
            // Comparing each row with the place, and not just looking for one selected row, also
            // catches a second row left selected.
            EXPECT_EQ(row.selected, row.place == c.place);
        }
        // The order is part of the contract: the checks below reach Today and Work by index.
        EXPECT_EQ(ids, (QStringList{"desk.place.today", "desk.place.work", "desk.place.settings"}));
        EXPECT_EQ(state.places[0].count, c.confirmed);
        EXPECT_EQ(state.places[1].count, 0);
    }
    EXPECT_EQ(DeskSidebarState::countAccessibleName(3), QStringLiteral("3 waiting for you"));
}

// Two paired computers may share an id. Both keep a row, while the map has room for one entry per
// id, so building it must cope with the repeat.
TEST(SidebarStateTest, TheLabelMapKeepsTheLaterComputerOfAnId)
{
    FakeShellCoordinator coordinator;
    // A copy keeps the id, and only the name is changed, which is what makes the two collide in
    // the map.
    Host again = plusStudio;
    again.name = QStringLiteral("Studio again");
    coordinator.paired_ = {plusStudio, again};
    coordinator.lastUpdated_ = t0;
    coordinator.answering_ = {plusStudio.id};
    const auto state = DeskSidebarState::make(coordinator, t0 + 1s);
    EXPECT_EQ(state.labels.size(), 1u);
    EXPECT_EQ(state.computers.size(), 2u);
}

// A label goes stale through time alone, with no event to redraw it, so the schedule has to supply
// a tick at that moment. Each next() moves the sequence on, so the expectations have to stay in
// this order.
TEST(SidebarStateTest, TheScheduleRedrawsJustAfterTheReadingGoesStale)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {plusStudio};
    // With no reading there is nothing to go stale: the entries are the starting time and then one
    // every 15 s.
    auto none = DeskSidebarState::schedule(coordinator).entries(t0);
    EXPECT_EQ(none.next(), t0);
    EXPECT_EQ(none.next(), t0 + 15s);

    coordinator.lastUpdated_ = t0;
    // The regular ticks count from the start, not from the reading: 1 s, 16 s, 31 s. The reading
    // of t0 adds one at 30.5 s between the last two and does not shift them. It comes after 30 s
    // because the label is still "Connected" at exactly 30 s, so a redraw then would change
    // nothing.
    auto ticks = DeskSidebarState::schedule(coordinator).entries(t0 + 1s);
    EXPECT_EQ(ticks.next(), t0 + 1s);
    EXPECT_EQ(ticks.next(), t0 + 16s);
    EXPECT_EQ(ticks.next(), t0 + 30s + 500ms);
    EXPECT_EQ(ticks.next(), t0 + 31s);
}

// ---- the window ----------------------------------------------------------------------------

TEST(RootStateTest, RefreshTooltipNamesTheLastCompletedRead)
{
    // The locale is passed in so that the hour format does not depend on the machine: German
    // writes 14:05 where US English writes 2:05.
    const QLocale twentyFour(QLocale::German, QLocale::Germany);
    EXPECT_EQ(DesktopRootState::refreshHelpText(std::nullopt, twentyFour), QStringLiteral("Refresh"));
    // Built in local time and turned into an instant, so it reads 14:05 again in whatever time
    // zone the test runs. The 42 seconds are there to show that they are left out of the text.
    const QDateTime at(QDate(2024, 5, 1), QTime(14, 5, 42));
    const time_point updated{std::chrono::milliseconds(at.toMSecsSinceEpoch())};
    EXPECT_EQ(DesktopRootState::refreshHelpText(updated, twentyFour), QStringLiteral("Refresh · updated 14:05"));
    const QString english = DesktopRootState::refreshHelpText(updated, QLocale(QLocale::English, QLocale::UnitedStates));
    // Only the start is compared, because the space and the day-period text after the minutes come
    // from Qt's locale data.
    EXPECT_TRUE(english.startsWith(QStringLiteral("Refresh · updated 2:05"))) << english.toStdString();
}

// The inputs come first and the expected state after them. The table fills the fields by position,
// and many are bools, so a field added or moved here silently shifts the meaning of each row.
struct RootCase {
    const char* name;
    bool paired;
    bool persistenceError;
    // Makes the first computer the local one. As only the laptop ever answers in this test, that
    // is enough to put the local service offline.
    bool localOffline;
    DeskPlace place;
    std::optional<DeskSheet> sheet;
    // Expected.
    DesktopRootState::Face face;
    bool storage;
    bool local;
    bool paneBar;
    bool questions;
    bool assistant;
};

class RootStateTest : public testing::TestWithParam<RootCase> {};

TEST_P(RootStateTest, FaceNoticesAndSheet)
{
    const RootCase& c = GetParam();
    FakeShellCoordinator coordinator;
    if (c.paired)
        coordinator.paired_ = {plusStudio, laptop};
    if (c.persistenceError)
        coordinator.persistenceError_ = QStringLiteral("disk full");
    // The reading and the answering laptop are the same in each case and are looked at one second
    // later, while fresh. What differs between results therefore comes from the case's own fields.
    coordinator.lastUpdated_ = t0;
    coordinator.answering_ = {laptop.id};
    if (c.localOffline)
        coordinator.localHost_ = plusStudio.id;
    coordinator.place_ = c.place;
    coordinator.sheet_ = c.sheet;

    const auto state = DesktopRootState::make(coordinator, t0 + 1s);
    EXPECT_EQ(state.face, c.face);
    EXPECT_EQ(state.storageNotice, c.storage);
    EXPECT_EQ(state.localServiceNotice, c.local);
    EXPECT_EQ(state.workPaneBar, c.paneBar);
    EXPECT_EQ(state.questionsSheet, c.questions);
    EXPECT_EQ(state.assistantPanel, c.assistant);
}

using Face = DesktopRootState::Face;
// The unpaired case sets an error, an offline local computer and a sheet, and expects none of them
// to show: the landing face suppresses all three. In the last two cases the kind of sheet decides
// between the questions sheet and the assistant panel, never both.
INSTANTIATE_TEST_SUITE_P(
    Faces, RootStateTest,
    testing::Values(
        RootCase{"unpaired", false, true, true, DeskPlace::today, DeskSheet::questions, Face::landing, false, false,
                 false, false, false},
        RootCase{"pairedQuiet", true, false, false, DeskPlace::today, std::nullopt, Face::split, false, false, false,
                 false, false},
        RootCase{"allNotices", true, true, true, DeskPlace::work, std::nullopt, Face::split, true, true, true, false,
                 false},
        RootCase{"questionsSheet", true, false, false, DeskPlace::settings, DeskSheet::questions, Face::split, false,
                 false, false, true, false},
        RootCase{"assistantIsAPanel", true, false, false, DeskPlace::today, DeskSheet::assistant, Face::split, false,
                 false, false, false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Unlike the storage and local service notices, this one does not depend on pairing. The state is
// built afresh by each make(), so setting the field between two calls is enough to see it change.
TEST(RootStateTest, TheHandoffNoticeShowsAboveEitherFace)
{
    for (const bool paired : {false, true}) {
        FakeShellCoordinator coordinator;
        if (paired)
            coordinator.paired_ = {plusStudio};
        EXPECT_FALSE(DesktopRootState::make(coordinator, t0).handoffNotice);
        coordinator.handoffNotice_ = QStringLiteral("This changed since you looked on your phone.");
        EXPECT_EQ(DesktopRootState::make(coordinator, t0).handoffNotice, coordinator.handoffNotice_);
    }
}

TEST(RootStateTest, TerminalComesToTheFrontOnlyForTheWorkPlace)
{
    struct Case {
        bool paired;
        DeskPlace place;
        DeskWorkPane pane;
        bool inFront;
    };
    // Unpaired, Work is the terminal whatever pane is stored, so even `portfolio` gives true. Once
    // paired, the pane decides. Outside Work a stored terminal pane counts for nothing, paired or
    // not.
    for (const Case c : {Case{false, DeskPlace::work, DeskWorkPane::portfolio, true},
                         Case{false, DeskPlace::settings, DeskWorkPane::terminal, false},
                         Case{true, DeskPlace::work, DeskWorkPane::sessions, false},
                         Case{true, DeskPlace::work, DeskWorkPane::terminal, true},
                         Case{true, DeskPlace::today, DeskWorkPane::terminal, false}}) {
        FakeShellCoordinator coordinator;
        if (c.paired)
            coordinator.paired_ = {plusStudio};
        coordinator.place_ = c.place;
        coordinator.workPane_ = c.pane;
        EXPECT_EQ(DesktopRootState::make(coordinator, t0).terminalInFront, c.inFront);
    }
}

// Asks the coordinator itself and not the root state. Each of the first four cases breaks one
// condition: no completed read, no local computer, a local id that is not paired, and a local
// computer that answers. Only the last meets them all.
TEST(RootStateTest, LocalServiceNoticeNeedsThePairedLocalComputerNotAnswering)
{
    struct Case {
        bool updated;
        std::optional<QUuid> local;
        bool answering;
        bool offline;
    };
    for (const Case c : {Case{false, plusStudio.id, false, false}, Case{true, std::nullopt, false, false},
                         Case{true, QUuid::createUuid(), false, false}, Case{true, plusStudio.id, true, false},
                         Case{true, plusStudio.id, false, true}}) {
        FakeShellCoordinator coordinator;
        coordinator.paired_ = {plusStudio};
        if (c.updated)
            coordinator.lastUpdated_ = t0;
        coordinator.localHost_ = c.local;
        if (c.answering)
            coordinator.answering_ = {plusStudio.id};
        EXPECT_EQ(coordinator.localServiceOffline(t0 + 1s), c.offline);
    }
}

// ---- menus ---------------------------------------------------------------------------------

TEST(CommandStateTest, ItemsFollowTheFocusedCoordinator)
{
    // With no coordinator in focus the menus get the default state, so make() must accept null.
    EXPECT_EQ(DeskCommandState::make(nullptr), DeskCommandState{});

    FakeShellCoordinator unpaired;
    // Pairing switches the first, second and fifth flags; the other three are on for any
    // coordinator. The flags are given by position, so their order in the struct matters here.
    EXPECT_EQ(DeskCommandState::make(&unpaired), (DeskCommandState{false, false, true, true, false, true}));

    FakeShellCoordinator paired;
    paired.paired_ = {plusStudio};
    EXPECT_EQ(DeskCommandState::make(&paired), (DeskCommandState{true, true, true, true, true, true}));
}

// ---- start-up screen -----------------------------------------------------------------------

TEST(StartupScreenTest, ProgressUntilBlocked)
{
    // Being ready still shows progress: this screen has nothing else to say until the workspace
    // takes its place, and only a blocked start changes the text.
    for (const auto& state : {DesktopStartupState::idle(), DesktopStartupState::preparing(),
                              DesktopStartupState::ready()}) {
        const auto screen = DesktopStartupScreen::make(state);
        EXPECT_TRUE(screen.progress);
        EXPECT_EQ(screen.title, QStringLiteral("Opening your workspace"));
        EXPECT_EQ(screen.message, QStringLiteral("Checking your saved connections, questions and pending actions."));
        EXPECT_FALSE(screen.showInFolder);
    }
}

struct IssueCase {
    DesktopStartupIssue issue;
    const char* title;
    // Only the opening words are compared, which leaves the rest of a message free to change. The
    // endings that matter are checked in the last test.
    const char* messageStart;
    bool showInFolder;
};

class StartupIssueTest : public testing::TestWithParam<IssueCase> {};

TEST_P(StartupIssueTest, EachIssueHasItsTitleMessageAndWaysOut)
{
    const IssueCase& c = GetParam();
    const auto screen = DesktopStartupScreen::make(DesktopStartupState::blocked(c.issue));
    EXPECT_FALSE(screen.progress);
    EXPECT_EQ(screen.title, QString::fromUtf8(c.title));
    EXPECT_TRUE(screen.message.startsWith(QString::fromUtf8(c.messageStart))) << screen.message.toStdString();
    EXPECT_EQ(screen.showInFolder, c.showInFolder);
}

// The folder button appears for exactly two issues, storageConflict and invalidStorage. Their
// messages tell the owner to choose Show in File Manager, so the flag and the wording have to
// change together.
INSTANTIATE_TEST_SUITE_P(
    Issues, StartupIssueTest,
    testing::Values(
        IssueCase{DesktopStartupIssue::anotherCopy, "Close the other copy of Pelorin Desk",
                  "Another copy of Pelorin Desk, or an older version of it, is open.", false},
        IssueCase{DesktopStartupIssue::storageConflict, "Your saved settings need attention",
                  "The app found different saved settings in the old and new locations.", true},
        IssueCase{DesktopStartupIssue::storageChanged, "Your saved workspace changed",
                  "An earlier app version changed the saved workspace during recovery.", false},
        IssueCase{DesktopStartupIssue::storageUnavailable, "Your saved workspace is unavailable",
                  "The app could not finish reading or saving your workspace.", false},
        IssueCase{DesktopStartupIssue::invalidStorage, "Your saved workspace needs recovery",
                  "Some saved settings or pending actions in your data folder", true},
        IssueCase{DesktopStartupIssue::unverifiedApplication, "This copy of the app could not be verified",
                  "Reopen Pelorin Desk from its installed location.", false}));

// Arrows and dashes are easily garbled when text passes through the wrong encoding, so whole
// phrases around them are compared. The text is taken straight from messageOf(), without building
// a screen.
TEST(StartupScreenTest, TheLongMessagesKeepTheirPunctuation)
{
    const QString conflict = DesktopStartupScreen::messageOf(DesktopStartupIssue::storageConflict);
    EXPECT_TRUE(conflict.contains(QStringLiteral("If you're not sure how, choose Help → Copy Diagnostics")));
    EXPECT_TRUE(conflict.contains(QString::fromUtf8("folder — choose Show in File Manager to open it.")));
    const QString invalid = DesktopStartupScreen::messageOf(DesktopStartupIssue::invalidStorage);
    EXPECT_TRUE(invalid.contains(QString::fromUtf8(" — choose Show in File Manager")));
    EXPECT_TRUE(invalid.endsWith(QStringLiteral("choose Help → Copy Diagnostics and contact support.")));
}

} // namespace
} // namespace pelorin::test
