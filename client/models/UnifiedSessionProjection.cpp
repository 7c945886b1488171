#include "client/models/UnifiedSessionProjection.h"

#include "client/models/UuidText.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

namespace pelorin::UnifiedSessionProjection {

namespace {

const QString sessionsFeed = QStringLiteral("Sessions");
const QString agentsFeed = QStringLiteral("Agents");

std::optional<QDateTime> readingTime(const std::map<QUuid, QDateTime>& updated, const QUuid& hostID)
{
    const auto found = updated.find(hostID);
    if (found == updated.end())
        return std::nullopt;
    return found->second;
}

// What keeps records apart: the computer, whether the alias is a process key, and the alias. The
// same as writing the computer id, "#s#" or "#p#", the alias's UTF-8 length, "#" and the alias as
// one text, without building that text for every record on every read.
struct MergeKey {
    QUuid host;
    bool process = false;
    QString alias;

    bool operator==(const MergeKey&) const = default;
};

struct MergeKeyHash {
    // Not noexcept, so the index keeps each key's hash instead of hashing again on every probe.
    std::size_t operator()(const MergeKey& key) const
    {
        return qHash(key.alias, qHash(key.host)) ^ std::size_t(key.process);
    }
};

std::vector<MergeKey> mergeKeys(const UnifiedSession& session)
{
    std::vector<MergeKey> keys;
    if (!session.isDetectedProcess()) {
        for (const QString& alias : session.aliases)
            if (!alias.startsWith(QLatin1StringView("process:codex:")))
                keys.push_back({session.host.id, false, alias});
        return keys;
    }
    // A process that a runtime record already claims is not joined by its pid alone.
    if (!session.runtimeRecords.empty())
        return keys;
    for (QString& processKey : session.processKeys())
        keys.push_back({session.host.id, true, std::move(processKey)});
    return keys;
}

void absorb(UnifiedSession& into, UnifiedSession&& earlier)
{
    into.inventory.prepend(std::move(earlier.inventory));
    into.agents.prepend(std::move(earlier.agents));
    into.runtimeRecords.prepend(std::move(earlier.runtimeRecords));
    into.inventoryStale = into.inventoryStale || earlier.inventoryStale;
    into.agentsStale = into.agentsStale || earlier.agentsStale;
    into.runtimeStale = into.runtimeStale || earlier.runtimeStale;
    into.aliases.merge(std::move(earlier.aliases));
    if (earlier.lastUpdated && (!into.lastUpdated || *earlier.lastUpdated > *into.lastUpdated))
        into.lastUpdated = earlier.lastUpdated;
}

// A session's place in the list. The id is compared in its two parts, without being written out:
// every computer's text has the same length, so comparing the computer's text, then the smallest
// alias, orders as the ids do.
struct OrderKey {
    OrderFacts facts;
    const QString* hostText = nullptr;
    UnifiedSession* session = nullptr;  // read for its aliases on a tie; moved from once in order

