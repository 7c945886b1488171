#pragma once

#include "companion/protocol/CompanionLaunchStatus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

// Why the last automatic start did not leave a usable service, for the setup card. `started`:
// the service was started but the desk could not connect to it.
struct AutomaticRunOutcome {
    QString reason;
    bool started = false;

    bool operator==(const AutomaticRunOutcome&) const = default;
};

// Where a start again stopped, and the owner's sentence for it.
struct RestartRefusal {
    // The step that did not happen: the old version was not stopped, the earlier launch was not
    // cleared, the service did not start, or the desk could not connect to it.
    enum class Step { stop, retire, start, verify };

    Step step = Step::start;
    QString reason;

    bool operator==(const RestartRefusal&) const = default;
};

// This computer's service as its setup model shows it, as far as the automatic start after a
// restart reads and drives it. The model itself belongs to the local-service setup; every answer
// here has the model's own meaning.
class LocalGatewaySetup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Says whether the desk can use the service just started.
    using Verify = std::function<QCoro::Task<bool>()>;

    // The setup card's main action for what the model shows now: check the service, set up this
    // computer, or start (or continue the saved start).
    enum class Action { inspect, initializeAndStart, startOrRecover };
    // The steps of moving the service's data to or from an earlier installation.
    enum class TransferAction { finishRetaining, prepare, cancel, finish, requestRestore, finishRestore, check };

    virtual bool busy() const = 0;
    virtual bool restarting() const = 0;
    virtual std::optional<CompanionLaunchStatus> status() const = 0;
    virtual bool hasSavedRequest() const = 0;
    virtual std::optional<QString> message() const = 0;
    virtual bool updateAwaitsRestart() const = 0;
    virtual bool needsInitialization() const = 0;
    virtual bool generationResolved() const = 0;
    virtual bool hasStartupFailure() const = 0;
    virtual std::optional<RestartRefusal> restartRefusal() const = 0;
    virtual bool legacyServiceBlocksLocalVerification() const = 0;
    virtual bool stoppedForRestart() const = 0;
    virtual bool transferConfirmedClear() const = 0;
    virtual bool canStartAgain() const = 0;
    virtual bool transferBlocksStart() const = 0;
    virtual bool offersStop() const = 0;
    virtual bool retirementInProgress() const = 0;

    virtual std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const = 0;
    virtual void setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome) = 0;

    // Inspects the service again through the companion.
    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify) = 0;

    // What the setup card's buttons ask for. Each request is saved before it is sent, and its
    // outcome is published by the model. A model that offers none of them does nothing.
    virtual std::optional<Action> primaryAction() const { return std::nullopt; }
    virtual QCoro::Task<> perform(Action) { co_return; }
    // Sends the saved (or a new) retirement of the ended earlier launch, then refreshes.
    virtual QCoro::Task<> retireOriginal() { co_return; }
    // After an update: stops the old launch, retires it, starts the new version, then verifies.
    virtual QCoro::Task<> stopOldVersionAndStartNew(Verify) { co_return; }
    virtual QCoro::Task<> performTransfer(TransferAction) { co_return; }
    // Prepares a transfer that keeps the retained earlier installation with this identifier.
    virtual QCoro::Task<> prepareTransferRetaining(QString) { co_return; }

signals:
    // After any of the answers above has changed.
    void changed();
};

} // namespace pelorin
