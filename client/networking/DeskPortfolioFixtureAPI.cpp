/*
 * Answers the ledger interface from canned data without waiting for anything. The three board
 * readings pass a `DemoRavlinData` value to one helper, and the remaining calls go to a second
 * helper that yields the `unavailable` error. Both helpers are coroutines, while the methods are
 * plain functions that hand back the helper's task, so the data is built during the call itself.
 * Arguments are left unnamed because no answer depends on them.
 */
#include "client/networking/DeskPortfolioFixtureAPI.h"

#include "client/models/DemoRavlinData.h"

namespace pelorin {

namespace {

// `T` is deduced from the argument, so the sample data must have exactly the type the method
// promises; a task of one result type does not convert to another. The `co_return` is what makes
// this a coroutine and wraps the value as a success.
template <class T>
DeskPortfolioResult<T> fixtureAnswer(T value)
{
    co_return value;
}

// `T` appears only in the return type and cannot be deduced, so each caller names it.
template <class T>
DeskPortfolioResult<T> fixtureRefusal()
{
    co_return Unexpected{DeskPortfolioClientError::unavailable()};
}

} // namespace

DeskPortfolioFixtureAPI::DeskPortfolioFixtureAPI(std::function<QDateTime()> now) : now_(std::move(now)) {}

DeskPortfolioResult<WorkBoard> DeskPortfolioFixtureAPI::work(CancellationToken) const
{
    // The clock is read here on each call, before the task exists, so an exception from it leaves
    // the call directly and not through the task.
    return fixtureAnswer(DemoRavlinData::workBoard(now_()));
}

DeskPortfolioResult<BrackwellSummary> DeskPortfolioFixtureAPI::summary(CancellationToken) const
{
    return fixtureAnswer(DemoRavlinData::brackwellSummary());
}

DeskPortfolioResult<std::vector<BrackwellDecision>> DeskPortfolioFixtureAPI::decisions(CancellationToken) const
{
    return fixtureAnswer(DemoRavlinData::brackwellDecisions());
}

DeskPortfolioResult<DeskPortfolioControlEnvelope> DeskPortfolioFixtureAPI::control(QString, std::optional<QString>,
                                                                                   CancellationToken) const
{
    return fixtureRefusal<DeskPortfolioControlEnvelope>();
}

DeskPortfolioResult<DeskPortfolioExecuteEnvelope> DeskPortfolioFixtureAPI::execute(QByteArray, CancellationToken) const
{
    return fixtureRefusal<DeskPortfolioExecuteEnvelope>();
}

DeskPortfolioResult<DeskPortfolioReceiptEnvelope> DeskPortfolioFixtureAPI::receipt(QByteArray, CancellationToken) const
{
    return fixtureRefusal<DeskPortfolioReceiptEnvelope>();
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioFixtureAPI::projectMemory(QString, std::optional<qint64>,
                                                                                      CancellationToken) const
{
    return fixtureRefusal<DeskProjectMemoryEnvelope>();
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioFixtureAPI::projectMemoryGoals(QString, qint64,
                                                                                           CancellationToken) const
{
    return fixtureRefusal<DeskProjectMemoryEnvelope>();
}

DeskPortfolioResult<DeskProjectMemoryEnvelope> DeskPortfolioFixtureAPI::saveProjectMemory(QString,
                                                                                          DeskProjectMemoryWrite,
                                                                                          CancellationToken) const
{
    return fixtureRefusal<DeskProjectMemoryEnvelope>();
}

} // namespace pelorin
