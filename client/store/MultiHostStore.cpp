#include "client/store/MultiHostStore.h"

#include "client/core/async/TaskGroup.h"
#include "client/models/CodexProcessRecord.h"
#include "client/models/HostedRowsInOrder.h"
#include "client/models/UnifiedSessionProjection.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <iterator>
#include <chrono>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

namespace pelorin {

namespace {

const QString uncheckedHealth = QStringLiteral("Couldn't check this computer.");

using InventoryRead = Expected<InventorySnapshot, GatewayFailure>;
using HealthRead = Expected<GatewayHealth, GatewayFailure>;
using AgentsRead = Expected<std::vector<AgentRow>, GatewayFailure>;

// What one child read brought back, with the computer it read. Children never fail and never
// touch the store.
struct FeedResult {
    Host host;
    std::variant<InventoryRead, HealthRead, AgentsRead> outcome;
};

QCoro::Task<FeedResult> readInventory(std::shared_ptr<InventoryServing> api, Host host, CancellationToken cancel)
{
    auto reading = api->sessionInventory(std::move(cancel));
    InventoryRead read = co_await std::move(reading);
    co_return FeedResult{std::move(host), std::move(read)};
}

QCoro::Task<FeedResult> readHealth(std::shared_ptr<InventoryServing> api, Host host, CancellationToken cancel)
{
    auto reading = api->gatewayHealth(std::move(cancel));
    HealthRead read = co_await std::move(reading);
    co_return FeedResult{std::move(host), std::move(read)};
}

QCoro::Task<FeedResult> readAgents(std::shared_ptr<AgentsServing> api, Host host, CancellationToken cancel)
{
    auto reading = api->agents(std::move(cancel));
    AgentsRead read = co_await std::move(reading);
    co_return FeedResult{std::move(host), std::move(read)};
}

// A computer's place in the last host list; a computer not in it goes last.
qint64 hostPosition(const QUuid& hostID, const std::map<QUuid, qint64>& hostOrder)
{
    const auto found = hostOrder.find(hostID);
    return found == hostOrder.end() ? std::numeric_limits<qint64>::max() : found->second;
}

// Rows grouped by computer in the order of the last host list. Stable, so each computer's rows
// keep the gateway's order.
template <class Row>
void sortByHost(std::vector<Row>& rows, const std::map<QUuid, qint64>& hostOrder)
{
    std::ranges::stable_sort(rows, {}, [&](const Row& row) { return hostPosition(row.host.id, hostOrder); });
}

template <class Row>
void replaceRows(std::vector<Row>& rows, const Host& host, std::vector<Row> fresh,
                 const std::map<QUuid, qint64>& hostOrder)
{
    std::erase_if(rows, [&](const Row& row) { return row.host.id == host.id; });
    // Grouped already (a new order is sorted as its refresh starts), the fresh rows go where their
    // computer stands: with many computers, sorting every row again for each one read costs more
    // than the read.
    const auto position = [&](const Row& row) { return hostPosition(row.host.id, hostOrder); };
    const auto at = std::ranges::upper_bound(rows, hostPosition(host.id, hostOrder), {}, position);
    rows.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

// Replaces the computer's rows unless it answered them as they stand; whether the list changed.
template <class Row>
bool takeRows(std::vector<Row>& rows, const Host& host, std::vector<Row> fresh,
              const std::map<QUuid, qint64>& hostOrder)
{
    if (holdsInOrder(rows, host.id, fresh, std::equal_to<>()))
        return false;
    replaceRows(rows, host, std::move(fresh), hostOrder);
    return true;
}

template <class Value>
void keepOnly(std::map<QUuid, Value>& map, const std::map<QUuid, qint64>& hostOrder)
{
    std::erase_if(map, [&](const auto& entry) { return !hostOrder.contains(entry.first); });
}

std::optional<QDateTime> lastGood(const std::map<QUuid, QDateTime>& updated, const QUuid& hostID)
{
    const auto found = updated.find(hostID);
    if (found == updated.end())
        return std::nullopt;
    return found->second;
}

// A session's identity hashed from its parts, without writing out its key.
struct IdentityHash {
    std::size_t operator()(const RuntimeIdentity& identity) const
    {
        return qHash(identity.nativeId, qHash(identity.provider, qHash(identity.hostId, qHash(identity.generation))));
    }
};

// What a computer's sessions were dated from, and are to be dated from: the times of its reads,
// and its runtime records (as they were, perhaps read again at other times).
struct Retimed {
    std::optional<QDateTime> inventoryBefore;
    std::optional<QDateTime> agentsBefore;
    bool recordsRetimed = false;
    // The one time all its runtime records were read at, when they were read together: each
    // session's records then date it without being looked up.
    std::optional<QDateTime> recordsReadAt;
    const std::optional<QDateTime>* inventory = nullptr;
    const std::optional<QDateTime>* agents = nullptr;
    const std::vector<HostedRuntimeSession>* runtime = nullptr;
    // The first record of `runtime` of each session, and whether any session has more than one.
    std::unordered_map<RuntimeIdentity, const HostedRuntimeSession*, IdentityHash> firstOfSession{};
    bool sessionsRepeat = false;

    void index()
    {
        firstOfSession.reserve(runtime->size());
        for (const HostedRuntimeSession& row : *runtime)
            sessionsRepeat |= !firstOfSession.try_emplace(row.session->identity, &row).second;
    }

    // The first record of `runtime` equal to `record`.
    const HostedRuntimeSession* rowOf(const RuntimeSession& record) const
    {
        const auto found = firstOfSession.find(record.identity);
        if (found == firstOfSession.end())
            return nullptr;
        if (found->second->session == record)
            return found->second;
        if (!sessionsRepeat)
            return nullptr;
        const auto row = std::ranges::find(*runtime, record, &HostedRuntimeSession::session);
        return row != runtime->end() ? &*row : nullptr;
    }
};

// The same runtime record but for the time it was read.
bool sameButReadTime(const HostedRuntimeSession& row, const HostedRuntimeSession& was)
{
    return row.stale == was.stale && row.host == was.host && row.session == was.session;
}

// A runtime record that joins and is left out as it was: the same session under the same aliases,
// whatever else it now says (its state, its activity, its text).
bool joinsAsBefore(const HostedRuntimeSession& row, const HostedRuntimeSession& was)
{
    static const QString aliases = QStringLiteral("aliases");
    static const QString kind = QStringLiteral("kind");
    const JSONValue* rowAliases = row.session->metadata.member(aliases);
    const JSONValue* wasAliases = was.session->metadata.member(aliases);
    return row.stale == was.stale && row.host == was.host && row.session->identity == was.session->identity &&
           (rowAliases && wasAliases ? *rowAliases == *wasAliases : rowAliases == wasAliases) &&
           row.session->value(kind) == was.session->value(kind);
}

// One computer's inventory and agent rows, in the store's lists: copied only for a merge, as
// a list of every computer's joins most of them from what was merged before.
struct ComputerRows {
    std::vector<const HostedSession*> inventory;
    std::vector<const HostedAgent*> agents;
};

ComputerRows rowsOf(const std::vector<HostedSession>& sessions, const std::vector<HostedAgent>& agents,
                    const QUuid& hostID)
{
    ComputerRows rows;
    for (const HostedSession& row : sessions)
        if (row.host.id == hostID)
            rows.inventory.push_back(&row);
    for (const HostedAgent& row : agents)
        if (row.host.id == hostID)
            rows.agents.push_back(&row);
    return rows;
}

template <class Row>
std::vector<Row> copied(const std::vector<const Row*>& rows)
{
    std::vector<Row> out;
    out.reserve(rows.size());
    for (const Row* row : rows)
        out.push_back(*row);
    return out;
}

UnifiedSessionProjection::OrderedList mergedOf(const ComputerRows& rows,
                                              const std::vector<HostedRuntimeSession>* runtime,
                                              const UnifiedSessionProjection::FeedIsStale& isStale,
                                              const std::map<QUuid, QDateTime>& inventoryUpdated,
                                              const std::map<QUuid, QDateTime>& agentsUpdated)
{
    return UnifiedSessionProjection::mergedInOrder(UnifiedSessionProjection::groups(
        copied(rows.inventory), copied(rows.agents), runtime, isStale, inventoryUpdated, agentsUpdated));
}

// A computer whose rows or records say more than before but join as before, to be restated.
struct Restated {
    Retimed times;
    std::optional<ComputerRows> rows;  // none while its rows are as they were
};

// Each row of `rows` by its id; false when two rows share one.
template <class Row, class Record>
bool byId(const std::vector<const Row*>& rows, SharedRow<Record> Row::*record,
          QHash<QString, const SharedRow<Record>*>& out)
{
    out.reserve(qsizetype(rows.size()));
    for (const Row* row : rows) {
        const SharedRow<Record>& held = row->*record;
        if (out.contains(held->id))
            return false;
        out.insert(held->id, &held);
    }
    return true;
}

// Each of `records` as now read, found by its id; false when one is no longer there.
template <class Record>
bool takeAnew(SharedRows<Record>& records, const QHash<QString, const SharedRow<Record>*>& current)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto found = current.constFind(records[i].id);
        if (found == current.cend())
            return false;
        records.replace(i, **found);
    }
    return true;
}

// The sessions of one computer that was restated, each given its rows and records as now read;
// false when one of them has no one row or record of its own to be read from.
bool restate(std::vector<UnifiedSession>& sessions, const Restated& restated)
{
    const Retimed& times = restated.times;
    if (times.sessionsRepeat)
        return false;
    QHash<QString, const SharedRow<InventorySession>*> inventory;
    QHash<QString, const SharedRow<AgentRow>*> agents;
    if (restated.rows && (!byId(restated.rows->inventory, &HostedSession::session, inventory) ||
                          !byId(restated.rows->agents, &HostedAgent::agent, agents)))
        return false;
    for (UnifiedSession& session : sessions) {
        if (restated.rows && (!takeAnew(session.inventory, inventory) || !takeAnew(session.agents, agents)))
            return false;
        SharedRows<RuntimeSession>& records = session.runtimeRecords;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto found = times.firstOfSession.find(records[i].identity);
            if (found == times.firstOfSession.end())
                return false;
            records.replace(i, found->second->session);
        }
    }
    return true;
}

