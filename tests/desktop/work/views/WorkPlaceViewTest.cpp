// The Work place view over a coordinator whose portfolio host reads a scripted ledger: when the
// portfolio is polled (the key of the paired computers, the terminals and the window) and when
// the saved-command recovery runs again.

#include "desktop/work/views/WorkPlaceView.h"

#include "desktop/portfolio/DeskPortfolioPolling.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/work/views/WorkPlaceContent.h"
#include "tests/client/networking/NetworkTestSupport.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using portfolio_store_test::ScriptedLedger;

// The desk's portfolio host reads the scripted ledger instead of the computers.
class LedgerStoreFactory : public RecordingStoreFactory {
public:
    LedgerStoreFactory(std::shared_ptr<Journal> journal, ScriptedLedger& ledger, VirtualClock& clock)
        : RecordingStoreFactory(std::move(journal)), ledger_(ledger), clock_(clock)
    {
    }
    DeskPortfolioHandout makePortfolio(const DeskStorage&, HostStore&) override
    {
        DeskPortfolioClientFactory clients = ledger_.factory();
        return std::make_unique<DeskPortfolioWork>(std::make_unique<DeskPortfolioStore>(clock_.wall(), nullptr, clients),
                                                   std::make_unique<DeskProjectMemoryStore>(clients), clock_.wall(),
                                                   clock_.continuous());
    }

private:
    ScriptedLedger& ledger_;
    VirtualClock& clock_;
};

class WorkPlaceViewTest : public CoordinatorHarness {
protected:
    WorkPlaceViewTest()
    {
        factory = std::make_shared<LedgerStoreFactory>(journal, ledger, clock);
        saveHosts({alpha});
    }
    ~WorkPlaceViewTest() override
    {
        view.reset();
        clock.settle();
    }

    WorkPlaceView& open()
    {
        DesktopCoordinator& desk = build();
        clock.settle();
        desk.setPlace(DeskPlace::work);
        view = std::make_unique<WorkPlaceView>(desk, [] { return std::optional<QUuid>(); });
        view->resize(1000, 640);
        view->show();
        clock.settle();
        return *view;
    }

    // Saves the computer under a new name or address, as Settings does.
    void resave(const Host& host)
    {
        EXPECT_TRUE(finish(coordinator->hosts().update(host, std::nullopt)));
        clock.settle();
    }

    int reads() { return ledger[alpha].workReads; }

    ScriptedLedger ledger{clock};
    std::unique_ptr<WorkPlaceView> view;
};

TEST_F(WorkPlaceViewTest, ReadsAtOnceThenEveryMinuteWhileFreshAndEveryFifteenSecondsWhenNot)
{
    WorkPlaceView& shown = open();
    ASSERT_NE(shown.portfolio(), nullptr);
    EXPECT_EQ(reads(), 1);
    clock.advance(60s);
    EXPECT_EQ(reads(), 1);
    clock.advance(2s);
    EXPECT_EQ(reads(), 2);  // a read takes a second, then a minute's sleep

    ledger[alpha].work = Unexpected{DeskPortfolioClientError::http(500)};
    clock.advance(80s);
    const auto& at = ledger[alpha].workReadsAt;
    ASSERT_GE(at.size(), 4u);
    // Once a read failed, the next comes a read and fifteen seconds later.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(at[at.size() - 1] - at[at.size() - 2]).count(), 16);
}

TEST_F(WorkPlaceViewTest, TheTerminalsAndAHiddenPlacePauseIt)
{
    WorkPlaceView& shown = open();
    EXPECT_EQ(reads(), 1);

    coordinator->showTerminal();
    clock.advance(300s);
    EXPECT_EQ(reads(), 1);
    EXPECT_TRUE(shown.portfolio()->shown());  // the place's tasks live on behind the terminals
    coordinator->setWorkPane(DeskWorkPane::portfolio);
    clock.settle();
    EXPECT_EQ(reads(), 2);  // read at once when it comes back

    shown.hide();
    clock.advance(300s);
    EXPECT_EQ(reads(), 2);
    EXPECT_FALSE(shown.portfolio()->shown());
    shown.show();
    clock.settle();
    EXPECT_EQ(reads(), 3);
}

TEST_F(WorkPlaceViewTest, ARenameKeepsThePollingAndAnAddressChangeRestartsIt)
{
    open();
    clock.advance(10s);
    EXPECT_EQ(reads(), 1);

    resave(makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha renamed", "https://alpha.example:8443"));
    clock.advance(10s);
    EXPECT_EQ(reads(), 1);

    resave(makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha renamed", "https://alpha.example:9443"));
    clock.settle();
    EXPECT_EQ(reads(), 2);
}

} // namespace
} // namespace pelorin::test
