#include "client/store/CloudRunsStore.h"

#include "client/models/CloudRunsPresentation.h"

#include <QPointer>

namespace pelorin {

CloudRunsStore::CloudRunsStore(Host host, std::shared_ptr<CloudRunsServing> api, QObject* parent)
    : QObject(parent), host_(std::move(host)), api_(std::move(api))
{
    Q_ASSERT(api_);
}

QCoro::Task<> CloudRunsStore::refresh()
{
    if (refreshing_)
        co_return;
    refreshing_ = true;
    const QPointer self(this);
    // The client stays alive for the read even if the store goes meanwhile.
    const std::shared_ptr<CloudRunsServing> api = api_;
    auto read = co_await api->cloudRuns();
    if (!self)
        co_return;
    refreshing_ = false;
    if (read) {
        report_ = std::move(*read);
        error_.reset();
    } else {
        error_ = CloudRunsPresentation::errorText(read.error());
    }
    emit changed();
}

} // namespace pelorin
