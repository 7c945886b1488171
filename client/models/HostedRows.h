#pragma once

#include "client/models/AgentRow.h"
#include "client/models/Host.h"
#include "client/models/InventorySession.h"
#include "client/models/SharedRows.h"
#include "client/models/UuidText.h"

#include <QString>

namespace pelorin {

// A row of the feed store with the computer it was read from, as that computer was given to the
// read. Its identity is the computer id in upper case, "/", the row's own id.

struct HostedSession {
    Host host;
    SharedRow<InventorySession> session;

    QString id() const { return upperUuidText(host.id) + u'/' + session->id; }
    bool operator==(const HostedSession&) const = default;
};

struct HostedAgent {
    Host host;
    SharedRow<AgentRow> agent;

    QString id() const { return upperUuidText(host.id) + u'/' + agent->id; }
    bool operator==(const HostedAgent&) const = default;
};

} // namespace pelorin
