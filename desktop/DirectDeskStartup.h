#pragma once

#include "client/core/async/RealClock.h"
#include "desktop/DeskStartup.h"

#include <QProcessEnvironment>

#include <memory>

namespace pelorin {

class DesktopCoordinator;
class DesktopCoordinatorShell;
class DeskStoreFactory;
class MacGatewayTransportHub;
class PreferencesStore;

// The start-up until the full sequence lands: it builds the coordinator at once, on the offline
// fixture when RAVLIN_DESKTOP_TESTING is exactly "1" and otherwise on the state folder and the
// standard preferences. Building cannot fail today; a failure would block with
// storageUnavailable.
class DirectDeskStartup : public DeskStartup {
    Q_OBJECT
public:
    // `preferences` are the app's standard preferences, shared with everything else that keeps
    // preferences, so that no two copies of the file overwrite each other's keys.
    DirectDeskStartup(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<DeskStoreFactory> stores,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                      QObject* parent = nullptr);
    ~DirectDeskStartup() override;

    DesktopStartupState state() const override { return state_; }
    DeskShellCoordinator* coordinator() const override;
    QCoro::Task<> prepareWorkspace() override;
    QString stateFolder() const override;

    bool fixture() const;

private:
    void setState(DesktopStartupState state);

    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<DeskStoreFactory> stores_;
    QProcessEnvironment environment_;
    DesktopStartupState state_;
    RealWallClock wall_;
    RealMonotonicClock monotonic_;
    RealContinuousClock continuous_;
    std::shared_ptr<MacGatewayTransportHub> transports_;
    // The shell goes before the coordinator it watches.
    std::unique_ptr<DesktopCoordinator> coordinator_;
    std::unique_ptr<DesktopCoordinatorShell> shell_;
};

} // namespace pelorin
