#pragma once

#include "client/core/async/RealClock.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/startup/DesktopStartup.h"

#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace pelorin {

class DesktopCoordinatorShell;
class DeskLoginItem;
class DeskStoreFactory;
class MacGatewayTransportHub;
class PreferencesStore;

// The desk's start-up as the windows see it: the start-up sequence itself (the storage decision,
// the running-copy check, the coordinator on the chosen storage), with the shell's view of the
// coordinator made as soon as the coordinator exists. It holds the clocks and the transport hub
// the coordinator is built on, for as long as the app runs.
class DesktopStartupShell : public DeskStartup {
    Q_OBJECT
public:
    struct Parts {
        // The storage decision; in the app, the installed one.
        DesktopStartup::Prepare prepare;
        // The app's one copy of its standard preferences, and the flush that answers whether
        // their file can be read; both only for a selection that is not isolated.
        std::shared_ptr<PreferencesStore> preferences;
        std::function<bool()> synchronizePreferences;
        std::shared_ptr<DeskStoreFactory> stores;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The app's one start-at-login item, handed to every shell; it must outlive them.
        DeskLoginItem* loginItem = nullptr;
    };

    // The app's start-up: the installed storage decision over the live system.
    static Parts installed(std::shared_ptr<PreferencesStore> preferences, std::function<bool()> synchronizePreferences,
                           std::shared_ptr<DeskStoreFactory> stores);

    explicit DesktopStartupShell(Parts parts, QObject* parent = nullptr);
    ~DesktopStartupShell() override;

    DesktopStartupState state() const override;
    DeskShellCoordinator* coordinator() const override;
    QCoro::Task<> prepareWorkspace() override;
    QString stateFolder() const override;

    DesktopStartup& startup() const { return *startup_; }
    // The coordinator itself, present exactly while coordinator() is.
    DesktopCoordinator* desktopCoordinator() const;
    MacGatewayTransportHub& transports() const { return *transports_; }

private:
    void startupChanged();

    // The clocks and the hub outlive the coordinator the start-up holds, and the shell goes
    // before that coordinator. The clocks hold no state and are never destroyed: a request still
    // in flight when the desk quits reads its clock as it ends, after the shell has gone.
    static inline RealWallClock wall_;
    static inline RealMonotonicClock monotonic_;
    static inline RealContinuousClock continuous_;
    std::shared_ptr<MacGatewayTransportHub> transports_;
    std::unique_ptr<DesktopStartup> startup_;
    std::unique_ptr<DesktopCoordinatorShell> shell_;
    DeskLoginItem* loginItem_ = nullptr;
};

} // namespace pelorin
