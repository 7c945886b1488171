#pragma once

#include "client/models/CloudRuns.h"
#include "client/models/Host.h"
#include "client/store/CloudRunsServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pelorin {

// One computer's cloud runs, read on request. It keeps the last report that was read, so that a
// failed read shows its error beside the runs the owner already saw. Lives on the UI thread.
class CloudRunsStore : public QObject {
    Q_OBJECT

public:
    // `api` must not be null.
    CloudRunsStore(Host host, std::shared_ptr<CloudRunsServing> api, QObject* parent = nullptr);

    const Host& host() const { return host_; }
    // Set only by a read that succeeded; never cleared.
    const std::optional<CloudRunsReport>& report() const { return report_; }
    // The owner's sentence for the last read, when it failed; cleared by the next one that succeeds.
    const std::optional<QString>& error() const { return error_; }
    bool isRefreshing() const { return refreshing_; }

    // Reads the report once. A call while a read is under way returns at once: it is neither
    // queued nor merged. Never fails; a failure lands in error().
    QCoro::Task<> refresh();

signals:
    // After report() or error() changed.
    void changed();

private:
    Host host_;
    std::shared_ptr<CloudRunsServing> api_;
    std::optional<CloudRunsReport> report_;
    std::optional<QString> error_;
    bool refreshing_ = false;
};

} // namespace pelorin
