#pragma once

#include <QString>

#include <utility>

namespace pelorin {

// The connection state the desk shows for one saved computer, settled by its inventory read and,
// after a failure, by a healthy health read.
class HostInventoryConnection {
public:
    enum class Kind { offline, connected, connecting };

    // The last inventory or health read failed or answered unhealthy; `reason` says why.
    static HostInventoryConnection offline(QString reason)
    {
        return HostInventoryConnection(Kind::offline, std::move(reason));
    }
    static HostInventoryConnection connected() { return HostInventoryConnection(Kind::connected, {}); }
    // Given to a refresh and not settled yet.
    static HostInventoryConnection connecting() { return HostInventoryConnection(Kind::connecting, {}); }

    Kind kind() const { return kind_; }
    // Empty unless offline.
    const QString& reason() const { return reason_; }

    bool operator==(const HostInventoryConnection&) const = default;

private:
    HostInventoryConnection(Kind kind, QString reason) : kind_(kind), reason_(std::move(reason)) {}

    Kind kind_;
    QString reason_;
};

} // namespace pelorin