std::optional<QDateTime> latest(std::optional<QDateTime> a, const std::optional<QDateTime>& b)
{
    if (b && (!a || *b > *a))
        return b;
    return a;
}

// The latest reading time among the session's records, as the merge gives it: its computer's
// reads of the feeds it was seen in, and its runtime records' own times.
void redate(UnifiedSession& session, const Retimed& times)
{
    const auto feeds = [&session](const std::optional<QDateTime>& inventory, const std::optional<QDateTime>& agents) {
        return latest(session.inventory.empty() ? std::nullopt : inventory,
                      session.agents.empty() ? std::nullopt : agents);
    };
    const std::optional<QDateTime> before = feeds(times.inventoryBefore, times.agentsBefore);
    const std::optional<QDateTime> now = feeds(*times.inventory, *times.agents);
    if (session.runtimeRecords.empty()) {
        session.lastUpdated = now;
        return;
    }
    // While the records' own times are as they were, a time that the feeds did not give came from
    // them, and one they gave is no later than the feeds' times unless those went back.
    if (!times.recordsRetimed && (!before || (now && *now >= *before))) {
        session.lastUpdated = latest(now, session.lastUpdated != before ? session.lastUpdated : std::nullopt);
        return;
    }
    if (times.recordsReadAt) {
        session.lastUpdated =
            latest(now, times.recordsReadAt->isValid() ? times.recordsReadAt : std::optional<QDateTime>());
        return;
    }
    std::optional<QDateTime> records;
    for (const RuntimeSession& record : session.runtimeRecords) {
        const HostedRuntimeSession* row = times.rowOf(record);
        if (row && row->updated.isValid())
            records = latest(records, row->updated);
    }
    session.lastUpdated = latest(now, records);
}

} // namespace

