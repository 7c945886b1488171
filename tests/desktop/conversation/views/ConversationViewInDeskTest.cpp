#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "design/PelorinText.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/conversation/views/MainVurezereztorBar.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

// The desk's coordinator with its live stores, as the app makes it, and the assistant panel the
// window shell places for it: the panel's header over the conversation pane.
TEST(ConversationViewInDesk, TheAssistantPanelWrapsTheConversationPaneOverTheCoordinatorsStore)
{
    VirtualClock clock;
    QTemporaryDir state;
    DesktopCoordinator::Options options;
    options.defaults = std::make_shared<InMemoryPreferencesStore>();
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = state.path();
    options.environment = QProcessEnvironment();
    DesktopCoordinator coordinator(
        std::move(options),
        virtualPlatform(clock, std::make_shared<DeskLiveStores>(), nullptr, &clock.monotonic()));
    DesktopCoordinatorShell shell(coordinator);
    clock.settle();
    ASSERT_TRUE(dynamic_cast<LeadConversationStore*>(&coordinator.conversation()));

    QWidget column;
    DesktopScreens screens;
    QWidget* const panel = screens.assistantPanel(shell, &column);
    auto* const assistant = qobject_cast<AssistantPanel*>(panel);
    ASSERT_TRUE(assistant);
    EXPECT_EQ(assistant->parentWidget(), &column);
    auto* const view = qobject_cast<ConversationView*>(assistant->conversation());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), assistant);
    // Nothing is known yet of where the assistant could run.
    EXPECT_EQ(shell.assistantPanelStatus(), AssistantPanelStatus::checking);
    EXPECT_EQ(assistant->statusText()->text(), QStringLiteral("Checking"));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("conversation.scroll")));
    EXPECT_TRUE(view->findChild<ConversationHeader*>());
    EXPECT_TRUE(view->findChild<ConversationComposer*>());
    // The main control bar is placed, and takes no space while nothing of it applies.
    auto* const bar = view->findChild<MainVurezereztorBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(view->findChild<ConversationHeader*>()->isAncestorOf(bar));
    EXPECT_FALSE(bar->state().shown);
    EXPECT_TRUE(bar->isHidden());
    // Nothing is paired: the empty state, never a row.
    EXPECT_NE(view->state().empty, ConversationViewState::Empty::none);
    EXPECT_TRUE(view->state().rows.empty());
    delete panel;
    clock.settle();
}

} // namespace
} // namespace pelorin::test
