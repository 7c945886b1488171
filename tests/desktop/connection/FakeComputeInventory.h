/*
 * Stands in for a computer's inventory without a network, building well-formed hosts and receipts
 * for tests to alter. A call is recorded first and then answered from a scripted answer if one is
 * queued, or else from the fake's current receipt and list.
 */
#pragma once

#include "client/models/ComputeHost.h"
#include "desktop/connection/ComputeInventoryServing.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QUuid>

#include <memory>
#include <vector>

namespace pelorin::test {

// A well-formed compute host: available, Linux, ready.
inline ComputeHost computeHost(const QString& label, const QString& id = QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    ComputeHost host;
    host.id = id;
    host.revision = 1;
    host.label = label;
    host.platform = QStringLiteral("linux");
    host.machineClass = QStringLiteral("vps");
    host.disposition.kind = QStringLiteral("available");
    host.readiness.eligible = true;
    return host;
}

// The parameters run access first, but the receipt takes the host id first. No device is attached,
// even for "device" access.
inline DeviceAccessReceipt computeReceipt(const QString& access = QStringLiteral("owner"),
                                          const QString& hostId = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f"))
{
    return DeviceAccessReceipt{hostId, access, std::nullopt};
}

// A computer's inventory in memory: every call is recorded in `calls` ("access", "hosts"), and
// answers come from the scripts, else from `receipt` and `listed`.
class FakeComputeInventory : public ComputeInventoryServing {
public:
    using AccessAnswer = Expected<DeviceAccessReceipt, ComputeInventoryFailure>;
    using HostsAnswer = Expected<ComputeInventoryResponse, ComputeInventoryFailure>;

    FakeComputeInventory()
    {
        // Both lambdas read the members when asked, so a test may change them after construction.
        // They hold this object's address, so a copied fake would go on answering from the
        // original.
        accesses.standing = [this](const int&) { return AccessAnswer(receipt); };
        inventories.standing = [this](const int&) { return HostsAnswer(ComputeInventoryResponse{listed}); };
    }

    Result<DeviceAccessReceipt> access(CancellationToken) override
    {
        // Recorded before the answer is taken, so a call whose answer is held already shows in the
        // list.
        calls.push_back(QStringLiteral("access"));
        return accesses.take(0);
    }
    Result<ComputeInventoryResponse> hosts(CancellationToken) override
    {
        calls.push_back(QStringLiteral("hosts"));
        return inventories.take(0);
    }

    DeviceAccessReceipt receipt = computeReceipt();
    std::vector<ComputeHost> listed;
    std::vector<QString> calls;
    ScriptedAnswers<AccessAnswer, int> accesses;
    ScriptedAnswers<HostsAnswer, int> inventories;
};

} // namespace pelorin::test
