#pragma once

#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

#include <vector>

namespace pelorin {

// What the feed store needs of the runtime store: a refresh of the given computers' runtime
// records, the records themselves, and word of every change, which the feed store passes on to its
// own observers.
class RuntimeRefreshing : public QObject {
    Q_OBJECT

public:
    explicit RuntimeRefreshing(QObject* parent = nullptr) : QObject(parent)
    {
        QObject::connect(this, &RuntimeRefreshing::changed, this, [this] { ++changes_; });
    }

    // Never fails; returns when every computer's runtime records were read or given up.
    virtual QCoro::Task<> refresh(std::vector<Host> hosts) = 0;
    // The runtime records of every computer, as last read.
    virtual const std::vector<HostedRuntimeSession>& rows() const = 0;
    // Grows whenever the computer's records change in more than the times they were read at, so
    // that what is built from one computer's records is built again only for it. Here it grows
    // with every change of any computer's.
    virtual quint64 rowsRevision(const QUuid& hostID) const
    {
        static_cast<void>(hostID);
        return changes_;
    }

signals:
    // After any observable field changed, `rows()` included: the feed store keeps what it builds
    // from the rows until it hears this.
    void changed();

private:
    quint64 changes_ = 0;
};

} // namespace pelorin