MultiHostStore::MultiHostStore(AgentsFactory makeAgentsAPI, std::shared_ptr<RuntimeRefreshing> runtime,
                               InventoryFactory makeAPI, WallClock& wall, QObject* parent)
    : QObject(parent),
      makeAgentsAPI_(std::move(makeAgentsAPI)),
      runtime_(std::move(runtime)),
      makeAPI_(std::move(makeAPI)),
      wall_(wall)
{
    // Views computed from both stores (the unified session list) follow the runtime through here.
    if (runtime_)
        QObject::connect(runtime_.get(), &RuntimeRefreshing::changed, this, &MultiHostStore::announce);
}

bool MultiHostStore::isStale(const QUuid& hostID, const QString& feed) const
{
    return HostFeedIssues::isStale(issues_, hostID, feed);
}

const std::vector<UnifiedSession>& MultiHostStore::unifiedSessions() const
{
    if (unified_)
        return *unified_;
    // Records are joined only within a computer: each computer's list is merged again only when
    // what it is merged from changed, and the lists are then put together.
    const std::vector<HostedRuntimeSession>* runtimeRows = runtime_ ? &runtime_->rows() : nullptr;
    struct Reading {
        MergedComputer computer;
        MergedComputer* held = nullptr;  // as merged before, if it was
        std::size_t runtimeSeen = 0;
        bool runtimeDiffers = false;  // in what joins its records or leaves them out
        bool runtimeRestated = false;  // in what they say, and no more
        bool runtimeRetimed = false;
        // The time its records were read at, while they were all read at one.
        std::optional<QDateTime> runtimeReadAt;
        bool runtimeReadApart = false;
        // Its runtime records, in their order: gathered in the one walk over every computer's.
        std::vector<const HostedRuntimeSession*> runtimeRows;
    };
    std::map<QUuid, Reading> next;
    // Rows come grouped by computer: a run of rows of one computer looks it up once.
    FoundForRun<Reading*> readings;
    const auto reading = [&](const QUuid& hostID) -> Reading& {
        return *readings.of(hostID, [&] {
            const auto [entry, added] = next.try_emplace(hostID);
            if (added) {
                MergedComputer& computer = entry->second.computer;
                const auto revision = rowRevisions_.find(hostID);
                computer.rowRevision = revision == rowRevisions_.end() ? 0 : revision->second;
                computer.inventoryStale = isStale(hostID, HostFeedIssues::sessions);
                computer.agentsStale = isStale(hostID, HostFeedIssues::agents);
                computer.inventoryUpdated = lastGood(inventoryUpdated_, hostID);
                computer.agentsUpdated = lastGood(agentsUpdated_, hostID);
                if (const auto held = mergedComputers_.find(hostID); held != mergedComputers_.end())
                    entry->second.held = &held->second;
            }
            return &entry->second;
        });
    };
    // The computers that have rows change only with the rows: walking every row for them again
    // at each change costs more than all the rest when nothing else moved.
    if (!rowHosts_) {
        std::vector<QUuid> hosts;
        const auto note = [&hosts](const QUuid& hostID) {
            if (hosts.empty() || hosts.back() != hostID)
                hosts.push_back(hostID);
        };
        for (const HostedSession& row : sessions_)
            note(row.host.id);
        for (const HostedAgent& row : agents_)
            note(row.host.id);
        rowHosts_ = std::move(hosts);
    }
    for (const QUuid& hostID : *rowHosts_)
        reading(hostID);
    if (runtimeRows) {
        for (const HostedRuntimeSession& row : *runtimeRows) {
            Reading& at = reading(row.host.id);
            at.runtimeRows.push_back(&row);
            if (!at.runtimeReadAt)
                at.runtimeReadAt = row.updated;
            else
                at.runtimeReadApart |= *at.runtimeReadAt != row.updated;
            if (!at.runtimeDiffers) {
                const bool seen = at.held && at.runtimeSeen < at.held->runtime.size();
                HostedRuntimeSession* was = seen ? &at.held->runtime[at.runtimeSeen] : nullptr;
                if (was && sameButReadTime(row, *was)) {
                    // Kept as read now: the held records are taken again whole unless one differs.
                    if (row.updated != was->updated) {
                        at.runtimeRetimed = true;
                        was->updated = row.updated;
                    }
                } else if (was && joinsAsBefore(row, *was)) {
                    at.runtimeRestated = true;
                } else {
                    at.runtimeDiffers = true;
                }
            }
            ++at.runtimeSeen;
        }
    }
    const auto stale = [this](const QUuid& hostID, const QString& feed) { return isStale(hostID, feed); };
    bool anyMerged = next.size() != mergedComputers_.size() || !previous_;
    std::vector<UnifiedSessionProjection::OrderedList> fresh;  // each computer's merged anew
    std::map<QUuid, bool> kept;  // each computer, and whether its sessions are kept
    std::map<QUuid, MergedComputer> merged;
    std::map<QUuid, Retimed> retimed;
    // Computers whose rows or records say more than before but join as before: their sessions are
    // kept, given the new rows and records, and placed anew.
    std::map<QUuid, Restated> restated;
    const auto rowsOfComputer = [this](const QUuid& hostID) { return rowsOf(sessions_, agents_, hostID); };
    // The rows of every computer whose rows changed, gathered in one walk: a walk over every row
    // for each such computer was most of a merge when fifty computers were first read at once.
    std::map<QUuid, ComputerRows> changedRows;
    for (const auto& [hostID, at] : next) {
        if (!at.held || at.held->rowRevision != at.computer.rowRevision)
            changedRows.emplace_hint(changedRows.end(), hostID, ComputerRows{});
    }
    if (!changedRows.empty()) {
        const auto gather = [&changedRows](const auto& rows, auto into) {
            FoundForRun<ComputerRows*> found;
            for (const auto& row : rows) {
                ComputerRows* computer = found.of(row.host.id, [&] {
                    const auto entry = changedRows.find(row.host.id);
                    return entry == changedRows.end() ? nullptr : &entry->second;
                });
                if (computer)
                    (computer->*into).push_back(&row);
            }
        };
        gather(sessions_, &ComputerRows::inventory);
        gather(agents_, &ComputerRows::agents);
    }
    // Rows not gathered are looked up only when the computer was not merged alone already.
    const auto mergeAnew = [&](const QUuid& hostID, const std::optional<ComputerRows>& rows,
                               const std::vector<HostedRuntimeSession>* runtime) {
        std::optional<UnifiedSessionProjection::OrderedList> list = takeMergedAlone(hostID, runtime);
        if (!list)
            list = mergedOf(rows ? *rows : rowsOfComputer(hostID), runtime, stale, inventoryUpdated_, agentsUpdated_);
        fresh.push_back(std::move(*list));
    };
    for (auto& [hostID, at] : next) {
        MergedComputer& computer = at.computer;
        MergedComputer* held = at.held;
        const bool rowsAsRead = held && held->rowRevision == computer.rowRevision;
        std::optional<ComputerRows> rows;
        if (rowsAsRead) {
            computer.rowJoins = std::move(held->rowJoins);
        } else {
            rows = std::move(changedRows.at(hostID));
            std::optional<std::vector<RowJoin>> joins = takeJoinsMergedAlone(hostID, computer.rowRevision);
            computer.rowJoins = joins ? std::move(*joins) : joinsOf(rows->inventory, rows->agents);
        }
        const bool joinedAsBefore = previous_ && held && !at.runtimeDiffers && held->runtime.size() == at.runtimeSeen &&
                                    held->inventoryStale == computer.inventoryStale &&
                                    held->agentsStale == computer.agentsStale &&
                                    (rowsAsRead || computer.rowJoins == held->rowJoins);
        const bool sameRecords = joinedAsBefore && rowsAsRead && !at.runtimeRestated;
        kept.emplace_hint(kept.end(), hostID, sameRecords);
        const std::optional<QDateTime> readTogether = at.runtimeReadApart ? std::nullopt : at.runtimeReadAt;
        if (!sameRecords) {
            anyMerged = true;
            computer.runtime.reserve(at.runtimeRows.size());
            for (const HostedRuntimeSession* row : at.runtimeRows)
                computer.runtime.push_back(*row);
            if (joinedAsBefore)
                restated.emplace(hostID,
                                 Restated{Retimed{held->inventoryUpdated, held->agentsUpdated, true, readTogether},
                                          std::move(rows)});
            else
                mergeAnew(hostID, rows, runtimeRows ? &computer.runtime : nullptr);
        } else {
            computer.runtime = std::move(held->runtime);
            // Read again as they were: only the times of the reads moved, which date its sessions
            // but neither join nor order them, so its sessions are kept and dated anew.
            if (at.runtimeRetimed || held->inventoryUpdated != computer.inventoryUpdated ||
                held->agentsUpdated != computer.agentsUpdated)
                retimed.emplace(hostID,
                                Retimed{held->inventoryUpdated, held->agentsUpdated, at.runtimeRetimed, readTogether});
        }
        const auto placed = merged.emplace_hint(merged.end(), hostID, std::move(computer));
        const auto date = [&placed](Retimed& times, bool looksUp) {
            times.inventory = &placed->second.inventoryUpdated;
            times.agents = &placed->second.agentsUpdated;
            times.runtime = &placed->second.runtime;
            if (looksUp)
                times.index();
        };
        if (const auto found = retimed.find(hostID); found != retimed.end())
            date(found->second, found->second.recordsRetimed && !found->second.recordsReadAt);
        // Restating takes each session's records anew by their identity.
        if (const auto found = restated.find(hostID); found != restated.end())
            date(found->second.times, true);
    }
    mergedComputers_ = std::move(merged);
    if (!retimed.empty()) {
        for (UnifiedSession& session : ownPrevious()) {
            if (const auto found = retimed.find(session.host.id); found != retimed.end())
                redate(session, found->second);
        }
    }
    if (!anyMerged) {
        unified_ = std::move(previous_);
        previous_.reset();
        return *unified_;
    }
    // The unchanged computers' sessions, still in their order, sorted in among the ones merged anew.
    std::vector<UnifiedSession> unchanged;
    if (previous_) {
        // Kept where they lie, the others' sessions taken out from between them. Looked up once
        // for each run of one computer's sessions: fifty computers hold thousands.
        unchanged = std::move(ownPrevious());
        previous_.reset();
        std::map<QUuid, std::vector<UnifiedSession>> restating;
        std::optional<QUuid> lastHost;
        bool keep = false;
        std::vector<UnifiedSession>* moving = nullptr;
        std::size_t held = 0;
        for (std::size_t at = 0; at < unchanged.size(); ++at) {
            UnifiedSession& session = unchanged[at];
            if (lastHost != session.host.id) {
                const auto found = kept.find(session.host.id);
                keep = found != kept.end() && found->second;
                moving = restated.contains(session.host.id) ? &restating[session.host.id] : nullptr;
                lastHost = session.host.id;
            }
            if (moving)
                moving->push_back(std::move(session));
            if (!keep)
                continue;
            if (held != at)
                unchanged[held] = std::move(session);
            ++held;
        }
        unchanged.erase(unchanged.begin() + std::ptrdiff_t(held), unchanged.end());
        for (auto& [hostID, computer] : restated) {
            std::vector<UnifiedSession>& sessions = restating[hostID];
            std::optional<UnifiedSessionProjection::OrderedList> placed;
            if (restate(sessions, computer)) {
                for (UnifiedSession& session : sessions)
                    redate(session, computer.times);
                placed = UnifiedSessionProjection::reordered(std::move(sessions));
            }
            // Where two sessions tie, only the merge's own order tells them apart.
            if (!placed) {
                mergeAnew(hostID, computer.rows, computer.times.runtime);
                continue;
            }
            fresh.push_back(std::move(*placed));
        }
    }
    unified_ = std::make_shared<std::vector<UnifiedSession>>(
        UnifiedSessionProjection::orderedAmong(std::move(fresh), std::move(unchanged)));
    ++sessionsRevision_;
    return *unified_;
}

