#pragma once

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/live/DeskLiveStores.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <memory>
#include <vector>

namespace pelorin::test {

// A coordinator of the sample mode over the test's stores, with `hosts` saved as the paired
// computers, its state in `stateFolder` and its time on `clock`.
inline std::unique_ptr<DesktopCoordinator> todayCoordinator(const std::vector<Host>& hosts,
                                                            std::shared_ptr<InMemoryPreferencesStore> defaults,
                                                            const QString& stateFolder, VirtualClock& clock,
                                                            std::shared_ptr<DeskLiveStores> stores)
{
    defaults->setValue(QString(HostStore::hostsKey), *encode(hosts));
    DesktopCoordinator::Options options;
    options.defaults = std::move(defaults);
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = stateFolder;
    options.fixture = true;
    options.environment = QProcessEnvironment();
    return std::make_unique<DesktopCoordinator>(
        std::move(options), virtualPlatform(clock, std::move(stores)));
}

} // namespace pelorin::test
