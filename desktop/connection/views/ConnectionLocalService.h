#pragma once

#include "desktop/loginitem/LocalGatewaySetup.h"
#include "desktop/setup/LocalBackgroundService.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace pelorin {

// What the connection pane asks of this computer's own background service: its registration
// state and three actions on it, the setup model of its gateway, and the two views that belong to
// it (the setup card and the start-at-login switch). Main thread only; changed() follows every
// change of what it answers.
class ConnectionLocalService : public QObject {
    Q_OBJECT
public:
    enum class State { checking, notRegistered, enabled, requiresApproval, notFound, unseen, unsupportedBuild, failed };

    // What the setup card's buttons do; the card decides which it offers.
    struct CardActions {
        std::function<void()> enable;
        std::function<void()> connect;
        std::function<void()> settings;
        std::function<void()> refresh;
        std::function<void()> launchAction;
        std::function<void()> retireAction;
        std::function<void()> restartAction;
        std::function<void()> stopAndStartAction;
        std::function<void(LocalGatewaySetup::TransferAction)> transferAction;
        std::function<void(QString)> transferRetainingAction;
    };

    // The card of this computer's service, redrawn with what the pane knows at each of its moments.
    class SetupCard : public QWidget {
    public:
        struct Facts {
            State state = State::checking;
            bool connecting = false;
            bool connected = false;

            bool operator==(const Facts&) const = default;
        };

        using QWidget::QWidget;
        virtual void setFacts(const Facts& facts) = 0;
    };

    using QObject::QObject;

    virtual State state() const = 0;
    // Each reads the registration first and does nothing while another call runs; failures end in
    // `failed`, nothing is thrown.
    virtual void refresh() = 0;
    virtual void registerService() = 0;
    // Opens the system's settings where the owner approves the service.
    virtual void openSettings() = 0;

    // The setup model of this computer's gateway; none while there is none.
    virtual QPointer<LocalGatewaySetup> setup() const = 0;
    // Whether the desk opens at login (the app's login item).
    virtual bool startsAtLogin() const = 0;
    // Waits out a connection under way, then connects the desk to this computer's service; true
    // when connected. The verify step of a start again.
    virtual QCoro::Task<bool> connectAfterRestart() = 0;

    // The setup card; `fixture` makes it display-only.
    virtual SetupCard* makeSetupCard(CardActions actions, bool fixture, QWidget* parent) = 0;
    // The start-at-login switch; `fixture` disables it.
    virtual QWidget* makeLoginServiceView(bool fixture, QWidget* parent) = 0;

signals:
    void changed();
};

// The desk's in-process notices about this computer's service. A view that has just turned the
// service off says so with the service object it used; others read the state again.
class LocalServiceNotices : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1StringView turnedOffName = LocalBackgroundService::turnedOff;

    // The one instance of the process.
    static LocalServiceNotices& shared();

    void postTurnedOff(QObject* service) { emit turnedOff(service); }

signals:
    void turnedOff(QObject* service);

private:
    LocalServiceNotices() = default;
};

} // namespace pelorin
