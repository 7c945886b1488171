// Work over the desk's own stores: its list holds the projects of the coordinator's one portfolio
// store (the sample ledger in fixture mode), and a project the desk names opens in its detail once
// a board lists it, and the request is taken.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkPlaceContent.h"
#include "desktop/work/views/WorkPlaceView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Follows a project request from the coordinator to the opened detail, over the desk's own stores
// in fixture mode. The coordinator is built on saved hosts, the shell wraps it, and the Work view
// is made from the shell. The request is set while the view is still hidden and has to wait.
// Showing the view starts the reading that fills the board, after which the project is selected
// and the request cleared.
TEST(DeskWorkPortfolioTest, PortfolioShowsTheDesksBoardAndOpensTheProjectTheDeskNames)
{
    VirtualClock clock;
    QTemporaryDir state;
    const Host studio{QUuid::fromString(u"{5a5a5a5a-0000-4000-8000-0000000000d1}"_s), u"Studio"_s,
                      u"https://studio.example:8443"_s};
    auto defaults = std::make_shared<InMemoryPreferencesStore>();
    // The host must be saved before the coordinator is built over these preferences, since the
    // paired hosts checked below come from this list.
    defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{studio}));
    DesktopCoordinator::Options options;
    options.defaults = defaults;
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = state.path();
    options.fixture = true;
    options.environment = QProcessEnvironment();
    DesktopCoordinator coordinator(std::move(options), virtualPlatform(clock, std::make_shared<DeskLiveStores>()));
    DesktopCoordinatorShell shell(coordinator);
    clock.settle();

    DesktopScreens screens;
    std::unique_ptr<QWidget> work(screens.work(shell, nullptr));
    auto* place = dynamic_cast<WorkPlaceView*>(work.get());
    ASSERT_TRUE(place) << "Work is not the Work place over the desk's stores";
    auto* portfolio = dynamic_cast<DeskPortfolioWork*>(&coordinator.portfolio());
    ASSERT_TRUE(portfolio);
    // The view and the coordinator must share one store; with a second one, the board read for the
    // view would not be the one the request is matched against.
    EXPECT_EQ(place->portfolio(), portfolio);
    EXPECT_TRUE(portfolio->follows());
    EXPECT_EQ(portfolio->pairedHosts(), std::vector<Host>{studio});
    coordinator.setPlace(DeskPlace::work);
    // Named before any board is read: opened once the polling's first reading lists it.
    coordinator.setPortfolioProjectRequest(u"mobile-app"_s);
    // Settling with the view still hidden shows that being on the Work place is not enough to
    // start a reading: the board stays empty and the request stays pending.
    clock.settle();
    EXPECT_EQ(coordinator.portfolioProjectRequest(), u"mobile-app"_s);
    EXPECT_TRUE(portfolio->store().snapshot().work.empty());

    work->resize(1100, 700);
    work->show();
    clock.settle();
    EXPECT_TRUE(portfolio->shown());
    EXPECT_FALSE(portfolio->store().snapshot().work.empty());
    // An emptied request shows that it was used up by the opening.
    EXPECT_EQ(coordinator.portfolioProjectRequest(), std::nullopt);
    const WorkSelection selected = place->content()->selection();
    // The item's key joins the host's id with the project's name, so the selection is tied to
    // Studio's project.
    EXPECT_EQ(selected.item, WorkItemID::project(WorkPlaceModel::projectKey(studio.id, u"mobile-app"_s)));
    EXPECT_EQ(place->content()->shownDetail(), WorkPlaceContent::Detail::item);
    // The view goes first, while the shell and coordinator it was made over still exist.
    work.reset();
}

} // namespace
} // namespace pelorin::test
