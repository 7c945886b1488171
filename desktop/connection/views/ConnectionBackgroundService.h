#pragma once

#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/setup/LocalBackgroundService.h"

#include <functional>
#include <memory>

namespace pelorin {

// This computer's background service as the connection pane works with it: the state and actions
// of the agent's registration (the app's one LocalBackgroundService), with the setup model of its
// gateway and the views that belong to it as the desk hands them in.
class ConnectionBackgroundService : public ConnectionLocalService {
    Q_OBJECT
public:
    struct Parts {
        // The setup model; absent, or none, while there is none.
        std::function<QPointer<LocalGatewaySetup>()> setup;
        // Absent: the desk does not open at login.
        std::function<bool()> startsAtLogin;
        // The verify step of a start again. Absent: never connected.
        std::function<QCoro::Task<bool>()> connectAfterRestart;
        // Absent: a card with the section's title alone.
        std::function<SetupCard*(CardActions actions, QWidget* parent)> makeSetupCard;
        // Absent: no start-at-login switch.
        std::function<QWidget*(bool fixture, QWidget* parent)> makeLoginServiceView;
    };

    // `service` must outlive this.
    ConnectionBackgroundService(LocalBackgroundService& service, Parts parts, QObject* parent = nullptr);
    ~ConnectionBackgroundService() override;

    // A desk that has no agent to register, and asks nothing of the system: tests, and views made
    // without the app's service.
    static std::unique_ptr<ConnectionBackgroundService> withoutAgent();

    LocalBackgroundService& backgroundService() const { return *service_; }

    State state() const override;
    void refresh() override;
    void registerService() override;
    void openSettings() override;
    QPointer<LocalGatewaySetup> setup() const override;
    bool startsAtLogin() const override;
    QCoro::Task<bool> connectAfterRestart() override;
    SetupCard* makeSetupCard(CardActions actions, QWidget* parent) override;
    QWidget* makeLoginServiceView(bool fixture, QWidget* parent) override;

    static State stateOf(LocalBackgroundService::State state);
    static QString cardTitle();

private:
    std::unique_ptr<LocalBackgroundService> own_;
    LocalBackgroundService* service_;
    Parts parts_;
};

} // namespace pelorin
