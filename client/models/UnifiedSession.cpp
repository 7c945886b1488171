#include "client/models/UnifiedSession.h"

#include "client/models/CodexProcessRecord.h"
#include "client/models/UuidText.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

QString UnifiedSession::id() const
{
    return idOnHost(upperUuidText(host.id));
}

QString UnifiedSession::idOnHost(const QString& hostText) const
{
    static const QString unknown = QStringLiteral("unknown");
    const QString& alias = aliases.empty() ? unknown : *aliases.begin();
    // One allocation: lists name every session by it on every drawing.
    QString id;
    id.reserve(hostText.size() + 1 + alias.size());
    id += hostText;
    id += u'/';
    id += alias;
    return id;
}

bool UnifiedSession::isDetectedProcess() const
{
    if (std::ranges::any_of(inventory,
                            [](const InventorySession& row) { return row.kind == InventoryKind::detectedProcess; }))
        return true;
    if (!inventory.empty() || agents.empty())
        return false;
    return std::ranges::all_of(agents, [](const AgentRow& row) { return CodexProcessRecord::keyOf(row).has_value(); });
}

std::vector<QString> UnifiedSession::processKeys() const
{
    std::vector<QString> keys;
    for (const InventorySession& row : inventory)
        if (auto key = CodexProcessRecord::keyOf(row))
            keys.push_back(std::move(*key));
    for (const AgentRow& row : agents)
        if (auto key = CodexProcessRecord::keyOf(row))
            keys.push_back(std::move(*key));
    return keys;
}

const RuntimeSession* UnifiedSession::runtime() const
{
    const RuntimeSession* newest = nullptr;
    for (const RuntimeSession& record : runtimeRecords)
        if (!newest || record.updatedAt > newest->updatedAt)
            newest = &record;
    return newest;
}

std::optional<double> UnifiedSession::processStartedAt() const
{
    if (!inventory.empty() && inventory.front().startedTs)
        return inventory.front().startedTs;
    if (!agents.empty())
        return agents.front().startedAt;
    return std::nullopt;
}

std::optional<qint64> UnifiedSession::processPID() const
{
    if (!inventory.empty() && inventory.front().pid)
        return inventory.front().pid;
    if (agents.empty() || !agents.front().pid)
        return std::nullopt;
    const double pid = *agents.front().pid;
    // Beyond 2^63 (or not whole) it is no process id.
    if (!std::isfinite(pid) || std::trunc(pid) != pid || pid < -9223372036854775808.0 || pid >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(pid);
}

bool UnifiedSession::waiting() const
{
    if (isDetectedProcess())
        return false;
    if (const RuntimeSession* record = runtime();
        record && record->value(QStringLiteral("state")) == QLatin1StringView("waiting-on-user"))
        return true;
    return std::ranges::any_of(inventory,
                               [](const InventorySession& row) { return row.state == InventoryState::waitingOnUser; }) ||
           std::ranges::any_of(agents, [](const AgentRow& row) { return row.state == AgentState::waitingOnUser; });
}

double UnifiedSession::lastActivity() const
{
    if (isDetectedProcess())
        return 0;
    if (const RuntimeSession* record = runtime())
        return record->updatedAt;
    if (!inventory.empty() && inventory.front().lastActivityTs)
        return *inventory.front().lastActivityTs;
    if (!agents.empty() && agents.front().lastActivityAt)
        return *agents.front().lastActivityAt;
    return 0;
}

} // namespace pelorin
