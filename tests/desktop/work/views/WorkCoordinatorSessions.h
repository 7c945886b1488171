/*
 * Joins a desk coordinator to the terminal store fixture, for view tests that need both at once. A
 * test calls startCoordinator after the base has been set up, giving it the one computer to be
 * paired. The coordinator runs on the base's virtual clock with preferences and secrets held in
 * memory, and its files go to a temporary folder.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/coordinator/RecordingStores.h"
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace pelorin::test {

// The real workspace store over a private tmux server, and a desk coordinator (over recording
// fakes) that the Work place's terminal views switch to their terminals.
class WorkCoordinatorSessionsTest : public terminalsessions::StoreSessionsTest {
protected:
    // Makes the coordinator with `host` as the one paired computer.
    void startCoordinator(const Host& host)
    {
        // Saved before the coordinator is made, in the very preferences it is handed below, so the
        // computer is already paired when it starts.
        defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{host}));
        DesktopCoordinator::Options o;
        o.defaults = defaults;
        o.secrets = secrets;
        o.storageDirectory = storageRoot.filePath(QStringLiteral("state"));
        o.environment = QProcessEnvironment();
        o.alertsPermission = permission;
        // Hands back a null pointer, so no question alerts are made.
        o.makeAlerts = [](std::function<bool()>) { return std::unique_ptr<DeskQuestionAlerts>(); };
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(o), virtualPlatform(clock, factory, transports));
        // Lets the work queued by the start finish before the test goes on.
        clock.settle();
    }

    // The order of these members matters: the factory is built from the journal above it, and the
    // coordinator, declared last, is destroyed first, while its stores and folder still exist.
    std::shared_ptr<Journal> coordinatorJournal = std::make_shared<Journal>(clock);
    std::shared_ptr<RecordingStoreFactory> factory = std::make_shared<RecordingStoreFactory>(coordinatorJournal);
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>(clock, NotificationPermission::denied);
    QTemporaryDir storageRoot;
    std::unique_ptr<DesktopCoordinator> coordinator;
};

}  // namespace pelorin::test
