#include "client/models/UnifiedSessionProjection.h"

#include "client/models/UuidText.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

namespace pelorin::UnifiedSessionProjection {

namespace {

const QString sessionsFeed = QStringLiteral("Sessions");
const QString agentsFeed = QStringLiteral("Agents");

std::optional<QDateTime> updatedAt(const std::map<QUuid, QDateTime>& updated, const QUuid& hostID)
{
    const auto found = updated.find(hostID);
    if (found == updated.end())
        return std::nullopt;
    return found->second;
}

// The computer, a tag that keeps process keys apart from aliases, and the alias behind its UTF-8
// length, so no two different pairs of alias and computer share a key.
QString mergeKey(const QString& hostText, QLatin1StringView tag, const QString& alias)
{
    return hostText + tag + QString::number(alias.toUtf8().size()) + u'#' + alias;
}

std::vector<QString> mergeKeys(const UnifiedSession& session)
{
    std::vector<QString> keys;
    const QString hostText = upperUuidText(session.host.id);
    if (!session.isDetectedProcess()) {
        for (const QString& alias : session.aliases)
            if (!alias.startsWith(QLatin1StringView("process:codex:")))
                keys.push_back(mergeKey(hostText, QLatin1StringView("#s#"), alias));
        return keys;
    }
    // A process that a runtime record already claims is not joined by its pid alone.
    if (!session.runtimeRecords.empty())
        return keys;
    for (const QString& processKey : session.processKeys())
        keys.push_back(mergeKey(hostText, QLatin1StringView("#p#"), processKey));
    return keys;
}

void absorb(UnifiedSession& into, UnifiedSession&& earlier)
{
    const auto prepend = [](auto& mine, auto& theirs) {
        theirs.insert(theirs.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
        mine = std::move(theirs);
    };
    prepend(into.inventory, earlier.inventory);
    prepend(into.agents, earlier.agents);
    prepend(into.runtimeRecords, earlier.runtimeRecords);
    into.inventoryStale = into.inventoryStale || earlier.inventoryStale;
    into.agentsStale = into.agentsStale || earlier.agentsStale;
    into.runtimeStale = into.runtimeStale || earlier.runtimeStale;
    into.aliases.merge(earlier.aliases);
    if (earlier.lastUpdated && (!into.lastUpdated || *earlier.lastUpdated > *into.lastUpdated))
        into.lastUpdated = earlier.lastUpdated;
}

// What the list order reads of a session, computed once per session rather than per comparison.
struct OrderKey {
    bool detected = false;
    double startedAt = 0;  // bare processes only; an absent start counts as 0
    qint64 pid = 0;        // the same
    bool waiting = false;
    double lastActivity = 0;
    QString id;

    explicit OrderKey(const UnifiedSession& session)
        : detected(session.isDetectedProcess()), waiting(session.waiting()), lastActivity(session.lastActivity()),
          id(session.id())
    {
        if (detected) {
            startedAt = session.processStartedAt().value_or(0);
            pid = session.processPID().value_or(0);
        }
    }

    // Whether this session is listed before `other`: the first difference decides.
    bool before(const OrderKey& other) const
    {
        if (detected != other.detected)
            return !detected;
        if (startedAt != other.startedAt)
            return startedAt > other.startedAt;
        if (pid != other.pid)
            return pid < other.pid;
        if (waiting != other.waiting)
            return waiting;
        if (lastActivity != other.lastActivity)
            return lastActivity > other.lastActivity;
        return id < other.id;
    }
};

} // namespace

std::vector<UnifiedSession> groups(const std::vector<HostedSession>& sessions, const std::vector<HostedAgent>& agents,
                                   const std::vector<HostedRuntimeSession>* runtimeRows, const FeedIsStale& isStale,
                                   const std::map<QUuid, QDateTime>& inventoryUpdated,
                                   const std::map<QUuid, QDateTime>& agentsUpdated)
{
    std::vector<UnifiedSession> out;
    out.reserve(sessions.size() + agents.size() + (runtimeRows ? runtimeRows->size() : 0));
    for (const HostedSession& row : sessions) {
        UnifiedSession& session = out.emplace_back();
        session.host = row.host;
        session.inventory = {row.session};
        session.aliases.insert(row.session.id);
        if (row.session.aliases)
            session.aliases.insert(row.session.aliases->begin(), row.session.aliases->end());
        session.inventoryStale = isStale(row.host.id, sessionsFeed);
        session.lastUpdated = updatedAt(inventoryUpdated, row.host.id);
    }
    for (const HostedAgent& row : agents) {
        UnifiedSession& session = out.emplace_back();
        session.host = row.host;
        session.agents = {row.agent};
        session.aliases.insert(row.agent.id);
        if (row.agent.aliases)
            session.aliases.insert(row.agent.aliases->begin(), row.agent.aliases->end());
        session.agentsStale = isStale(row.host.id, agentsFeed);
        session.lastUpdated = updatedAt(agentsUpdated, row.host.id);
    }
    if (runtimeRows) {
        for (const HostedRuntimeSession& row : *runtimeRows) {
            if (row.session.excludedFromSessionInventory())
                continue;
            UnifiedSession& session = out.emplace_back();
            session.host = row.host;
            session.runtimeRecords = {row.session};
            session.aliases = row.session.aliases();
            if (row.updated.isValid())
                session.lastUpdated = row.updated;
            session.runtimeStale = row.stale;
        }
    }
    return out;
}

std::vector<UnifiedSession> merged(std::vector<UnifiedSession> sessions)
{
    struct Component {
        UnifiedSession session;
        std::vector<QString> keys;
    };
    // Positions never move: an absorbed component leaves its slot empty.
    std::vector<std::optional<Component>> components;
    components.reserve(sessions.size());
    // Each key's positions, ascending, since positions are only ever appended.
    std::unordered_map<QString, std::vector<std::size_t>> index;

    const auto firstLive = [&](const std::vector<QString>& keys) {
        std::optional<std::size_t> match;
        for (const QString& key : keys) {
            const auto found = index.find(key);
            if (found != index.end() && !found->second.empty() && (!match || found->second.front() < *match))
                match = found->second.front();
        }
        return match;
    };

    for (UnifiedSession& incoming : sessions) {
        UnifiedSession session = std::move(incoming);
        std::vector<QString> keys = mergeKeys(session);
        for (auto match = firstLive(keys); match; match = firstLive(keys)) {
            std::optional<Component>& slot = components[*match];
            if (!slot)
                break;
            Component component = std::move(*slot);
            slot.reset();
            for (const QString& key : component.keys)
                std::erase(index[key], *match);
            absorb(session, std::move(component.session));
            keys.insert(keys.end(), std::make_move_iterator(component.keys.begin()),
                        std::make_move_iterator(component.keys.end()));
        }
        std::ranges::sort(keys);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        const std::size_t position = components.size();
        for (const QString& key : keys)
            index[key].push_back(position);
        components.push_back(Component{std::move(session), std::move(keys)});
    }

    std::vector<UnifiedSession> out;
    for (std::optional<Component>& component : components)
        if (component)
            out.push_back(std::move(component->session));

    std::vector<OrderKey> order;
    order.reserve(out.size());
    for (const UnifiedSession& session : out)
        order.emplace_back(session);
    std::vector<std::size_t> positions(out.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    std::ranges::stable_sort(positions, [&](std::size_t a, std::size_t b) { return order[a].before(order[b]); });

    std::vector<UnifiedSession> sorted;
    sorted.reserve(out.size());
    for (const std::size_t position : positions)
        sorted.push_back(std::move(out[position]));
    return sorted;
}

} // namespace pelorin::UnifiedSessionProjection