    // Whether this session is listed before `other`: the first difference decides.
    bool before(const OrderKey& other) const
    {
        const OrderFacts& mine = facts;
        const OrderFacts& theirs = other.facts;
        if (mine.detected != theirs.detected)
            return !mine.detected;
        if (mine.startedAt != theirs.startedAt)
            return mine.startedAt > theirs.startedAt;
        if (mine.pid != theirs.pid)
            return mine.pid < theirs.pid;
        if (mine.waiting != theirs.waiting)
            return mine.waiting;
        if (mine.lastActivity != theirs.lastActivity)
            return mine.lastActivity > theirs.lastActivity;
        if (const int byHost = hostText->compare(*other.hostText); byHost != 0)
            return byHost < 0;
        static const QString unknown = QStringLiteral("unknown");
        const auto smallestAlias = [](const UnifiedSession& of) -> const QString& {
            return of.aliases.empty() ? unknown : *of.aliases.begin();
        };
        return smallestAlias(*session) < smallestAlias(*other.session);
    }
};

// Each computer's id as text, written once; a text stays where it is, as the keys point into it.
class HostTexts {
public:
    const QString& of(const QUuid& id)
    {
        // A list holds each computer's sessions together: most lookups ask for the last one again.
        if (last_ && last_->first == id)
            return last_->second;
        for (auto& known : texts_)
            if (known.first == id)
                return (last_ = &known)->second;
        return (last_ = &texts_.emplace_back(id, upperUuidText(id)))->second;
    }
    OrderKey key(UnifiedSession& session, const OrderFacts& facts)
    {
        return OrderKey{facts, &of(session.host.id), &session};
    }
    OrderKey key(UnifiedSession& session) { return key(session, OrderFacts(session)); }
    // The keys of every list's sessions, one list after the other; they point into the lists.
    std::vector<OrderKey> keys(std::vector<OrderedList>& lists)
    {
        std::size_t count = 0;
        for (const OrderedList& list : lists)
            count += list.sessions.size();
        std::vector<OrderKey> order;
        order.reserve(count);
        for (OrderedList& list : lists) {
            const bool known = list.facts.size() == list.sessions.size();
            for (std::size_t i = 0; i < list.sessions.size(); ++i)
                order.push_back(known ? key(list.sessions[i], list.facts[i]) : key(list.sessions[i]));
        }
        return order;
    }

private:
    std::deque<std::pair<QUuid, QString>> texts_;
    std::pair<QUuid, QString>* last_ = nullptr;
};

// The positions of the keys in list order (see `merged`); stable.
std::vector<std::size_t> listOrder(const std::vector<OrderKey>& order)
{
    std::vector<std::size_t> positions(order.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const auto before = [&](std::size_t a, std::size_t b) { return order[a].before(order[b]); };
    // Most lists are runs already in order, one for each computer merged on its own: the runs are
    // merged two by two, which a sort of the whole would not see.
    std::vector<std::size_t> runStarts;
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (i == 0 || before(i, i - 1))
            runStarts.push_back(i);
    runStarts.push_back(positions.size());
    while (runStarts.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t r = 0; r + 1 < runStarts.size(); r += 2) {
            merged.push_back(runStarts[r]);
            if (r + 2 < runStarts.size())
                std::inplace_merge(positions.begin() + std::ptrdiff_t(runStarts[r]),
                                   positions.begin() + std::ptrdiff_t(runStarts[r + 1]),
                                   positions.begin() + std::ptrdiff_t(runStarts[r + 2]), before);
        }
        merged.push_back(positions.size());
        runStarts = std::move(merged);
    }
    return positions;
}

OrderedList takenInOrder(const std::vector<OrderKey>& order, const std::vector<std::size_t>& positions)
{
    OrderedList sorted;
    sorted.sessions.reserve(order.size());
    sorted.facts.reserve(order.size());
    for (const std::size_t position : positions) {
        sorted.sessions.push_back(std::move(*order[position].session));
        sorted.facts.push_back(order[position].facts);
    }
    return sorted;
}

OrderedList inOrder(std::vector<OrderedList> lists)
{
    HostTexts hostTexts;
    const std::vector<OrderKey> order = hostTexts.keys(lists);
    return takenInOrder(order, listOrder(order));
}

std::vector<OrderedList> oneList(std::vector<UnifiedSession> sessions)
{
    std::vector<OrderedList> lists;
    lists.push_back(OrderedList{std::move(sessions), {}});
    return lists;
}

} // namespace

OrderFacts::OrderFacts(const UnifiedSession& session) : detected(session.isDetectedProcess())
{
    if (detected) {
        startedAt = session.processStartedAt().value_or(0);
        pid = session.processPID().value_or(0);
    } else {
        waiting = session.waiting();
        lastActivity = session.lastActivity();
    }
}

std::vector<UnifiedSession> groups(const std::vector<HostedSession>& sessions, const std::vector<HostedAgent>& agents,
                                   const std::vector<HostedRuntimeSession>* runtimeRows, const FeedIsStale& isStale,
                                   const std::map<QUuid, QDateTime>& inventoryUpdated,
                                   const std::map<QUuid, QDateTime>& agentsUpdated)
{
    std::vector<UnifiedSession> out;
    out.reserve(sessions.size() + agents.size() + (runtimeRows ? runtimeRows->size() : 0));
    // An inventory row or an agent row: its id and its aliases name it, its feed's reading dates it.
    const auto group = [&](const Host& host, const auto& record, const QString& feed, bool UnifiedSession::*stale,
                           const std::map<QUuid, QDateTime>& updated) -> UnifiedSession& {
        UnifiedSession& session = out.emplace_back();
        session.host = host;
        session.aliases.insert(record.id);
        if (record.aliases)
            session.aliases.insert(record.aliases->begin(), record.aliases->end());
        session.lastUpdated = readingTime(updated, host.id);
        session.*stale = isStale(host.id, feed);
        return session;
    };
    for (const HostedSession& row : sessions) {
        UnifiedSession& session =
            group(row.host, *row.session, sessionsFeed, &UnifiedSession::inventoryStale, inventoryUpdated);
        session.inventory.push_back(row.session);
    }
    for (const HostedAgent& row : agents)
        group(row.host, *row.agent, agentsFeed, &UnifiedSession::agentsStale, agentsUpdated)
            .agents.push_back(row.agent);
    if (runtimeRows) {
        for (const HostedRuntimeSession& row : *runtimeRows) {
            if (row.session->excludedFromSessionInventory())
                continue;
            UnifiedSession& session = out.emplace_back();
            session.host = row.host;
            session.runtimeRecords.push_back(row.session);
            session.aliases = row.session->aliases();
            if (row.updated.isValid())
                session.lastUpdated = row.updated;
            session.runtimeStale = row.stale;
        }
    }
    return out;
}

OrderedList mergedInOrder(std::vector<UnifiedSession> sessions)
{
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    struct Component {
        UnifiedSession session;
        std::vector<std::size_t> keys;  // numbers of merge keys, see `keyNumbers`
    };
    // Positions never move: an absorbed component leaves its slot empty.
    std::vector<std::optional<Component>> components;
    components.reserve(sessions.size());
    // Each merge key gets a number once; `holder` gives the position of the live component that
    // holds a key. A key has at most one: whoever brings a held key absorbs its holder first.
    std::unordered_map<MergeKey, std::size_t, MergeKeyHash> keyNumbers;
    keyNumbers.reserve(sessions.size() * 2);
    std::vector<std::size_t> holder;

    const auto firstLive = [&](const std::vector<std::size_t>& keys) {
        std::size_t match = none;
        for (const std::size_t key : keys)
            match = std::min(match, holder[key]);
        return match;
    };

    for (UnifiedSession& incoming : sessions) {
        UnifiedSession session = std::move(incoming);
        std::vector<std::size_t> keys;
        for (MergeKey& key : mergeKeys(session)) {
            const auto [entry, added] = keyNumbers.try_emplace(std::move(key), holder.size());
            if (added)
                holder.push_back(none);
            keys.push_back(entry->second);
        }
        for (std::size_t match = firstLive(keys); match != none; match = firstLive(keys)) {
            Component component = std::move(*components[match]);
            components[match].reset();
            for (const std::size_t key : component.keys)
                holder[key] = none;
            absorb(session, std::move(component.session));
            keys.insert(keys.end(), component.keys.begin(), component.keys.end());
        }
        std::ranges::sort(keys);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        const std::size_t position = components.size();
        for (const std::size_t key : keys)
            holder[key] = position;
        components.push_back(Component{std::move(session), std::move(keys)});
    }

    std::vector<UnifiedSession> out;
    out.reserve(components.size());
    for (std::optional<Component>& component : components)
        if (component)
            out.push_back(std::move(component->session));
    return inOrder(oneList(std::move(out)));
}

std::vector<UnifiedSession> merged(std::vector<UnifiedSession> sessions)
{
    return mergedInOrder(std::move(sessions)).sessions;
}

std::vector<UnifiedSession> ordered(std::vector<UnifiedSession> sessions)
{
    return inOrder(oneList(std::move(sessions))).sessions;
}

std::optional<OrderedList> reordered(std::vector<UnifiedSession> sessions)
{
    std::vector<OrderedList> lists = oneList(std::move(sessions));
    HostTexts hostTexts;
    const std::vector<OrderKey> order = hostTexts.keys(lists);
    const std::vector<std::size_t> positions = listOrder(order);
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (!order[positions[i - 1]].before(order[positions[i]]))
            return std::nullopt;
    return takenInOrder(order, positions);
}

std::vector<UnifiedSession> orderedAmong(std::vector<OrderedList> fresh, std::vector<UnifiedSession> kept)
{
    OrderedList ordered = inOrder(std::move(fresh));
    std::vector<UnifiedSession>& sorted = ordered.sessions;
    if (kept.empty())
        return std::move(sorted);
    if (sorted.empty())
        return kept;
    // Where each fresh session goes among the kept ones, found by halving: one computer read
    // anew among fifty computes the keys of a few hundred kept sessions, not of thousands. On a
    // tie the fresh session goes first, as it stood first before the kept ones were sorted in.
    HostTexts hostTexts;
    std::vector<std::size_t> before(sorted.size());  // kept sessions that go before each
    std::size_t from = 0;
    for (std::size_t f = 0; f < sorted.size(); ++f) {
        const OrderKey freshKey = hostTexts.key(sorted[f], ordered.facts[f]);
        std::size_t low = from;
        std::size_t high = kept.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (hostTexts.key(kept[middle]).before(freshKey))
                low = middle + 1;
            else
                high = middle;
        }
        before[f] = from = low;
    }
    // Merged in place from the back: the kept sessions before the first fresh one never move.
    const std::size_t keptCount = kept.size();
    kept.resize(keptCount + sorted.size());
    std::size_t end = keptCount;  // kept sessions not yet moved: [0, end)
    std::size_t write = kept.size();
    for (std::size_t f = sorted.size(); f-- > 0;) {
        while (end > before[f])
            kept[--write] = std::move(kept[--end]);
        kept[--write] = std::move(sorted[f]);
    }
    return kept;
}

} // namespace pelorin::UnifiedSessionProjection
