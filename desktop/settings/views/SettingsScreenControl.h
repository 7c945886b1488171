#pragma once

#include "desktop/connection/views/ConnectionScreenControl.h"
#include "desktop/settings/HandsPermissionLauncher.h"
#include "desktop/settings/HandsPermissionStatusModel.h"
#include "desktop/settings/KeepAwakeModel.h"

#include <memory>

namespace pelorin {

class Announcer;

// Screen control and keep-awake of this computer as the connection pane shows them: the
// permission model with its card, the keep-awake model with its switch, and the helper's
// launcher over the given install roots.
class SettingsScreenControl : public ConnectionScreenControl {
    Q_OBJECT
public:
    using Launch = std::function<QCoro::Task<QString>()>;

    // Without `launch` the helper is looked for in the running desk's install roots.
    explicit SettingsScreenControl(Launch launch = {}, QObject* parent = nullptr);
    ~SettingsScreenControl() override;

    void makeModels(PermissionClient checker, KeepAwakeClient control) override;
    QCoro::Task<> refreshKeepAwake() override;
    std::optional<KeepAwakeSetting> keepAwakeSetting() const override;
    std::optional<QString> keepAwakeProblem() const override;
    QCoro::Task<> checkPermissions(bool restart) override;
    QCoro::Task<QString> openLauncher() override;
    QWidget* makeKeepAwakeView(QWidget* parent) override;
    QWidget* makePermissionCard(bool allowsHelperActions, RequestSetup requestSetup, OpenSettings openSettings,
                                QWidget* parent) override;

    // None before makeModels().
    HandsPermissionStatusModel* permissions() const { return permissions_.get(); }
    KeepAwakeModel* keepAwake() const { return keepAwake_.get(); }

private:
    Launch launch_;
    std::unique_ptr<HandsPermissionStatusModel> permissions_;
    std::unique_ptr<KeepAwakeModel> keepAwake_;
};

} // namespace pelorin
