#pragma once

#include "client/models/AgentRow.h"
#include "client/models/InventorySession.h"

#include <QString>

#include <optional>

namespace pelorin {

// A row that only says a process of the Codex command-line tool is running, and carries nothing
// else. Such a row is named by its process key, "process:codex:<pid>:<start time>", and only when
// it lists that very key among its own aliases, so nothing that merely reuses a pid is taken for it.
struct CodexProcessRecord {
    static QString key(qint64 pid, qint64 startedAt);

    // The row's process key when the row is such a record; no value otherwise.
    static std::optional<QString> keyOf(const InventorySession& row);
    static std::optional<QString> keyOf(const AgentRow& row);
};

} // namespace pelorin
