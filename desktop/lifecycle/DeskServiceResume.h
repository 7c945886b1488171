#pragma once

#include "desktop/lifecycle/DeskLoginLaunch.h"
#include "desktop/loginitem/AutostartEntry.h"

#include <QPointer>

#include <functional>

namespace pelorin {

class PreferencesStore;

// The coordinator's side of a launch at login: the resume of this computer's service with what
// the coordinator knows, and the connection check after the service was started again.
class DeskServiceResume : public DeskServiceResuming {
public:
    struct Parts {
        bool fixture = false;
        PreferencesStore* defaults = nullptr;
        QPointer<LocalGatewaySetup> setup;
        // Asks the system afresh whether the companion may run as a background service.
        std::function<bool()> backgroundServiceOn;
        std::function<bool()> rotatingOwnerKey;
        // Reads the owner-rotation journal afresh before the resume looks at it; may be absent.
        std::function<QCoro::Task<>()> readOwnerRotation;
        // Whether the owner-rotation journal holds a pending record; none when it cannot be read.
        std::function<std::optional<bool>()> ownerRotationPending;
        std::function<std::optional<QString>()> bootSession;
        std::function<AutostartEntry::Status()> loginItemStatus;
        // A connection by hand, a pairing, an owner authorization or a key rotation is running.
        std::function<bool()> connectingOrRotating;
        std::function<QCoro::Task<bool>()> connectLocal;
        // Restores the local connection and ends when it has; may be absent.
        std::function<QCoro::Task<>()> restoreLocalConnection;
        std::function<bool()> handoffReceived;
        ContinuousClock* clock = nullptr;
    };

    explicit DeskServiceResume(Parts parts);
    // Ends the waits of a resume still running; what it reads after that is its own copy.
    ~DeskServiceResume() override;
    DeskServiceResume(const DeskServiceResume&) = delete;
    DeskServiceResume& operator=(const DeskServiceResume&) = delete;

    QCoro::Task<> restoreLocalConnection() override;
    QCoro::Task<LoginServiceResume::Outcome> resumeServiceAtLaunch(bool launchedAsLoginItem) override;
    std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const override;
    bool handoffReceived() const override;

    // Waits out a connection or rotation under way (at most 30 s), then connects to this
    // computer's service; true when the desk is connected.
    QCoro::Task<bool> connectLocalAfterRestart();

private:
    static QCoro::Task<bool> connectAfterRestart(Parts parts, CancellationToken token);
    static QCoro::Task<bool> ownerKeyChangeUnfinished(Parts parts);

    Parts parts_;
    CancellationSource cancel_;
};

} // namespace pelorin
