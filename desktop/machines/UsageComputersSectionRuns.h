#pragma once

#include "client/models/ComputeHost.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "desktop/machines/DashboardMachineSectionsState.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

// The selected computer as a run from a computer row reaches it: its owner token (in memory
// only), the hub's transport for it, and whether the computer and its connection are still those.
struct UsageComputerRunTarget {
    Host host;
    QString token;
    GatewayDataTransport transport;
    std::function<bool()> isCurrent;
};

// What a run from a computer row needs of the sections around it. Each hook answers for the
// sections as they are when it is called; once they are gone, `state` answers none and the run
// goes on to its end without touching them.
struct UsageComputerRunSections {
    std::function<DashboardMachineSectionsState*()> state;
    // The access of the store's current reading; none without a reading.
    std::function<std::optional<QString>()> readingAccess;
    // The selected computer with a usable token; none otherwise.
    std::function<std::optional<UsageComputerRunTarget>()> target;
    // The shared state changed: draw again.
    std::function<void()> changed;
    // One read of the selected computer.
    std::function<QCoro::Task<>()> refresh;
};

// The SSH identity check and the Linux measurement of one registered computer, started from its
// row. At most one runs at a time; the request identifier of each computer stays for every retry
// until the gateway's record confirms it. The outcome is one sentence in `verificationMessage`,
// and a confirmed run keeps its busy mark until the sections have read the computer again.
namespace UsageComputersSectionRuns {

QString verified(const QString& label, const QString& dispositionKind);
QString verifyFailed(const QString& label);
QString measured(const QString& label);
QString measureFailed(const QString& label);

QCoro::Task<> verify(UsageComputerRunSections sections, ComputeHost host);
QCoro::Task<> measure(UsageComputerRunSections sections, ComputeHost host);

// One task on the UI thread that nothing cancels, as a row's button starts it.
void startVerify(UsageComputerRunSections sections, ComputeHost host);
void startMeasure(UsageComputerRunSections sections, ComputeHost host);

} // namespace UsageComputersSectionRuns

} // namespace pelorin
