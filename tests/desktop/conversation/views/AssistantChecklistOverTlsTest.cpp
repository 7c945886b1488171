// The checklist in the desk as the app makes it: the coordinator's live stores read a computer's
// launcher over TLS from the gateway double, and the assistant column's empty state names what
// that computer lacks; Check again reads the computer afresh.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/conversation/views/AssistantChecklistPanel.h"
#include "desktop/conversation/views/AssistantInstallPlan.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "design/PelorinText.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QJsonArray>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Reports notification permission as denied without awaiting anything, so the coordinator under
// test gets a fixed answer in place of a desktop service's.
class ChecklistNoAlerts : public QuestionAlertsPermissionReading {
public:
    QCoro::Task<NotificationPermission> currentPermission() override
    {
        co_return NotificationPermission{NotificationPermission::denied};
    }
};

// Holds what the desk is built from. The suite template puts the gateway double on top of it, and
// the fixture below fills it in.
class ChecklistHarness : public testing::Test {
protected:
    // The shell was built on a reference to the coordinator, so it goes first. The clock then
    // settles while the transports, keyring and storage directory are still alive, which the
    // implicit member destruction would not arrange.
    ~ChecklistHarness() override
    {
        shell.reset();
        coordinator.reset();
        clock.settle();
    }

    // Declared first because the transports' initializer reads it, and so that it is destroyed
    // after everything that was given its time source.
    VirtualClock clock;
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    std::shared_ptr<InMemorySecretStore> keyring = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    QTemporaryDir storageRoot;
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<DesktopCoordinatorShell> shell;
};

// Joins a real TLS connection to virtual time. SetUp seeds the stores and builds the desk. A test
// then tells the gateway what the launcher reports, reads it into the desk, and checks the store
// before the widgets.
class ChecklistOverTls : public GatewayDoubleSuite<ChecklistHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // lines below would go on to use a gateway that may not have started.
        if (HasFatalFailure())
            return;
        // One host id ties the setup together: the saved host list, the pinned certificate and the
        // token's account all use it. All three are in place before the coordinator is built.
        tower = Host{QUuid::createUuid(), u"Tower"_s, gateway->origin(GatewayDouble::Listener::gateway)};
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{tower}));
        ASSERT_TRUE(transports->selectVerifiedLocal(tower, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                    QUuid::createUuid()));
        ASSERT_TRUE(finish(keyring->set(gateway->token(), HostStore::tokenAccount(tower.id))));

        DesktopCoordinator::Options o;
        o.defaults = defaults;
        o.secrets = keyring;
        o.storageDirectory = storageRoot.filePath(u"state"_s);
        // A default-constructed environment is empty, so this option passes on none of the
        // variables of the machine running the test.
        o.environment = QProcessEnvironment();
        o.alertsPermission = std::make_shared<ChecklistNoAlerts>();
        o.makeAlerts = [](std::function<bool()>) { return std::unique_ptr<DeskQuestionAlerts>(); };
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(o), virtualPlatform(clock, std::make_shared<DeskLiveStores>(), transports, &clock.monotonic()));
        shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        clock.settle();
    }

    // Wraps a single launcher in the array the control request carries. This changes the gateway
    // alone: the desk still holds its earlier reading until a refresh.
    static void launchers(const QJsonObject& launcher)
    {
        gateway->control("POST", "/assistant/launchers", QJsonObject{{"launchers", QJsonArray{launcher}}});
    }

    // The cast is to a reference, so a coordinator wired with another kind of store throws
    // std::bad_cast here instead of yielding a null pointer.
    LeadConversationStore& conversation() const
    {
        return dynamic_cast<LeadConversationStore&>(coordinator->conversation());
    }

    // Starts the refresh and spins until it has finished, since the answer comes over a socket and
    // not from the virtual clock.
    void read()
    {
        auto done = started(coordinator->refresh());
        ASSERT_TRUE(spinUntil([&] { return done->done; }));
    }

    // Asks isVisibleTo rather than isVisible, so the answer depends on hidden flags below the
    // given widget and not on the window being on screen. Hidden widgets of the same name are
    // passed over, and null means none is shown.
    template <class T>
    static T* shown(QWidget* within, const QString& name)
    {
        for (T* widget : within->findChildren<T*>(name))
            if (widget->isVisibleTo(within))
                return widget;
        return nullptr;
    }

    Host tower;
};

