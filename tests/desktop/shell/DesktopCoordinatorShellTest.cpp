// The shell's view of the real coordinator: what passes through, and what it fills in itself
// until the coordinator answers it (this computer's own service computer).

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "client/store/RuntimeStore.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OneAttentionPage.h"
#include "tests/desktop/NoConversation.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QDir>
#include <QFileInfo>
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

// A conversation bound to nothing: the live one needs the live inbox that this test replaces.
class StandInsWithQuestions : public DeskLiveStores {
public:
    DeskInboxHandout makeInbox(DeskRuntimeFeed&) override
    {
        auto made = std::make_unique<InboxOfQuestions>();
        inbox = made.get();
        return made;
    }
    DeskConversationHandout makeConversation(DeskRuntimeFeed&, const DeskInboxHandout&, const DeskInventoryHandout&,
                                             OwnerOutbox&) override
    {
        return std::make_unique<NoConversation>();
    }

    InboxOfQuestions* inbox = nullptr;
};

using QuestionsPage = test::OneAttentionPage;

// The app's stores with the real decision inbox, reading a page the test sets on the test's clock.
class LiveInboxOverAPage : public DeskLiveStores {
public:
    explicit LiveInboxOverAPage(VirtualClock& clock) : clock_(clock) {}

    DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) override
    {
        auto made = std::make_unique<DeskDecisionInbox>(
            *runtime.runtimeStore(),
            [page = page](const Host&) -> std::shared_ptr<AttentionServing> { return page; }, clock_.wall(),
            clock_.continuous());
        inbox = made.get();
        return made;
    }

    std::shared_ptr<QuestionsPage> page = std::make_shared<QuestionsPage>();
    DeskDecisionInbox* inbox = nullptr;

private:
    VirtualClock& clock_;
};

class CoordinatorShellTest : public testing::Test {
protected:
    CoordinatorShellTest()
    {
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{Host::demo(), studio}));
        make(stores);
    }

    // A coordinator and its shell over these stores, in place of any made before.
    void make(std::shared_ptr<DeskStoreFactory> factory)
    {
        shell.reset();
        coordinator.reset();
        DesktopCoordinator::Options options;
        options.defaults = defaults;
        options.secrets = std::make_shared<InMemorySecretStore>();
        options.storageDirectory = state.path();
        options.fixture = true;
        options.environment = QProcessEnvironment();
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options), virtualPlatform(clock, std::move(factory)));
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
    shell->setQuestionSheetBinding(std::nullopt);
    EXPECT_EQ(coordinator->deskSheet(), std::nullopt);
    EXPECT_EQ(coordinator->place(), DeskPlace::settings);
    EXPECT_EQ(coordinator->settingsPane(), DeskSettingsPane::about);

    // No computer counts as connected before a reading has been published.
    EXPECT_FALSE(shell->isConnected(studio, clock.wall().now()));
    EXPECT_FALSE(shell->localServiceOffline(clock.wall().now()));
}

// The panel is the assistant sheet of the desk's navigation: opening it keeps the place and
// replaces the questions sheet; only closing it, never a dismissed questions sheet, closes it.
TEST_F(CoordinatorShellTest, TheAssistantPanelOpensBesideThePlaceAndOnlyItsOwnCloseClosesIt)
{
    for (const DeskPlace place : allDeskPlaces) {
        SCOPED_TRACE(rawValue(place).toStdString());
        shell->go(DeskLocation{place, DeskWorkPane::sessions, DeskSettingsPane::about, std::nullopt});
        shell->setAssistantPanelBinding(true);
        EXPECT_TRUE(coordinator->assistantPanelOpen());
        EXPECT_TRUE(shell->assistantPanelBinding());
        EXPECT_EQ(coordinator->place(), place);
        EXPECT_EQ(coordinator->workPane(), DeskWorkPane::sessions);
        EXPECT_EQ(coordinator->settingsPane(), DeskSettingsPane::about);
        // Never presented as a generic sheet.
        EXPECT_EQ(shell->questionSheetBinding(), std::nullopt);

        // Dismissing a questions sheet that is not there leaves the panel open.
        shell->setQuestionSheetBinding(std::nullopt);
        EXPECT_TRUE(coordinator->assistantPanelOpen());
        shell->setAssistantPanelBinding(false);
        EXPECT_FALSE(coordinator->assistantPanelOpen());
        EXPECT_EQ(coordinator->place(), place);
    }

    // The questions sheet: the panel is closed, opening it replaces the sheet, and closing the
    // panel never closes a questions sheet.
    shell->go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    EXPECT_FALSE(shell->assistantPanelOpen());
    shell->closeAssistantPanel();
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::questions);
    EXPECT_EQ(shell->questionSheetBinding(), DeskSheet::questions);
    shell->setAssistantPanelBinding(true);
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::assistant);

    // Writing a sheet stores it as it is.
    shell->setQuestionSheetBinding(DeskSheet::questions);
    EXPECT_EQ(coordinator->deskSheet(), DeskSheet::questions);
    EXPECT_EQ(coordinator->place(), DeskPlace::today);

    // Opening an open panel does not navigate again.
    shell->setAssistantPanelBinding(true);
    const int before = changes;
    shell->setAssistantPanelBinding(true);
    EXPECT_EQ(changes, before);
    // Without a live conversation store nothing is known of the assistant.
    EXPECT_EQ(shell->assistantPanelStatus(), AssistantPanelStatus::checking);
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