std::vector<MultiHostStore::RowJoin> MultiHostStore::joinsOf(const std::vector<const HostedSession*>& inventory,
                                                             const std::vector<const HostedAgent*>& agents)
{
    std::vector<RowJoin> joins;
    joins.reserve(inventory.size() + agents.size());
    for (const HostedSession* row : inventory)
        joins.push_back({row->session});
    for (const HostedAgent* row : agents)
        joins.push_back({row->agent});
    return joins;
}

bool MultiHostStore::RowJoin::operator==(const RowJoin& other) const
{
    if (row.index() != other.row.index())
        return false;
    const auto joinAlike = [](const auto& a, const auto& b) {
        return &a == &b || (a.id == b.id && a.aliases == b.aliases &&
                            CodexProcessRecord::keyOf(a) == CodexProcessRecord::keyOf(b));
    };
    if (const auto* mine = std::get_if<SharedRow<InventorySession>>(&row)) {
        const InventorySession& a = **mine;
        const InventorySession& b = *std::get<SharedRow<InventorySession>>(other.row);
        return joinAlike(a, b) &&
               (a.kind == InventoryKind::detectedProcess) == (b.kind == InventoryKind::detectedProcess);
    }
    return joinAlike(*std::get<SharedRow<AgentRow>>(row), *std::get<SharedRow<AgentRow>>(other.row));
}

