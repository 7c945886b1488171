#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/DeskPortfolioRecords.h"
#include "client/models/DeskProjectMemoryRecords.h"
#include "client/models/Host.h"
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"
#include "client/models/WorkBoard.h"
#include "client/networking/DeskPortfolioClientError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

template <class T>
using DeskPortfolioResult = QCoro::Task<Expected<T, DeskPortfolioClientError>>;

// One computer's ledger: the readings the portfolio board is composed from, the owner controls
// with the commands that change them and the receipts that confirm them, and the project memory.
// Calls may run side by side; nothing is cached or retried. A cancelled `cancel` ends a call with
// DeskPortfolioClientError::cancelled.
class DeskPortfolioReading {
public:
    virtual ~DeskPortfolioReading() = default;

    virtual DeskPortfolioResult<WorkBoard> work(CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<BrackwellSummary> summary(CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString projectId,
                                                                      std::optional<QString> taskId,
                                                                      CancellationToken cancel = {}) const = 0;
    // The bodies are the caller's encoded command, sent as they are.
    virtual DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body,
                                                                      CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body,
                                                                      CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString projectId,
                                                                         std::optional<qint64> before,
                                                                         CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString projectId, qint64 before,
                                                                              CancellationToken cancel = {}) const = 0;
    virtual DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString projectId,
                                                                             DeskProjectMemoryWrite write,
                                                                             CancellationToken cancel = {}) const = 0;
};

// Makes a new client for a computer on every call. Main thread.
using DeskPortfolioClientFactory = std::function<std::shared_ptr<DeskPortfolioReading>(const Host&)>;

} // namespace pelorin
