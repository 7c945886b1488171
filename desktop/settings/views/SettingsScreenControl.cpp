#include "desktop/settings/views/SettingsScreenControl.h"

#include "desktop/settings/views/KeepAwakeSettingView.h"
#include "desktop/settings/views/ScreenControlPermissionCard.h"

namespace pelorin {

namespace {

QCoro::Task<QString> settingsLaunchRunning()
{
    return HandsPermissionLauncher::open(HandsPermissionLauncher::Roots::running());
}

} // namespace

SettingsScreenControl::SettingsScreenControl(Launch launch, QObject* parent)
    : ConnectionScreenControl(parent), launch_(launch ? std::move(launch) : Launch(&settingsLaunchRunning))
{
}

SettingsScreenControl::~SettingsScreenControl() = default;

void SettingsScreenControl::makeModels(PermissionClient checker, KeepAwakeClient control)
{
    permissions_ = std::make_unique<HandsPermissionStatusModel>(std::move(checker));
    keepAwake_ = std::make_unique<KeepAwakeModel>(std::move(control));
    connect(permissions_.get(), &HandsPermissionStatusModel::changed, this, &ConnectionScreenControl::changed);
    connect(keepAwake_.get(), &KeepAwakeModel::changed, this, &ConnectionScreenControl::changed);
}

QCoro::Task<> SettingsScreenControl::refreshKeepAwake()
{
    const QPointer<KeepAwakeModel> model = keepAwake_.get();
    if (model)
        co_await model->refresh();
}

std::optional<KeepAwakeSetting> SettingsScreenControl::keepAwakeSetting() const
{
    return keepAwake_ ? keepAwake_->setting() : std::nullopt;
}

std::optional<QString> SettingsScreenControl::keepAwakeProblem() const
{
    return keepAwake_ ? keepAwake_->problem() : std::nullopt;
}

QCoro::Task<> SettingsScreenControl::checkPermissions(bool restart)
{
    const QPointer<HandsPermissionStatusModel> model = permissions_.get();
    if (model)
        co_await model->check(restart);
}

QCoro::Task<QString> SettingsScreenControl::openLauncher()
{
    const Launch launch = launch_;
    QString sentence = co_await launch();
    co_return sentence;
}

QWidget* SettingsScreenControl::makeKeepAwakeView(QWidget* parent)
{
    if (!keepAwake_)
        return nullptr;
    return new KeepAwakeSettingView(*keepAwake_, nullptr, parent);
}

QWidget* SettingsScreenControl::makePermissionCard(bool allowsHelperActions, RequestSetup requestSetup,
                                                   OpenSettings, QWidget* parent)
{
    // The rows read On or Off: the desktop has no settings page that grants these.
    if (!permissions_)
        return nullptr;
    return new ScreenControlPermissionCard(*permissions_, allowsHelperActions, std::move(requestSetup), nullptr,
                                           parent);
}

} // namespace pelorin
