#pragma once

#include "client/models/AgentRow.h"
#include "client/models/InventorySession.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// How the desk names a Codex process it saw running without a session record of its own:
// "process:codex:<pid>:<start time in whole seconds>". A record contributes such a name only when
// it is plainly that bare process and lists the very same name among its own aliases, so a
// selection made by process never lands on a session that merely reuses the pid.
struct DeskProcessAlias {
    static QString make(qint64 pid, qint64 startSeconds);

    static std::optional<QString> of(const InventorySession& record);
    static std::optional<QString> of(const AgentRow& record);

    // The aliases of the inventory records, then of the agent records, in order.
    static std::vector<QString> gather(const std::vector<InventorySession>& inventory,
                                       const std::vector<AgentRow>& agents);
};

} // namespace pelorin
