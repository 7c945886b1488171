#pragma once

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/MakeHost.h"
#include "tests/desktop/coordinator/RecordingStores.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <functional>

namespace pelorin::test {

using namespace std::chrono_literals;

// What a coordinator under test runs on: the virtual clock's dates and waits, a transport hub on its
// time unless the test holds its own, and the stores given. Given `spans`, the checks of this
// computer's own service are timed on it too, else on the system's monotonic clock.
inline DesktopCoordinator::Platform virtualPlatform(VirtualClock& clock, std::shared_ptr<DeskStoreFactory> stores,
                                                    std::shared_ptr<MacGatewayTransportHub> transports = nullptr,
                                                    MonotonicClock* spans = nullptr)
{
    if (!transports)
        transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    return DesktopCoordinator::Platform{clock.wall(), clock.continuous(), std::move(transports), std::move(stores), spans};
}

// A coordinator on a virtual clock over recording fakes, with two saved computers by default
// (and the sample computer, which is never paired).
class CoordinatorHarness : public testing::Test {
protected:
    const Host alpha = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example:8443");
    const Host beta = makeHost("bbbbbbbb-0000-4000-8000-000000000002", "Beta", "https://beta.example");

    CoordinatorHarness() { saveHosts({alpha, beta}); }
    // Work the coordinator cancels as it goes ends on a later turn of the loop: let it end here,
    // or its suspended frames outlive the test.
    ~CoordinatorHarness() override
    {
        coordinator.reset();
        clock.settle();
    }

    void saveHosts(const std::vector<Host>& hosts)
    {
        defaults->setValue(QString(HostStore::hostsKey), *encode(hosts));
    }

    DesktopCoordinator::Options options()
    {
        DesktopCoordinator::Options o;
        o.defaults = defaults;
        o.secrets = secrets;
        o.storageDirectory = storageRoot.filePath(QStringLiteral("state"));
        o.environment = QProcessEnvironment();
        o.alertsPermission = permission;
        // No alerts unless a test sets them up.
        o.makeAlerts = [](std::function<bool()>) { return std::unique_ptr<DeskQuestionAlerts>(); };
        return o;
    }

    DesktopCoordinator& build(DesktopCoordinator::Options o)
    {
        coordinator = std::make_unique<DesktopCoordinator>(std::move(o), virtualPlatform(clock, factory, transports));
        QObject::connect(coordinator.get(), &DesktopCoordinator::changed, [this] { ++announcements; });
        return *coordinator;
    }
    DesktopCoordinator& build() { return build(options()); }

    // Reads of a kind whose start lies in [from, to) seconds of virtual time since the test began.
    int countBetween(const QString& kind, std::chrono::milliseconds from, std::chrono::milliseconds to) const
    {
        int n = 0;
        for (const auto& read : journal->of(kind)) {
            const auto at = read.startedAt - start;
            if (at >= from && at < to)
                ++n;
        }
        return n;
    }

    std::chrono::nanoseconds elapsed() const { return journal->now() - start; }

    VirtualClock clock;
    const std::chrono::nanoseconds start = clock.monotonic().now().time_since_epoch();
    std::shared_ptr<Journal> journal = std::make_shared<Journal>(clock);
    std::shared_ptr<RecordingStoreFactory> factory = std::make_shared<RecordingStoreFactory>(journal);
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<FakePermission> permission =
        std::make_shared<FakePermission>(clock, NotificationPermission::denied);
    QTemporaryDir storageRoot;
    std::unique_ptr<DesktopCoordinator> coordinator;
    int announcements = 0;
};

} // namespace pelorin::test
