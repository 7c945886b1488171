// The project's history in the Work detail pane closes with the machine sections' recent work of
// the selected computer, and a session's evidence sheet opens from it.

#include "desktop/work/views/WorkDetailView.h"

#include "client/store/HostStore.h"
#include "desktop/conversation/views/WorkProvenanceSheet.h"
#include "desktop/today/views/TodayViewState.h"
#include "desktop/machines/views/DashboardRecentWorkSection.h"
#include "design/PelorinText.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/work/views/WorkDetailFixture.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The selected computer's gateway: an owner's receipt and an overview whose work part reports one
// run of the project and one of another.
class RecentWorkReading : public DashboardServing {
public:
    // `now` is the sample's time, so the times in the overview stay in step with the model the
    // pane draws.
    RecentWorkReading(Host host, QDateTime now) : host_(std::move(host)), now_(std::move(now)) {}

    DashboardResult<DeviceAccessReceipt> access(CancellationToken) const override
    {
        co_return DeviceAccessReceipt{hostId(), u"owner"_s, std::nullopt};
    }
    DashboardResult<DashboardOverview> overview(CancellationToken) const override
    {
        using Row = DashboardOverview::Work::Row;
        DashboardOverview made;
        // Times are milliseconds since the epoch. The overview is 5,000 ms, or 5 s, older than the
        // sample's now, and the runs below are 600,000 ms, or ten minutes, older.
        made.generatedAt = double(now_.toMSecsSinceEpoch() - 5'000);
        made.schemaVersion = 1;
        made.spend.schemaVersion = 1;
        made.spend.currency = u"USD"_s;
        made.spend.status = u"available"_s;
        const double at = double(now_.toMSecsSinceEpoch() - 600'000);
        const Row::ExecutionHost self{hostId(), std::nullopt, u"Alpha"_s};
        // Both runs have the same kind, time and computer. They differ in project and status, and
        // the history of the atlas project is expected to show the first and leave out the second.
        made.work = DashboardOverview::Work{u"available"_s, std::nullopt,
                                            {Row{u"r-atlas"_s, u"native-run"_s, u"atlas"_s, std::nullopt,
                                                 u"completed"_s, at, self, true},
                                             Row{u"r-other"_s, u"native-run"_s, u"other"_s, std::nullopt,
                                                 u"running"_s, at, self, true}}};
        co_return made;
    }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken) const override { co_return missing(); }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken) const override { co_return missing(); }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken) const override { co_return missing(); }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken) const override { co_return missing(); }

private:
    static Unexpected<DashboardFailure> missing() { return Unexpected{DashboardFailure(DashboardReadError::notFound)}; }
    // The receipt and the runs name the computer in this one form, so they agree on which computer
    // they mean.
    QString hostId() const { return host_.id.toString(QUuid::WithoutBraces).toUpper(); }

    Host host_;
    QDateTime now_;
};

class WorkRecentWorkSectionTest : public CoordinatorHarness {
protected:
    // No token is saved here: readSelected() hands the store its own client, so the reading does
    // not depend on one.
    WorkRecentWorkSectionTest()
    {
        build();
        coordinator->hosts().select(alpha);
        clock.settle();
    }

    ~WorkRecentWorkSectionTest() override
    {
        // Closed before it goes, as a window is: the panel draws the emptied store as it leaves.
        if (view)
            view->hide();
        flush();
        view.reset();
        // Deletions the view left for later run here, while the harness still holds the
        // coordinator.
        flush();
    }

