#pragma once

#include "desktop/connection/views/ConnectionScreenControl.h"

namespace pelorin {

// Screen control and keep-awake while their settings are not part of the desk: reads nothing and
// shows nothing.
class ConnectionScreenControlStandIn : public ConnectionScreenControl {
    Q_OBJECT
public:
    using ConnectionScreenControl::ConnectionScreenControl;

    void makeModels(PermissionClient, KeepAwakeClient) override {}
    QCoro::Task<> refreshKeepAwake() override;
    std::optional<KeepAwakeSetting> keepAwakeSetting() const override { return std::nullopt; }
    std::optional<QString> keepAwakeProblem() const override { return std::nullopt; }
    QCoro::Task<> checkPermissions(bool restart) override;
    QCoro::Task<QString> openLauncher() override;
    QWidget* makeKeepAwakeView(QWidget*) override { return nullptr; }
    QWidget* makePermissionCard(bool, RequestSetup, OpenSettings, QWidget*) override { return nullptr; }
};

} // namespace pelorin