std::shared_ptr<const std::vector<UnifiedSession>> MultiHostStore::sharedSessions() const
{
    (void)unifiedSessions();
    return unified_;
}

std::vector<UnifiedSession>& MultiHostStore::ownPrevious() const
{
    if (previous_.use_count() > 1)
        previous_ = std::make_shared<std::vector<UnifiedSession>>(*previous_);
    return *previous_;
}

quint64 MultiHostStore::sessionsRevision() const
{
    (void)unifiedSessions();
    return sessionsRevision_;
}

std::vector<UnifiedSession> MultiHostStore::sessionsOf(const QUuid& hostID) const
{
    if (unified_) {
        std::vector<UnifiedSession> sessions;
        std::ranges::copy_if(*unified_, std::back_inserter(sessions),
                             [&hostID](const UnifiedSession& session) { return session.host.id == hostID; });
        return sessions;
    }
    return mergedAlone(hostID);
}

bool MultiHostStore::mergeAhead(const QUuid& hostID) const
{
    if (unified_ || mergedComputers_.contains(hostID))
        return false;
    // A computer with nothing read yet (one that is offline) merges to nothing: no turn to wait.
    constexpr bool withJoins = true;
    return !mergedAlone(hostID, withJoins).empty();
}

const std::vector<UnifiedSession>& MultiHostStore::mergedAlone(const QUuid& hostID, bool withJoins) const
{
    std::vector<HostedRuntimeSession> runtime;
    if (runtime_)
        std::ranges::copy_if(runtime_->rows(), std::back_inserter(runtime),
                             [&hostID](const HostedRuntimeSession& row) { return row.host.id == hostID; });
    const std::vector<HostedRuntimeSession>* records = runtime_ ? &runtime : nullptr;
    MergedAlone::From from = aloneFrom(hostID, records);
    // Kept for the next list of every computer's, which takes it instead of merging them again.
    const auto [held, added] = mergedAlone_.try_emplace(hostID);
    const bool merge = added || held->second.from != from;
    if (merge || (withJoins && !held->second.rowJoins)) {
        const ComputerRows rows = rowsOf(sessions_, agents_, hostID);
        if (merge) {
            const auto stale = [this](const QUuid& host, const QString& feed) { return isStale(host, feed); };
            held->second = MergedAlone{std::move(from),
                                       mergedOf(rows, records, stale, inventoryUpdated_, agentsUpdated_), {}};
        }
        if (withJoins)
            held->second.rowJoins = joinsOf(rows.inventory, rows.agents);
    }
    return held->second.list.sessions;
}