TEST_F(CoordinatorShellTest, TodayFallsTheMomentAProofLapsesWithNoRead)
{
    auto live = std::make_shared<LiveInboxOverAPage>(clock);
    make(live);
    ASSERT_NE(live->inbox, nullptr);
    const double now =
        double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    const auto question = [](const char* id, double verifiedAt) {
        AttentionRow row;
        row.id = QString::fromUtf8(id);
        row.revision = "r1";
        row.hostId = "gw";
        row.source = "managed";
        row.requestId = row.id;
        row.kind = "question";
        row.status = "waiting";
        row.replyKind = "managed";
        row.provenance = AttentionProvenance{"live-session", verifiedAt, "owned-provider-request"};
        return row;
    };
    AttentionFeed& page = live->page->page;
    page.protocolVersion = 1;
    page.hostId = "gw";
    page.fetchedAt = now;
    page.completeSources = {"managed"};
    // The older proof has 5 s left, the other 30 s.
    page.items = {question("steady", now), question("ageing", now - 25'000)};
    const auto read = started(live->inbox->refresh({studio}, {}));
    clock.settle();
    ASSERT_TRUE(read->done);
    EXPECT_EQ(shell->confirmedDecisionCount(), 2);

    // At the older proof's last millisecond it still counts; one later the shell tells its views.
    changes = 0;
    clock.advance(5s);
    EXPECT_EQ(changes, 0);
    clock.advance(1ms);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(shell->confirmedDecisionCount(), 1);
    changes = 0;
    clock.advance(25s);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(shell->confirmedDecisionCount(), 0);
    EXPECT_EQ(live->page->reads, 1);
}

TEST_F(CoordinatorShellTest, TheDeskOwnsTheRealTerminalWorkspaceAndBuildingItMadeNoFolder)
{
    auto* terminal = dynamic_cast<TerminalWorkspaceStore*>(&coordinator->terminal());
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(terminal->isFixture());
    EXPECT_EQ(terminal->tmuxDependency(), TerminalTmuxDependency::fixtureUnavailable());
    EXPECT_FALSE(QFileInfo::exists(QDir(state.path()).filePath(QStringLiteral("Terminal"))));

    // Its changes reach the views through the coordinator.
    const int before = changes;
    terminal->setStatusMessage(QStringLiteral("notice"));
    EXPECT_GT(changes, before);
}

// Each place takes its store by its own type from the coordinator: the store the factory made,
// or none where the factory stood in another.
TEST_F(CoordinatorShellTest, EachPlaceIsHandedItsStoreByItsOwnType)
{
    const struct {
        const char* factory;
        std::shared_ptr<DeskStoreFactory> stores;
        bool inbox, questions, conversation;
    } rows[] = {
        {"the app's stores", std::make_shared<DeskLiveStores>(), true, true, true},
        {"stand-ins for the inbox and the conversation", std::make_shared<StandInsWithQuestions>(), false, false,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.factory);
        make(row.stores);
        DesktopCoordinator& desk = *coordinator;
        EXPECT_EQ(desk.decisionInbox(), dynamic_cast<DeskDecisionInbox*>(&desk.inbox()));
        EXPECT_EQ(desk.decisionInbox() != nullptr, row.inbox);
        EXPECT_EQ(desk.questionWorkspace(), dynamic_cast<QuestionWorkspace*>(&desk.questions()));
        EXPECT_EQ(desk.questionHandoff(), dynamic_cast<DeskQuestionWorkspace*>(&desk.questions()));
        EXPECT_EQ(desk.questionWorkspace() != nullptr, row.questions);
        EXPECT_EQ(desk.leadConversation(), dynamic_cast<LeadConversationStore*>(&desk.conversation()));
        EXPECT_EQ(desk.leadConversation() != nullptr, row.conversation);
        EXPECT_EQ(desk.terminalWorkspace(), dynamic_cast<TerminalWorkspaceStore*>(&desk.terminal()));
        ASSERT_NE(desk.terminalWorkspace(), nullptr);
        EXPECT_EQ(desk.portfolioWork(), dynamic_cast<DeskPortfolioWork*>(&desk.portfolio()));
        EXPECT_NE(desk.portfolioWork(), nullptr);
        EXPECT_EQ(desk.localGatewaySetupModel(), dynamic_cast<LocalGatewaySetupModel*>(&desk.localGatewaySetup()));
        EXPECT_NE(desk.localGatewaySetupModel(), nullptr);
    }
}

TEST_F(CoordinatorShellTest, RestoringOnTheFixtureLeavesNoLocalComputer)
{
    shell->restoreLocalConnection();
    clock.settle();
    EXPECT_EQ(shell->localHostID(), std::nullopt);
}

} // namespace
} // namespace pelorin::test
