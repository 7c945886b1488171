#pragma once

#include "client/models/AgentRow.h"
#include "client/models/Attention.h"
#include "client/models/CapacityReport.h"
#include "client/models/DriverStatus.h"
#include "client/models/InventorySession.h"
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"
#include "client/models/WorkBoard.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The canned data of the built-in sample computer, which has no gateway behind it. Values that
// show times are built relative to the `now` they are given, so fixture mode and tests see the
// same ages; the driver status, its capacity and the ledger hold no relative times and never change.
namespace DemoRavlinData {

std::vector<InventorySession> inventorySessions(const QDateTime& now);
std::vector<AgentRow> agents(const QDateTime& now);
std::vector<AttentionRow> attentionRows(const QDateTime& now);
// The detail of one of the sample rows, at the sample revision only.
std::optional<AttentionDetail> attentionDetail(const QString& id, const QString& revision, const QDateTime& now);
WorkBoard workBoard(const QDateTime& now);

const DriverStatus& driverStatus();
// Within the sample driver's limits, current (no stale reason) and blocking nothing.
const CapacityReport& capacityReport();
const BrackwellSummary& brackwellSummary();
const std::vector<BrackwellDecision>& brackwellDecisions();

} // namespace DemoRavlinData
} // namespace pelorin