quint64 MultiHostStore::sessionsRevision(const QUuid& hostID) const
{
    const ComputerSources sources = sourcesOf(hostID);
    // Numbered from one count for every computer: a computer asked of again never repeats a number.
    const auto [held, added] = computerRevisions_.try_emplace(hostID, ComputerRevision{sources, 0});
    if (added || held->second.sources != sources)
        held->second = ComputerRevision{sources, ++computerRevisionCount_};
    return held->second.revision;
}

MultiHostStore::ComputerSources MultiHostStore::sourcesOf(const QUuid& hostID) const
{
    const auto rows = rowRevisions_.find(hostID);
    return ComputerSources{.rows = rows == rowRevisions_.end() ? 0 : rows->second,
                           .runtime = runtime_ ? runtime_->rowsRevision(hostID) : 0,
                           .inventoryStale = isStale(hostID, HostFeedIssues::sessions),
                           .agentsStale = isStale(hostID, HostFeedIssues::agents)};
}

MultiHostStore::MergedAlone::From MultiHostStore::aloneFrom(const QUuid& hostID,
                                                            const std::vector<HostedRuntimeSession>* runtime) const
{
    MergedAlone::From from{sourcesOf(hostID), lastGood(inventoryUpdated_, hostID), lastGood(agentsUpdated_, hostID), {}};
    if (runtime) {
        from.runtimeRead.reserve(runtime->size());
        for (const HostedRuntimeSession& row : *runtime)
            from.runtimeRead.push_back(row.updated);
    }
    return from;
}

std::optional<UnifiedSessionProjection::OrderedList>
MultiHostStore::takeMergedAlone(const QUuid& hostID, const std::vector<HostedRuntimeSession>* runtime) const
{
    const auto found = mergedAlone_.find(hostID);
    if (found == mergedAlone_.end())
        return std::nullopt;
    std::optional<UnifiedSessionProjection::OrderedList> taken;
    if (found->second.from == aloneFrom(hostID, runtime))
        taken = std::move(found->second.list);
    mergedAlone_.erase(found);
    return taken;
}

