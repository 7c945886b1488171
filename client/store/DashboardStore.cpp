#include "client/store/DashboardStore.h"

namespace pelorin {

DashboardStore::DashboardStore(WallClock& wall, ContinuousClock& continuous, QObject* parent)
    : QObject(parent), wall_(wall), continuous_(continuous)
{
}

bool DashboardStore::Snapshot::partial() const
{
    return true;
}

bool DashboardStore::shouldRead(const QString&, const QDateTime&, std::chrono::milliseconds) const
{
    return false;
}

QCoro::Task<> DashboardStore::load(Host, QString, std::shared_ptr<const DashboardServing>, std::chrono::milliseconds,
                                   IsCurrent, CancellationToken)
{
    co_return;
}

void DashboardStore::invalidate() {}

} // namespace pelorin