TEST_F(ChecklistOverTls, ALauncherWithoutTmuxIsNamedOnTheChecklistUntilItCanStart)
{
    // The computer lacks tmux, and Homebrew too.
    launchers(QJsonObject{
        {"refusal", "lead_tmux_missing"},
        {"setup", QJsonObject{{"missing", QJsonArray{"tmux"}},
                              {"checked", QJsonArray{"cli", "python3", "codex", "codex_sign_in", "codex_config"}},
                              {"ready", false},
                              {"homebrew", false}}}});
    // Nothing read yet: no computer reports.
    EXPECT_EQ(conversation().assistantReadiness(), AssistantReadiness::unreported());
    read();

    const AssistantReadiness readiness = conversation().assistantReadiness();
    EXPECT_FALSE(readiness.canRun);
    EXPECT_TRUE(readiness.reported);
    EXPECT_EQ(readiness.hostName, u"Tower"_s);
    EXPECT_EQ(readiness.hostID, tower.id);
    EXPECT_EQ(readiness.homebrew, false);
    // Five names under "checked" and tmux under "missing" make the six rows. tmux is second in
    // requirement order, hence index 1.
    ASSERT_EQ(readiness.rows.size(), 6u);
    EXPECT_EQ(readiness.rows[1].check, AssistantCheck::missing);

    QWidget column;
    DesktopScreens screens;
    // The column is the assistant panel around the conversation.
    auto* const view = screens.assistantPanel(*shell, &column)->findChild<ConversationView*>();
    ASSERT_TRUE(view);
    column.resize(640, 900);
    column.show();
    view->update();
    ASSERT_EQ(view->state().empty, ConversationViewState::Empty::checklist);
    auto* const tmux = shown<QWidget>(view, u"assistant.checklist.tmux"_s);
    ASSERT_TRUE(tmux);
    // The accessible name joins the state, the title and the guidance with commas, so a screen
    // reader gets the whole row at once.
    EXPECT_EQ(tmux->accessibleName(),
              u"Missing, tmux installed, Installed by the install command below, after Homebrew."_s);
    auto* const install = shown<PelorinText>(view, u"assistant.checklist.installCommand"_s);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->text(), AssistantInstallPlan::shellPrefix() + u"brew install tmux"_s);
    // The check above takes its prefix from the plan itself. This one holds the ending to a
    // literal.
    EXPECT_TRUE(install->text().endsWith(u"brew install tmux"_s));
    EXPECT_EQ(shown<PelorinText>(view, u"assistant.checklist.intro"_s)->text(),
              AssistantReadiness::intro(u"Tower"_s, false));

    // Check again reads every computer once, and is offered again when the read ends.
    auto* const again = shown<QPushButton>(view, u"assistant.checklist.checkAgain"_s);
    ASSERT_TRUE(again);
    again->click();
    // No event loop turn lies between the click and this check, so the button has to be disabled
    // within the click itself.
    EXPECT_FALSE(again->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return again->isEnabled(); }));
    EXPECT_FALSE(coordinator->refreshing());
    EXPECT_EQ(view->state().empty, ConversationViewState::Empty::checklist);

    // tmux and Homebrew are installed: Check again reads the computer, which can start now.
    launchers(QJsonObject{{"actions", QJsonArray{"lead.start"}},
                          {"setup", QJsonObject{{"missing", QJsonArray{}}, {"ready", true}, {"homebrew", true}}}});
    again->click();
    // Waits for both conditions, because the new readiness can arrive before the refresh as a
    // whole has ended.
    ASSERT_TRUE(spinUntil([&] { return conversation().assistantReadiness().canRun && !coordinator->refreshing(); }));
    view->update();
    EXPECT_NE(view->state().empty, ConversationViewState::Empty::checklist);
    // Deleting the view takes it out of its parent column, so the column will not delete it again.
    // The clock then settles with the coordinator still alive.
    delete view;
    clock.settle();
}

} // namespace
} // namespace pelorin::test
