/*
 * Answers three reads through one gateway client and changes the error type of a failed read on
 * the way out. Inventory and health go straight to the gateway, while agent rows branch first on
 * whether this is the sample computer.
 */
#include "client/networking/RavlinFeedsClient.h"

#include "client/models/DemoRavlinData.h"

#include <QDateTime>

#include <chrono>

namespace pelorin {

namespace {

// Taking the task by value keeps it in this coroutine's frame until the answer is in.
template <class T>
QCoro::Task<Expected<T, GatewayFailure>> failuresAsSentences(QCoro::Task<Expected<T, RavlinAPIError>> read)
{
    auto answer = co_await std::move(read);
    if (!answer)
        co_return Unexpected{answer.error().toGatewayFailure()};
    co_return std::move(answer).value();
}

// Wraps a ready value in a task, so a caller awaits it just like a gateway read.
template <class T>
QCoro::Task<Expected<T, GatewayFailure>> canned(T value)
{
    co_return value;
}

} // namespace

RavlinFeedsClient::RavlinFeedsClient(RavlinAPI api, WallClock& wall) : api_(std::move(api)), wall_(wall) {}

QCoro::Task<Expected<InventorySnapshot, GatewayFailure>> RavlinFeedsClient::sessionInventory(CancellationToken cancel)
{
    return failuresAsSentences(api_.sessionInventory(std::move(cancel)));
}

QCoro::Task<Expected<GatewayHealth, GatewayFailure>> RavlinFeedsClient::gatewayHealth(CancellationToken cancel)
{
    return failuresAsSentences(api_.gatewayHealth(std::move(cancel)));
}

QCoro::Task<Expected<std::vector<AgentRow>, GatewayFailure>> RavlinFeedsClient::agents(CancellationToken cancel)
{
    // The sample computer's rows are built here without a gateway request, so the cancellation
    // token goes unused.
    if (api_.isSampleComputer()) {
        // The cast cuts the clock's time to whole milliseconds: 1.2345 s becomes 1234.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch());
        return canned(DemoRavlinData::agents(QDateTime::fromMSecsSinceEpoch(now.count(), Qt::UTC)));
    }
    return failuresAsSentences(api_.getWrapped<std::vector<AgentRow>>(QStringLiteral("agents"), {},
                                                                       QStringLiteral("agents"), std::move(cancel)));
}

} // namespace pelorin