    // The tests run no event loop, and Qt then carries out deleteLater() only when DeferredDelete
    // events are asked for by type. They come second so that deletions requested while the first
    // call delivers its events are covered too.
    static void flush()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Puts a finished reading into the store under the current binding. Tests call it before the
    // pane exists, so the pane finds the reading when it opens and has nothing to wait for.
    void readSelected()
    {
        const QString binding = TodayScreen::bindingID(coordinator->hosts().selectedHostId(),
                                                       coordinator->hosts().connectionRevision());
        const Host selected = coordinator->hosts().selectedHost();
        auto api = std::make_shared<RecentWorkReading>(selected, sample.now);
        started(coordinator->dashboard().load(selected, binding, api, 20s, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(coordinator->dashboard().snapshot());
        ASSERT_TRUE(coordinator->dashboard().snapshot()->overview);
    }

    // Made from fixed values, so the test can call it again just to get the id that the evidence
    // button's name contains. Its `project` entry is the same "atlas" that the first run reports.
    UnifiedSession atlasSession() const
    {
        RuntimeSession record;
        record.identity = {u"gw"_s, u"ravlin-lead"_s, u"n-atlas"_s, u"g1"_s};
        record.metadata = JSONValue(JSONValue::Object{
            {"processState", "running"}, {"state", "waiting"}, {"title", "Index the notes"}, {"project", "atlas"}});
        record.updatedAt = double(sample.now.toMSecsSinceEpoch() - 60'000);
        record.active = true;
        UnifiedSession made;
        made.host = alpha;
        made.aliases = {u"n-atlas"_s};
        made.runtimeRecords = {record};
        made.lastUpdated = sample.now.addSecs(-60);
        return made;
    }

    void showHistory()
    {
        view = std::make_unique<WorkDetailView>(*coordinator, nullptr, nullptr, nullptr);
        view->resize(720, 900);
        // The model goes in before the selection, which names a project of that model by its key.
        view->setModel(shared(sample.model()));
        view->setSelection({WorkItemID::project(sample.projectKey()), WorkDetailTab::history});
        view->show();
        flush();
        // A second round delivers what the first round's deletions may have posted in turn.
        flush();
    }

    WorkDetailSample sample;
    std::unique_ptr<WorkDetailView> view;
};

TEST_F(WorkRecentWorkSectionTest, TheProjectsHistoryShowsItsRecentWorkAndTheEvidenceOpensFromIt)
{
    // The session has to be in the inventory before the pane opens: the run's evidence button is
    // named after the session, not after the run.
    factory->inventory->sessions = {atlasSession()};
    readSelected();
    showHistory();

    auto* section = view->findChild<DashboardRecentWorkSection*>();
    ASSERT_NE(section, nullptr);
    // Asks about visibility within the view, so it fails if a parent between the two is hidden.
    EXPECT_TRUE(section->isVisibleTo(view.get()));
    EXPECT_EQ(view->findChild<PelorinText*>(u"dashboard.recentWork.subtitle"_s)->text(),
              u"What this project has been doing lately on Alpha"_s);
    EXPECT_NE(view->findChild<QWidget*>(u"dashboard.work.r-atlas"_s), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(u"dashboard.work.r-other"_s), nullptr);
    // This is the placeholder the panel draws when it is given no section factory. The detail pane
    // supplies the real section, so it must be absent.
    EXPECT_EQ(view->findChild<QWidget*>(u"workplace.recentWork.section"_s), nullptr);

    auto* basis = view->findChild<QPushButton*>(u"dashboard.work.evidence."_s + atlasSession().id());
    ASSERT_NE(basis, nullptr);
    basis->click();
    WorkProvenanceSheet* sheet = section->evidenceSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The title comes from the session's metadata, which shows that the run was matched to that
    // session.
    EXPECT_EQ(sheet->title()->text(), u"Index the notes"_s);

    // The pane redraws its recent work as the desk's time moves on; the sheet stays open.
    WorkPlaceModel later = sample.model();
    // Only the time changes, by 5 s, so the redraw is caused by the clock moving on and not by new
    // work.
    later.now = sample.now.addSecs(5);
    view->setModel(shared(later));
    flush();
    // Looked up again because a redraw may replace the section. The old `section` pointer is not
    // used after this point, while the sheet has to be the very same object.
    auto* redrawn = view->findChild<DashboardRecentWorkSection*>();
    ASSERT_NE(redrawn, nullptr);
    EXPECT_EQ(redrawn->evidenceSheet(), sheet);
    sheet->done()->click();
    flush();
    // Closing has to clear both the sheet and the inspected entry, or a later redraw could bring
    // the sheet back.
    EXPECT_EQ(redrawn->evidenceSheet(), nullptr);
    EXPECT_FALSE(redrawn->inspected());
}

// A window torn down while its pane still shows a reading: the last reader empties the store as it
// goes, and nothing is drawn into the panel mid-teardown.
TEST_F(WorkRecentWorkSectionTest, APaneDestroyedWhileShowingAReadingDrawsNothingAsItGoes)
{
    factory->inventory->sessions = {atlasSession()};
    readSelected();
    showHistory();
    ASSERT_NE(view->findChild<DashboardRecentWorkSection*>(), nullptr);
    // No hide() comes first, unlike in the fixture's destructor, which then finds no view left to
    // close.
    view.reset();
    flush();
    EXPECT_FALSE(coordinator->dashboard().snapshot()) << "the last reader to leave drops the reading";
}

} // namespace
} // namespace pelorin::test