std::optional<std::vector<MultiHostStore::RowJoin>> MultiHostStore::takeJoinsMergedAlone(const QUuid& hostID,
                                                                                        quint64 rowRevision) const
{
    const auto found = mergedAlone_.find(hostID);
    if (found == mergedAlone_.end() || found->second.from.sources.rows != rowRevision)
        return std::nullopt;
    return std::exchange(found->second.rowJoins, std::nullopt);
}

void MultiHostStore::announce()
{
    // The list already handed out lives until this change; set aside, it serves again for the
    // computers whose readings did not change.
    if (unified_)
        previous_ = std::move(unified_);
    unified_.reset();
    emit changed();
}

QDateTime MultiHostStore::now() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

QCoro::Task<> MultiHostStore::refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    const QPointer self(this);
    std::optional<QCoro::Task<>> runtimeRead;
    if (feeds.testFlag(Feed::runtime) && runtime_)
        runtimeRead.emplace(runtime_->refresh(hosts));
    const qint64 generation = ++generation_;
    if (feeds.testFlag(Feed::inventory))
        ++healthGeneration_;
    const qint64 healthGeneration = healthGeneration_;
    isLoading_ = true;
    std::map<QUuid, qint64> hostOrder;
    for (qint64 position = 0; position < static_cast<qint64>(hosts.size()); ++position) {
        const QUuid& id = hosts[static_cast<std::size_t>(position)].id;
        hostOrder.emplace(id, position);
        connectionStates_.try_emplace(id, HostInventoryConnection::connecting());
    }
    forgetAllBut(hostOrder);
    if (hostOrder != rowOrder_) {
        // Saved in another order: every computer's rows follow it from the start.
        sortByHost(sessions_, hostOrder);
        sortByHost(agents_, hostOrder);
        rowHosts_.reset();
        rowOrder_ = hostOrder;
    }
    announce();

    TaskGroup<FeedResult> group(cancel);
    for (const Host& host : hosts) {
        if (feeds.testFlag(Feed::inventory)) {
            const std::shared_ptr<InventoryServing> api = makeAPI_(host);
            group.start(readInventory(api, host, group.token()));
            group.start(readHealth(api, host, group.token()));
        }
        if (feeds.testFlag(Feed::agents) && makeAgentsAPI_)
            group.start(readAgents(makeAgentsAPI_(host), host, group.token()));
    }
    while (auto finished = co_await group.next()) {
        if (!self)
            co_return;
        if (generation_ != generation || cancel.isCancelled()) {
            // Overtaken or abandoned: what is still on its way is dropped.
            group.cancel();
            break;
        }
        const FeedResult& result = finished->value;
        // A computer that answers as it did changes only the time of its read, which is told
        // with the end of the refresh: with many computers, every view would otherwise be drawn
        // again for each one read.
        bool changed = false;
        if (const auto* inventory = std::get_if<InventoryRead>(&result.outcome)) {
            changed = mergeInventory(result.host, *inventory, hostOrder);
        } else if (const auto* agents = std::get_if<AgentsRead>(&result.outcome)) {
            changed = mergeAgents(result.host, *agents, hostOrder);
        } else if (healthGeneration_ == healthGeneration) {
            // Inside a refresh the connection state follows the inventory alone.
            const auto held = heldHealth(result.host.id, IssueOrder::toldLater);
            mergeHealth(result.host, std::get<HealthRead>(result.outcome));
            changed = heldHealth(result.host.id, IssueOrder::toldLater) != held;
        }
        if (changed)
            announce();
    }
    if (runtimeRead) {
        co_await std::move(*runtimeRead);
        if (!self)
            co_return;
    }
    if (generation_ == generation) {
        isLoading_ = false;
        announce();
    }
}

QCoro::Task<> MultiHostStore::refreshHealth(std::vector<Host> hosts, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    const QPointer self(this);
    const qint64 healthGeneration = ++healthGeneration_;
    TaskGroup<FeedResult> group(cancel);
    for (const Host& host : hosts)
        group.start(readHealth(makeAPI_(host), host, group.token()));
    while (auto finished = co_await group.next()) {
        if (!self)
            co_return;
        if (healthGeneration_ != healthGeneration || cancel.isCancelled()) {
            group.cancel();
            break;
        }
        const Host& host = finished->value.host;
        const HealthRead& read = std::get<HealthRead>(finished->value.outcome);
        const auto held = heldHealth(host.id);
        mergeHealth(host, read);
        if (!read) {
            connectionStates_.insert_or_assign(host.id, HostInventoryConnection::offline(read.error().description));
        } else if (!read->ok) {
            connectionStates_.insert_or_assign(host.id, HostInventoryConnection::offline(uncheckedHealth));
        } else {
            // A healthy answer brings back a computer shown offline; it settles no other state.
            const auto state = connectionStates_.find(host.id);
            if (state != connectionStates_.end() && state->second.kind() == HostInventoryConnection::Kind::offline)
                state->second = HostInventoryConnection::connected();
        }
        // A computer found as it was changes nothing: with many computers, every view would
        // otherwise be drawn again for each one checked.
        if (heldHealth(host.id) != held)
            announce();
    }
}

