#pragma once

#include "client/models/ComputeHost.h"
#include "client/models/DeviceAccessRecords.h"
#include "desktop/machines/AddComputerAPI.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace pelorin {

// The two checks the gateway performs on a registered computer at the owner's request.
enum class ComputeHostCheck { verify, measure };

// What every registry change needs first: the owner's own connection, not a paired device's.
bool isOwnerAccess(const DeviceAccessReceipt& receipt);

// Whether the record the gateway returned shows the check recorded for the computer it was sent for.
bool checkConfirmed(ComputeHostCheck check, const ComputeHost& reply, const QString& sentId);

// The request identifiers of checks sent and not yet confirmed, one per compute host: the same
// identifier goes with every retry until a check of that host is confirmed.
class ComputeHostRequests {
public:
    // The stored identifier of `hostId`, or a new one stored before anything is sent.
    QUuid take(const QString& hostId);
    std::optional<QUuid> pending(const QString& hostId) const;
    void confirmed(const QString& hostId) { ids_.remove(hostId); }
    void clear() { ids_.clear(); }
    bool isEmpty() const { return ids_.isEmpty(); }

private:
    QHash<QString, QUuid> ids_;
};

// One check: a fresh access read, the check sent under `requestId` and `revision`, and the reply
// judged. `currentAfterAccess` is asked once the access reply is in, before it is judged;
// `currentAfterReply`, when given, once the check's reply is in. The confirmed record, or none for
// every other outcome; the caller tells the owner and keeps its identifier for the retry.
QCoro::Task<std::optional<ComputeHost>> runComputeHostCheck(AddComputerAPI api, ComputeHostCheck check, QString hostId,
                                                            QUuid requestId, qint64 revision,
                                                            std::function<bool()> currentAfterAccess,
                                                            std::function<bool()> currentAfterReply);

} // namespace pelorin
