/*
 * Checks the automation status page from plain state up to the widgets on screen. The panel states
 * are built from a computer, an optional report, an optional error and a fixed clock, so texts and
 * colours can be compared without a window. Two panel tests then draw such states and find the
 * widgets by object name. DriverStatusPageState decides which computers get controls, cloud runs
 * or a notice. The fixture tests at the end run the whole view against a coordinator from the
 * harness, where showing and hiding the page adds and removes its screen token.
 */
#include "client/models/CloudRunsPresentation.h"
#include "design/DeskFact.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/automation/views/DriverCapacityPanel.h"
#include "desktop/automation/views/DriverStatusState.h"
#include "desktop/automation/views/DriverStatusView.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <gtest/gtest.h>

namespace pelorin::test::statuspane {
namespace {

using namespace Qt::StringLiterals;
using P = DriverControlPresentation::CapacityTone;

// The expected texts call this computer "Studio", so they also cover the shortening of "Pelorin
// Desk (Studio)" to the part in brackets.
const Host studio = makeHost("cccccccc-0000-4000-8000-000000000003", "Pelorin Desk (Studio)", "https://studio.example");
// 2026-12-17T10:00:00Z.
constexpr double nowMs = 1'797'501'600'000.0;

// Time, locale and zone are all fixed, so the date and time texts do not depend on the settings of
// the machine that runs the tests.
DriverStatusClock fixedClock()
{
    const QTimeZone utc(QByteArrayLiteral("UTC"));
    return DriverStatusClock{QDateTime::fromMSecsSinceEpoch(qint64(nowMs), utc),
                             QLocale(QLocale::English, QLocale::UnitedStates), utc};
}

CapacityReport report()
{
    // Spend, lanes, seats, staleReason and blockedReason are left at their defaults; a test sets
    // just the ones it is about.
    CapacityReport r;
    r.generatedAt = nowMs - 60'000;  // 09:59 UTC
    r.freeSlots = 2;
    r.maxLanes = 4;
    return r;
}

std::vector<QString> titles(const DriverCapacityPanelState& state)
{
    // Keeps the order of the groups, so comparing the result checks their sequence as well as
    // their presence.
    std::vector<QString> out;
    for (const auto& group : state.groups)
        out.push_back(group.title);
    return out;
}

// ---- the capacity panel -------------------------------------------------------------------------

TEST(DriverCapacityPanelState, WithoutAReportOnlyTheErrorOrThePendingSentenceShows)
{
    // Neither a report nor an error means that nothing has been read yet, which is worded as
    // pending in the secondary colour and not as a failure.
    const auto pending = DriverCapacityPanelState::make(studio, std::nullopt, std::nullopt, std::nullopt, fixedClock());
    ASSERT_TRUE(pending.message);
    EXPECT_EQ(pending.message->text, u"Capacity has not been read from Studio yet."_s);
    EXPECT_EQ(pending.message->identifier, u"driver.capacity.pending"_s);
    EXPECT_EQ(pending.message->color, PelorinColorRole::textSecondary);

    // The 2.0 is the value that gateRows takes in a later test. It is passed here to show that
    // this number alone draws no group while there is no report.
    const auto failed =
        DriverCapacityPanelState::make(studio, std::nullopt, u"The computer did not answer."_s, 2.0, fixedClock());
    ASSERT_TRUE(failed.message);
    EXPECT_EQ(failed.message->text,
              u"Capacity could not be read from Studio, so nothing is shown. The computer did not answer."_s);
    EXPECT_EQ(failed.message->identifier, u"driver.capacity.error"_s);
    EXPECT_EQ(failed.message->color, PelorinColorRole::attention);
    // No figures, no banner and no staleness line without a report.
    EXPECT_FALSE(failed.staleness);
    EXPECT_FALSE(failed.blocked);
    EXPECT_FALSE(failed.spend);
    EXPECT_TRUE(failed.groups.empty());
    EXPECT_FALSE(failed.readAt);
}

TEST(DriverCapacityPanelState, AFailedReadMarksTheHeldReportAheadOfItsOwnStaleness)
{
    struct Case {
        const char* name;
        std::optional<QString> staleReason;
        std::optional<QString> error;
        std::optional<QString> identifier;
    };
    // An error outranks the report's own staleReason. In the last case both are set and the
    // identifier is driver.capacity.stale, not driver.capacity.servedStale, so one staleness line
    // is shown and it is about the failed read.
    const Case cases[] = {
        {"current", std::nullopt, std::nullopt, std::nullopt},
        {"served stale", u"lane_probe_failed"_s, std::nullopt, u"driver.capacity.servedStale"_s},
        {"failed read", std::nullopt, u"Timed out."_s, u"driver.capacity.stale"_s},
        {"failed read of a stale report", u"lane_probe_failed"_s, u"Timed out."_s, u"driver.capacity.stale"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapacityReport r = report();
        r.staleReason = c.staleReason;
        const auto state = DriverCapacityPanelState::make(studio, r, c.error, std::nullopt, fixedClock());
        // Both sides must agree on presence before the code below dereferences them; the current
        // case then leaves the loop body early.
        ASSERT_EQ(state.staleness.has_value(), c.identifier.has_value());
        // With a report in hand the error moves into the staleness line. The message slot is for
        // the state without a report, so it stays empty even in the failed cases.
        EXPECT_FALSE(state.message);
        if (!c.identifier)
            continue;
        EXPECT_EQ(state.staleness->identifier, *c.identifier);
        EXPECT_EQ(state.staleness->color, PelorinColorRole::attention);
        // Expected texts come from the shared note functions, so this test pins which note is
        // chosen and not its wording. The failed read passes generatedAt, which ties its note to
        // the held report and not to the time of the failure.
        if (c.error)
            EXPECT_EQ(state.staleness->text,
                      DriverControlPresentation::staleCapacityNote(u"Studio"_s, r.generatedAt, *c.error));
        else
            EXPECT_EQ(state.staleness->text, *CapacityStaleness::note(r, fixedClock().now));
    }
}

TEST(DriverCapacityPanelState, SpendLineHasTwoDecimalsOrSaysItIsUnknown)
{
    struct Case {
        std::optional<double> spent;
        QString text;
        PelorinColorRole color;
    };
    // An absent amount and a zero amount are different answers: "Spend unknown" in the secondary
    // colour against "$0.00 today" in the primary one. 3.456 rounds to 3.46, and 1234.5 has no
    // thousands separator although the clock carries a US English locale.
    const Case cases[] = {
        {std::nullopt, u"Spend unknown"_s, PelorinColorRole::textSecondary},
        {3.456, u"$3.46 today"_s, PelorinColorRole::textPrimary},
        {0.0, u"$0.00 today"_s, PelorinColorRole::textPrimary},
        {1234.5, u"$1234.50 today"_s, PelorinColorRole::textPrimary},
    };
    for (const Case& c : cases) {
        CapacityReport r = report();
        r.meteredSpentTodayUsd = c.spent;
        const auto state = DriverCapacityPanelState::make(studio, r, std::nullopt, std::nullopt, fixedClock());
        ASSERT_TRUE(state.spend);
        EXPECT_EQ(state.spend->text, c.text);
        EXPECT_EQ(state.spend->color, c.color);
        EXPECT_EQ(state.spend->identifier, u"driver.capacity.spend"_s);
    }
}

TEST(DriverCapacityPanelState, GroupsShowWhatTheReportHoldsAndTheGatesAlways)
{
    CapacityReport bare = report();
    // A report without lanes or seats still gets the gates group, and the 50.0 must reach gateRows
    // unchanged for the rows to match.
    const auto onlyGates = DriverCapacityPanelState::make(studio, bare, std::nullopt, 50.0, fixedClock());
    EXPECT_EQ(titles(onlyGates), (std::vector<QString>{u"What's holding work back"_s}));
    EXPECT_EQ(onlyGates.groups[0].rows, DriverControlPresentation::gateRows(bare, 50.0));

    CapacityReport full = report();
    // One lane and one seat are enough to bring in the Workers and Accounts groups. They come
    // before the gates, so the gates move from index 0 to index 2.
    full.eligibleLanes = {CapacityLane{u"codex"_s, u"subscription"_s, true, u"ok"_s}};
    full.zorevuSeats = {CapacitySeatZorevu{u"work@example.com"_s, 10, 20, 5, false, false, false, std::nullopt}};
    const auto all = DriverCapacityPanelState::make(studio, full, std::nullopt, std::nullopt, fixedClock());
    EXPECT_EQ(titles(all),
              (std::vector<QString>{u"Workers"_s, u"Accounts"_s, u"What's holding work back"_s}));
    EXPECT_EQ(all.groups[0].rows, DriverControlPresentation::laneRows(full));
    EXPECT_EQ(all.groups[1].rows, DriverControlPresentation::seatRows(full));

    ASSERT_TRUE(all.readAt);
    // generatedAt is one minute before 10:00 UTC, hence 09:59. The time is formatted through the
    // locale instead of written out, because the short format comes from Qt's locale data.
    EXPECT_EQ(all.readAt->text,
              u"Reported by Studio at "_s + fixedClock().locale.toString(QTime(9, 59), QLocale::ShortFormat) + u'.');
    EXPECT_EQ(all.readAt->identifier, u"driver.capacity.readAt"_s);
}

TEST(DriverCapacityPanelState, ABlockedReportShowsItsBannerWithItsFigures)
{
    CapacityReport r = report();
    r.blockedReason = u"disk below floor"_s;
    const auto state = DriverCapacityPanelState::make(studio, r, std::nullopt, std::nullopt, fixedClock());
    EXPECT_EQ(state.blocked, DriverControlPresentation::blockedBanner(r.blockedReason));
    // The comparison above would also hold for two empty values, so this makes sure that a banner
    // is really there.
    ASSERT_TRUE(state.blocked);
    // Being blocked does not hide the figures: the spend line is present even though this report
    // carries no amount.
    EXPECT_TRUE(state.spend);

    const auto clear = DriverCapacityPanelState::make(studio, report(), std::nullopt, std::nullopt, fixedClock());
    EXPECT_FALSE(clear.blocked);
}

TEST(DriverCapacityPanel, DrawsTheBannerAboveTheSpendLineAndTonesItsRows)
{
    CapacityReport r = report();
    r.blockedReason = u"disk below floor"_s;
    r.meteredSpentTodayUsd = 3.456;
    // One available and one unavailable lane, so both tones occur in the same panel.
    r.eligibleLanes = {CapacityLane{u"codex"_s, u"metered"_s, true, u"ok"_s},
                       CapacityLane{u"zorevu"_s, u"flat"_s, false, u"cooling"_s}};
    DriverCapacityPanel panel(DriverCapacityPanelState::make(studio, r, std::nullopt, std::nullopt, fixedClock()));
    panel.resize(600, 800);
    panel.show();

    auto* banner = panel.findChild<QWidget*>(u"driver.capacity.blocked"_s);
    auto* spend = panel.findChild<PelorinText*>(u"driver.capacity.spend"_s);
    ASSERT_TRUE(banner && spend);
    // Positions are mapped to the panel first, since y() is relative to a widget's own parent and
    // could not be compared between widgets with different parents.
    EXPECT_LT(banner->mapTo(&panel, QPoint()).y(), spend->mapTo(&panel, QPoint()).y());
    EXPECT_EQ(spend->text(), u"$3.46 today"_s);
    EXPECT_EQ(panel.findChild<QWidget*>(u"driver.capacity.stale"_s), nullptr);

    // Available workers read in the success colour, the rest as plain facts.
    std::map<QString, PelorinColorRole> tones;
    // Collects the value colour of each fact in the panel under its label text, so the lanes can
    // be looked up without relying on the order of the widgets.
    for (auto* fact : panel.findChildren<DeskFact*>())
        tones[fact->labelText()->text()] = fact->valueText()->colorRole();
    // Labels are taken from laneRows, in the order of eligibleLanes: rows[0] is the available
    // codex lane and rows[1] the unavailable zorevu one.
    const auto rows = DriverControlPresentation::laneRows(r);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(tones[rows[0].label], PelorinColorRole::success);
    EXPECT_EQ(tones[rows[1].label], PelorinColorRole::textPrimary);
}

// ---- cloud runs -------------------------------------------------------------------------------

CloudRun run(const char* request, const char* state)
{
    // The backend is left unset, and the row tests expect "Codex Cloud" for such a run. createdAt
    // is half an hour before the fixed clock.
    CloudRun r;
    r.request = QString::fromLatin1(request);
    r.state = QString::fromLatin1(state);
    r.taskId = u"desk-2026-12-17-0930-beef"_s;
    r.createdAt = u"2026-12-17T09:30:00Z"_s;
    return r;
}

TEST(DriverCloudRunsPanelState, ReadsErrorsPlaceholdersAndUnreadableReceipts)
{
    // Holds no runs but two unreadable receipts, so the empty line and the count of receipts must
    // appear together.
    CloudRunsReport empty;
    empty.unreadable = {{u"a.json"_s, u"bad"_s}, {u"b.json"_s, u"bad"_s}};
    CloudRunsReport one;
    one.runs = {run("r-1", "submitted")};

    struct Case {
        const char* name;
        std::optional<CloudRunsReport> report;
        std::optional<QString> error;
        std::optional<QString> errorText;
        std::optional<QString> emptyLine;
        std::optional<QString> emptyLineId;
        std::size_t rows;
        std::optional<QString> unreadable;
    };
    // The error and the placeholder exclude each other: a failed first read shows "Timed out." and
    // no pending line. When an earlier report is held, its row stays and the error gains "Showing
    // the last known runs."
    const Case cases[] = {
        {"not read", std::nullopt, std::nullopt, std::nullopt, u"Cloud runs have not been read from Studio yet."_s,
         u"driver.cloudRuns.pending"_s, 0, std::nullopt},
        {"failed first read", std::nullopt, u"Timed out."_s, u"Timed out."_s, std::nullopt, std::nullopt, 0,
         std::nullopt},
        {"failed later read", one, u"Timed out."_s, u"Timed out. Showing the last known runs."_s, std::nullopt,
         std::nullopt, 1, std::nullopt},
        {"no runs, two unreadable", empty, std::nullopt, std::nullopt, u"No cloud runs yet."_s,
         u"driver.cloudRuns.empty"_s, 0, u"2 receipts on this computer could not be read."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = DriverCloudRunsPanelState::make(studio, c.report, c.error, fixedClock());
        EXPECT_EQ(state.error.has_value(), c.errorText.has_value());
        if (state.error && c.errorText) {
            EXPECT_EQ(state.error->text, *c.errorText);
            EXPECT_EQ(state.error->identifier, u"driver.cloudRuns.error"_s);
        }
        // Reduces the optional line to an optional text, so that a missing line and a wrong text
        // are both caught by one comparison.
        EXPECT_EQ(state.emptyLine ? std::optional(state.emptyLine->text) : std::nullopt, c.emptyLine);
        EXPECT_EQ(state.emptyLine ? std::optional(state.emptyLine->identifier) : std::nullopt, c.emptyLineId);
        EXPECT_EQ(state.rows.size(), c.rows);
        EXPECT_EQ(state.unreadable, c.unreadable);
    }
}

TEST(DriverCloudRunRowState, RowsSayWhatIsKnownAndWarnWhileTheOutcomeIsOpen)
{
    struct Case {
        const char* name;
        CloudRun run;
        QString backend;
        QString started;
        bool unconfirmed;
    };
    // An unset backend and the value "unknown" are not the same: the first reads "Codex Cloud",
    // the second "Backend unknown".
    CloudRun github = run("r-2", "submitted");
    github.backend = u"github-actions"_s;
    CloudRun other = run("r-3", "uncertain");
    other.backend = u"unknown"_s;
    // A date that cannot be parsed ends up like a missing one, as "start time unknown"; the raw
    // word is not shown to the user.
    other.createdAt = u"yesterday"_s;
    CloudRun noStart = run("r-4", "submitting");
    noStart.createdAt.reset();
    // Uncertain and submitting both count as unconfirmed, submitted does not. The start
    // 2026-12-17T09:30:00Z becomes "Dec 17, 2026, 9:30" under the fixed UTC zone and US English
    // locale.
    const Case cases[] = {
        {"submitted", run("r-1", "submitted"), u"Codex Cloud"_s, u"Started Dec 17, 2026, 9:30"_s, false},
        {"github", github, u"GitHub Actions"_s, u"Started Dec 17, 2026, 9:30"_s, false},
        {"unknown backend, bad date", other, u"Backend unknown"_s, u"start time unknown"_s, true},
        {"no start", noStart, u"Codex Cloud"_s, u"start time unknown"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = DriverCloudRunRowState::make(c.run, fixedClock());
        EXPECT_EQ(row.backend, c.backend);
        // The time's own words follow the locale; the start of the line does not.
        EXPECT_TRUE(row.started.startsWith(c.started)) << row.started.toStdString();
        EXPECT_EQ(row.unconfirmed, c.unconfirmed);
        // The label must be built from the same started text that the row displays, so what is
        // read aloud and what is seen agree.
        EXPECT_EQ(row.accessibleLabel, CloudRunsPresentation::desktopAccessibilityLabel(c.run, row.started));
    }
}

TEST(DriverCloudRunsPanel, EachRunIsOneElementNamedByItsRequest)
{
    CloudRunsReport r;
    r.runs = {run("r-1", "submitted"), run("r-2", "uncertain")};
    DriverCloudRunsPanel panel(DriverCloudRunsPanelState::make(studio, r, std::nullopt, fixedClock()));
    panel.show();
    EXPECT_EQ(panel.objectName(), u"driver.cloudRuns"_s);
    // The request is the last part of the object name, which is how one row is addressed among
    // several.
    auto* second = panel.findChild<QWidget*>(u"driver.cloudRuns.row.r-2"_s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->accessibleName(), panel.state().rows[1].accessibleLabel);
    // Checks the text of the label as well, since the line above would accept any text that widget
    // and state share.
    EXPECT_TRUE(panel.state().rows[1].accessibleLabel.contains(u"The provider outcome is unconfirmed."_s));
}

// ---- the page ---------------------------------------------------------------------------------

TEST(DriverStatusPageState, EachComputerShowsItsControlsOrWhyNot)
{
    const Host alpha = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example");
    // Same id, different name: this stands for a computer whose record changed after a store had
    // been made for it.
    Host renamed = alpha;
    renamed.name = u"Alpha two"_s;

    EXPECT_TRUE(DriverStatusPageState::make({}, {}, {}).noComputer);

    // The first argument lists the computers in display order. The two maps give, by computer id,
    // the record for which the driver store and the cloud-runs store were made.
    const auto page = DriverStatusPageState::make({alpha, studio}, {{alpha.id, alpha}}, {});
    EXPECT_FALSE(page.noComputer);
    ASSERT_EQ(page.computers.size(), 2u);
    // A driver store without its cloud-runs store: controls, no cloud runs and no notice.
    EXPECT_TRUE(page.computers[0].controls);
    EXPECT_FALSE(page.computers[0].cloudRuns);
    EXPECT_FALSE(page.computers[0].notice);
    EXPECT_FALSE(page.computers[1].controls);
    EXPECT_EQ(page.computers[1].notice,
              u"Studio: Automation status has not been verified yet. Controls appear once the computer answers."_s);

    // A store made for an older record of the computer answers for nothing, cloud runs included.
    const auto stale = DriverStatusPageState::make({renamed}, {{alpha.id, alpha}}, {{alpha.id, renamed}});
    EXPECT_FALSE(stale.computers[0].controls);
    EXPECT_FALSE(stale.computers[0].cloudRuns);
    EXPECT_TRUE(stale.computers[0].notice);

    const auto both = DriverStatusPageState::make({alpha}, {{alpha.id, alpha}}, {{alpha.id, alpha}});
    EXPECT_TRUE(both.computers[0].cloudRuns);
    // The reverse case: the driver store is current and the cloud-runs store is not, so the
    // controls remain and just the cloud runs drop out.
    const auto oldCloud = DriverStatusPageState::make({renamed}, {{alpha.id, renamed}}, {{alpha.id, alpha}});
    EXPECT_TRUE(oldCloud.computers[0].controls);
    EXPECT_FALSE(oldCloud.computers[0].cloudRuns);
}

class DriverStatusViewTest : public CoordinatorHarness {
protected:
    // Set in the constructor so that the factory already has the setting when a test body calls
    // build().
    DriverStatusViewTest() { factory->makesAutomation = true; }

    std::unique_ptr<DriverStatusView> view(DesktopCoordinator& desk)
    {
        int made = 0;
        auto v = std::make_unique<DriverStatusView>(
            desk, [&made](DriverRuntimeStore&, QWidget* parent) { return ++made, new QWidget(parent); });
        v->resize(900, 700);
        return v;
    }

    // Gathers the message of each notice below the page, in the order in which findChildren
    // returns them.
    std::vector<QString> notices(QWidget& page)
    {
        std::vector<QString> out;
        for (auto* notice : page.findChildren<PelorinNotice*>())
            out.push_back(notice->message());
        return out;
    }
};

TEST_F(DriverStatusViewTest, OnScreenItIsAnOpenAutomationScreenAndLeavesOnlyItsOwnToken)
{
    auto& desk = build();
    // Stands for another open automation screen. It shows that the page adds and removes its own
    // token and leaves the rest of the set alone.
    const QUuid other = QUuid::createUuid();
    started(desk.driverScreenAppeared(other));
    clock.settle();
    // Clears what the other screen caused, so the count of 2 below belongs to showing the page.
    journal->clear();

    auto page = view(desk);
    // Building the view registers nothing; the token is added when the page is shown.
    EXPECT_EQ(desk.driverScreens().count(page->screen()), 0u);
    page->show();
    clock.settle();
    EXPECT_EQ(desk.driverScreens(), (std::set<QUuid>{other, page->screen()}));
    EXPECT_EQ(journal->count("driver"), 2);  // both computers, at once

    page->hide();
    // Read without settling the clock first, so the token must be gone by the time hide() returns.
    EXPECT_EQ(desk.driverScreens(), std::set<QUuid>{other});
    const QUuid first = page->screen();
    page->show();
    clock.settle();
    EXPECT_EQ(page->screen(), first);  // one token for the view's life
    // The page is destroyed while still shown, so its token has to be removed without a separate
    // call to hide().
    page.reset();
    EXPECT_EQ(desk.driverScreens(), std::set<QUuid>{other});
}

TEST_F(DriverStatusViewTest, ComputersWithoutAnsweringStoresShowTheirNoticeInOrder)
{
    auto& desk = build();
    auto page = view(desk);
    page->show();
    clock.settle();
    // Lets Qt deliver events that are still queued before the page is searched for its notices.
    QCoreApplication::processEvents();
    // The recording stores are not live driver stores, so nothing answers for either computer.
    EXPECT_EQ(notices(*page),
              (std::vector<QString>{
                  u"Alpha: Automation status has not been verified yet. Controls appear once the computer answers."_s,
                  u"Beta: Automation status has not been verified yet. Controls appear once the computer answers."_s}));
    // The empty state exists as a hidden widget, which is why its visibility is checked, whereas
    // the cloud-runs panel must not have been created at all.
    EXPECT_FALSE(page->findChild<QWidget*>(u"driver.empty"_s)->isVisible());
    EXPECT_EQ(page->findChild<QWidget*>(u"driver.cloudRuns"_s), nullptr);
}

TEST_F(DriverStatusViewTest, WithoutAPairedComputerOnlyTheHeaderAndTheEmptyStateShow)
{
    // The demo computer is the sole entry and does not count as a paired one. It is saved before
    // build() so that the coordinator is created with this list in place.
    saveHosts({Host::demo()});
    auto& desk = build();
    auto page = view(desk);
    page->show();
    clock.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->state().noComputer);
    EXPECT_TRUE(page->findChild<QWidget*>(u"driver.empty"_s)->isVisible());
    EXPECT_TRUE(notices(*page).empty());
    // The journal is not cleared in this test, so it also covers building the coordinator: no
    // reads at all may be recorded.
    EXPECT_TRUE(journal->reads.empty());
}

} // namespace
} // namespace pelorin::test::statuspane
