/*
 * Builds the name of a bare Codex process and decides which records may carry it. Both overloads
 * of `of` first turn away records that show more than a bare process, then format pid and start
 * time with `make` and keep the name only if the record lists it too. `gather` runs them over both
 * lists, and nothing is held between calls.
 */
#include "desktop/coordinator/DeskProcessAlias.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// The largest whole number a double holds exactly: a start time above it cannot be trusted.
constexpr double largestExactWhole = 9007199254740991.0;

std::optional<qint64> wholePositive(const std::optional<double>& value)
{
    // The range and finiteness tests come before the cast, which is undefined for a double that
    // qint64 cannot hold. 1723.0 passes; 1723.5, 0 and NaN give nothing.
    if (!value || !std::isfinite(*value) || *value <= 0 || *value > largestExactWhole || std::trunc(*value) != *value)
        return std::nullopt;
    return static_cast<qint64>(*value);
}

std::optional<QString> listed(const QString& alias, const std::optional<std::vector<QString>>& aliases)
{
    // A missing alias list and an empty one both count as not listed.
    if (!aliases || std::ranges::find(*aliases, alias) == aliases->end())
        return std::nullopt;
    return alias;
}

} // namespace

QString DeskProcessAlias::make(qint64 pid, qint64 startSeconds)
{
    return QStringLiteral("process:codex:") + QString::number(pid) + u':' + QString::number(startSeconds);
}

std::optional<QString> DeskProcessAlias::of(const InventorySession& record)
{
    if (record.kind != InventoryKind::detectedProcess || record.engine.id != EngineId::codex || record.nativeId ||
        record.observation != SessionObservation::unresolved || !record.pid || *record.pid <= 0)
        return std::nullopt;
    // A start time with a fraction is refused, not rounded, so such a record yields no name.
    const auto start = wholePositive(record.startedTs);
    if (!start)
        return std::nullopt;
    return listed(make(*record.pid, *start), record.aliases);
}

std::optional<QString> DeskProcessAlias::of(const AgentRow& record)
{
    if (record.kind != AgentKind::codex || record.observation != SessionObservation::unresolved ||
        record.state != AgentState::unknown || record.logRef || record.tty)
        return std::nullopt;
    // A control block alone does not disqualify the row; a session id or the ability to send or
    // interrupt does.
    if (record.control &&
        (record.control->sessionId || record.control->canSend || record.control->canInterrupt))
        return std::nullopt;
    const auto pid = wholePositive(record.pid);
    const auto start = wholePositive(record.startedAt);
    if (!pid || !start)
        return std::nullopt;
    return listed(make(*pid, *start), record.aliases);
}

std::vector<QString> DeskProcessAlias::gather(const std::vector<InventorySession>& inventory,
                                              const std::vector<AgentRow>& agents)
{
    // A process found in both lists appears twice, since duplicates are kept.
    std::vector<QString> aliases;
    for (const InventorySession& record : inventory) {
        if (auto alias = of(record))
            aliases.push_back(std::move(*alias));
    }
    for (const AgentRow& record : agents) {
        if (auto alias = of(record))
            aliases.push_back(std::move(*alias));
    }
    return aliases;
}

} // namespace pelorin
