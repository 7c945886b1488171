#pragma once

#include "client/core/async/Clock.h"
#include "client/models/CapacityReport.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/DriverStatus.h"
#include "client/models/Host.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/networking/DriverRuntimeServing.h"
#include "client/store/RuntimeStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// One computer's automation driver: the last good reading of its options, runs, watchdog, mode
// and capacity, and the only way the desk acts on it. Every action is a saved runtime operation
// of the app's one runtime store, sent at most once and never again by this store; an outcome
// that is not clear is only reported. The recovery-after-restarts switch is the one direct write.
// A reading is published only when it belongs to the computer (launcher and runs identity-checked
// against the computer's runtime status); otherwise the last good one stays. UI thread only.
class DriverRuntimeStore : public QObject {
    Q_OBJECT

public:
    // `runtime` and `api` must not be null: the client always comes from the desk's factory, so
    // that it is reached through the transport hub.
    DriverRuntimeStore(Host host, std::shared_ptr<RuntimeStore> runtime, std::shared_ptr<DriverRuntimeServing> api,
                       WallClock& clock, QObject* parent = nullptr);

    const Host& host() const { return host_; }
    RuntimeStore& runtime() const { return *runtime_; }

    // ---- the last good reading --------------------------------------------------------------
    const std::optional<DriverRuntimeOptions>& options() const { return options_; }
    const std::vector<DriverRuntimeRun>& runs() const { return runs_; }
    const std::optional<DriverRuntimeWatchdog>& watchdog() const { return watchdog_; }
    const std::optional<DriverMode>& mode() const { return mode_; }
    const std::optional<double>& diskFloorGB() const { return diskFloorGB_; }
    // Never empty after a good reading.
    const std::optional<bool>& recoveryAfterRestarts() const { return recoveryAfterRestarts_; }
    // Moves on its own: a failed capacity read keeps the last report and touches nothing else.
    const std::optional<CapacityReport>& capacity() const { return capacity_; }
    const std::optional<QString>& capacityError() const { return capacityError_; }

    // The last refresh of the four driver readings succeeded and passed the identity checks.
    bool fresh() const { return fresh_; }
    // A submission or a recovery write is in flight.
    bool busy() const { return busy_; }
    bool refreshing() const { return refreshing_; }
    // The owner's sentence of the last failure or refusal.
    const std::optional<QString>& error() const { return error_; }

    // ---- gates --------------------------------------------------------------------------------
    // Fresh, not busy, the runtime state writable, options read, and no driver-control operation
    // of this computer still open.
    bool canMutate() const;
    // canMutate, in Manual or Auto.
    bool canStart() const;
    // canMutate, with a watchdog read that shows nothing in flight and nothing blocking.
    bool canConfigure() const;
    // Whether an account check may be sent at `now`: an open check blocks only until it expires.
    bool canRefreshAccount(const QDateTime& now) const;

    // ---- reading ------------------------------------------------------------------------------
    // Reads the computer's runtime status first unless a status read counted after
    // `statusReadAfter` succeeded, then the five driver reads side by side. A call while a
    // refresh runs returns at once.
    QCoro::Task<> refresh(std::optional<std::uint64_t> statusReadAfter);
    // One run's output, checked to belong to exactly that run (wrongIdentity otherwise). Reads
    // nothing else and publishes nothing.
    QCoro::Task<Expected<DriverRuntimeOutput, QString>> output(DriverRuntimeRun run);

    // ---- actions, each a saved runtime operation ----------------------------------------------
    // "run.start" to the launcher; the new run's id when the computer confirms it.
    QCoro::Task<std::optional<QString>> start(DriverRunDraft draft);
    // "run.cancel" to exactly that run's identity.
    QCoro::Task<> cancel(DriverRuntimeRun run);
    // "account.refresh" for one account; the saved operation to follow, none when nothing was sent.
    QCoro::Task<std::optional<SavedRuntimeOperation>> refreshAccount(DriverAccountCapability account);
    // "profile.configure"; true only when the computer confirmed the change.
    QCoro::Task<bool> configure(DriverProfile profile);
    // PUT driver/config; true only when the reply confirms the requested value.
    QCoro::Task<bool> setRecoveryAfterRestarts(bool enabled);

signals:
    // After any published value changed.
    void changed();

private:
    QCoro::Task<std::optional<SavedRuntimeOperation>> perform(QString action, JSONValue payload,
                                                              std::optional<RuntimeIdentity> target);
    QDateTime now() const;

    Host host_;
    std::shared_ptr<RuntimeStore> runtime_;
    std::shared_ptr<DriverRuntimeServing> api_;
    WallClock& clock_;

    std::optional<DriverRuntimeOptions> options_;
    std::vector<DriverRuntimeRun> runs_;
    std::optional<DriverRuntimeWatchdog> watchdog_;
    std::optional<DriverMode> mode_;
    std::optional<CapacityReport> capacity_;
    std::optional<QString> capacityError_;
    std::optional<double> diskFloorGB_;
    std::optional<bool> recoveryAfterRestarts_;
    bool fresh_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    bool refreshing_ = false;
};

} // namespace pelorin
