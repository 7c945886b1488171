#include "desktop/routing/RoutingStore.h"

namespace pelorin {

RoutingStore::RoutingStore(Host host, std::shared_ptr<DeskRoutingServing> api, Clock now, QObject* parent)
    : DeskRoutingProbe(parent),
      host_(std::move(host)),
      api_(std::move(api)),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      supportChanged_([] {})
{
}

void RoutingStore::setSupportChanged(std::function<void()> callback)
{
    supportChanged_ = callback ? std::move(callback) : std::function<void()>([] {});
}

void RoutingStore::setSupport(Support support)
{
    if (support == support_)
        return;
    support_ = support;
    emit changed();
    supportChanged_();
}

} // namespace pelorin

// Filled in with the store's rules; until then every operation leaves the state as it is.
namespace pelorin {

bool RoutingStore::canEdit() const { return false; }
int RoutingStore::pendingChanges() const { return 0; }
QCoro::Task<> RoutingStore::probeIfDue(CancellationToken) { co_return; }
QCoro::Task<> RoutingStore::load(bool) { co_return; }
QCoro::Task<> RoutingStore::loadDecisions() { co_return; }
QCoro::Task<> RoutingStore::save() { co_return; }
QCoro::Task<> RoutingStore::reset() { co_return; }
void RoutingStore::discardEdits() {}
QCoro::Task<> RoutingStore::runPreview() { co_return; }
void RoutingStore::setConfirmingReset(bool) {}
void RoutingStore::setPreviewClass(JobClass) {}
void RoutingStore::setPreviewRisk(Risk) {}
void RoutingStore::setPreviewUrgent(bool) {}
void RoutingStore::setEffort(JobClass, Risk, EffortCell) {}
EffortCell RoutingStore::effort(JobClass, Risk) const { return EffortCell::unknown; }
bool RoutingStore::effortDiffersFromDefault(JobClass, Risk) const { return false; }
void RoutingStore::setThreshold(RoutingThreshold, double) {}
void RoutingStore::setThresholdText(RoutingThreshold, const QString&) {}
std::optional<double> RoutingStore::threshold(RoutingThreshold) const { return std::nullopt; }
QString RoutingStore::thresholdFieldText(RoutingThreshold) const { return {}; }
bool RoutingStore::thresholdIsDefault(RoutingThreshold) const { return true; }
void RoutingStore::setLane(const QString&, bool) {}
bool RoutingStore::laneEnabled(const RoutingLaneOverview& lane) const { return lane.enabled; }
QString RoutingStore::describe(const RoutingFailure&) const { return {}; }
QString RoutingStore::fieldTitle(const QString& field) { return field; }

} // namespace pelorin
