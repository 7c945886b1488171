/*
 * Drives the accounts pane inside a settings place and checks how it switches between accounts and
 * usage. The fixture builds a coordinator from one stored host, in-memory preferences and secrets,
 * and a temporary directory, all on a virtual clock. The test changes panes through the
 * coordinator and segments through the pane's own buttons, then settles the clock before it checks
 * the outcome.
 */
#include "desktop/settings/views/SettingsAccountsPane.h"

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/PelorinNotice.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/settings/views/SettingsPlaceView.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QAbstractButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// The sample desk: one saved computer and no readings.
class SettingsAccountsPaneTest : public testing::Test {
protected:
    SettingsAccountsPaneTest()
    {
        const Host studio{QUuid::fromString(u"{5a5a5a5a-0000-4000-8000-0000000000d2}"_s), u"Studio"_s,
                          u"https://studio.example:8443"_s};
        auto defaults = std::make_shared<InMemoryPreferencesStore>();
        // The host list is stored encoded under the host store's own key before the coordinator is
        // built from these preferences.
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{studio}));
        DesktopCoordinator::Options options;
        options.defaults = defaults;
        options.secrets = std::make_shared<InMemorySecretStore>();
        options.storageDirectory = state.path();
        options.fixture = true;
        options.environment = QProcessEnvironment();
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options), test::virtualPlatform(clock, std::make_shared<DeskLiveStores>()));
        clock.settle();
    }
    ~SettingsAccountsPaneTest() override
    {
        // Resetting here rather than leaving it to the member destructors lets the clock settle
        // once more after the coordinator is gone.
        coordinator.reset();
        clock.settle();
    }

    // Members are destroyed in reverse order, so the clock and the directory, both handed to the
    // coordinator, must stay declared before it.
    VirtualClock clock;
    QTemporaryDir state;
    std::unique_ptr<DesktopCoordinator> coordinator;
};

TEST_F(SettingsAccountsPaneTest, UsageShowsTheMachineSectionsAndAnotherPaneBringsBackTheAccounts)
{
    SettingsPlaceView host(*coordinator);
    host.resize(1000, 700);
    host.show();
    coordinator->setSettingsPane(DeskSettingsPane::accounts);
    clock.settle();
    auto* pane = qobject_cast<SettingsAccountsPane*>(host.currentPane());
    ASSERT_NE(pane, nullptr) << "Accounts & usage is the accounts pane";
    EXPECT_EQ(pane->showing(), u"accounts"_s);
    ASSERT_NE(pane->findChild<QWidget*>(u"settings.accounts.show"_s), nullptr);
    EXPECT_TRUE(pane->accountsSegment()->isChecked());
    // Until its segment is clicked the usage view does not exist at all, so this expects null and
    // not a hidden widget.
    EXPECT_EQ(pane->usage(), nullptr);
    ASSERT_TRUE(pane->accounts());
    EXPECT_TRUE(pane->accounts()->isVisible());

    pane->usageSegment()->click();
    clock.settle();
    EXPECT_EQ(pane->showing(), u"usage"_s);
    ASSERT_NE(pane->usage(), nullptr);
    EXPECT_TRUE(pane->usage()->isVisible());
    // The accounts view is only hidden while usage shows; it is still there to be asked.
    EXPECT_FALSE(pane->accounts()->isVisible());
    EXPECT_EQ(pane->usage()->parts(), (std::vector<DashboardMachineSections::Part>{
                                          DashboardMachineSections::Part::accounts,
                                          DashboardMachineSections::Part::spend,
                                          DashboardMachineSections::Part::computers}));
    // Comparing addresses proves that usage reads the coordinator's own dashboard store and not a
    // second one.
    EXPECT_EQ(&pane->usage()->store(), &coordinator->dashboard());
    EXPECT_NE(pane->usage()->findChild<QWidget*>(u"dashboard.computers"_s), nullptr) << "the desk's computers section";
    auto* info = pane->usage()->findChild<PelorinNotice*>(u"dashboard.machines.info"_s);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->message(), u"Offline fixture: no computer readings are made."_s);

    // The reset to accounts must happen on leaving, so it is checked while notifications is the
    // chosen pane. The old pointer stays usable because the place keeps the pane, which the
    // comparison with currentPane() below confirms on return.
    coordinator->setSettingsPane(DeskSettingsPane::notifications);
    clock.settle();
    EXPECT_EQ(pane->showing(), u"accounts"_s);
    coordinator->setSettingsPane(DeskSettingsPane::accounts);
    clock.settle();
    EXPECT_EQ(host.currentPane(), pane);
    EXPECT_TRUE(pane->accountsSegment()->isChecked());
    EXPECT_EQ(pane->usage(), nullptr);
    EXPECT_TRUE(pane->accounts()->isVisible());
}

} // namespace
} // namespace pelorin
