#include "desktop/routing/RoutingStore.h"

namespace pelorin {

RoutingStore::RoutingStore(Host host, std::shared_ptr<DeskRoutingServing> api, Clock now, QObject* parent)
    : DeskStore(parent),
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
