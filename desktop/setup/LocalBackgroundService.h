#pragma once

#include <QLatin1StringView>
#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>

namespace pelorin {

// The companion agent's registration as a program the desktop session starts at login, as the
// desk shows it: it reads the registration, registers, unregisters, or opens the place where the
// owner turns it back on, and publishes one State. One action at a time; main thread only.
class LocalBackgroundService : public QObject {
    Q_OBJECT
public:
    enum class State {
        checking,          // an action is running, or none has run yet
        notRegistered,
        enabled,
        requiresApproval,  // registered, but turned off in the session's settings
        notFound,          // the session knows another program, and the install fails its contract
        unseen,            // the same, though the install keeps its contract
        unsupportedBuild,  // the running desk has no installed agent
        failed,            // a read failed, or a change did not take effect
    };

    // What the session says of the agent's entry.
    enum class SystemStatus { notRegistered, enabled, requiresApproval, notFound, other };

    // The system calls; each runs on the main thread. A failed call answers nothing (or false).
    struct Operations {
        std::function<std::optional<SystemStatus>()> status;
        std::function<bool()> registerAgent;
        std::function<bool()> unregisterAgent;
        std::function<bool()> openSettings;
        // Whether this desk can run the agent at all: it has an installed agent.
        std::function<bool()> buildSupported;
        std::function<bool()> bundleContractSatisfied;
    };

    // In-process notice: the background-service settings pane posts it, with the service it used,
    // right after it turned the service off; views holding another service read theirs again.
    static constexpr QLatin1StringView turnedOff{"LocalBackgroundService.turnedOff"};

    explicit LocalBackgroundService(Operations operations, QObject* parent = nullptr);

    State state() const { return state_; }
    bool inProgress() const { return inProgress_; }

    void refresh();
    void registerService();
    void openSettings();
    void unregister();

signals:
    // After every change of state.
    void changed();

private:
    enum class Action { refresh, registerService, openSettings, unregister };

    void perform(Action action);
    bool supported();
    void publish(State state);
    State map(SystemStatus status);

    Operations operations_;
    State state_ = State::checking;
    bool inProgress_ = false;
};

} // namespace pelorin
