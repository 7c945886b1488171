// Work over the desk's own stores: Portfolio shows the board of the coordinator's one portfolio
// store (the sample ledger in fixture mode), a project the desk names opens there and the request
// is taken, and Sessions shows the session window instead.

#include "client/core/Codec.h"
#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/DeskLiveStores.h"
#include "desktop/DeskScreens.h"
#include "desktop/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/views/DeskPortfolioPane.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

QCoro::Task<> readPortfolioOnce(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->refresh(std::move(hosts));
}

TEST(DeskWorkPortfolioTest, PortfolioShowsTheDesksBoardAndOpensTheProjectTheDeskNames)
{
    VirtualClock clock;
    QTemporaryDir state;
    const Host studio{QUuid::fromString(u"{5a5a5a5a-0000-4000-8000-0000000000d1}"_s), u"Studio"_s,
                      u"https://studio.example:8443"_s};
    auto defaults = std::make_shared<InMemoryPreferencesStore>();
    defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{studio}));
    DesktopCoordinator::Options options;
    options.defaults = defaults;
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = state.path();
    options.fixture = true;
    options.environment = QProcessEnvironment();
    DesktopCoordinator coordinator(std::move(options),
                                   DesktopCoordinator::Platform{clock.wall(), clock.continuous(),
                                                                std::make_shared<MacGatewayTransportHub>(clock.monotonic()),
                                                                std::make_shared<DeskLiveStores>()});
    DesktopCoordinatorShell shell(coordinator);
    clock.settle();

    DesktopScreens screens;
    std::unique_ptr<QWidget> work(screens.work(shell, nullptr));
    auto* pane = work->findChild<DeskPortfolioPane*>();
    ASSERT_TRUE(pane) << "Work has no portfolio over the desk's stores";
    auto* portfolio = dynamic_cast<DeskPortfolioWork*>(&coordinator.portfolio());
    ASSERT_TRUE(portfolio);
    EXPECT_TRUE(portfolio->follows());
    EXPECT_EQ(portfolio->pairedHosts(), std::vector<Host>{studio});
    work->resize(1100, 700);
    work->show();
    clock.settle();
    ASSERT_EQ(coordinator.workPane(), DeskWorkPane::portfolio);
    EXPECT_TRUE(pane->isVisible());

    // Named before the board is read: opened once its row is there, and the request is taken.
    coordinator.setPortfolioProjectRequest(u"mobile-app"_s);
    clock.settle();
    EXPECT_EQ(coordinator.portfolioProjectRequest(), std::nullopt);
    spawn(&readPortfolioOnce, QPointer<DeskPortfolioStore>(&portfolio->store()), std::vector<Host>{studio});
    clock.settle();
    EXPECT_EQ(pane->selected(), upperUuidText(studio.id) + u"/mobile-app"_s);
    EXPECT_TRUE(pane->detail());

    coordinator.setWorkPane(DeskWorkPane::sessions);
    clock.settle();
    EXPECT_FALSE(pane->isVisible());
    auto* sessions = work->findChild<QWidget*>(u"work.sessionDetail"_s);
    ASSERT_TRUE(sessions);
    EXPECT_TRUE(sessions->isVisible());
    work.reset();
}

} // namespace
} // namespace pelorin::test
