#pragma once

#include "client/core/async/Cancellation.h"
#include "client/devices/DevicePairingError.h"
#include "client/models/DeviceAccessRecords.h"
#include "desktop/devices/PairedDevicesServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// One line of the paired-devices list.
struct PairedDeviceRow {
    PairedDevice device;
    bool canStartAssistant = false;  // the device holds "lead.start"

    const QString& id() const { return device.id; }
    bool operator==(const PairedDeviceRow&) const = default;
};

// Why a list was not published; the store words both the same way but for `notOwner`.
enum class PairedDevicesError { identityChanged, notOwner };

// The verified list of the devices paired with one computer, and the owner's two actions on a
// device: revoking it and letting it start the assistant. A list is published only when the
// connection was the owner's, the access receipt was the same before and after the reads, the
// capability list named each device once and the caller still wanted the answer after every reply.
//
// Confined to the UI thread; it starts no tasks of its own. Every operation carries an Admission
// taken after invalidate(), and a result whose admission went stale is dropped without touching
// the store. The task's cancellation token stands for the calling task being cancelled.
class PairedDevicesStore : public QObject {
    Q_OBJECT

public:
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };

    using Now = std::function<std::chrono::system_clock::time_point()>;
    using IsCurrent = std::function<bool()>;
    // Told once that the computer accepted a revoke, before the list is read again. It runs
    // whatever became of the store and of the screen that asked, so it holds nothing of theirs.
    using Revoked = std::function<void()>;

    static constexpr const char* leadStart = "lead.start";

    // `now` stamps checkedAt; the app passes the wall clock.
    explicit PairedDevicesStore(Now now, QObject* parent = nullptr);
    ~PairedDevicesStore() override;

    // Newest first; empty whenever checkedAt is none.
    const std::vector<PairedDeviceRow>& rows() const { return rows_; }
    bool loading() const { return loading_; }
    // The last failure sentence; only invalidate() clears it.
    const std::optional<QString>& message() const { return message_; }
    const std::optional<std::chrono::system_clock::time_point>& checkedAt() const { return checkedAt_; }
    // The one device whose revoke or start permission is being changed.
    const std::optional<QString>& busyDeviceId() const { return busyDeviceId_; }

    // A new generation: every earlier admission goes stale and everything published is cleared.
    void invalidate();
    Admission currentAdmission() const { return Admission{generation_}; }

    QCoro::Task<> load(Admission admission, std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent,
                       CancellationToken cancel = {});
    // True when the computer accepted the revoke (the list is then read again); `revoked` records it.
    QCoro::Task<bool> revoke(Admission admission, QString id, std::shared_ptr<PairedDevicesServing> api,
                             IsCurrent isCurrent, CancellationToken cancel = {}, Revoked revoked = {});
    // Grants (enabled) or removes "lead.start"; the row changes only through the reload after it.
    QCoro::Task<> setCanStartAssistant(Admission admission, QString id, bool enabled,
                                       std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent,
                                       CancellationToken cancel = {});

    // The owner's sentences.
    static QString notOwnerMessage();
    static QString unverifiedMessage();
    static QString revokeFailedMessage();
    static QString settingFailedMessage();

    // Rows in display order: one per listed device (revoked ones too), the capability looked up by
    // exact id, sorted by createdAt greatest first by code point, equal texts in the list's order.
    // Fails with identityChanged when a device id has two capability entries.
    static Expected<std::vector<PairedDeviceRow>, PairedDevicesError> rowsFor(
        const PairedDevicesReceipt& devices, const DeviceCapabilitiesReceipt& capabilities);

signals:
    // Any of rows, loading, message, checkedAt or busyDeviceId changed.
    void changed();

private:
    using LoadFailure = std::variant<PairedDevicesError, DeviceAccessError>;
    using Done = PairedDevicesServing::Done;
    // Which owner action a change is: a revoke, or a grant or removal of the capability.
    enum class Action { revoke, grant, ungrant };

    bool admitted(const Admission& admission) const { return admission.generation == generation_; }
    QCoro::Task<Expected<std::vector<PairedDeviceRow>, LoadFailure>> read(Admission admission,
                                                                          std::shared_ptr<PairedDevicesServing> api,
                                                                          IsCurrent isCurrent,
                                                                          CancellationToken cancel);
    // The shared steps of a revoke and a start-permission change; true when the computer accepted it.
    QCoro::Task<bool> change(Admission admission, QString id, Action action,
                             std::shared_ptr<PairedDevicesServing> api, IsCurrent isCurrent,
                             CancellationToken cancel, Revoked revoked);
    static PairedDevicesServing::Result<PairedDevicesServing::Done> send(
        const std::shared_ptr<PairedDevicesServing>& api, const QString& id, Action action);

    Now now_;
    QUuid generation_;
    std::vector<PairedDeviceRow> rows_;
    bool loading_ = false;
    std::optional<QString> message_;
    std::optional<std::chrono::system_clock::time_point> checkedAt_;
    std::optional<QString> busyDeviceId_;
};

} // namespace pelorin
