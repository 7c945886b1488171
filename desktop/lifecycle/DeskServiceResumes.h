#pragma once

#include "client/core/async/Clock.h"
#include "desktop/lifecycle/DeskServiceResume.h"
#include "desktop/loginitem/AutostartEntry.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class DeskShellCoordinator;
class DesktopCoordinatorShell;
class PreferencesStore;

// The resume of this computer's service hooked up to the desk coordinator the start-up made: one
// resume per coordinator, made when a login launch first asks, and kept, with the preferences it
// writes to, for as long as this lives.
class DeskServiceResumes {
public:
    // What the system answers; the coordinator answers the rest.
    struct System {
        // Must outlive this.
        ContinuousClock* clock = nullptr;
        // Absent: no one can tell, so the service counts as not allowed to run in the background.
        std::function<bool()> backgroundServiceOn;
        std::function<std::optional<QString>()> bootSession;
        std::function<AutostartEntry::Status()> loginItemStatus;
        // The setup model of this computer's service; absent, or none, until that model exists.
        std::function<QPointer<LocalGatewaySetup>(DesktopCoordinatorShell&)> setup;
    };

    explicit DeskServiceResumes(System system);
    ~DeskServiceResumes();
    DeskServiceResumes(const DeskServiceResumes&) = delete;
    DeskServiceResumes& operator=(const DeskServiceResumes&) = delete;

    // This boot as the kernel tells it and the user's own autostart entry.
    static System live(ContinuousClock& clock);

    // None for a coordinator other than the desk coordinator's shell.
    DeskServiceResume* resumingFor(DeskShellCoordinator& coordinator);

    // What a resume reads of this coordinator; each answer is read when it is asked for, and a
    // coordinator that has gone answers as one that is neither connecting nor connected.
    static DeskServiceResume::Parts parts(DesktopCoordinatorShell& shell, const System& system);

private:
    struct Made {
        QPointer<DeskShellCoordinator> shell;
        std::shared_ptr<PreferencesStore> defaults;
        std::unique_ptr<DeskServiceResume> resume;
    };

    System system_;
    std::vector<Made> made_;
};

} // namespace pelorin