MultiHostStore::HeldHealth MultiHostStore::heldHealth(const QUuid& hostID, IssueOrder order) const
{
    HeldHealth held;
    if (const auto found = health_.find(hostID); found != health_.end())
        held.health = found->second;
    if (const auto found = connectionStates_.find(hostID); found != connectionStates_.end())
        held.state = found->second;
    for (const HostFeedIssue& issue : issues_) {
        if (issue.host.id == hostID)
            held.issues.push_back(issue);
    }
    if (order == IssueOrder::toldLater)
        std::ranges::sort(held.issues, {}, [](const HostFeedIssue& issue) { return issue.id(); });
    return held;
}

void MultiHostStore::forgetAllBut(const std::map<QUuid, qint64>& hostOrder)
{
    FoundForRun<bool> followed;
    const auto gone = [&](const auto& row) {
        if (followed.of(row.host.id, [&] { return hostOrder.contains(row.host.id); }))
            return false;
        ++rowRevisions_[row.host.id];
        return true;
    };
    std::erase_if(sessions_, gone);
    std::erase_if(agents_, gone);
    rowHosts_.reset();
    keepOnly(health_, hostOrder);
    keepOnly(connectionStates_, hostOrder);
    keepOnly(inventoryUpdated_, hostOrder);
    keepOnly(inventoryCoverage_, hostOrder);
    keepOnly(agentsUpdated_, hostOrder);
    keepOnly(mergedAlone_, hostOrder);
    std::erase_if(issues_, gone);
}

bool MultiHostStore::mergeInventory(const Host& host, const InventoryRead& read,
                                    const std::map<QUuid, qint64>& hostOrder)
{
    const HeldHealth held = heldHealth(host.id, IssueOrder::toldLater);
    if (!read) {
        HostFeedIssues::record(issues_, HostFeedIssue{host, HostFeedIssues::sessions, read.error().description,
                                                      lastGood(inventoryUpdated_, host.id)});
        connectionStates_.insert_or_assign(host.id, HostInventoryConnection::offline(read.error().description));
        return heldHealth(host.id, IssueOrder::toldLater) != held;
    }
    std::vector<HostedSession> fresh;
    fresh.reserve(read->sessions.size());
    for (const auto& session : read->sessions)
        fresh.push_back(HostedSession{host, session});
    bool changed = takeRows(sessions_, host, std::move(fresh), hostOrder);
    if (changed) {
        rowHosts_.reset();
        ++rowRevisions_[host.id];
    }
    changed |= !inventoryUpdated_.contains(host.id);
    inventoryUpdated_.insert_or_assign(host.id, now());
    connectionStates_.insert_or_assign(host.id, HostInventoryConnection::connected());
    HostFeedIssues::clearInventory(issues_, host.id);
    const auto coverage = inventoryCoverage_.find(host.id);
    changed |= coverage == inventoryCoverage_.end() || coverage->second != read->coverage;
    inventoryCoverage_.insert_or_assign(host.id, read->coverage);
    for (const auto& coverage : read->coverage) {
        if (coverage.status == InventoryCoverageStatus::complete)
            continue;
        HostFeedIssues::record(issues_, HostFeedIssue{host, HostFeedIssue::coverageFeed(coverage.source),
                                                      coverage.warning(), std::nullopt});
    }
    return changed || heldHealth(host.id, IssueOrder::toldLater) != held;
}

bool MultiHostStore::mergeAgents(const Host& host, const AgentsRead& read, const std::map<QUuid, qint64>& hostOrder)
{
    const HeldHealth held = heldHealth(host.id, IssueOrder::toldLater);
    if (!read) {
        HostFeedIssues::record(issues_, HostFeedIssue{host, HostFeedIssues::agents, read.error().description,
                                                      lastGood(agentsUpdated_, host.id)});
        return heldHealth(host.id, IssueOrder::toldLater) != held;
    }
    std::vector<HostedAgent> fresh;
    fresh.reserve(read->size());
    for (const auto& agent : *read)
        fresh.push_back(HostedAgent{host, agent});
    bool changed = takeRows(agents_, host, std::move(fresh), hostOrder);
    if (changed) {
        rowHosts_.reset();
        ++rowRevisions_[host.id];
    }
    changed |= !agentsUpdated_.contains(host.id);
    agentsUpdated_.insert_or_assign(host.id, now());
    HostFeedIssues::clear(issues_, host.id, HostFeedIssues::agents);
    return changed || heldHealth(host.id, IssueOrder::toldLater) != held;
}

void MultiHostStore::mergeHealth(const Host& host, const HealthRead& read)
{
    if (read && read->ok) {
        health_.insert_or_assign(host.id, *read);
        HostFeedIssues::clear(issues_, host.id, HostFeedIssues::health);
        return;
    }
    health_.erase(host.id);
    HostFeedIssues::record(issues_, HostFeedIssue{host, HostFeedIssues::health,
                                                  read ? uncheckedHealth : read.error().description, std::nullopt});
}

} // namespace pelorin
