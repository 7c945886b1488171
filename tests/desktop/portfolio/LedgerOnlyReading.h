/*
 * Answers the three project memory requests with the unavailable error and implements nothing else
 * of DeskPortfolioReading, so a fake built on it supplies the ledger requests itself.
 */
#pragma once

#include "client/networking/DeskPortfolioReading.h"

namespace pelorin::test {

// A ledger client fake for tests of the ledger alone: the project memory is never there.
class LedgerOnlyReading : public DeskPortfolioReading {
public:
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString, std::optional<qint64>,
                                                                 CancellationToken) const override
    {
        // The failure is the awaited result, not an exception, so a caller meets it on its
        // ordinary error path.
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString, qint64, CancellationToken) const override
    {
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString, DeskProjectMemoryWrite,
                                                                     CancellationToken) const override
    {
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
};

} // namespace pelorin::test
