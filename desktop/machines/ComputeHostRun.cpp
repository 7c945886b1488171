/*
 * Runs one gateway check on a registered computer and returns the record only when the reply
 * proves it. The run passes through access read, context test, owner test, request, second context
 * test and checkConfirmed, and stops with no value at the first that fails. ComputeHostRequests
 * separately keeps the identifiers a caller passes in as requestId.
 */
#include "desktop/machines/ComputeHostRun.h"

namespace pelorin {

bool isOwnerAccess(const DeviceAccessReceipt& receipt)
{
    return receipt.access == u"owner" && !receipt.device;
}

// A reply about another computer confirms nothing. For a measurement, a `measured` record without
// its `system` part is not enough either.
bool checkConfirmed(ComputeHostCheck check, const ComputeHost& reply, const QString& sentId)
{
    if (reply.id != sentId)
        return false;
    if (check == ComputeHostCheck::verify)
        return reply.identity.verifiedAt.has_value();
    return reply.capacity.measured && reply.capacity.measured->system;
}

// Two calls for the same host return the same identifier until confirmed() or clear() removes it;
// the call after that creates a new one.
QUuid ComputeHostRequests::take(const QString& hostId)
{
    const auto found = ids_.constFind(hostId);
    if (found != ids_.constEnd())
        return *found;
    const QUuid id = QUuid::createUuid();
    ids_.insert(hostId, id);
    return id;
}

std::optional<QUuid> ComputeHostRequests::pending(const QString& hostId) const
{
    const auto found = ids_.constFind(hostId);
    if (found == ids_.constEnd())
        return std::nullopt;
    return *found;
}

// The parameters are taken by value, so they live in the coroutine frame while it is suspended.
QCoro::Task<std::optional<ComputeHost>> runComputeHostCheck(AddComputerAPI api, ComputeHostCheck check, QString hostId,
                                                            QUuid requestId, qint64 revision,
                                                            std::function<bool()> currentAfterAccess,
                                                            std::function<bool()> currentAfterReply)
{
    auto reading = api.access();
    Expected<DeviceAccessReceipt, AddComputerFailure> receipt = co_await std::move(reading);
    if (currentAfterAccess && !currentAfterAccess())
        co_return std::nullopt;
    if (!receipt || !isOwnerAccess(*receipt))
        co_return std::nullopt;

    auto sending = check == ComputeHostCheck::verify ? api.verify(hostId, requestId, revision)
                                                     : api.measure(hostId, requestId, revision);
    Expected<ComputeHost, AddComputerFailure> reply = co_await std::move(sending);
    if (currentAfterReply && !currentAfterReply())
        co_return std::nullopt;
    if (!reply || !checkConfirmed(check, *reply, hostId))
        co_return std::nullopt;
    std::optional<ComputeHost> confirmed = std::move(reply).value();
    co_return confirmed;
}

} // namespace pelorin
