#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <set>
#include <vector>

namespace pelorin {

// One session of one computer as the work lists merge it, with what navigation needs of it.
struct DeskUnifiedSession {
    Host host;
    QString id;
    std::set<QString> aliases;
    // Only a process seen running, with no record of its own.
    bool detectedProcess = false;
    // The computer's last runtime read failed.
    bool runtimeStale = false;
    // The identities of its runtime records, in order.
    std::vector<RuntimeIdentity> runtimeIdentities;
    // The process aliases of its inventory and agent records (DeskProcessAlias::gather).
    std::vector<QString> processAliases;

    bool operator==(const DeskUnifiedSession&) const = default;
};

} // namespace pelorin
