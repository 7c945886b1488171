#pragma once

#include "desktop/connection/views/ConnectionLocalService.h"

namespace pelorin {

// The background service while this computer's own service setup is not part of the desk: never
// registered, no setup model, a titled card in place of the setup card, and no start-at-login
// switch.
class ConnectionLocalServiceStandIn : public ConnectionLocalService {
    Q_OBJECT
public:
    using ConnectionLocalService::ConnectionLocalService;

    State state() const override { return State::notRegistered; }
    void refresh() override {}
    void registerService() override {}
    void openSettings() override {}
    QPointer<LocalGatewaySetup> setup() const override { return {}; }
    bool startsAtLogin() const override { return false; }
    QCoro::Task<bool> connectAfterRestart() override;
    SetupCard* makeSetupCard(CardActions actions, QWidget* parent) override;
    QWidget* makeLoginServiceView(bool fixture, QWidget* parent) override;

    static QString cardTitle();
};

} // namespace pelorin
