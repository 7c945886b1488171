// The desk places the questions sheet over the coordinator's one question workspace.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DeskSheetView.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

TEST(QuestionQueueScreenTest, TheSheetStandsOverTheCoordinatorsWorkspace)
{
    // The clock and the directory are declared before the coordinator that uses them, so they
    // outlive it.
    VirtualClock clock;
    QTemporaryDir state;
    auto defaults = std::make_shared<InMemoryPreferencesStore>();
    // The sample computer is stored before the coordinator is built over these preferences.
    defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{Host::demo()}));
    DesktopCoordinator::Options options;
    options.defaults = defaults;
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = state.path();
    options.fixture = true;
    options.environment = QProcessEnvironment();
    DesktopCoordinator coordinator(std::move(options), virtualPlatform(clock, std::make_shared<DeskLiveStores>()));
    DesktopCoordinatorShell shell(coordinator);
    clock.settle();
    // The shell hands out a more general type. Casting the pointer gives null on a mismatch, where
    // casting the reference would throw, so the assertion can stop the test cleanly.
    auto* workspace = dynamic_cast<QuestionWorkspace*>(&coordinator.questions());
    ASSERT_TRUE(workspace);

    DesktopScreens screens;
    // The same screen factory that the desk uses supplies the queue, which is then looked up
    // through the sheet.
    DeskSheetView sheet(screens.questionQueue(shell, nullptr));
    auto* queue = qobject_cast<QuestionQueueView*>(sheet.questionQueue());
    ASSERT_TRUE(queue);
    EXPECT_FALSE(queue->webDeckURL());  // the sample computer has no questions website

    // Nothing of the sheet owns the workspace: a handoff's project shows on the sheet.
    sheet.show();
    // The handoff goes to the workspace directly and never through the sheet. The project can only
    // appear in the queue if both stand over the same workspace, which is the point of the test.
    workspace->selectHandoff(std::nullopt, ProjectQuestionsDestination{Host::demo(), QStringLiteral("mobile-app")});
    // The queue is looked at only after pending work on the virtual clock has run.
    clock.settle();
    EXPECT_TRUE(queue->content()->state().project);
}

// The same factory call with a coordinator that offers no question workspace has to give a widget,
// not null.
TEST(QuestionQueueScreenTest, WithoutAWorkspaceThePlaceholderStays)
{
    FakeShellCoordinator coordinator;
    DesktopScreens screens;
    // Created without a parent, so no Qt object would delete it; the unique_ptr owns it.
    std::unique_ptr<QWidget> queue(screens.questionQueue(coordinator, nullptr));
    // The object name is what tells the placeholder from the real queue view.
    EXPECT_EQ(queue->objectName(), QStringLiteral("placeholder.questions"));
}

} // namespace
} // namespace pelorin::test
