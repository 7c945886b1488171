// The shell's view of the real coordinator: what passes through, and what it fills in itself
// until the coordinator answers it (this computer's own service computer).

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/DeskLiveStores.h"
#include "desktop/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

const QUuid studioGateway = QUuid::fromString(QStringLiteral("{cccccccc-0000-4000-8000-00000000000c}"));

// The stand-in stores with an inbox that holds questions, some of them proven live.
class InboxOfQuestions : public DeskQuestionFeed {
public:
    QCoro::Task<> refresh(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refreshHost(Host, CancellationToken) override { co_return; }
    std::vector<DeskQuestion> confirmedDecisions() const override { return confirmed; }

    std::vector<DeskQuestion> confirmed;
};

class StandInsWithQuestions : public DeskLiveStores {
public:
    std::unique_ptr<DeskQuestionFeed> makeInbox(DeskRuntimeFeed&) override
    {
        auto made = std::make_unique<InboxOfQuestions>();
        inbox = made.get();
        return made;
    }

    InboxOfQuestions* inbox = nullptr;
};

class CoordinatorShellTest : public testing::Test {
protected:
    CoordinatorShellTest()
    {
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{Host::demo(), studio}));
        DesktopCoordinator::Options options;
        options.defaults = defaults;
        options.secrets = std::make_shared<InMemorySecretStore>();
        options.storageDirectory = state.path();
        options.fixture = true;
        options.environment = QProcessEnvironment();
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options), DesktopCoordinator::Platform{clock.wall(), clock.continuous(),
                                                             std::make_shared<MacGatewayTransportHub>(clock.monotonic()),
                                                             stores});
        shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        QObject::connect(shell.get(), &DeskShellCoordinator::changed, [this] { ++changes; });
        clock.settle();
    }

    VirtualClock clock;
    std::shared_ptr<StandInsWithQuestions> stores = std::make_shared<StandInsWithQuestions>();
    QTemporaryDir state;
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<DesktopCoordinatorShell> shell;
    int changes = 0;
};

TEST_F(CoordinatorShellTest, NavigationAndComputersPassThrough)
{
    EXPECT_EQ(shell->pairedHosts(), std::vector<Host>{studio});
    EXPECT_TRUE(shell->isConnecting());
    shell->go(DeskLocation{DeskPlace::work, DeskWorkPane::terminal, std::nullopt, std::nullopt});
    EXPECT_EQ(coordinator->place(), DeskPlace::work);
    EXPECT_TRUE(shell->terminalInFront());
    EXPECT_GT(changes, 0);

    shell->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::about, DeskSheet::questions});
    shell->questionSheetDismissed();
    EXPECT_EQ(coordinator->deskSheet(), std::nullopt);
    EXPECT_EQ(coordinator->place(), DeskPlace::settings);
    EXPECT_EQ(coordinator->settingsPane(), DeskSettingsPane::about);

    // No computer counts as connected before a reading has been published.
    EXPECT_FALSE(shell->isConnected(studio, clock.wall().now()));
    EXPECT_FALSE(shell->localServiceOffline(clock.wall().now()));
}

TEST_F(CoordinatorShellTest, AHandoffGoesToTheCoordinatorWhichHoldsItForTheFirstFullRead)
{
    defaults->setValue(QString(DesktopCoordinator::handoffHostsKey),
                       QJsonObject{{upperUuidText(studio.id) + u'|' + studio.baseURL, upperUuidText(studioGateway)}});
    const auto route = DesktopHandoffRoute::fromUrl(QStringLiteral("vantra://open?hostId=") +
                                                    upperUuidText(studioGateway) + QStringLiteral("&decisionId=q-1"));
    ASSERT_TRUE(route);
    shell->receiveHandoff(*route);
    EXPECT_TRUE(shell->handoffReceived());
    EXPECT_TRUE(coordinator->handoffReceived());
    // No full read has finished, so the question cannot be looked up yet.
    EXPECT_EQ(coordinator->pendingHandoff(), *route);
    EXPECT_EQ(coordinator->place(), DeskPlace::today);
    EXPECT_EQ(coordinator->deskSheet(), std::nullopt);
    EXPECT_FALSE(shell->handoffNotice());
}

TEST_F(CoordinatorShellTest, TheHandoffNoticeIsTheCoordinators)
{
    coordinator->setHandoffNotice(QStringLiteral("Your phone was looking at a different computer."));
    EXPECT_EQ(shell->handoffNotice(), QStringLiteral("Your phone was looking at a different computer."));
    const int before = changes;
    shell->setHandoffNotice(std::nullopt);
    EXPECT_FALSE(coordinator->handoffNotice());
    EXPECT_FALSE(shell->handoffNotice());
    EXPECT_GT(changes, before);
}

TEST_F(CoordinatorShellTest, TodayCountsTheConfirmedQuestions)
{
    EXPECT_EQ(shell->confirmedDecisionCount(), 0);
    ASSERT_NE(stores->inbox, nullptr);
    stores->inbox->confirmed = {DeskQuestion{studio, {}, QStringLiteral("Zorevu"), false, false},
                                DeskQuestion{studio, {}, QStringLiteral("Codex"), false, false}};
    EXPECT_EQ(shell->confirmedDecisionCount(), 2);
}

TEST_F(CoordinatorShellTest, RestoringOnTheFixtureLeavesNoLocalComputer)
{
    shell->restoreLocalConnection();
    clock.settle();
    EXPECT_EQ(shell->localHostID(), std::nullopt);
}

} // namespace
} // namespace pelorin::test
