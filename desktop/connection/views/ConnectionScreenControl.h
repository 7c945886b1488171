#pragma once

#include "client/models/KeepAwakeSetting.h"
#include "desktop/connection/HandsPermissionChecking.h"
#include "desktop/connection/KeepAwakeControlling.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// What the connection pane asks of screen control and keep-awake: the keep-awake model and its
// switch, the permission model and its card, and the launcher of the screen-control helper. The
// models are built once, from functions that yield their gateway client each time they need one.
// Main thread only; changed() follows every change of what it answers.
class ConnectionScreenControl : public QObject {
    Q_OBJECT
public:
    using PermissionClient = std::function<std::shared_ptr<HandsPermissionChecking>()>;
    using KeepAwakeClient = std::function<std::shared_ptr<KeepAwakeControlling>()>;
    // Opens the helper and gives the sentence the card shows.
    using RequestSetup = std::function<QCoro::Task<QString>()>;
    // Opens a system settings page by its address.
    using OpenSettings = std::function<void(const QUrl&)>;

    using QObject::QObject;

    virtual void makeModels(PermissionClient checker, KeepAwakeClient control) = 0;

    // The keep-awake model.
    virtual QCoro::Task<> refreshKeepAwake() = 0;
    virtual std::optional<KeepAwakeSetting> keepAwakeSetting() const = 0;
    virtual std::optional<QString> keepAwakeProblem() const = 0;

    // The permission model; a check already running makes this do nothing.
    virtual QCoro::Task<> checkPermissions(bool restart) = 0;
    // The launcher: opens the screen-control helper asking for its permissions; never fails.
    virtual QCoro::Task<QString> openLauncher() = 0;

    // The switch over the keep-awake model, and the card over the permission model; none when
    // there is nothing to show.
    virtual QWidget* makeKeepAwakeView(QWidget* parent) = 0;
    virtual QWidget* makePermissionCard(bool allowsHelperActions, RequestSetup requestSetup, OpenSettings openSettings,
                                        QWidget* parent) = 0;

signals:
    void changed();
};

} // namespace pelorin
