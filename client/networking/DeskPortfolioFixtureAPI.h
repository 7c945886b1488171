/*
 * Lets code written against `DeskPortfolioReading` run on sample data with no computer behind it.
 * The clock given at construction is the only state, and the calls are const and keep nothing, so
 * they need no particular order and one call cannot affect the next.
 */
#pragma once

#include "client/networking/DeskPortfolioReading.h"

#include <QDateTime>

#include <functional>

namespace pelorin {

// The ledger of the sample computer in fixture mode: the canned board, summary and decisions,
// answered at once; every control, command and memory call fails with `unavailable`. Nothing is
// sent.
class DeskPortfolioFixtureAPI : public DeskPortfolioReading {
public:
    // `now` dates the canned work board.
    explicit DeskPortfolioFixtureAPI(std::function<QDateTime()> now);

    // Default arguments follow the static type of the object, so they are repeated here to let a
    // caller holding this class omit the token too.
    DeskPortfolioResult<WorkBoard> work(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken cancel = {}) const override;
    // Refused whatever the ids are; the caller gets the same case, and so the same sentence, as
    // for a computer that could not be reached.
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString projectId, std::optional<QString> taskId,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString projectId, std::optional<qint64> before,
                                                                 CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString projectId, qint64 before,
                                                                      CancellationToken cancel = {}) const override;
    // The write is dropped, so no later read can return it.
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString projectId, DeskProjectMemoryWrite write,
                                                                     CancellationToken cancel = {}) const override;

private:
    // Must hold a callable: `work` invokes it unchecked, and an empty `std::function` throws
    // `std::bad_function_call`.
    std::function<QDateTime()> now_;
};

} // namespace pelorin
