#pragma once

#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <vector>

namespace pelorin {

// What the feed store needs of the runtime store: a refresh of the given computers' runtime
// records, the records themselves, and word of every change, which the feed store passes on to its
// own observers.
class RuntimeRefreshing : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Never fails; returns when every computer's runtime records were read or given up.
    virtual QCoro::Task<> refresh(std::vector<Host> hosts) = 0;
    // The runtime records of every computer, as last read.
    virtual const std::vector<HostedRuntimeSession>& rows() const = 0;

signals:
    // After any observable field changed, `rows()` included: the feed store keeps what it builds
    // from the rows until it hears this.
    void changed();
};

} // namespace pelorin
