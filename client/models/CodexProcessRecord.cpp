#include "client/models/CodexProcessRecord.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// The largest whole number a double holds exactly: a start time above it cannot be trusted.
constexpr double largestExactWhole = 9007199254740991.0;
// 2^63: every whole double below it converts to a signed 64-bit integer.
constexpr double signed64Limit = 9223372036854775808.0;

std::optional<qint64> wholeStart(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value) || *value <= 0 || *value > largestExactWhole || std::trunc(*value) != *value)
        return std::nullopt;
    return static_cast<qint64>(*value);
}

std::optional<qint64> wholePid(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value) || *value <= 0 || *value >= signed64Limit || std::trunc(*value) != *value)
        return std::nullopt;
    return static_cast<qint64>(*value);
}

std::optional<QString> keyIfListed(QString key, const std::optional<std::vector<QString>>& aliases)
{
    if (!aliases || std::ranges::find(*aliases, key) == aliases->end())
        return std::nullopt;
    return key;
}

} // namespace

QString CodexProcessRecord::key(qint64 pid, qint64 startedAt)
{
    return QStringLiteral("process:codex:") + QString::number(pid) + u':' + QString::number(startedAt);
}

std::optional<QString> CodexProcessRecord::keyOf(const InventorySession& row)
{
    if (row.kind != InventoryKind::detectedProcess || row.engine.id != EngineId::codex || row.nativeId ||
        row.observation != SessionObservation::unresolved || !row.pid || *row.pid <= 0)
        return std::nullopt;
    const auto start = wholeStart(row.startedTs);
    if (!start)
        return std::nullopt;
    return keyIfListed(key(*row.pid, *start), row.aliases);
}

std::optional<QString> CodexProcessRecord::keyOf(const AgentRow& row)
{
    if (row.kind != AgentKind::codex || row.observation != SessionObservation::unresolved ||
        row.state != AgentState::unknown || row.logRef || row.tty)
        return std::nullopt;
    if (row.control && (row.control->sessionId || row.control->canSend || row.control->canInterrupt))
        return std::nullopt;
    const auto pid = wholePid(row.pid);
    const auto start = wholeStart(row.startedAt);
    if (!pid || !start)
        return std::nullopt;
    return keyIfListed(key(*pid, *start), row.aliases);
}

} // namespace pelorin
